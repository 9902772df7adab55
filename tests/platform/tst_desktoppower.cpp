// DesktopPowerSource on two private buses standing for the system and the
// session bus, with stand-in logind, screen saver and display services.
#include "DBusTestBus.h"
#include "DesktopPowerSource.h"
#include "PowerEvents.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using E = PowerEvents::Event;

namespace {

// Records every power event in order.
struct Recorder
{
    // Filled by the observers and compared as a whole list, so a surplus or misplaced event fails
    // a test as much as a missing one.
    QList<E> events;
    QList<PowerEvents::Token> tokens;
    Recorder()
    {
        // Each observer captures this and its own event. The recorder must therefore stay at one
        // address while registered, and the destructor has to remove the observers before the list
        // is gone.
        for (E e : {E::WillSleep, E::DidWake, E::ScreensDidSleep, E::ScreensDidWake})
            tokens << PowerEvents::addObserver(e, [this, e] { events << e; });
    }
    ~Recorder()
    {
        for (auto t : tokens)
            PowerEvents::removeObserver(t);
    }
};

// A stand-in service: its own connection owning the name, emitting signals.
struct StandIn
{
    QDBusConnection bus;
    QString name;
    // An empty service name gives a connection that owns no name, which is how a test plays a
    // sender that is not the service. No object is registered here, so method calls go unanswered
    // unless a test registers one on bus.
    StandIn(DBusTestBus &b, const QString &service) : bus(b.connect()), name(service)
    {
        if (!name.isEmpty())
            bus.registerService(name);
    }
    ~StandIn()
    {
        if (!name.isEmpty())
            bus.unregisterService(name);
    }
    void emitSignal(const QString &path, const QString &interface, const QString &member,
                    const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createSignal(path, interface, member);
        m.setArguments(args);
        bus.send(m);
    }
};

// Stand-in of logind's manager object answering Inhibit with the write end
// of a pipe; the test watches the read end for the lock's release.
class LogindManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Raised last in Inhibit, on the manager's thread. A test that has seen the new count can then
    // read the plain members written before it.
    std::atomic<int> inhibits{0};
    QString lastWhat, lastMode;
    // Belongs to the latest lock only; a new Inhibit closes the previous one.
    int readEnd = -1;
    ~LogindManager() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &, const QString &mode)
    {
        lastWhat = what;
        lastMode = mode;
        int fds[2];
        // O_NONBLOCK lets released() ask without waiting while the lock is still held.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = fds[0];
        // The original write end is closed right after this copy is made. Left open, it would keep
        // the pipe from ever reporting its end, and the lock would look held for good.
        QDBusUnixFileDescriptor fd(fds[1]); // takes a copy
        ::close(fds[1]);
        ++inhibits;
        return fd;
    }

public:
    // True once every copy of the lock's descriptor is closed.
    bool released() const
    {
        char c;
        // Nothing is ever written to the pipe, so read returns 0 once no write end is left and -1
        // while one is still open. Before the first Inhibit there is no pipe and the answer is
        // false.
        return readEnd >= 0 && ::read(readEnd, &c, 1) == 0;
    }
};

} // namespace

