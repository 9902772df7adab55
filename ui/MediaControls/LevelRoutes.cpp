/*
 * A level list enters through onLevelList() or a direct fanOut() call; the enabled flag is tested
 * only on the first path. For each map entry, targetOf() works out an identifier, deliver() hands
 * the entry to the receivers filed under it, and the bus's publish is invoked if busWants() finds
 * subscribers. A receiver keeps its own place in the table: changes of routes or type go through
 * reattach(), which removes it under the old identifier before filing it under the new one.
 * Receivers are held by weak pointers, so the table does not own them.
 */
#include "LevelRoutes.h"

#include <QDebug>
#include <QJSEngine>
#include <QMetaMethod>
#include <QQmlEngine>

#include <limits>

namespace {

// A value as the script's unary plus reads it.
double number(const QVariant &v)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A key missing from the entry arrives as an invalid QVariant and gives NaN, as undefined does
    // in script, while null gives 0.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return nan;
    case QMetaType::Nullptr:
        return 0;
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? d : nan;
    }
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? d : nan;
    }
    }
}

// Whether the bus's lists (type -> callbacks) hold a callback of the type.
bool hasSubscribers(const QJSValue &subscribers, const QString &type)
{
    // An identifier without a list reads as undefined, which is no array, so it counts as having
    // no subscribers, just like an empty list.
    const QJSValue list = subscribers.property(type);
    return list.isArray() && list.property(QStringLiteral("length")).toInt() > 0;
}

} // namespace

void LevelRoutes::attach(LevelReceiver *receiver)
{
    // The list is created by the first attach. Duplicates are not filtered here; reattach() keeps
    // a receiver single by detaching it first.
    m_receivers[receiver->type()].append(receiver);
}

void LevelRoutes::detach(LevelReceiver *receiver)
{
    // The lookup uses the receiver's current type, so detach() must run before that type changes.
    auto it = m_receivers.find(receiver->type());
    if (it == m_receivers.end())
        return;
    it->removeAll(receiver);
    // Pointers to destroyed receivers have become null and are swept out along the way.
    it->removeAll(nullptr);
    if (it->isEmpty())
        m_receivers.erase(it);
}

void LevelRoutes::deliver(const QString &type, const QVariantMap &entry)
{
    const auto it = m_receivers.constFind(type);
    if (it == m_receivers.constEnd())
        return;
    // A copy: a receiver may come or go while the entry is handed round.
    const QList<QPointer<LevelReceiver>> receivers = *it;
    // A receiver destroyed during the loop reads as null in the copy and is skipped; one that was
    // merely detached still gets this entry.
    for (const QPointer<LevelReceiver> &r : receivers)
        if (r)
            r->take(entry);
}

LevelReceiver::~LevelReceiver()
{
    // The pointer is null if the routes went first. The type is still intact here, and detach()
    // needs it.
    if (m_attached)
        m_attached->detach(this);
}

void LevelReceiver::setRoutes(LevelRoutes *routes)
{
    if (routes == m_routes)
        return;
    reattach(routes, m_type);
    emit routesChanged();
}

void LevelReceiver::setType(const QString &type)
{
    if (type == m_type)
        return;
    reattach(m_routes, type);
    emit typeChanged();
}

void LevelReceiver::componentComplete()
{
    // Until now reattach() has only stored the routes and type, so the order in which QML sets the
    // properties does not matter.
    m_complete = true;
    reattach(m_routes, m_type);
}

void LevelReceiver::reattach(LevelRoutes *routes, const QString &type)
{
    // This comes before m_type is overwritten, or detach() would search under the new identifier
    // and leave the old entry behind.
    if (m_attached)
        m_attached->detach(this);
    m_attached = nullptr;
    m_routes = routes;
    m_type = type;
    if (m_complete && routes && !type.isEmpty()) {
        routes->attach(this);
        m_attached = routes;
    }
}

void LevelReceiver::take(const QVariantMap &entry)
{
    // The call goes through the left channel, so without one the right channel gets nothing
    // either.
    if (m_left)
        m_left->setLevels(number(entry.value(QStringLiteral("levelLeft"))), m_right,
                          number(entry.value(QStringLiteral("levelRight"))));
}

