// Qt Quick Test runner for the mixer over the real system bridge on the
// simulated audio system: the routing list arrives as the virtual driver's
// routing table, and the driver's levels come back to the strips. The device
// manager and the client are stand-ins; settings and languages are real.
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include "MicrophonePermission.h"
#include "RegionFolder.h"
#include "MixerFakes.h"
#include "SettingsManager.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "SystemBridge.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

// What the simulated driver holds, for the test.
class DriverProbe : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QVariantList routingTable() const
    {
        return pal::SimAudioSystem::instance().driver().routingTable();
    }
    Q_INVOKABLE void addInput(const QString &name)
    {
        pal::SimDeviceSpec spec;
        spec.name = name.toStdString();
        spec.signal = pal::SimSignal::Sine;
        spec.signalAmplitude = 0.5f;
        pal::SimAudioSystem::instance().addDevice(spec);
    }
    Q_INVOKABLE void stopEngine() { SystemBridge::instance()->Stop(); }
    Q_INVOKABLE bool restartEngine() { return SystemBridge::instance()->Restart(); }
    Q_INVOKABLE bool hasDevice(const QString &name) const
    {
        for (const QVariant &d : SystemBridge::instance()->GetDeviceList(1))
            if (d.toMap().value(QStringLiteral("name")).toString() == name)
                return true;
        return false;
    }
    // A file where the region folder goes: no region can be made (the folder
    // itself is put aside meanwhile and brought back).
    Q_INVOKABLE bool blockRegions(bool blocked)
    {
        const QString folder = QString::fromStdString(pal::regionFolderPath());
        const QString aside = folder + QStringLiteral(".aside");
        if (blocked) {
            QDir().mkpath(folder);
            return QDir().rename(folder, aside) && QFile(folder).open(QIODevice::WriteOnly);
        }
        return QFile::remove(folder) && QDir().rename(aside, folder);
    }
};

class MixerDriverSetup : public QObject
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
        MicrophonePermission::setStatus(MicrophonePermission::Status::Granted);
        SystemBridge::instance()->initializeMonitorDevice();
        registerMixerServices<SystemBridge>();
        auto *probe = new DriverProbe;
        probe->setParent(engine);
        qmlRegisterSingletonInstance("MixerDriverTest", 1, 0, "DriverProbe", probe);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(mixer_driver, MixerDriverSetup)

#include "tst_mixer_driver_main.moc"
