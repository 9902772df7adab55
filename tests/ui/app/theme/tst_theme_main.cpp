// Qt Quick Test runner for the theme singleton and the window frame, with
// small stand-ins for the device manager and the system bridge.
#include <QObject>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QVariantMap>
#include <QtQml>
#include <QtQuickTest>

// Runs QML tests in a program where two statically linked plugins supply the real modules and two
// fakes stand in for the device and system services. Qt Quick Test first calls
// applicationAvailable(), then qmlEngineAvailable() for each test file's engine before its QML
// loads. The fakes are members of the one ThemeSetup object, so their state carries over from file
// to file.
Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class FakeBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int quitCalls READ quitCalls NOTIFY quitCallsChanged)
public:
    int quitCalls() const { return m_quitCalls; }
    Q_INVOKABLE void quitApplication()
    {
        ++m_quitCalls;
        emit quitCallsChanged();
    }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE void resetCalls()
    {
        // Needed between tests, because the count outlives a single QML file.
        m_quitCalls = 0;
        emit quitCallsChanged();
    }
signals:
    void quitCallsChanged();

private:
    int m_quitCalls = 0;
};

class FakeHotplug : public QObject
{
    Q_OBJECT
public:
    // An empty map together with false below gives the QML a steady "no device" state.
    Q_INVOKABLE QVariantMap getDeviceInfo() const { return {}; }
    Q_INVOKABLE bool isDevicePresent() const { return false; }
signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(int attID, QVariantList byteArray);
    void priMsgCallback(int msgid, int value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();
};

class ThemeSetup : public QObject
{
    Q_OBJECT
public slots:
    // The style must be chosen before any QML that imports Qt Quick Controls is loaded.
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Lets imports resolve to modules stored in the resources under this prefix.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("VEXOVelmoraSystemBridge", 1, 0, "SystemBridge", &m_bridge);
        qmlRegisterSingletonInstance("VEXOVelmoraHIDHotplug", 1, 0, "HIDHotplugManager", &m_hotplug);
        // Imported by managers that these tests never reach.
        for (const char *uri : {"VEXOVelmoraSettings", "VEXOVelmoraTracker", "VEXOVelmoraNetwork",
                                "VEXOVelmoraTranslation"})
            qmlRegisterModule(uri, 1, 0);
    }

private:
    FakeBridge m_bridge;
    FakeHotplug m_hotplug;
};

QUICK_TEST_MAIN_WITH_SETUP(theme, ThemeSetup)

#include "tst_theme_main.moc"
