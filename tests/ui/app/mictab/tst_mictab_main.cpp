// Qt Quick Test runner for the microphone tab and the equalizer window: the
// real settings and usage-event stores on the test's private folders,
// stand-ins for the device manager, system bridge, HTTP client and languages.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "MictabFakes.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class MictabSetup : public QObject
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
        registerSingleton<MictabHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(mictab, MictabSetup)

#include "tst_mictab_main.moc"
