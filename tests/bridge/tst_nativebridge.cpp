/*
 * Drives the MacOSBridge singleton through Qt Test and checks what reaches the simulated audio
 * driver, workspace, notification, power and activity back ends. A log handler and URL handlers
 * are installed once, before the bridge is first used, and their records are emptied before each
 * test. The bridge lives for the whole run, so cleanup() returns it and most of the back ends to
 * rest between tests. Much of its work finishes on other threads or in a later event loop turn, so
 * the tests poll with QTRY macros or wait for the completions or the thread pool before they look
 * at results. The _data functions supply rows for the test that shares their name.
 */
#include "LogCapture.h"
#include "MacOSBridge.h"
#include "MacOSSystemManager.h"
#include "Notifications.h"
#include "PowerEvents.h"
#include "ProcessActivity.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "Workspace.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <sys/stat.h>

// Takes the place of the desktop for opened URLs. QDesktopServices finds the handler by the name
// "open" at run time, so open() has to stay a slot with that name and a QUrl parameter; a rename
// would still compile.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In order of opening, and emptied by init(), so a size check counts the opens of the current
    // test or data row alone.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

// Builds a map from key and value pairs. A key given twice keeps the later value, since insert()
// replaces.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap out;
    for (const auto &i : items)
        out.insert(i.first, i.second);
    return out;
}

// Reads the table back from the simulated driver, so comparisons see what was really written and
// not what the bridge was asked to write.
QVariantList driverTable()
{
    return pal::SimAudioSystem::instance().driver().routingTable();
}

// The size in points is independent of the pixel sizes of the bitmaps, because the reported icon
// width and height come from the points while the written file follows the bitmaps.
Workspace::Icon iconOf(std::initializer_list<QSize> reps, QSizeF points = {512, 512})
{
    Workspace::Icon icon;
    icon.size = points;
    for (QSize s : reps) {
        QImage image(s, QImage::Format_ARGB32);
        image.fill(Qt::red);
        icon.representations << image;
    }
    return icon;
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init() and cleanup() around
// every data row as well as every plain test. The simulated audio system is not reset between
// them, so audio tests must write their own table before they compare.
class TestNativeBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startSwitchesDefaultOutputAndRelaysLevels();
    void routingEntriesKeepOnlyTheDriverKeys_data();
    void routingEntriesKeepOnlyTheDriverKeys();
    void writesLandInCallOrderAndMuteFollowsThem();
    void backgroundActivityIsBegunOnce();
    void powerMonitoringRegistersFourObserversOnce();
    void notificationFallsBackToScriptThenAlert_data();
    void notificationFallsBackToScriptThenAlert();
    void notificationPermissionAsksForAlertAndSound();
    void openUrlRefusesUnparsableText_data();
    void openUrlRefusesUnparsableText();
    void openApplicationByKindOfPath_data();
    void openApplicationByKindOfPath();
    void openApplicationBringsRunningInstanceForward();
    void conversionsFollowTheValueKinds_data();
    void conversionsFollowTheValueKinds();
    void convertedListsAreHandedOnWithoutACopy();
    void runningApplicationsFilteredSortedAndConverted();
    void runningAppIconWrittenOnceAtBoundedSize_data();
    void runningAppIconWrittenOnceAtBoundedSize();
    void systemQueriesReturnTheirKeys();

private:
    // Registered with QDesktopServices by pointer, so it has to live as long as the tests run.
    UrlRecorder m_urls;
    // Filled by the handler set in initTestCase(). Lines can arrive from other threads, so hold
    // m_logMutex for every access.
    QStringList m_systemLog;
    QMutex m_logMutex;
    // Holds the application folders and files that the openApplication tests create, and removes
    // them at the end of the run.
    QTemporaryDir m_dir;
};

