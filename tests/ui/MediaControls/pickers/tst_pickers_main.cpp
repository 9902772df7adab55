// Qt Quick Test runner for the meters, colour and application pickers.
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include "FakeSystemBridge.h"
#include "SettingsManager.h"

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
        qmlRegisterSingletonType<SettingsManager>(
            "VEXOVelmoraSettings", 1, 0, "SettingsManager",
            [](QQmlEngine *, QJSEngine *) -> QObject * {
                auto *s = SettingsManager::instance();
                QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
                return s;
            });
        qmlRegisterSingletonType<FakeSystemBridge>(
            "VEXOVelmoraSystemBridge", 1, 0, "SystemBridge",
            [](QQmlEngine *, QJSEngine *) -> QObject * {
                auto *b = FakeSystemBridge::instance();
                QQmlEngine::setObjectOwnership(b, QQmlEngine::CppOwnership);
                return b;
            });
    }
};

QUICK_TEST_MAIN_WITH_SETUP(pickers, PickersSetup)

#include "tst_pickers_main.moc"