class TestDesktopPower : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_system.isRunning() && m_session.isRunning(), "dbus-daemon did not start");
    }

    void logindSleepAndWake()
    {
        StandIn logind(m_system, QStringLiteral("org.freedesktop.login1"));
        DesktopPowerSource source(m_system.connect(), m_session.connect());
        QVERIFY(source.availableSources().contains(QStringLiteral("logind")));
        Recorder rec;
        const QString path = QStringLiteral("/org/freedesktop/login1");
        const QString iface = QStringLiteral("org.freedesktop.login1.Manager");
        logind.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {true});
        QTRY_COMPARE(rec.events, (QList<E>{E::WillSleep}));
        logind.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {false});
        QTRY_COMPARE(rec.events, (QList<E>{E::WillSleep, E::DidWake}));

        // The same signal from a connection that does not own the name is ignored.
        StandIn impostor(m_system, {});
        impostor.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {true});
        // A genuine signal follows the foreign one to give the wait something to end on. The list
        // should become WillSleep, DidWake, DidWake; had the foreign signal counted, the third
        // entry would be WillSleep, which the check of the last event catches.
        logind.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {false});
        QTRY_COMPARE(rec.events.size(), 3);
        QCOMPARE(rec.events.last(), E::DidWake);
    }

    void holdsASleepDelayWhileAwake()
    {
        StandIn logind(m_system, QStringLiteral("org.freedesktop.login1"));
        QThread thread;
        LogindManager manager;
        // The lock is expected as soon as the source is constructed, before this thread runs its
        // event loop. Inhibit therefore has to be answered on another thread.
        manager.moveToThread(&thread);
        thread.start();
        // Declared after the objects it uses, so it runs before they are destroyed, also when a
        // check returns early. The object is unregistered first so that no further call reaches
        // it, then the thread is ended, since a QThread must not be destroyed while running.
        const auto stop = qScopeGuard([&] {
            logind.bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
            thread.quit();
            thread.wait();
        });
        QVERIFY(logind.bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        {
            // The inner scope destroys the source while the manager is still alive to observe the
            // release.
            DesktopPowerSource source(m_system.connect(), m_session.connect());
            // Leaves a gap between the event and the release, in which the lock can be seen still
            // held, yet keeps the test short.
            source.setSleepReleaseDelay(50);
            QVERIFY(source.holdsSleepDelay());
            QCOMPARE(manager.inhibits.load(), 1);
            QCOMPARE(manager.lastWhat, QStringLiteral("sleep"));
            QCOMPARE(manager.lastMode, QStringLiteral("delay"));
            QVERIFY(!manager.released());

            Recorder rec;
            const QString path = QStringLiteral("/org/freedesktop/login1");
            const QString iface = QStringLiteral("org.freedesktop.login1.Manager");
            logind.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {true});
            QTRY_COMPARE(rec.events, (QList<E>{E::WillSleep}));
            // Released only after the event was handed on.
            QVERIFY(source.holdsSleepDelay());
            QTRY_VERIFY(!source.holdsSleepDelay());
            // The source giving up its lock and the pipe reaching its end are separate steps, so
            // the second is waited for as well.
            QTRY_VERIFY(manager.released());

            logind.emitSignal(path, iface, QStringLiteral("PrepareForSleep"), {false});
            // Waking takes a new lock with a second Inhibit call, so the pipe examined below is a
            // new one.
            QTRY_COMPARE(manager.inhibits.load(), 2);
            QVERIFY(source.holdsSleepDelay());
            QVERIFY(!manager.released());
        }
        // Destroying the source lets the machine sleep.
        QTRY_VERIFY(manager.released());
    }

    void displaySignals_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::newRow("freedesktop") << "org.freedesktop.ScreenSaver" << "/org/freedesktop/ScreenSaver";
        // Same service as the row above but another object path; signals from either one have to
        // be followed.
        QTest::newRow("freedesktop short path") << "org.freedesktop.ScreenSaver" << "/ScreenSaver";
        QTest::newRow("gnome") << "org.gnome.ScreenSaver" << "/org/gnome/ScreenSaver";
        QTest::newRow("cinnamon") << "org.cinnamon.ScreenSaver" << "/org/cinnamon/ScreenSaver";
        QTest::newRow("mate") << "org.mate.ScreenSaver" << "/org/mate/ScreenSaver";
    }
    void displaySignals()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        // The name is claimed before the source looks for services. These services use their bus
        // name as the interface name too, so service serves as both below.
        StandIn saver(m_session, service);
        DesktopPowerSource source(m_system.connect(), m_session.connect());
        QVERIFY(source.availableSources().contains(service));
        Recorder rec;
        saver.emitSignal(path, service, QStringLiteral("ActiveChanged"), {true});
        saver.emitSignal(path, service, QStringLiteral("ActiveChanged"), {true}); // no change
        saver.emitSignal(path, service, QStringLiteral("ActiveChanged"), {false});
        // Three signals give two events. If the repeated true were passed on, the list would hold
        // two sleeps and a wake and never match.
        QTRY_COMPARE(rec.events, (QList<E>{E::ScreensDidSleep, E::ScreensDidWake}));
    }

    void gnomeDisplayPowerSaveMode()
    {
        const QString mutter = QStringLiteral("org.gnome.Mutter.DisplayConfig");
        StandIn display(m_session, mutter);
        DesktopPowerSource source(m_system.connect(), m_session.connect());
        Recorder rec;
        // Builds the standard PropertiesChanged arguments: the interface concerned, the changed
        // values and the list of invalidated names, here empty.
        auto changed = [&](const QString &iface, int mode) {
            display.emitSignal(QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
                               QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"),
                               {iface, QVariantMap{{QStringLiteral("PowerSaveMode"), mode}}, QStringList()});
        };
        changed(mutter, 3);
        // If this 0 were taken for the display's, it would wake the screens early and the next
        // mode would put them to sleep again, giving four events instead of two.
        changed(QStringLiteral("org.example.Other"), 0); // other interface: ignored
        // Any mode other than 0 counts as asleep here, so going from 3 to 1 posts nothing.
        changed(mutter, 1); // still asleep
        changed(mutter, 0);
        QTRY_COMPARE(rec.events, (QList<E>{E::ScreensDidSleep, E::ScreensDidWake}));
    }

    void nothingAnswersNothingPosted()
    {
        DesktopPowerSource source(m_system.connect(), m_session.connect());
        // Holds because each StandIn gives up its name when its test ends; a name left on the
        // shared buses would show up here.
        QVERIFY(source.availableSources().isEmpty());
        // Disconnected buses: no source, no crash.
        DesktopPowerSource none(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
        // A connection object made from a name that was never connected is valid to use but not
        // connected.
        QVERIFY(none.availableSources().isEmpty());
    }

private:
    // Both buses last for the whole class, so a test must release the names it claims. Two
    // separate ones make sure that a service is looked for on the right bus.
    DBusTestBus m_system;
    DBusTestBus m_session;
};

QTEST_GUILESS_MAIN(TestDesktopPower)
#include "tst_desktoppower.moc"