void TestNativeBridge::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Installed before the bridge is first used, so the handler is already in place for its
    // startup. The lock keeps a line logged from another thread from colliding with a test that
    // reads the list.
    MacOSSystemManager::setSystemLogHandler([this](const QString &line) {
        QMutexLocker lock(&m_logMutex);
        m_systemLog << line;
    });
    // Handlers are looked up by scheme. A scheme missing here would go to the real desktop and
    // open a window during the run, and the recorder would not count it.
    for (const char *scheme : {"http", "https", "file", "x-apple.systempreferences"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    // The first test waits for the default output to change without calling anything that changes
    // it, so it counts on the bridge being brought up here.
    MacOSBridge::instance();
}

void TestNativeBridge::init()
{
    m_urls.urls.clear();
    QMutexLocker lock(&m_logMutex);
    m_systemLog.clear();
}

void TestNativeBridge::cleanup()
{
    // Delivers calls already queued for this thread while the back ends still hold this test's
    // state, so they cannot act on the next test.
    QCoreApplication::sendPostedEvents();
    Notifications::reset();
    Workspace::reset();
    // The power handler may be a lambda that captures locals of the finished test by reference, so
    // it must be dropped before another event is posted.
    MacOSBridge::instance()->stopPowerEventMonitoring();
    // Ended through the bridge before the activity record is reset, so both sides start the next
    // test with nothing active and a begin count of zero.
    MacOSBridge::instance()->endBackgroundActivity();
    ProcessActivity::reset();
    // Icon files are written by pool jobs. Waiting here keeps a late job from writing during the
    // next test.
    QThreadPool::globalInstance()->waitForDone();
}

void TestNativeBridge::startSwitchesDefaultOutputAndRelaysLevels()
{
    auto &sim = pal::SimAudioSystem::instance();
    // The switch may still be under way when this test begins, so the default output is polled for
    // up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            pal::ObjectID out = 0;
            return sim.getDefaultDevice(true, out) == pal::kNoError && out == sim.driverOutputDevice();
        }(),
        5000);

    // A single routing entry, so every level array should hold a single element with the same
    // bundleID.
    MacOSBridge::instance()->setAudioConfigs({m({{"bundleID", "com.x.app"}, {"input1", m({{"enabled", true}})}})});
    QSignalSpy spy(MacOSBridge::instance(), &MacOSBridge::audioLevelsChanged);
    QElapsedTimer clock;
    clock.start(); // before the polling starts: the lower bound holds however late this thread runs
    MacOSBridge::instance()->setLevelMonitoring(true);
    // Five signals span at least four intervals of about 50 ms, so roughly 200 ms; the check below
    // asks for 180 ms to leave some slack. The generous timeout only matters on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= 5, 20000);
    // About one array every 50 ms.
    QVERIFY(clock.elapsed() >= 180);
    const QVariantList levels = spy.last().first().toList();
    QCOMPARE(levels.size(), 1);
    const QVariantMap entry = levels.first().toMap();
    QCOMPARE(entry.value("bundleID").toString(), QStringLiteral("com.x.app"));
    QCOMPARE(entry.value("levelLeft").typeId(), QMetaType::Double);
    QCOMPARE(entry.value("levelRight").toDouble(), 0.0);
}

void TestNativeBridge::routingEntriesKeepOnlyTheDriverKeys_data()
{
    QTest::addColumn<QVariantList>("configs");
    QTest::addColumn<QVariantList>("expected");

    // Shows the coercions as well as the dropped keys: solo 1 becomes true, the text "77" becomes
    // an unsigned 64-bit 77, enabled 0 becomes false and the integer volume 1 becomes 1.0. The
    // unknown key inside input1 is dropped just like processID and name at the top level.
    QTest::newRow("extra keys dropped")
        << QVariantList{m({{"bundleID", "com.a"}, {"processID", 42}, {"name", "A"}, {"deviceName", "Mic"},
                           {"solo", 1}, {"streamID", "77"},
                           {"input1", m({{"enabled", true}, {"volume", 0.5}, {"muted", false}, {"x", 1}})},
                           {"input2", m({{"enabled", 0}, {"volume", 1}})}})}
        << QVariantList{m({{"bundleID", "com.a"}, {"deviceName", "Mic"}, {"solo", true},
                           {"streamID", QVariant::fromValue<quint64>(77)},
                           {"input1", m({{"enabled", true}, {"volume", 0.5}, {"muted", false}})},
                           {"input2", m({{"enabled", false}, {"volume", 1.0}})}})};
    // Missing keys stay missing. No default volume or enabled flag is added, and no empty input1
    // appears.
    QTest::newRow("no input1, input2 without volume")
        << QVariantList{m({{"bundleID", "b"}, {"input2", m({{"muted", true}})}})}
        << QVariantList{m({{"bundleID", "b"}, {"input2", m({{"muted", true}})}})};
    // The bad element keeps its place as an empty map, so the entries after it do not move up.
    QTest::newRow("non-map element gives an empty entry, order kept")
        << QVariantList{QVariant(5), m({{"bundleID", "c"}})} << QVariantList{QVariantMap(), m({{"bundleID", "c"}})};
    QTest::newRow("empty list writes an empty table") << QVariantList{} << QVariantList{};
}

void TestNativeBridge::routingEntriesKeepOnlyTheDriverKeys()
{
    QFETCH(QVariantList, configs);
    QFETCH(QVariantList, expected);
    // Something else first, so an unchanged table cannot pass.
    MacOSBridge::instance()->setAudioConfigs({m({{"bundleID", "previous"}})});
    MacOSBridge::instance()->setAudioConfigs(configs);
    // Polled because setAudioConfigs() queues its write; the table may still hold "previous" at
    // this point.
    QTRY_COMPARE(driverTable(), expected);
    // QVariant compares numbers by value across integer types, so the comparison above would
    // accept a streamID of int 77. The type needs its own check.
    for (const QVariant &entry : driverTable()) {
        const QVariant stream = entry.toMap().value("streamID");
        if (stream.isValid())
            QCOMPARE(stream.typeId(), QMetaType::ULongLong);
    }
}

