#include <QObject>
#include <QQmlEngine>
#include <QtQml>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)

class ControlsSetup : public QObject
{
    Q_OBJECT
public slots:
    // The application runs the controls under the Material style.
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The module's managers import the engine modules; the controls never use them.
        for (const char *uri : {"VEXOVelmoraSettings", "VEXOVelmoraTracker", "VEXOVelmoraNetwork",
                                "VEXOVelmoraTranslation", "VEXOVelmoraSystemBridge", "VEXOVelmoraHIDHotplug"})
            qmlRegisterModule(uri, 1, 0);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(controls, ControlsSetup)

#include "tst_controls_main.moc"
