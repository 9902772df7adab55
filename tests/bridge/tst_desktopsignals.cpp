// The desktop's power and display signals, from stand-in services on
// private buses, reach the interface (screenPowerStateChanged) and the
// audio engine's wake rebuild.
#include "../platform/DBusTestBus.h"
#include "DesktopPowerSource.h"
#include "LogCapture.h"
#include "MacOSBridge.h"
#include "MicrophonePermission.h"
#include "ProcessActivity.h"
#include "SystemBridge.h"
#include "BridgeAudio.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Sends one signal on the given connection. A signal made this way names no destination, so the
// bus passes it to the clients that subscribed. send() does not wait for delivery, so callers must
// poll for the effect.
void emitSignal(QDBusConnection &bus, const QString &path, const QString &interface, const QString &member,
                const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createSignal(path, interface, member);
    m.setArguments(args);
    bus.send(m);
}

} // namespace

// A single scenario in one slot, because the counts build on each other: four state changes while
// monitoring, then a wake that only the engine may notice.
class TestDesktopSignals : public QObject
{
    Q_OBJECT
private slots:
    void sleepWakeAndDisplayReachTheInterfaceAndTheEngine()
    {
        DBusTestBus system;
        DBusTestBus session;
        QVERIFY(system.isRunning() && session.isRunning());
        QDBusConnection logind = system.connect();
        // The emitting connection owns the service name before the source is built, so a
        // subscription that filters by this sender matches its signals.
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusConnection saver = session.connect();
        QVERIFY(saver.registerService(QStringLiteral("org.gnome.ScreenSaver")));
        DesktopPowerSource source(system.connect(), session.connect());

        MicrophonePermission::setStatus(MicrophonePermission::Status::Granted);
        auto bridge = std::make_unique<SystemBridge>();
        bridge->setAppCacheTiming({std::chrono::milliseconds(10), 5});
        bridge->initializeMonitorDevice();
        QVERIFY(bridge->audio()->audioRouter()); // the engine runs and watches for wake
        bridge->startPowerEventMonitor();
        QSignalSpy screen(bridge.get(), &SystemBridge::screenPowerStateChanged);
        LogCapture log;

        const QString login = QStringLiteral("/org/freedesktop/login1");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        // An active screen saver means the screen is off, so true here must arrive as false. Each
        // emission waits for its count, since signals on two separate buses have no order between
        // them.
        emitSignal(saver, QStringLiteral("/org/gnome/ScreenSaver"), gnome, QStringLiteral("ActiveChanged"), {true});
        QTRY_COMPARE(screen.size(), 1);
        emitSignal(saver, QStringLiteral("/org/gnome/ScreenSaver"), gnome, QStringLiteral("ActiveChanged"), {false});
        QTRY_COMPARE(screen.size(), 2);
        emitSignal(logind, login, manager, QStringLiteral("PrepareForSleep"), {true});
        QTRY_COMPARE(screen.size(), 3);
        // Neither the saver turning off nor the start of sleep may count as a wake for the engine.
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("系统唤醒")), 0);
        emitSignal(logind, login, manager, QStringLiteral("PrepareForSleep"), {false});
        QTRY_COMPARE(screen.size(), 4);
        // First argument of each emission: saver on gives false, saver off true, going to sleep
        // false, waking true.
        const QList<bool> states{screen[0][0].toBool(), screen[1][0].toBool(), screen[2][0].toBool(),
                                 screen[3][0].toBool()};
        QCOMPARE(states, (QList<bool>{false, true, false, true}));
        // The engine schedules its rebuild on wake.
        QTRY_COMPARE(log.count(QtDebugMsg, QStringLiteral("系统唤醒，2s 后重建输入")), 1);

        bridge->stopPowerEventMonitor();
        // Monitoring is stopped but the bus still carries the signals. The engine's second log
        // line proves they arrived, so an unchanged count is no mere delay.
        emitSignal(logind, login, manager, QStringLiteral("PrepareForSleep"), {true});
        emitSignal(logind, login, manager, QStringLiteral("PrepareForSleep"), {false});
        // Both were handled once the engine, still watching, has seen the
        // wake; what they queued for the interface runs before a call queued now.
        QTRY_COMPARE(log.count(QtDebugMsg, QStringLiteral("系统唤醒，2s 后重建输入")), 2);
        bool later = false;
        QMetaObject::invokeMethod(this, [&] { later = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(later);
        QCOMPARE(screen.size(), 4);
        // Destroyed by hand so that the bridge is gone before background activity on the shared
        // instance ends.
        bridge.reset();
        MacOSBridge::instance()->endBackgroundActivity();
    }
};

QTEST_MAIN(TestDesktopSignals)
#include "tst_desktopsignals.moc"
