// Notifications on the desktop's service: a recording stand-in of
// org.freedesktop.Notifications on a private session bus.
#include "DBusTestBus.h"
#include "Notifications.h"

#include <QDBusConnectionInterface>
#include <QtTest>

#include <atomic>

namespace {

// One Notify call as it arrived, without the icon and the actions, which the tests do not look at.
struct Shown
{
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
};

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Shown> shown;
    // The first new notification gets 41, a number that can't be mistaken for the 0 that means
    // "replaces nothing".
    uint nextId = 41;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int timeout)
    {
        shown.append({appName, replacesId, summary, body, hints, timeout});
        // A replacement keeps its id and uses up no new one: calls with 0, 41 and 0 return 41, 41
        // and 42.
        return replacesId ? replacesId : nextId++;
    }
    // The D-Bus reply carries four strings: the returned name first, then the three reference
    // parameters in their order.
    QString GetServerInformation(QString &vendor, QString &version, QString &spec)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }
};

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.isRunning(), "dbus-daemon did not start"); }
    // The notification backend is static state, so it is reset after each test, including one that
    // failed halfway.
    void cleanup() { Notifications::reset(); }

    void replacesByIdentifier()
    {
        QDBusConnection service = m_bus.connect();
        NotificationServer server;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // A connection separate from the server's, so that the calls travel over the bus as they
        // would to a real desktop.
        Notifications::useDesktop(m_bus.connect());

        std::atomic<int> ok{0};
        // Counts successes only; an error leaves the count as it was, and the QTRY_COMPARE waiting
        // for it then times out.
        auto done = [&ok](const QString &error) {
            if (error.isEmpty())
                ++ok;
        };
        Notifications::add({QStringLiteral("fixed"), QStringLiteral("T1"), QStringLiteral("B \"1\""), true}, done);
        // Waiting here lets the first reply arrive before the second request, which needs the id
        // from that reply to replace the notification. It also runs the event loop in which the
        // server, living on this thread, answers.
        QTRY_COMPARE(ok.load(), 1);
        Notifications::add({QStringLiteral("fixed"), QStringLiteral("T2"), QStringLiteral("B2"), false}, done);
        QTRY_COMPARE(ok.load(), 2);
        Notifications::add({QStringLiteral("other"), QStringLiteral("T3"), QStringLiteral("B3"), false}, done);
        QTRY_COMPARE(ok.load(), 3);

        QCOMPARE(server.shown.size(), 3);
        QCOMPARE(server.shown[0].replacesId, 0u);
        QCOMPARE(server.shown[1].replacesId, 41u); // the id the first one got
        // A different identifier starts a new notification even though "fixed" already has an id.
        QCOMPARE(server.shown[2].replacesId, 0u);
        QCOMPARE(server.shown[0].appName, QStringLiteral("VEXO Velmora"));
        QCOMPARE(server.shown[0].summary, QStringLiteral("T1"));
        QCOMPARE(server.shown[0].body, QStringLiteral("B \"1\""));
        // In the notification protocol -1 leaves the time on screen to the server.
        QCOMPARE(server.shown[0].timeout, -1);
        // The first request was added with true as its last value and the second with false; that
        // flag alone decides whether the hint is sent.
        QVERIFY(server.shown[0].hints.contains(QStringLiteral("sound-name")));
        QVERIFY(!server.shown[1].hints.contains(QStringLiteral("sound-name")));
        // Nothing recorded by the stand-in of the simulated build.
        QVERIFY(Notifications::requests().isEmpty());

        // Starts at -1 so that "not answered yet" differs from a refusal, which is 0.
        std::atomic<int> granted{-1};
        Notifications::requestAuthorization(6, [&](bool g, const QString &) { granted = g ? 1 : 0; });
        QTRY_COMPARE(granted.load(), 1);
        // The bus is shared by all tests of the class, and noServiceIsAFailure needs this name to
        // have no owner.
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void noServiceIsAFailure()
    {
        Notifications::useDesktop(m_bus.connect());
        QString error;
        std::atomic<bool> called{false};
        Notifications::add({QStringLiteral("fixed"), QStringLiteral("T"), QStringLiteral("B"), false},
                           [&](const QString &e) {
                               // The text is stored before the flag is set, so whoever sees called
                               // as true can read error.
                               error = e;
                               called = true;
                           });
        QTRY_VERIFY(called.load());
        QVERIFY(!error.isEmpty());
        std::atomic<int> granted{-1};
        Notifications::requestAuthorization(6, [&](bool g, const QString &) { granted = g ? 1 : 0; });
        // The same request that was granted with a service present is refused without one, and the
        // callback still has to run.
        QTRY_COMPARE(granted.load(), 0);
        // The desktop has no script to fall back on.
        QVERIFY(!Notifications::runScript(QStringLiteral("display notification")).isEmpty());
        QVERIFY(Notifications::scripts().isEmpty());
    }

private:
    DBusTestBus m_bus;
};

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