void TestNativeBridge::writesLandInCallOrderAndMuteFollowsThem()
{
    // The mute has to change both buses of this entry and leave the com.app entry below alone.
    const QVariantMap mic = m({{"bundleID", "%0%VEXO Rovent K7"},
                               {"input1", m({{"enabled", true}, {"volume", 0.8}, {"muted", false}})},
                               {"input2", m({{"enabled", true}, {"volume", 0.6}, {"muted", false}})}});
    const QVariantMap app = m({{"bundleID", "com.app"}, {"input1", m({{"enabled", true}, {"volume", 0.7}})}});
    // Twenty one-row tables are queued without waiting in between. If any of them landed after the
    // final write, the table would end with one row and not two.
    for (int i = 0; i < 20; ++i)
        MacOSBridge::instance()->setAudioConfigs({m({{"bundleID", QStringLiteral("step%1").arg(i)}})});
    MacOSBridge::instance()->setAudioConfigs({mic, app});
    // Returns once the mute is written, after every queued write.
    MacOSBridge::instance()->muteAllShmMicsSync();
    const QVariantList table = driverTable();
    QCOMPARE(table.size(), 2);
    // Muting sets the flag and also takes the volume to zero, here from 0.8 on input1 and 0.6 on
    // input2.
    for (const char *bus : {"input1", "input2"}) {
        const QVariantMap b = table[0].toMap().value(bus).toMap();
        QCOMPARE(b.value("muted").toBool(), true);
        QCOMPARE(b.value("volume").toDouble(), 0.0);
    }
    // The whole map is compared, so this also proves that no "muted" key was added to an entry
    // that came without one.
    QCOMPARE(table[1].toMap(), app);
}

void TestNativeBridge::backgroundActivityIsBegunOnce()
{
    auto *bridge = MacOSBridge::instance();
    bridge->beginBackgroundActivity(QStringLiteral("reason one"));
    // Ignored while the first activity is active: the count stays at one and the first reason is
    // kept.
    bridge->beginBackgroundActivity(QStringLiteral("reason two"));
    auto active = ProcessActivity::activeActivities();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].reason, QStringLiteral("reason one"));
    // The mask has bits above the lowest 32, so it must travel as a 64-bit value or its upper part
    // is lost.
    QCOMPARE(active[0].options, quint64(0xFF000000FFULL));
    {
        // Scoped so that the mutex is free again before the next bridge call. The log handler
        // takes the same non-recursive mutex, and a line logged on this thread would otherwise
        // deadlock.
        QMutexLocker lock(&m_logMutex);
        QCOMPARE(m_systemLog.filter(QStringLiteral("已开启后台活动断言")).size(), 1);
    }

    bridge->endBackgroundActivity();
    bridge->endBackgroundActivity(); // nothing to end
    QVERIFY(ProcessActivity::activeActivities().isEmpty());

    // Beginning works again after an end, and a null reason is replaced by the bridge's own text.
    bridge->beginBackgroundActivity(QString());
    active = ProcessActivity::activeActivities();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].reason, QStringLiteral("Keep HID heartbeat and audio routing alive in background"));
    // Counts "reason one" and the default reason. The ignored "reason two" never reached the back
    // end.
    QCOMPARE(ProcessActivity::beginCount(), 2);
}

