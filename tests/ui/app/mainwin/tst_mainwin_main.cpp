// Qt Quick Test runner for the main window and the welcome page: the real
// settings and usage-event stores on the test's private folders, stand-ins
// for the device manager, system bridge, HTTP client and language service.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "MainwinFakes.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class MainwinSetup : public QObject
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
        registerSingleton<MainwinNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeTranslation>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        registerSingleton<MainwinHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *helper = new TestHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("MainwinTest", 1, 0, "TestHelper", helper);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(mainwin, MainwinSetup)

#include "tst_mainwin_main.moc"
