// Qt Quick Test runner for the settings, support and update-failure windows:
// the real settings and usage-event stores on the test's private folders,
// stand-ins for the device manager, system bridge, HTTP client and language
// service, and a signature check the test accepts or refuses.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "PeripheryFakes.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class PeripherySetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
        QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<FakeNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeTranslation>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        registerSingleton<PeripheryHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *verifier = new TestVerifier(engine);
        CodeSignatureVerifier::setCurrent(verifier);
        qmlRegisterSingletonInstance("PeripheryTest", 1, 0, "TestVerifier", verifier);
        auto *helper = new PeripheryTestHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("PeripheryTest", 1, 0, "TestHelper", helper);
    }

    void cleanupTestCase() { CodeSignatureVerifier::setCurrent(nullptr); }
};

QUICK_TEST_MAIN_WITH_SETUP(periphery, PeripherySetup)

#include "tst_periphery_main.moc"