void LevelFanOut::setSource(QObject *source)
{
    if (source == m_source)
        return;
    // The old link is cut first, so a replaced source no longer feeds this object; a null source
    // just leaves it unconnected.
    disconnect(m_connection);
    m_source = source;
    if (source) {
        const QMetaObject *mo = source->metaObject();
        const int signal = mo->indexOfSignal("levelListChanged(QVariantList)");
        if (signal >= 0)
            m_connection = connect(source, mo->method(signal), this,
                                   staticMetaObject.method(staticMetaObject.indexOfSlot("onLevelList(QVariantList)")));
        else
            qWarning() << "LevelFanOut: the source has no levelListChanged(QVariantList) signal:" << source;
    }
    emit sourceChanged();
}

void LevelFanOut::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void LevelFanOut::setResolve(const QJSValue &resolve)
{
    // Compared like script's ===, so setting the same function object again emits nothing.
    if (resolve.strictlyEquals(m_resolve))
        return;
    m_resolve = resolve;
    emit resolveChanged();
}

void LevelFanOut::setBus(QObject *bus)
{
    if (bus == m_bus)
        return;
    disconnect(m_busConnection);
    // The remembered answers belong to the old bus.
    m_busWants.clear();
    m_busTells = false;
    m_bus = bus;
    if (bus) {
        // Its subscriber lists are read again after each change of its
        // subscriptions, which it counts.
        const QMetaObject *mo = bus->metaObject();
        // A bus without this property yields an invalid QMetaProperty with no notify signal. Then
        // m_busTells stays false and busWants() reads the lists anew on each call.
        const QMetaProperty changes = mo->property(mo->indexOfProperty("_subscriptionChanges"));
        if (changes.hasNotifySignal()) {
            m_busConnection = connect(bus, changes.notifySignal(), this,
                                      staticMetaObject.method(staticMetaObject.indexOfSlot("forgetBusWants()")));
            m_busTells = bool(m_busConnection);
        }
    }
    emit busChanged();
}

void LevelFanOut::onLevelList(const QVariantList &levels)
{
    if (m_enabled)
        fanOut(levels);
}

void LevelFanOut::fanOut(const QVariantList &levels)
{
    for (const QVariant &e : levels) {
        if (e.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = e.toMap();
        const QString target = targetOf(entry.value(QStringLiteral("bundleID")));
        if (target.isEmpty() || target == QLatin1String("0"))
            continue;
        if (m_routes)
            m_routes->deliver(target, entry);
        // The function is invoked by name with QVariant arguments, the form in which QML functions
        // take untyped parameters.
        if (m_bus && busWants(target))
            QMetaObject::invokeMethod(m_bus, "publish", Q_ARG(QVariant, QVariant(target)), Q_ARG(QVariant, e));
    }
}

bool LevelFanOut::busWants(const QString &target)
{
    // Without change notices a remembered answer could be out of date, so nothing is kept between
    // calls.
    if (!m_busTells)
        m_busWants.clear();
    auto it = m_busWants.constFind(target);
    if (it == m_busWants.constEnd()) {
        const QJSValue subscribers = m_bus->property("_subscribers").value<QJSValue>();
        it = m_busWants.insert(target, hasSubscribers(subscribers, target));
    }
    return *it;
}

QString LevelFanOut::targetOf(const QVariant &bundleID)
{
    // For example "%0%abc" gives "device", "app" gives "app", and "%%mic" falls through to the
    // script. Empty text returns as itself and is dropped by fanOut().
    if (bundleID.typeId() == QMetaType::QString) {
        const QString id = bundleID.toString();
        if (id == QLatin1String("0") || id.startsWith(QLatin1String("%0%")))
            return QStringLiteral("device");
        if (!id.startsWith(QLatin1String("%%")))
            return id;
    }
    // An input by its name, or an identifier that is not text: the script's
    // mapping, which knows the mixer's channels.
    if (!m_resolve.isCallable())
        return {};
    // An object that belongs to no QML engine has none to convert with, so the identifier is
    // passed as text.
    QJSEngine *engine = qjsEngine(this);
    const QJSValue id = engine ? engine->toScriptValue(bundleID) : QJSValue(bundleID.toString());
    const QJSValue target = m_resolve.call({id});
    // toString() would turn these into the words "undefined" and "null"; an empty string makes
    // fanOut() drop the entry instead.
    return target.isUndefined() || target.isNull() ? QString() : target.toString();
}

