/*
 * Keeps settings in two in-memory QSettings stores, one for the application and one for the
 * current device scope, and picks between them by the key's name. Setters change the store at once
 * and mark it as changed. A single-shot timer then hands a full copy of each marked store to the
 * writer, whose results come back to this object's thread through a queued call. Switching scope
 * replaces only the device store, and stores opened earlier stay cached.
 */
#include "SettingsManager.h"

#include "PrivateFiles.h"
#include "SettingsFormat.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJSValue>
#include <QEvent>
#include <QSettings>

#include <memory>

SettingsManager *SettingsManager::m_instance = nullptr;

// Exact names that belong to the application store. "device_monitor" and "device_mix" must be
// listed, because the "device_" prefix test in isAppKey would otherwise send them to the device
// store.
const QSet<QString> SettingsManager::appKeys = {
    QStringLiteral("appList"),
    QStringLiteral("listen"),
    QStringLiteral("share_data"),
    QStringLiteral("auto_install"),
    QStringLiteral("auto_install_path"),
    QStringLiteral("language"),
    QStringLiteral("general_rate"),
    QStringLiteral("general_hotkey_type"),
    QStringLiteral("general_hotkey_value_app"),
    QStringLiteral("general_hotkey_value_url"),
    QStringLiteral("general_hotkey_value_key"),
    QStringLiteral("color_picker_preset_colors"),
    QStringLiteral("accessKey"),
    QStringLiteral("trackId"),
    QStringLiteral("upgradeFirmwareFilePath"),
    QStringLiteral("device_monitor"),
    QStringLiteral("device_mix"),
};

namespace {

// Base name of the device store. It is used alone with no scope and as a prefix with one.
const QString kUnscopedStore = QStringLiteral("Settings");

// Values from QML may arrive as script objects; store plain variants.
QVariant plainValue(const QVariant &value)
{
    // The typed format's reader refuses types it does not list, so a wrapped script value must be
    // unpacked before it is stored.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

QString colorText(const QColor &color)
{
    // HexRgb drops the alpha channel: QColor(255, 0, 0, 128) becomes "#ff0000".
    return color.name(QColor::HexRgb);
}

} // namespace

SettingsManager *SettingsManager::instance()
{
    if (!m_instance)
        m_instance = new SettingsManager;
    return m_instance;
}

SettingsManager::SettingsManager(QObject *parent)
    : QObject(parent)
{
    // Read once, here, and used as the folder of every store, so the application name must be set
    // before the first instance() call.
    m_organization = QCoreApplication::applicationName();
    if (m_organization.isEmpty())
        m_organization = QStringLiteral("VEXO Velmora");

    m_writeTimer = new QTimer(this);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, &SettingsManager::writeChanged);
    // The queued call moves the result handling to this object's thread, whichever thread the
    // callback runs on. It needs a running event loop, which is why sync() takes the results
    // itself.
    m_writer = std::make_unique<velmora::SettingsWriter>([this] {
        QMetaObject::invokeMethod(this, &SettingsManager::takeWriteResults, Qt::QueuedConnection);
    });

    m_app = store(QStringLiteral("AppSettings"));
    m_device = store(kUnscopedStore);

    qDebug().noquote() << QStringLiteral("QSettings(device) file path: ") + m_device->fileName();
    qDebug().noquote() << QStringLiteral("QSettings(app)    file path: ") + m_app->fileName();
}

QSettings *SettingsManager::store(const QString &name)
{
    // A reference into the container: an unknown name inserts a null entry that the assignment
    // below fills. Later calls return the same object, with any values not yet on disk.
    QSettings *&s = m_stores[name];
    if (!s) {
        s = velmora::openTypedSettings(m_organization, name, this);
        // Written by the writer thread only, never by the store itself on
        // this thread.
        s->installEventFilter(this);
    }
    return s;
}

bool SettingsManager::eventFilter(QObject *watched, QEvent *event)
{
    // QSettings posts itself an UpdateRequest after a change and would sync when it arrives;
    // swallowing it leaves the file to the writer.
    if (event->type() == QEvent::UpdateRequest && qobject_cast<QSettings *>(watched))
        return true;
    return QObject::eventFilter(watched, event);
}

void SettingsManager::setWritingEnabled(bool enabled)
{
    m_writing = enabled;
    // Values already set stay in memory. Since a write copies the whole store, they still reach
    // the file with the first change to that store after writing is enabled again.
    if (!enabled) {
        m_changed.clear();
        m_writeTimer->stop();
    }
}

bool SettingsManager::isAppKey(const QString &key)
{
    // The order of the tests decides: "device_mix" is an application key by the list,
    // "device_1_mix" a device key by its prefix, and "usb_mix" an application key by its suffix.
    if (appKeys.contains(key))
        return true;
    if (key.startsWith(QLatin1String("device_")))
        return false;
    return key.endsWith(QLatin1String("_monitor")) || key.endsWith(QLatin1String("_mix"))
        || key.endsWith(QLatin1String("_dB"));
}

QSettings *SettingsManager::backendFor(const QString &key) const
{
    return isAppKey(key) ? m_app : m_device;
}

void SettingsManager::storeValue(QSettings *store, const QString &key, const QVariant &value)
{
    if (key.isEmpty()) {
        qWarning() << "SettingsManager: ignoring a write with an empty key";
        return;
    }
    const QVariant plain = plainValue(value);
    // Must be read before setValue. An equal value is still committed, but only a different one is
    // signalled.
    const QVariant old = store->value(key);
    store->setValue(key, plain);
    commit(store);
    if (old != plain)
        emit valueChanged(key, plain);
}

void SettingsManager::setValue(const QString &key, const QVariant &value)
{
    storeValue(backendFor(key), key, value);
}

