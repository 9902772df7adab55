// Qt Quick Test runner for the routing mixer and its strips: the real
// settings store on the test's private folders, the real language service,
// stand-ins for the device manager, the client, the system bridge and the
// usage-event store.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "MixerFakes.h"
#include "SettingsManager.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

class MixerSetup : public QObject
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
        registerMixerServices<MixerBridge>();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(mixer, MixerSetup)

#include "tst_mixer_main.moc"
