// Qt Quick Test runner for the control page, the device drawer and the
// automatic-gain window: the real settings and usage-event stores on the
// test's private folders, stand-ins for the device link, system bridge,
// HTTP client and language service.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "ControlpageFakes.h"
#include "DataTrackerManager.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class ControlpageSetup : public QObject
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
        registerSingleton<ControlpageHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(controlpage, ControlpageSetup)

#include "tst_controlpage_main.moc"
