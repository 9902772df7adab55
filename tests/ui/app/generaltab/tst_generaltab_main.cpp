// Qt Quick Test runner for the monitor tab, the general tab and the
// factory-reset window: the real settings and usage-event stores on the
// test's private folders, stand-ins for the device link, the system bridge,
// the HTTP client and the language service.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "DataTrackerManager.h"
#include "GeneraltabFakes.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class GeneraltabSetup : public QObject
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
        registerSingleton<GeneraltabHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *helper = new TestHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("GeneraltabTest", 1, 0, "TestHelper", helper);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(generaltab, GeneraltabSetup)

#include "tst_generaltab_main.moc"
