// Key presses on a Wayland session through a stand-in of the desktop
// portal's remote desktop on a private bus: the sessions it is asked for,
// the key symbols it receives in order, and the restore token going round.
#include "DBusTestBus.h"
#include "KeyEvents.h"
#include "PortalStandIn.h"
#include "ScreenCapture.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include <X11/keysym.h>

namespace {

struct KeyNote
{
    QString session;
    int keysym;
    uint state;
    bool operator==(const KeyNote &o) const = default;
};

// The portal side of the test. Its slots run on the portal thread, to which init() moves the
// object. Each request slot returns a request path at once, and the outcome goes through
// respondLater with a response code. QDBusContext supplies the message() from which the paths are
// derived and the error reply for refused keys.
class RemoteDesktopPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
public:
    explicit RemoteDesktopPortal(const QDBusConnection &c) : bus(c) {}
    uint version() const { return 2; }
    // The device bits of the portal interface: 1 is the keyboard, 2 the pointer. Both are offered,
    // so a client asking for the keyboard alone does so by its own choice.
    uint availableDeviceTypes() const { return 1 | 2; }

    QDBusConnection bus;
    // What the portal was asked, read by the test while the portal thread runs.
    mutable QMutex mutex;
    QStringList created;
    QList<QVariantMap> selections;
    // Holds just the sessions whose Start was answered with 0, so a session can be in `created`
    // and missing here. Keys are accepted for the paths in this list.
    QStringList started;
    QList<KeyNote> keys;
    QList<PortalStandIn::Session *> sessions;
    // Response code for Start: 0 grants, 1 is a cancel by the user, 2 any other refusal. A test
    // sets it under the mutex before its first press.
    uint startAnswer = 0;
    // Device bits reported by a successful Start. With 2 the request succeeds, yet the keyboard is
    // not among the granted devices.
    uint grantedDevices = 1;
    // Advanced by successful Starts alone, so the first granted session of a test gets token-1 and
    // the second token-2.
    int tokens = 0;

