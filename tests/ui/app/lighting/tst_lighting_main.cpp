// Qt Quick Test runner for the lighting tab and its effect pages: the real
// settings and usage-event stores on the test's private folders, stand-ins for
// the device manager, system bridge and HTTP client.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "LightingFakes.h"
#include "SettingsManager.h"
#include "TranslationManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class LightingSetup : public QObject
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
        registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        registerSingleton<LightingHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *helper = new LightingHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("LightingTest", 1, 0, "LightingHelper", helper);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(lighting, LightingSetup)

#include "tst_lighting_main.moc"