void TestNativeBridge::powerMonitoringRegistersFourObserversOnce()
{
    using E = PowerEvents::Event;
    // Two lists show which of the two handlers is called.
    QList<bool> first, second;
    auto *bridge = MacOSBridge::instance();
    bridge->startPowerEventMonitoring([&](bool on) { first << on; });
    // Replaces the first handler without registering again, so each event still has one observer
    // and only the second list fills.
    bridge->startPowerEventMonitoring([&](bool on) { second << on; });
    for (E e : {E::WillSleep, E::DidWake, E::ScreensDidSleep, E::ScreensDidWake})
        QCOMPARE(PowerEvents::observerCount(e), 1);

    // Posted in another order than registered. Sleep events give false and wake events true, so
    // this order must arrive as false, true, false, true.
    for (E e : {E::ScreensDidSleep, E::ScreensDidWake, E::WillSleep, E::DidWake})
        PowerEvents::post(e);
    // Observers run on the main thread in a later turn.
    QVERIFY(second.isEmpty());
    QTRY_COMPARE(second, (QList<bool>{false, true, false, true}));
    QVERIFY(first.isEmpty());

    bridge->stopPowerEventMonitoring();
    for (E e : {E::WillSleep, E::DidWake, E::ScreensDidSleep, E::ScreensDidWake})
        QCOMPARE(PowerEvents::observerCount(e), 0);
    // Posted with no observer left, so nothing may be added to the four values already received.
    PowerEvents::post(E::DidWake);
    // Queued calls run in order: one queued after the post has run after it.
    bool later = false;
    QMetaObject::invokeMethod(this, [&] { later = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(later);
    QCOMPARE(second.size(), 4);
    QVERIFY(!MacOSSystemManager::sharedManager()->isPowerMonitoring());
}

void TestNativeBridge::notificationFallsBackToScriptThenAlert_data()
{
    // An error text makes that step fail. With "denied" the notification fails and one script
    // runs; with "no scripting" as well, the script fails and one alert follows.
    QTest::addColumn<QString>("deliveryError");
    QTest::addColumn<QString>("scriptError");
    QTest::addColumn<int>("scripts");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("delivered") << "" << "" << 0 << 0 << "通知发送成功";
    QTest::newRow("script shows it") << "denied" << "" << 1 << 0 << "AppleScript 通知发送成功";
    QTest::newRow("alert shows it") << "denied" << "no scripting" << 1 << 1 << "AppleScript 通知失败: no scripting";
}

void TestNativeBridge::notificationFallsBackToScriptThenAlert()
{
    QFETCH(QString, deliveryError);
    QFETCH(QString, scriptError);
    QFETCH(int, scripts);
    QFETCH(int, alerts);
    QFETCH(QString, logLine);

    Notifications::setDeliveryError(deliveryError);
    Notifications::setScriptError(scriptError);
    // The quotes here and the backslash in the message are what the script has to escape.
    const QString title = QStringLiteral("Say \"hi\"");
    const QString message = QStringLiteral("C:\\path \"q\"");
    MacOSBridge::instance()->showNotification(title, message);
    Notifications::waitForCompletions();
    // The mutex is taken anew for each poll and released between polls, so the log handler can add
    // the awaited line meanwhile.
    QTRY_VERIFY([&] {
        QMutexLocker lock(&m_logMutex);
        return m_systemLog.contains(logLine);
    }());

    const auto requests = Notifications::requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].identifier, QStringLiteral("VEXOVelmoraNotification"));
    // The notification request carries the raw text; escaping belongs to the script fallback
    // alone.
    QCOMPARE(requests[0].title, title);
    QCOMPARE(requests[0].body, message);
    QVERIFY(requests[0].defaultSound);
    QCOMPARE(Notifications::scripts().size(), scripts);
    // Each backslash is doubled and each quote gets one in front, so C:\path "q" becomes C:\\path
    // \"q\". Backslashes have to be handled before quotes, or the ones added for the quotes would
    // be doubled too.
    if (scripts)
        QCOMPARE(Notifications::scripts().first(),
                 QStringLiteral("display notification \"C:\\\\path \\\"q\\\"\" with title \"Say \\\"hi\\\"\""));
    QCOMPARE(Notifications::alerts().size(), alerts);
    if (alerts)
        QCOMPARE(Notifications::alerts().first(), qMakePair(title, message));
    // The failed delivery is logged even when the script then succeeds, so the log holds both
    // lines.
    if (deliveryError.size()) {
        QMutexLocker lock(&m_logMutex);
        QVERIFY(m_systemLog.contains(QStringLiteral("通知发送失败: denied")));
    }
}

void TestNativeBridge::notificationPermissionAsksForAlertAndSound()
{
    Notifications::setAuthorization(false, QStringLiteral("user said no"));
    MacOSBridge::instance()->requestNotificationPermission();
    Notifications::waitForCompletions();
    // The options are bit flags: 2 for sound plus 4 for alert gives 6. The badge flag, 1, is not
    // requested, and there is a single request.
    QCOMPARE(Notifications::authorizationRequests(), QList<int>{6});
    QMutexLocker lock(&m_logMutex);
    QVERIFY(m_systemLog.contains(QStringLiteral("通知权限被拒绝: user said no")));
}

void TestNativeBridge::openUrlRefusesUnparsableText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    QTest::newRow("web page") << "https://example.com/help" << "https://example.com/help";
    // Empty text is not an error: it stands for the default local page.
    QTest::newRow("empty opens the local page") << "" << QString::fromLatin1(MacOSBridge::kDefaultLocalUrl);
    // QUrl's tolerant mode would take this as a relative path and encode the spaces, so refusing
    // it needs a stricter parse.
    QTest::newRow("spaces do not parse") << "not a url" << "";
    QTest::newRow("broken host") << "http://[::1" << "";
}