    // Empties the list in the same locked step that reads it, so a later call returns only keys
    // that arrived in between. The mutex is not recursive: the caller must not hold it.
    QList<KeyNote> takeKeys()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(keys, {});
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        const QString request = PortalStandIn::requestPath(message(), options);
        const QString path = PortalStandIn::sessionPath(message(), options);
        sessions << new PortalStandIn::Session(bus, path, this);
        created << path;
        PortalStandIn::respondLater(this, bus, request, 0, {{QStringLiteral("session_handle"), path}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        // The options are kept as the client sent them, so a test can also check that one is
        // absent. The handle token is dropped as it merely names the request, and the session path
        // is added.
        QVariantMap noted = options;
        noted.remove(QStringLiteral("handle_token"));
        noted.insert(QStringLiteral("session"), session.path());
        selections << noted;
        const QString request = PortalStandIn::requestPath(message(), options);
        PortalStandIn::respondLater(this, bus, request, 0, {});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &, const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        const QString request = PortalStandIn::requestPath(message(), options);
        QVariantMap results;
        // A refused Start leaves no trace in `started`, uses up no token and answers with empty
        // results. A granted one is recorded before the response goes out, so a key sent right
        // after that response finds its session started.
        if (startAnswer == 0) {
            started << session.path();
            results.insert(QStringLiteral("devices"), grantedDevices);
            results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++tokens));
        }
        PortalStandIn::respondLater(this, bus, request, startAnswer, results);
        return QDBusObjectPath(request);
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath &session, const QVariantMap &, int keysym, uint state)
    {
        QMutexLocker lock(&mutex);
        const auto it = std::find_if(sessions.cbegin(), sessions.cend(),
                                     [&](PortalStandIn::Session *s) { return s->path() == session.path(); });
        // Unknown, closed and never started sessions are refused alike, and the key is not noted.
        // The error text matters: the "session gone" row looks for it in the warning of the failed
        // press.
        if (it == sessions.cend() || (*it)->closed || !started.contains(session.path())) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Session is not started"));
            return;
        }
        keys << KeyNote{session.path(), keysym, state};
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row has a bus, a portal and a
// token count of its own. The temporary directory is shared by all of them.
class TestRemoteDesktop : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DBusTestBus> m_bus;
    std::unique_ptr<PortalStandIn::Thread> m_thread;
    // Has no parent, which moveToThread() requires, and is deleted by cleanup() on the portal
    // thread.
    RemoteDesktopPortal *m_portal = nullptr;
    QTemporaryDir m_dir;

    // The config directory does not exist in a new temporary directory. The first test that
    // expects a stored token thus also needs it to be created along the way.
    QString tokenFile() const { return m_dir.filePath(QStringLiteral("config/remote-desktop-token")); }

    // One press as the system bridge makes it: source, key down, key up.
    static bool press(std::uint16_t code, std::uint64_t flags)
    {
        if (!KeyEvents::createSource())
            return false;
        auto down = KeyEvents::createKeyboardEvent(code, true);
        auto up = KeyEvents::createKeyboardEvent(code, false);
        down->flags = up->flags = flags;
        // Both events are posted before the results are combined, so a failed key down does not
        // skip the key up.
        const bool d = KeyEvents::post(*down);
        const bool u = KeyEvents::post(*up);
        return d && u;
    }

    // Modifiers go down first and come up last: for Shift, Super, 3 the result is Shift 1, Super
    // 1, 3 1, 3 0, Super 0, Shift 0.
    QList<KeyNote> expected(const QString &session, const QList<int> &downOrder)
    {
        QList<KeyNote> out;
        for (int k : downOrder)
            out << KeyNote{session, k, 1};
        for (auto it = downOrder.crbegin(); it != downOrder.crend(); ++it)
            out << KeyNote{session, *it, 0};
        return out;
    }

    // A file that cannot be opened reads as an empty token, which is how the tests check that
    // nothing was stored.
    QString storedToken() const
    {
        QFile f(tokenFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

private slots:
    void init()
    {
        m_bus = std::make_unique<DBusTestBus>();
        QVERIFY(m_bus->isRunning());
        m_thread = std::make_unique<PortalStandIn::Thread>();
        m_portal = new RemoteDesktopPortal(m_bus->connect());
        // Done before the object is registered, so that calls from the bus are delivered on the
        // portal thread and can be answered while the test thread waits inside a press.
        m_portal->moveToThread(m_thread->get());
        QVERIFY(m_portal->bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // The name is taken after the object is in place: whoever finds the service also finds its
        // interface.
        QVERIFY(m_portal->bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // The directory outlives the single test, so a token left by the previous one would
        // otherwise be offered in this one.
        QFile::remove(tokenFile());
        KeyEvents::reset();
        KeyEvents::setRestoreTokenFile(tokenFile());
        KeyEvents::setPortalTimeouts(5000, 10000);
        KeyEvents::usePortal(m_bus->connect());
    }
    void cleanup()
    {
        // First of all, while the portal and the bus it may still hold a session on exist.
        KeyEvents::reset();
        // Undoes the screenshot test's switch to the bus here, so it also happens when a check
        // there fails and returns early.
        ScreenCapture::useSimulation();
        // The object belongs to the portal thread and is deleted there. The blocking call makes
        // sure that is over before the thread and then the bus go away.
        QMetaObject::invokeMethod(m_portal, [p = m_portal] { delete p; }, Qt::BlockingQueuedConnection);
        m_thread.reset();
        m_bus.reset();
    }

    void asksOnceThenPressesInOrder_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QList<int>>("downOrder");
        // 0x120000 has two bits set and expects two modifiers, 0x1E0000 has four and expects four.
        // They go down in the fixed order Control, Alt, Shift, Super, with the key itself last.
        QTest::newRow("screenshot shortcut")
            << 20 << quint64(0x120000) << QList<int>{XK_Shift_L, XK_Super_L, XK_3};
        QTest::newRow("every modifier") << 33 << quint64(0x1E0000)
                                        << QList<int>{XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L, XK_bracketleft};
        QTest::newRow("key alone") << 0 << quint64(0) << QList<int>{XK_a};
    }
    void asksOnceThenPressesInOrder()
    {
        QFETCH(int, code);
        QFETCH(quint64, flags);
        QFETCH(QList<int>, downOrder);
        QVERIFY(press(std::uint16_t(code), flags));
        // The second press must reuse the session of the first: the counts below stay at one while
        // the key list holds the sequence twice.
        QVERIFY(press(std::uint16_t(code), flags));
        QMutexLocker lock(&m_portal->mutex);
        // One session, keyboard only, kept until revoked, asked for without a token.
        QCOMPARE(m_portal->created.size(), 1);
        QCOMPARE(m_portal->started, m_portal->created);
        QCOMPARE(m_portal->selections.size(), 1);
        const QVariantMap select = m_portal->selections.first();
        QCOMPARE(select.value(QStringLiteral("types")).toUInt(), 1u);
        QCOMPARE(select.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        QVERIFY(!select.contains(QStringLiteral("restore_token")));
        const QString session = m_portal->created.first();
        QCOMPARE(m_portal->keys, expected(session, downOrder) + expected(session, downOrder));
        lock.unlock();
        QCOMPARE(storedToken(), QStringLiteral("token-1"));
        // Mode 0600. Qt reports the owner's rights a second time as those of the current user, and
        // exact equality rules out any right for group or others.
        QCOMPARE(QFile(tokenFile()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    // Follows the token through three sessions: each is asked for with the token the one before it
    // was given, and the file then holds the new one.
    void restoreTokenIsHandedBackEachTime()
    {
        // Pointing KeyEvents at the portal opens nothing by itself; the first press does.
        QVERIFY(!KeyEvents::hasPortalSession());
        QVERIFY(press(0, 0));
        QVERIFY(KeyEvents::hasPortalSession());
        QCOMPARE(storedToken(), QStringLiteral("token-1"));
        // The desktop ends the session: the next press makes one with the token.
        PortalStandIn::Session *first = nullptr;
        {
            QMutexLocker lock(&m_portal->mutex);
            first = m_portal->sessions.first();
        }
        QMetaObject::invokeMethod(first, &PortalStandIn::Session::closeByDesktop, Qt::BlockingQueuedConnection);
        // The call above returns once the desktop side has closed, but the news still has to cross
        // the bus. The retry keeps the event loop running until it is handled.
        QTRY_VERIFY(!KeyEvents::hasPortalSession());
        QVERIFY(press(11, 0));
        {
            QMutexLocker lock(&m_portal->mutex);
            QCOMPARE(m_portal->created.size(), 2);
            QCOMPARE(m_portal->selections.last().value(QStringLiteral("restore_token")).toString(),
                     QStringLiteral("token-1"));
            // The last note is the release, hence state 0, and it must carry the path of the new
            // session, not of the closed one.
            QCOMPARE(m_portal->keys.last(), (KeyNote{m_portal->created.last(), XK_b, 0}));
        }
        QCOMPARE(storedToken(), QStringLiteral("token-2"));

        // A new run of the application starts with the kept token.
        KeyEvents::usePortal(m_bus->connect());
        QVERIFY(press(8, 0));
        QMutexLocker lock(&m_portal->mutex);
        QCOMPARE(m_portal->created.size(), 3);
        QCOMPARE(m_portal->selections.last().value(QStringLiteral("restore_token")).toString(),
                 QStringLiteral("token-2"));
        QCOMPARE(m_portal->keys.last(), (KeyNote{m_portal->created.last(), XK_c, 0}));
        lock.unlock();
        QCOMPARE(storedToken(), QStringLiteral("token-3"));
    }

    // A token others can read is not believed; a FIFO in its place (nobody
    // writing it) never holds the session's start.
    void tokenThatIsNotPrivateIsNotUsed_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("others can read it") << false;
        QTest::newRow("FIFO") << true;
    }
    void tokenThatIsNotPrivateIsNotUsed()
    {
        QFETCH(bool, fifo);
        QDir().mkpath(QFileInfo(tokenFile()).absolutePath());
        QFile::remove(tokenFile());
        if (fifo) {
            // The mode is private on purpose, so this row depends on the file's type and not on
            // its permissions.
            QCOMPARE(::mkfifo(QFile::encodeName(tokenFile()).constData(), 0600), 0);
        } else {
            QFile f(tokenFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("planted\n");
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        }
        // An unusable token must not fail the press: the session is asked for as if there were
        // none.
        QVERIFY(press(0, 0));
        QMutexLocker lock(&m_portal->mutex);
        QVERIFY(!m_portal->selections.last().contains(QStringLiteral("restore_token")));
    }

    // `reason` is a piece of the warning the failed press must log, so each row checks that the
    // right cause is reported and not just a failure.
    void pressThatDidNotArriveIsFalse_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("user cancels") << "cancel" << "cancelled by the user";
        QTest::newRow("desktop refuses") << "refuse" << "refused by the desktop (response 2)";
        QTest::newRow("keyboard not granted") << "no keyboard" << "the keyboard was not granted";
        QTest::newRow("no portal") << "no portal" << "offers no remote desktop";
        QTest::newRow("session gone") << "session gone" << "Session is not started";
    }
    void pressThatDidNotArriveIsFalse()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QMutexLocker lock(&m_portal->mutex);
        if (fault == QLatin1String("cancel"))
            m_portal->startAnswer = 1;
        else if (fault == QLatin1String("refuse"))
            m_portal->startAnswer = 2;
        else if (fault == QLatin1String("no keyboard"))
            m_portal->grantedDevices = 2;
        // Must be released before any press: the portal's slots take this mutex on their own
        // thread while the press waits for their answers.
        lock.unlock();
        if (fault == QLatin1String("no portal"))
            QVERIFY(m_portal->bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        if (fault == QLatin1String("session gone")) {
            // A working press first, so there is a session to lose. Its key notes are then
            // discarded, leaving the later check for an empty list to judge the failing press
            // alone.
            QVERIFY(press(0, 0));
            m_portal->takeKeys();
            // Closed without the Closed signal reaching us.
            QMutexLocker l(&m_portal->mutex);
            // KeyEvents still believes in its session, so the failure shows only when the portal
            // refuses the key.
            m_portal->sessions.first()->closed = true;
        }

        QStringList warnings;
        // A message handler is a plain function pointer, so the lambda cannot capture the list and
        // reaches it through this static. It is set anew for each row because `warnings` is local.
        static QStringList *sink = nullptr;
        sink = &warnings;
        const auto previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &, const QString &m) {
            if (t == QtWarningMsg)
                sink->append(m);
        });
        const bool ok = press(4, 0x20000);
        // Restored before the checks: a failing one returns at once and would leave a handler
        // writing to a list that is gone.
        qInstallMessageHandler(previous);
        QVERIFY(!ok);
        // Exactly one, although a press posts a key down and a key up that both fail.
        QVERIFY2(warnings.filter(reason).size() == 1, qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY(m_portal->takeKeys().isEmpty());
        // The "session gone" row is left out because its first press rightly stored a token. In
        // the "keyboard not granted" row the portal does hand out token-1, and it must still not
        // be kept.
        if (fault != QLatin1String("session gone")) {
            // Nothing to reuse; a session that was made is closed again.
            QVERIFY(storedToken().isEmpty());
            QMutexLocker l(&m_portal->mutex);
            for (PortalStandIn::Session *s : m_portal->sessions)
                QVERIFY(s->closed);
        }
    }

    // init() has already given KeyEvents a working remote desktop, so a Print key could go out
    // here. The empty lists at the end show that not even a session was asked for.
    void screenshotOnWaylandPressesNoPrintKey()
    {
        // No Screenshot interface on this portal: false, and no key goes out.
        ScreenCapture::useDesktop(m_bus->connect());
        ScreenCapture::setPortalTimeout(2000);
        QStringList warnings;
        static QStringList *sink = nullptr;
        sink = &warnings;
        const auto previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &, const QString &m) {
            if (t == QtWarningMsg)
                sink->append(m);
        });
        const bool ok = ScreenCapture::takeScreenshot();
        qInstallMessageHandler(previous);
        QVERIFY(!ok);
        QCOMPARE(warnings.filter(QStringLiteral("takes no Print key")).size(), 1);
        QMutexLocker lock(&m_portal->mutex);
        QVERIFY(m_portal->created.isEmpty());
        QVERIFY(m_portal->keys.isEmpty());
    }
};

QTEST_MAIN(TestRemoteDesktop)
#include "tst_remotedesktop.moc"
