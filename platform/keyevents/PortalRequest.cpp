/*
 * Makes calls to the desktop portal over D-Bus and waits for their outcome. A portal method
 * replies at once with a request object and sends the real answer later as a Response signal, so
 * request subscribes first, makes the call, and then runs a local event loop until the signal or a
 * time-out. Because that loop runs other events too, callers must expect their own code to be
 * entered again meanwhile. The other functions read a portal property, and extract or close a
 * session handle.
 */
#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives the Response signal, stores its content and ends the loop that request waits in. If the
// loop ends by the timer, answered stays unset, and that is how the two cases are told apart.
class ResponseWaiter : public QObject
{
    Q_OBJECT
public:
    Portal::Response response;
    QEventLoop loop;
public slots:
    void received(uint code, const QVariantMap &results)
    {
        response.answered = true;
        response.code = code;
        response.results = results;
        loop.quit();
    }
};

// Builds the path from the connection's unique name: ":1.42" loses its colon and becomes "1_42",
// since a dot is not allowed in an object path.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

// Empty for code 0, so an empty text goes with a granted request; without an answer it is the
// error stored by request.
QString Portal::Response::reason() const
{
    if (!answered)
        return error;
    if (code == 1)
        return QStringLiteral("cancelled by the user");
    if (code == 0)
        return {};
    return QStringLiteral("refused by the desktop (response %1)").arg(code);
}

// Id128 writes the UUID as hex digits without braces or dashes, so the token can be used as an
// element of an object path.
QString Portal::newToken()
{
    return QStringLiteral("velmora_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

Portal::Response Portal::request(const QDBusConnection &bus, const QString &interface, const QString &method,
                                 QVariantList args, QVariantMap options, int callMs, int answerMs)
{
    Response none;
    if (!bus.isConnected()) {
        none.error = QStringLiteral("no session bus");
        return none;
    }
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    args.append(options);

    // The request's path is known before the call, so the answer cannot be
    // missed; a portal that answers on another path is followed there.
    ResponseWaiter waiter;
    QString path = requestPath(bus, token);
    QDBusConnection c = bus;
    c.connect(kService, path, kRequestInterface, QStringLiteral("Response"), &waiter,
              SLOT(received(uint, QVariantMap)));
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    m.setArguments(args);
    const QDBusReply<QDBusObjectPath> reply = c.call(m, QDBus::Block, callMs);
    if (!reply.isValid()) {
        c.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), &waiter,
                     SLOT(received(uint, QVariantMap)));
        none.error = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
        return none;
    }
    // The old subscription is dropped before the new one is made, so the waiter listens on one
    // path at a time.
    if (reply.value().path() != path) {
        c.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), &waiter,
                     SLOT(received(uint, QVariantMap)));
        path = reply.value().path();
        c.connect(kService, path, kRequestInterface, QStringLiteral("Response"), &waiter,
                  SLOT(received(uint, QVariantMap)));
    }
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &waiter.loop, &QEventLoop::quit);
    timer.start(answerMs);
    // A Response already queued is delivered by the loop.
    waiter.loop.exec();
    c.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), &waiter,
                 SLOT(received(uint, QVariantMap)));
    if (!waiter.response.answered) {
        // Closing the request tells the portal that nobody waits for it any longer, so it can
        // withdraw a dialog still on screen.
        c.call(QDBusMessage::createMethodCall(kService, path, kRequestInterface, QStringLiteral("Close")),
               QDBus::Block, callMs);
        // Dividing by 1000.0 keeps fractions: 120000 ms gives "120 s" and 2500 ms gives "2.5 s".
        waiter.response.error = QStringLiteral("no answer within %1 s").arg(answerMs / 1000.0);
    }
    return waiter.response;
}

QVariant Portal::property(const QDBusConnection &bus, const QString &interface, const QString &name, int callMs,
                          QString *error)
{
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return {};
    }
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m.setArguments({interface, name});
    const QDBusReply<QDBusVariant> reply = bus.call(m, QDBus::Block, callMs);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
        return {};
    }
    // Properties.Get wraps its value in a D-Bus variant, so one layer is taken off here.
    return reply.value().variant();
}

void Portal::closeSession(const QDBusConnection &bus, const QString &sessionHandle, int callMs)
{
    if (sessionHandle.isEmpty() || !bus.isConnected())
        return;
    bus.call(QDBusMessage::createMethodCall(kService, sessionHandle, QStringLiteral("org.freedesktop.portal.Session"),
                                            QStringLiteral("Close")),
             QDBus::Block, callMs);
}

// Accepts the handle as an object path or as a plain string. A missing entry gives an empty
// string, for which closeSession does nothing.
QString Portal::sessionHandle(const QVariantMap &results)
{
    const QVariant v = results.value(QStringLiteral("session_handle"));
    if (v.canConvert<QDBusObjectPath>() && v.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

#include "PortalRequest.moc"
