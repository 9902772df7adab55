// Qt Quick Test runner for the interface device manager over the real device
// manager, the simulated HID layer and a simulated microphone.
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "HIDHotplugManager.h"
#include "SettingsManager.h"
#include "SimMicrophone.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"
#include "hidsim.h"

#include <memory>

// The plugin is linked statically, and this reference makes the linker keep it; without it the
// import of the module would fail.
Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)

namespace {

QByteArray toBytes(const QVariantList &list)
{
    QByteArray bytes;
    for (const QVariant &v : list)
        bytes.append(char(v.toInt()));
    return bytes;
}

QVariantList toList(const QByteArray &bytes)
{
    QVariantList list;
    for (char c : bytes)
        list.append(int(static_cast<unsigned char>(c)));
    return list;
}
} // namespace

// The microphone on the other end of the link, driven from the tests.
class SimDevice : public QObject
{
    Q_OBJECT

public:
    static SimDevice *instance()
    {
        static SimDevice *s = new SimDevice;
        return s;
    }

    // Plugs a microphone ("k7", "r40", "t90") whose attributes start from
    // the given map of id -> byte list, and lets the device manager find it.
    Q_INVOKABLE void plug(const QString &model, const QVariantMap &attributes)
    {
        // At most one microphone exists at a time, so plugging a second one replaces the first.
        unplug();
        // The model must be a name that modelFromName knows, since its result is dereferenced
        // right here.
        m_mic = std::make_unique<SimMicrophone>(*SimMicrophone::modelFromName(model));
        simlink::Address a = m_mic->address();
        // Each plug takes the next channel, so a replugged microphone has another address than the
        // one before it.
        a.channel = m_nextChannel++;
        m_mic->setAddress(a);
        m_mic->setHeartbeatInterval(100);
        // Attributes are set before plugIn, so the first reads by the device manager already find
        // them. Keys are decimal text such as "12"; other text counts as id 0.
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            m_mic->setAttribute(quint8(it.key().toInt()), toBytes(it.value().toList()));
        m_mic->plugIn();
        HIDHotplugManager::instance()->startAndConnectDevice();
        // Runs the scan slot inside this call rather than waiting for the next timer tick.
        QMetaObject::invokeMethod(HIDHotplugManager::instance(), "onScanTimer", Qt::DirectConnection);
    }

    Q_INVOKABLE void unplug()
    {
        // Makes the call harmless when nothing is plugged, as on the first plug or a second
        // unplug.
        if (!m_mic)
            return;
        m_mic->unplug();
        m_mic.reset();
    }

    Q_INVOKABLE QVariantList attribute(int id) const
    {
        return m_mic ? toList(m_mic->attribute(quint8(id))) : QVariantList();
    }

    Q_INVOKABLE void changeAttribute(int id, const QVariantList &value)
    {
        if (m_mic)
            m_mic->changeAttribute(quint8(id), toBytes(value));
    }

    // Attribute writes that reached the device for one id.
    Q_INVOKABLE int writesOf(int id) const
    {
        constexpr quint16 kAttrSet = 30;
        int n = 0;
        if (m_mic) {
            // The first payload byte holds the attribute id, and the empty check must come before
            // it is read. After writes to 5, 7 and 5, writesOf(5) is 2. An id above 255 never
            // matches.
            for (const simlink::Message &m : m_mic->received())
                n += m.msgid == kAttrSet && !m.payload.isEmpty() && quint8(m.payload[0]) == id;
        }
        return n;
    }

    // Attribute reads in the order the device received them.
    Q_INVOKABLE QVariantList reads() const
    {
        constexpr quint16 kAttrGet = 31;
        QVariantList ids;
        if (m_mic) {
            // Repeated reads stay in the list, so a test can check both the order and that nothing
            // was asked twice.
            for (const simlink::Message &m : m_mic->received())
                if (m.msgid == kAttrGet && !m.payload.isEmpty())
                    ids.append(int(quint8(m.payload[0])));
        }
        return ids;
    }

    Q_INVOKABLE void clearReceived()
    {
        // Empties the log behind both writesOf and reads, so a test can count only what follows.
        if (m_mic)
            m_mic->clearReceived();
    }

private:
    std::unique_ptr<SimMicrophone> m_mic;
    quint8 m_nextChannel = 1;
};

class SpineLinkSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName("VEXO");
        QCoreApplication::setApplicationName("VEXO Velmora");
        // Set before the QML engine exists, so the short interval is in force when the interface
        // first starts the device manager.
        HIDHotplugManager::instance()->setScanInterval(100);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath("qrc:/qt/qml");
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<HIDHotplugManager>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        registerSingleton<FakeSystemBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        // Switched offline before QML can reach the client, so no code sees it online first.
        RecordingNetwork::instance()->setOnline(false);
        registerSingleton<RecordingNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<SimDevice>("VelmoraSpineSim", "SimDevice");
    }

    void cleanupTestCase()
    {
        // The SimDevice instance is never deleted, so the microphone is destroyed here, before the
        // manager is stopped. The last step then gives tasks still running in the global thread
        // pool up to two seconds to finish before the process goes down.
        SimDevice::instance()->unplug();
        HIDHotplugManager::instance()->stopAndDisconnectDevice();
        QThreadPool::globalInstance()->waitForDone(2000);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(spine_link, SpineLinkSetup)

#include "tst_spine_link_main.moc"
