// Qt Quick Test runner for the welcome page over the real device manager,
// linked to the simulated HID layer with a simulated microphone and its
// link-upgrade firmware; the other engine services are the stand-ins of
// the main window's tests.
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml>
#include <QtQuickTest>

#include <memory>

#include "DataTrackerManager.h"
#include "HIDHotplugManager.h"
#include "MainwinFakes.h"
#include "SettingsManager.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"
#include "hidsim.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

// A T90 on the simulated bus with its upgrade firmware.
class DeviceRig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int identityNotices READ identityNotices NOTIFY identityNoticesChanged)
public:
    DeviceRig()
    {
        connect(HIDHotplugManager::instance(), &HIDHotplugManager::deviceConnected, this,
                [this](const QVariantMap &info, bool connected) {
                    if (connected && info.contains(QStringLiteral("name")) && info.contains(QStringLiteral("sn"))) {
                        ++m_identityNotices;
                        emit identityNoticesChanged();
                    }
                });
    }
    int identityNotices() const { return m_identityNotices; }

    // Plugs the T90 and returns the path of a firmware file it takes; its
    // firmware erases for eraseMs, silent on the link, before the transfer.
    Q_INVOKABLE QString plugT90(int imageSize, int eraseMs)
    {
        QByteArray image(imageSize, '\0');
        for (int i = 0; i < imageSize; ++i)
            image[i] = char((i * 131 + 7) & 0xFF);
        const QString path = m_dir.filePath(QStringLiteral("t90.bin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return {};
        f.close();
        m_mic = std::make_unique<SimMicrophone>(SimMicrophone::Model::T90);
        m_mic->setHeartbeatInterval(100);
        m_upgrade = std::make_unique<SimLinkUpgrade>(m_mic.get(), image);
        m_upgrade->setChunk(200);
        m_upgrade->setEraseMs(eraseMs);
        m_mic->plugIn();
        QMetaObject::invokeMethod(HIDHotplugManager::instance(), "onScanTimer", Qt::DirectConnection);
        return path;
    }
    Q_INVOKABLE bool upgradeReceivedWhole() const
    {
        return m_upgrade && m_upgrade->finished() && m_upgrade->mismatches() == 0 && m_upgrade->startCommands() == 1;
    }
    Q_INVOKABLE bool upgrading() const { return HIDHotplugManager::instance()->isUpgrading(); }

signals:
    void identityNoticesChanged();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SimMicrophone> m_mic;
    std::unique_ptr<SimLinkUpgrade> m_upgrade;
    int m_identityNotices = 0;
};

class MainwinDeviceSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
        QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        hidsim::reset();
        HIDHotplugManager::instance()->setScanInterval(3600 * 1000); // scans are driven by the test
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<MainwinNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeTranslation>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        registerSingleton<HIDHotplugManager>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *helper = new TestHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("MainwinTest", 1, 0, "TestHelper", helper);
        auto *rig = new DeviceRig;
        rig->setParent(engine);
        qmlRegisterSingletonInstance("MainwinTest", 1, 0, "DeviceRig", rig);
    }

    void cleanupTestCase() { HIDHotplugManager::instance()->stopAndDisconnectDevice(); }
};

QUICK_TEST_MAIN_WITH_SETUP(mainwin_device, MainwinDeviceSetup)

#include "tst_mainwin_device.moc"