QVariant SettingsManager::getValue(const QString &key, const QVariant &defaultValue) const
{
    return backendFor(key)->value(key, defaultValue);
}

void SettingsManager::removeValue(const QString &key)
{
    // An empty key would remove every key of the store.
    if (!key.isEmpty()) {
        QSettings *store = backendFor(key);
        store->remove(key);
        commit(store);
    } else {
        qWarning() << "SettingsManager: ignoring a removal with an empty key";
    }
    emit valueChanged(key, QVariant());
}

bool SettingsManager::contains(const QString &key) const
{
    return !key.isEmpty() && backendFor(key)->contains(key);
}

void SettingsManager::setColor(const QString &key, const QColor &color)
{
    storeValue(backendFor(key), key, colorText(color));
}

QColor SettingsManager::getColor(const QString &key, const QColor &defaultColor) const
{
    QSettings *store = backendFor(key);
    // The default takes the same trip through text as a stored color, so both come back without
    // alpha.
    if (!store->contains(key))
        return QColor(colorText(defaultColor));
    return store->value(key).value<QColor>();
}

void SettingsManager::setStringList(const QString &key, const QStringList &list)
{
    storeValue(backendFor(key), key, list);
}

QStringList SettingsManager::getStringList(const QString &key, const QStringList &defaultList) const
{
    QSettings *store = backendFor(key);
    if (!store->contains(key))
        return defaultList;
    return store->value(key).toStringList();
}

void SettingsManager::sync()
{
    // Marks both current stores even if nothing changed, so each file is written. With writing
    // disabled nothing is marked.
    if (m_writing) {
        m_changed.insert(m_device);
        m_changed.insert(m_app);
    }
    writeChanged();
    m_writer->waitIdle();
    takeWriteResults();
}

void SettingsManager::commit(QSettings *store)
{
    if (!m_writing)
        return;
    // Repeated changes to one store collapse into one entry. As a running timer is not restarted,
    // a steady stream of changes cannot postpone the write.
    m_changed.insert(store);
    // The first change starts the wait; later ones ride along.
    if (!m_writeTimer->isActive())
        m_writeTimer->start();
}

void SettingsManager::writeChanged()
{
    m_writeTimer->stop();
    // The copy is made here so that the writer gets only a path and a map, never the QSettings
    // object. It holds every key, so one write also carries changes whose earlier write failed.
    for (QSettings *s : std::as_const(m_changed)) {
        QSettings::SettingsMap contents;
        const QStringList keys = s->allKeys();
        for (const QString &key : keys)
            contents.insert(key, s->value(key));
        m_writer->write(s->fileName(), contents);
    }
    m_changed.clear();
}

void SettingsManager::takeWriteResults()
{
    const auto results = m_writer->takeResults();
    for (const auto &[path, written] : results) {
        if (written) {
            // Paths that failed are remembered so a run of failures logs once: fail, fail, success
            // gives one warning and one recovery line.
            if (m_failedWrites.remove(path))
                qInfo().noquote() << QStringLiteral("Settings: %1 written again").arg(path);
            continue;
        }
        // The file on disk stays whole as it was; what is held here is
        // written with the next change.
        if (!m_failedWrites.contains(path)) {
            m_failedWrites.insert(path);
            qWarning().noquote() << QStringLiteral("Settings: cannot write %1; the file is kept as it was and the "
                                                   "change is written with the next one")
                                        .arg(path);
        }
    }
}

void SettingsManager::clear()
{
    // Only the current device store and the application store are emptied; other cached scopes
    // keep their values.
    m_device->clear();
    m_app->clear();
    commit(m_device);
    commit(m_app);
    emit valueChanged(QString(), QVariant());
}

QStringList SettingsManager::getAllKeys() const
{
    return m_device->allKeys() + m_app->allKeys();
}

void SettingsManager::setDeviceScope(const QString &deviceId)
{
    if (deviceId == m_deviceId)
        return;
    // The id becomes part of a file name; keep it inside the settings folder.
    if (deviceId.contains(u'/') || deviceId.contains(u'\\') || deviceId.contains(QChar(0))) {
        qWarning() << "SettingsManager: refusing device scope" << deviceId;
        return;
    }
    m_deviceId = deviceId;
    // The store left is written out now; it stays open for a later switch back.
    writeChanged();
    // Scope "abc" opens "Settings_abc", an empty scope "Settings". No valueChanged is emitted for
    // values that differ between the two stores.
    m_device = store(deviceId.isEmpty() ? kUnscopedStore : kUnscopedStore + u'_' + deviceId);
    qDebug().noquote() << QStringLiteral("切换设备配置文件:") + m_device->fileName();
}

QString SettingsManager::deviceScope() const
{
    return m_deviceId;
}

QVariant SettingsManager::getUnscopedValue(const QString &key, const QVariant &defaultValue) const
{
    return m_stores.contains(kUnscopedStore) ? m_stores.value(kUnscopedStore)->value(key, defaultValue)
                                             : defaultValue;
}

void SettingsManager::setUnscopedValue(const QString &key, const QVariant &value)
{
    // Without a scope the current device store is the unscoped one, so listeners are told. With a
    // scope active the write below stays silent, because getValue reads another store. The key is
    // not routed through isAppKey in either case.
    if (m_deviceId.isEmpty()) {
        storeValue(m_device, key, value);
        return;
    }
    QSettings *unscoped = store(kUnscopedStore);
    unscoped->setValue(key, plainValue(value));
    commit(unscoped);
}

QString SettingsManager::deviceStoreFileName() const
{
    return m_device->fileName();
}

QString SettingsManager::appStoreFileName() const
{
    return m_app->fileName();
}
