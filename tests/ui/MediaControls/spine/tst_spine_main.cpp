// Qt Quick Test runner for the message bus, the configuration manager and the
// interface device manager: the real settings and usage-event stores on the
// test's private folders, stand-ins for the device manager, bridge and client.
// Every engine module is registered: the module's other documents import them.
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "SettingsManager.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)

class SpineSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName("VEXO");
        QCoreApplication::setApplicationName("VEXO Velmora");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath("qrc:/qt/qml");
        registerSingleton<LogCatcher>("VelmoraTestLog", "LogCatcher");
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        registerSingleton<FakeSystemBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        // Offline: the manager queues what it would report.
        RecordingNetwork::instance()->setOnline(false);
        registerSingleton<RecordingNetwork>("VEXOVelmoraNetwork", "NetworkManager");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(spine, SpineSetup)

#include "tst_spine_main.moc"
