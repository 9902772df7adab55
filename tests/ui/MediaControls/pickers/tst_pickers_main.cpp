// Qt Quick Test runner for the meters, colour and application pickers: the real
// settings, usage-event and language services, stand-ins for device manager,
// client and system bridge; every module the interface module imports is registered.
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "SettingsManager.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)

class PickersSetup : public QObject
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
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        RecordingNetwork::instance()->setOnline(false);
        registerSingleton<RecordingNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeSystemBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(pickers, PickersSetup)

#include "tst_pickers_main.moc"