void TestNativeBridge::openUrlRefusesUnparsableText()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);
    // Has to exist before the call, since the warning is issued during it.
    LogCapture log;
    MacOSBridge::instance()->openUrl(text);
    if (opened.isEmpty()) {
        QVERIFY(m_urls.urls.isEmpty());
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Invalid URL format:")), 1);
    } else {
        QCOMPARE(m_urls.urls.size(), 1);
        QCOMPARE(m_urls.urls.first().toString(), opened);
    }
}

void TestNativeBridge::openApplicationByKindOfPath_data()
{
    QTest::addColumn<QString>("relative"); // under the test folder; "-" for none
    QTest::addColumn<bool>("withScheme");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("workspaceOpens");
    QTest::addColumn<int>("urlOpens");

    QTest::newRow("bundle") << "Apps/Foo.app" << false << true << "" << 1 << 0;
    QTest::newRow("bundle with scheme") << "Apps/Foo.app" << true << true << "" << 1 << 0;
    QTest::newRow("plain file") << "Apps/readme.txt" << false << true << "Successfully opened path:" << 0 << 1;
    QTest::newRow("folder without .app") << "Apps" << true << true << "Successfully opened path:" << 0 << 1;
    // The suffix test is case-sensitive, so this folder is opened like any other folder.
    QTest::newRow("bundle suffix in other case") << "Apps/Bar.APP" << false << true << "Successfully opened path:"
                                                 << 0 << 1;
    QTest::newRow("missing") << "Apps/Gone.app" << false << false << "Application path does not exist:" << 0 << 0;
    QTest::newRow("empty") << "-" << false << false << "Invalid application path:" << 0 << 0;
    QTest::newRow("scheme only") << "-" << true << false << "Invalid application path:" << 0 << 0;
}

void TestNativeBridge::openApplicationByKindOfPath()
{
    QFETCH(QString, relative);
    QFETCH(bool, withScheme);
    QFETCH(bool, result);
    QFETCH(QString, log);
    QFETCH(int, workspaceOpens);
    QFETCH(int, urlOpens);

    // Run again for each row; mkpath() also succeeds when the folders are already there.
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("Apps/Foo.app"));
    root.mkpath(QStringLiteral("Apps/Bar.APP"));
    QFile f(root.filePath(QStringLiteral("Apps/readme.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    const QString path = relative == QLatin1String("-") ? QString() : root.filePath(relative);
    LogCapture capture;
    QCOMPARE(MacOSBridge::instance()->openApplication((withScheme ? QStringLiteral("file://") : QString()) + path),
             result);
    QCOMPARE(Workspace::openedApplications().size(), workspaceOpens);
    if (workspaceOpens)
        QCOMPARE(Workspace::openedApplications().first(), path);
    QCOMPARE(m_urls.urls.size(), urlOpens);
    if (urlOpens)
        QCOMPARE(m_urls.urls.first(), QUrl::fromLocalFile(path));
    // Success is logged as debug and refusal as a warning. The bundle rows leave the text empty
    // because their result is logged later, which openApplicationBringsRunningInstanceForward()
    // waits for.
    if (!log.isEmpty())
        QCOMPARE(capture.count(result ? QtDebugMsg : QtWarningMsg, log), 1);
}

void TestNativeBridge::openApplicationBringsRunningInstanceForward()
{
    const QString bundle = m_dir.filePath(QStringLiteral("Apps/Foo.app"));
    QDir().mkpath(bundle);
    // The wanted application runs in the background while another one is in front, so opening it
    // must move the active flag from the second entry to the first.
    Workspace::RunningApplication running;
    running.bundlePath = bundle;
    running.processIdentifier = 311;
    Workspace::RunningApplication other;
    other.processIdentifier = 312;
    other.active = true;
    Workspace::setRunningApplications({running, other});

    LogCapture log;
    QVERIFY(MacOSBridge::instance()->openApplication(QStringLiteral("file://") + bundle));
    QTRY_COMPARE(log.count(QtDebugMsg, QStringLiteral("Successfully opened application:")), 1);
    const auto apps = Workspace::runningApplications();
    QCOMPARE(apps.size(), 2); // no second instance
    QVERIFY(apps[0].active);
    QVERIFY(!apps[1].active);

    // A launch that fails after the call returned is only logged.
    Workspace::setOpenApplicationError(QStringLiteral("damaged"));
    QVERIFY(MacOSBridge::instance()->openApplication(bundle));
    QTRY_COMPARE(log.count(QtWarningMsg, QStringLiteral("Failed to open application: \"damaged\"")), 1);
}

void TestNativeBridge::conversionsFollowTheValueKinds_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<QVariant>("out");
    QTest::newRow("text") << QVariant("abc") << QVariant("abc");
    // Booleans come out as 64-bit integers 1 and 0, like the other whole numbers, and not as
    // booleans.
    QTest::newRow("true") << QVariant(true) << QVariant(qint64(1));
    QTest::newRow("false") << QVariant(false) << QVariant(qint64(0));
    QTest::newRow("int") << QVariant(7) << QVariant(qint64(7));
    QTest::newRow("unsigned 64") << QVariant::fromValue<quint64>(9) << QVariant(qint64(9));
    QTest::newRow("float") << QVariant(1.5f) << QVariant(1.5);
    QTest::newRow("double") << QVariant(0.25) << QVariant(0.25);
    // The conversion goes down through maps and lists: the inner true becomes 1 while 2.5 stays as
    // it is.
    QTest::newRow("nested")
        << QVariant(QVariantMap{{"a", QVariantList{true, 2.5}}})
        << QVariant(QVariantMap{{"a", QVariantList{qint64(1), 2.5}}});
    QTest::newRow("other kind becomes text") << QVariant(QUrl("https://x.org")) << QVariant("https://x.org");
}

void TestNativeBridge::conversionsFollowTheValueKinds()
{
    QFETCH(QVariant, in);
    QFETCH(QVariant, out);
    // The helper takes a list, so the value is wrapped in a list of one and taken out again.
    const QVariant got = MacOSBridgeHelper::nsArrayToQVariantList({in}).first();
    QCOMPARE(got, out);
    // Needed because QVariant finds int 7 equal to 64-bit 7, so the comparison above would miss a
    // value left unconverted.
    QCOMPARE(got.typeId(), out.typeId());
}

void TestNativeBridge::convertedListsAreHandedOnWithoutACopy()
{
    // The level array, as the driver gives it every 50 ms.
    const QVariantList levels{QVariantMap{{"bundleID", "device"}, {"levelLeft", 0.5}, {"levelRight", 0.0}},
                              QVariantMap{{"bundleID", "__input1_device__"}, {"levelLeft", qint64(0)}}};
    // Strings, doubles, 64-bit integers and maps of them already have their final types, so the
    // list itself can be returned.
    const QVariantList same = MacOSBridgeHelper::nsArrayToQVariantList(levels);
    QCOMPARE(same, levels);
    // Equality would also hold for a deep copy. This checks that both lists use the same storage,
    // which spares an allocation on every level update.
    QVERIFY(same.isSharedWith(levels));

    // One value of another kind deep inside: the whole list is converted.
    QVariantList mixed = levels;
    // The only value to convert is the true inside a list inside a map, so a check of the outer
    // levels alone would miss it.
    mixed.append(QVariantMap{{"muted", QVariantList{1.0, true}}});
    const QVariantList converted = MacOSBridgeHelper::nsArrayToQVariantList(mixed);
    QVERIFY(!converted.isSharedWith(mixed));
    QCOMPARE(converted.value(2).toMap().value("muted").toList().value(1).typeId(), int(QMetaType::LongLong));
    QCOMPARE(converted.mid(0, 2), levels);
}

void TestNativeBridge::runningApplicationsFilteredSortedAndConverted()
{
    // Set so that the bridge can recognise the entry called self below as its own and leave it
    // out.
    Workspace::setOwnBundleIdentifier(QStringLiteral("com.vexo.velmora"));
    auto app = [](QString name, QString id, qint64 pid) {
        Workspace::RunningApplication a;
        a.localizedName = name;
        a.bundleIdentifier = id;
        a.processIdentifier = pid;
        return a;
    };
    auto chrome = app("Chrome", "com.google.Chrome", 10);
    chrome.bundlePath = QStringLiteral("/Applications/Google Chrome.app");
    // The fractions test truncation: 1700000000.9 is reported as 1700000000, and the icon size
    // 511.7 by 300.2 as 511 by 300. Rounding would give 512.
    chrome.launchDate = 1700000000.9;
    chrome.icon = iconOf({{64, 64}}, {511.7, 300.2});
    chrome.active = true;
    auto self = app("VEXO Velmora", "com.vexo.velmora", 11);
    auto accessory = app("Menu Thing", "com.menu", 12);
    accessory.activationPolicy = Workspace::ActivationPolicy::Accessory;
    auto daemon = app("Daemon", "com.daemon", 13);
    daemon.activationPolicy = Workspace::ActivationPolicy::Prohibited;
    // With neither name nor identifier, the name becomes "Unknown" and the icon file is named
    // after the process number, 4242.
    auto nameless = app("", "", 4242);
    nameless.hidden = true;
    // An application without a name is listed under its bundle identifier.
    auto idOnly = app("", "org.only.id", 14);
    auto lower = app("apple", "com.lower", 15);
    auto safari = app("Safari", "com.apple.Safari", 16);
    safari.bundlePath = QStringLiteral("/Applications/Safari.app");
    // Safari gets no icon of its own here, so the one the workspace holds for its bundle path has
    // to be used.
    Workspace::setFileIcon(safari.bundlePath, iconOf({{32, 32}}, {32, 32}));
    Workspace::setRunningApplications({lower, chrome, self, accessory, daemon, nameless, idOnly, safari});

    const QVariantList list = MacOSBridge::instance()->getRunningApplications();
    QStringList names;
    for (const QVariant &v : list)
        names << v.toMap().value("name").toString();
    // Case-sensitive order; own, accessory and prohibited applications left out.
    QCOMPARE(names, (QStringList{"Chrome", "Safari", "Unknown", "apple", "org.only.id"}));

    const QString icons = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/VEXO/app_icons/");
    const QVariantMap c = list[0].toMap();
    // The reported identifier is replaced for this browser, and for Safari below. The icon file
    // name is still built from the original identifier, with its dots turned into underscores.
    QCOMPARE(c.value("bundleIdentifier").toString(), QStringLiteral("com.google.Chrome.helper"));
    QCOMPARE(c.value("bundlePath").toString(), QStringLiteral("file:///Applications/Google Chrome.app"));
    QCOMPARE(c.value("iconFilePath").toString(),
             QStringLiteral("file://") + icons + QStringLiteral("app_icon_com_google_Chrome.png"));
    QCOMPARE(c.value("processIdentifier"), QVariant(10));
    QCOMPARE(c.value("isActive"), QVariant(1));
    QCOMPARE(c.value("isHidden"), QVariant(0));
    QCOMPARE(c.value("iconWidth"), QVariant(511));
    QCOMPARE(c.value("iconHeight"), QVariant(300));
    QCOMPARE(c.value("launchDate").toDateTime().toSecsSinceEpoch(), qint64(1700000000));
    QCOMPARE(c.value("launchDate").toDateTime().timeSpec(), Qt::LocalTime);

    const QVariantMap s = list[1].toMap();
    QCOMPARE(s.value("bundleIdentifier").toString(), QStringLiteral("com.apple.WebKit.GPU"));
    QCOMPARE(s.value("iconFilePath").toString(),
             QStringLiteral("file://") + icons + QStringLiteral("app_icon_com_apple_Safari.png"));
    QCOMPARE(s.value("iconWidth"), QVariant(32)); // the workspace's icon of the bundle

    const QVariantMap u = list[2].toMap();
    QCOMPARE(u.value("iconFilePath").toString(), QStringLiteral("file://") + icons + QStringLiteral("app_icon_app_4242.png"));
    QCOMPARE(u.value("isHidden"), QVariant(1));
    // Unknown values are left out of the map altogether, so a reader can test for the key.
    for (const char *absent : {"bundleIdentifier", "bundlePath", "launchDate", "iconWidth", "iconHeight"})
        QVERIFY2(!u.contains(absent), absent);

    // The paths are returned before the pool jobs have written the files, so the files can only be
    // checked after this.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(QFileInfo::exists(icons + QStringLiteral("app_icon_com_google_Chrome.png")));
    QVERIFY(QFileInfo::exists(icons + QStringLiteral("app_icon_com_apple_Safari.png")));
    QVERIFY(!QFileInfo::exists(icons + QStringLiteral("app_icon_app_4242.png"))); // no icon, no file
    // The icon cache is the user's own.
    const auto mode = [](const QString &p) {
        struct stat st {};
        // Keeps the permission bits and drops the file type. A failed stat gives -1, which matches
        // no mode, so a missing file fails the comparison.
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(icons), 0700);
    QCOMPARE(mode(icons + QStringLiteral("app_icon_com_google_Chrome.png")), 0600);
}

void TestNativeBridge::runningAppIconWrittenOnceAtBoundedSize_data()
{
    // The bitmap with the largest area is chosen, and its longer side, at most 1024, becomes the
    // side of the square that is written.
    QTest::addColumn<QList<QSize>>("reps");
    QTest::addColumn<int>("side");
    // The largest bitmap stands in the middle, so taking the first or the last would give 128 or
    // 256.
    QTest::newRow("2048 capped") << QList<QSize>{{128, 128}, {2048, 2048}, {256, 256}} << 1024;
    QTest::newRow("512") << QList<QSize>{{512, 512}} << 512;
    // With no bitmap to measure, the side falls back to 1024 and a file is still written.
    QTest::newRow("no bitmap") << QList<QSize>{} << 1024;
    // Both have 16384 pixels, so the first one stays chosen and gives 256 and not 128.
    QTest::newRow("equal area keeps the first") << QList<QSize>{{256, 64}, {128, 128}} << 256;
    QTest::newRow("not square") << QList<QSize>{{300, 100}} << 300;
}

void TestNativeBridge::runningAppIconWrittenOnceAtBoundedSize()
{
    QFETCH(QList<QSize>, reps);
    QFETCH(int, side);
    Workspace::Icon icon;
    // Differs from every expected side, so a file sized by points would fail.
    icon.size = {64, 64};
    for (QSize s : reps) {
        QImage image(s, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        icon.representations << image;
    }
    Workspace::RunningApplication app;
    app.localizedName = QStringLiteral("Icon Test");
    // Each row needs its own identifier and so its own file, because an existing file is kept and
    // a shared one would show an earlier row's image. The slash has to become an underscore, or
    // the name would point into a subfolder.
    app.bundleIdentifier = QStringLiteral("org.icon/%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    app.processIdentifier = 99;
    app.icon = icon;
    Workspace::setRunningApplications({app});

    const QString url = MacOSBridge::instance()->getRunningApplications().first().toMap().value("iconFilePath").toString();
    QVERIFY(url.startsWith("file://"));
    const QString path = url.mid(7);
    QVERIFY2(QFileInfo(path).fileName().startsWith("app_icon_org_icon_"), qPrintable(path));
    QThreadPool::globalInstance()->waitForDone();
    QImage written(path);
    QCOMPARE(written.size(), QSize(side, side));

    // An existing file is never rewritten.
    const QDateTime stamp = QFileInfo(path).lastModified();
    // Puts text where the image was. If the next query wrote the icon again, "keep" would be gone.
    QFile::remove(path);
    QFile marker(path);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("keep");
    marker.close();
    MacOSBridge::instance()->getRunningApplications();
    QThreadPool::globalInstance()->waitForDone();
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("keep"));
    Q_UNUSED(stamp)
}

void TestNativeBridge::systemQueriesReturnTheirKeys()
{
    auto *bridge = MacOSBridge::instance();
    const QVariantMap storage = bridge->getStorageInfo();
    // QMap returns its keys sorted, so this fixes the exact set of keys and the expected list must
    // be alphabetical.
    QCOMPARE(storage.keys(), (QStringList{"freeSpace", "totalSpace", "usedSpace"}));
    // Taken in bytes, then each truncated to MiB.
    const qint64 difference = storage.value("totalSpace").toLongLong() - storage.value("freeSpace").toLongLong();
    const qint64 used = storage.value("usedSpace").toLongLong();
    // With 10.2 MiB in total and 3.5 free, 6.7 are used and reported as 6, while 10 minus 3 gives
    // 7: one less than the difference. With 10.7 and 3.2, both give 7.
    QVERIFY2(used == difference || used == difference - 1, qPrintable(QString::number(used)));

    // Every listed interface must be IPv4, and at least one must carry the loopback address, so
    // the list cannot be empty.
    bool loopback = false;
    for (const QVariant &v : bridge->getNetworkInterfaces()) {
        const QVariantMap i = v.toMap();
        QCOMPARE(i.value("family").toString(), QStringLiteral("IPv4"));
        loopback |= i.value("address").toString() == QLatin1String("127.0.0.1");
    }
    QVERIFY(loopback);

    const QVariantMap permissions = bridge->checkSystemPermissions();
    QCOMPARE(permissions.value("camera"), QVariant(qint64(0)));
    QCOMPARE(permissions.value("notifications"), QVariant(qint64(1)));

    const QVariantMap user = bridge->getCurrentUserInfo();
    // The user ID is handed over as decimal text and not as a number.
    QCOMPARE(user.value("userID").toString(), QString::number(::getuid()));

    const QVariantMap audio = bridge->getAudioDeviceInfo();
    // Still the driver's output, as the bridge made it the default at startup.
    QCOMPARE(audio.value("defaultOutputDevice").toLongLong(),
             qint64(pal::SimAudioSystem::instance().driverOutputDevice()));
    QCOMPARE(audio.value("status").toString(), QStringLiteral("success"));

    const QVariantMap info = bridge->getSystemInfo();
    QCOMPARE(info.value("architecture").toString(), QStringLiteral("arm64"));
    QVERIFY(info.value("memorySize").toLongLong() > 0);

    // The same unsigned 64-bit type as streamID in the routing table.
    for (const QVariant &id : bridge->getOutputStreamIDs())
        QCOMPARE(id.typeId(), QMetaType::ULongLong);
}

// Provides main() with an application object, whose event loop the queued calls and QTRY macros
// need. The moc file is included below because the Q_OBJECT classes are declared in this source
// and not in a header.
QTEST_MAIN(TestNativeBridge)
#include "tst_nativebridge.moc"
