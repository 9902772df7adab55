/*
 * Drives SystemBridge through Qt Test against simulated audio, processes, power events, workspace
 * and microphone permission, and checks its return values, signals and log lines. Many cases share
 * one process-wide bridge, fetched through bridge(), which starts its engine on first use; cases
 * that need a denied permission or a fresh worker build their own. The slots run in declaration
 * order, which matters: the permission cases come before the shared bridge starts, and the case
 * that stops its engine comes last. Calls that may end the application run inside runLoop(), where
 * 0 means a quit and -99 means it kept running. init() and cleanup() reset the simulated services
 * around the cases, so a case sets up just what differs from the defaults.
 */
#include "AppLogger.h"
#include "BridgeAudio.h"
#include "LogCapture.h"
#include "../common/OtherUser.h"
#include "MacOSBridge.h"
#include "MacOSSystemManager.h"
#include "MicrophonePermission.h"
#include "PowerEvents.h"
#include "ProcessActivity.h"
#include "PackageInstaller.h"
#include "ProcessLauncher.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "ScreenRecorder.h"
#include "SystemBridge.h"
#include "VEXODriverInterface.h"
#include "Workspace.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

// Receives the URLs that QDesktopServices would otherwise hand to the desktop. setUrlHandler finds
// the method by its name, so open has to stay a slot that takes one QUrl.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order they were opened; init() empties it, so a case sees only its own.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

// Runs the application's event loop until it exits or the wait ends
// (returns -99 then).
int runLoop(int waitMs, const std::function<void()> &inLoop = {})
{
    // Owns both timers. When a quit ends the loop early, say after 200 ms of a 3000 ms wait, the
    // pending timer goes with this object and cannot end a later loop with -99.
    QObject context;
    // Run from a zero timer, because QCoreApplication::exit() has no effect before exec() has
    // entered the loop.
    if (inLoop)
        QTimer::singleShot(0, &context, inLoop);
    QTimer::singleShot(waitMs, &context, [] { QCoreApplication::exit(-99); });
    return QCoreApplication::exec();
}

QVariantMap app(const QString &name, const QString &id, qint64 pid)
{
    return {{"name", name}, {"bundleIdentifier", id}, {"processIdentifier", pid}};
}

// Fills the three fields the cases compare; the rest keep their defaults.
Workspace::RunningApplication running(const QString &name, const QString &id, qint64 pid)
{
    Workspace::RunningApplication a;
    a.localizedName = name;
    a.bundleIdentifier = id;
    a.processIdentifier = pid;
    return a;
}

// Whether the bridge serves its cached list: renames the first application
// (the cache's signature leaves names out, so nothing is signalled) and reads
// the list back at once; only a cache lags behind.
bool servesCachedList(SystemBridge &b, QList<Workspace::RunningApplication> apps)
{
    // A new number in each call gives a name no earlier list can hold. With a fixed name, a cache
    // filled after the previous call would contain it and look like a fresh read.
    static int round = 0;
    // Needs at least one application. The list is a copy, so the caller's names stay as they were,
    // but the workspace keeps the renamed entry after the call.
    apps[0].localizedName = QStringLiteral("renamed %1").arg(++round);
    Workspace::setRunningApplications(apps);
    for (const QVariant &v : b.getRunningApplicationsCached())
        if (v.toMap().value("name").toString() == apps[0].localizedName)
            return false;
    return true;
}

// Creates or truncates a file, with its parent folders. A failed QVERIFY in here returns only from
// this helper: the case is marked as failed, yet the caller goes on.
void touch(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestSystemBridge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each data row, not just once around a test
    // function.
    void init();
    void cleanup();
    void cleanupTestCase();

    // Separate bridges, before the process-wide one starts its engine.
    void permissionDecidesWhatStarts_data();
    void permissionDecidesWhatStarts();
    void quitWithoutEngineNeitherMutesNorStops();
    void powerEventsAfterDestructionAreDropped();

    void instanceIsSingleAndRelaysLevelsUnchanged();
    void interfaceGetsUnchangedLevelEntriesAsTheSameFrozenObjects();
    void systemInfoHasFiveTextKeys();
    void forwardersWriteOneDebugLineEach_data();
    void forwardersWriteOneDebugLineEach();
    void downloadFolderIsTheUsersOwn();
    void logControlWritesItsLinesAroundTheSwitch();
    void setAudioConfigHandsTheListOn();
    void screenshotAndRecordingPressTheSystemShortcuts();
    void installFileOpensOnlyRegularFiles_data();
    void installFileOpensOnlyRegularFiles();
    void installFileQuitsAfterTheDelay();
    void installFailureIsReportedAndKeepsRunning_data();
    void installFailureIsReportedAndKeepsRunning();
    void restartStartsTheSameArgumentsDetached();
    void restartFailureKeepsRunning();
    void powerMonitorRegistersOnceAndRelaysInLaterTurns();
    void runningApplicationsStartWithInputDevices();
    void appCacheSignalsChangesButNotTheFirstPass();
    void appCacheRefreshesAndStopsAtItsRealPeriod();
    void installedApplicationsScan();
    void installedApplicationsWithoutFolders();
    void installedApplicationsFromDesktopEntries();
    void iconTaskUsesBundleIconThenFileIcon_data();
    void iconTaskUsesBundleIconThenFileIcon();
    void interfaceReachesTheSingletonWithDefaultArguments();
    // Has to stay last: it stops the shared bridge's engine, and bridge() will not start it again
    // because m_started remains true.
    void quitStopsLinkMutesThenStopsEngine();

private:
    SystemBridge *bridge();

    // Registered by address as the URL handler in initTestCase(), so it lives as long as the test
    // object.
    UrlRecorder m_urls;
    // Not named after the application: its name holds "VEXO".
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/bridge-XXXXXX")};
    QString downloads();
    // Whether bridge() has started the shared bridge. It also tells cleanupTestCase() if there is
    // anything to stop, for example when only permission cases were selected on the command line.
    bool m_started = false;
};

// Starts the shared bridge on the first call and just returns it afterwards. The microphone
// permission in force at that first call decides whether the engine starts, so a case that sets
// Denied must use a bridge of its own.
SystemBridge *TestSystemBridge::bridge()
{
    SystemBridge *b = SystemBridge::instance();
    if (!m_started) {
        m_started = true;
        // Set before initializeMonitorDevice(), which starts the application cache worker; the
        // short timing keeps the cases from waiting on the default period of about 2 s.
        b->setAppCacheTiming({std::chrono::milliseconds(10), 5});
        b->initializeMonitorDevice();
    }
    return b;
}

// The application's download folder, made as the download makes it.
QString TestSystemBridge::downloads()
{
    const QString folder = PackageInstaller::downloadFolder(bridge()->getTempDirectory());
    QDir().mkpath(folder);
    // Owner only, that is mode 0700, whatever the umask gave mkpath() or an earlier case left
    // behind.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

void TestSystemBridge::initTestCase()
{
    // Later cases build their bundles, links and desktop entries under this folder. A failure here
    // makes Qt Test skip the test functions altogether.
    QVERIFY(m_dir.isValid());
    // Keeps opened links from reaching a real browser or file manager. The file scheme is the one
    // revealLogFile() goes through.
    for (const char *scheme : {"http", "https", "file", "x-apple.systempreferences"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
}

void TestSystemBridge::init()
{
    // Calls recorded by the previous row would otherwise be counted in this one.
    m_urls.urls.clear();
    ProcessLauncher::reset();
    // By default a launched program starts and finishes at once with the default exit code. Cases
    // that need a refusal, a failure or output install their own handler over this one.
    ProcessLauncher::setHandler([](const ProcessLauncher::Call &) {
        ProcessLauncher::RunResult r;
        r.started = true;
        r.finished = true;
        return r;
    });
}

void TestSystemBridge::cleanup()
{
    // Pool tasks come first, since they may still post events to this thread; those are delivered
    // next, and only then are the simulated services reset. In another order a late task could
    // record a call in, or read the state of, the following case.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    ProcessLauncher::reset();
    MicrophonePermission::reset();
    Workspace::reset();
}

// The process-wide bridge lives on; its device worker and engine stop here,
// before the static simulated audio system goes away at exit.
void TestSystemBridge::cleanupTestCase()
{
    // Returning early avoids calling instance(), which would create a bridge merely to stop it.
    if (!m_started)
        return;
    BridgeAudio *audio = SystemBridge::instance()->audio();
    // The worker that reads the devices ends before the engine is stopped.
    audio->stopDeviceCacheWorker();
    audio->Stop();
}

void TestSystemBridge::permissionDecidesWhatStarts_data()
{
    // "status" is the permission before the start and "answer" is what the user replies if asked.
    // "engine" and "requests" are the expected outcome.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("engine");
    QTest::addColumn<int>("requests");

    using S = MicrophonePermission::Status;
    // The answer would be Granted, yet no request is expected: a permission already denied is not
    // asked for again, so the engine stays off.
    QTest::newRow("denied") << int(S::Denied) << int(S::Granted) << false << 0;
    QTest::newRow("undetermined, then denied") << int(S::Undetermined) << int(S::Denied) << false << 1;
    // The one row where the engine starts late, from the user's answer rather than from
    // initializeMonitorDevice() itself.
    QTest::newRow("undetermined, then granted") << int(S::Undetermined) << int(S::Granted) << true << 1;
    QTest::newRow("granted") << int(S::Granted) << int(S::Granted) << true << 0;
}

void TestSystemBridge::permissionDecidesWhatStarts()
{
    QFETCH(int, status);
    QFETCH(int, answer);
    QFETCH(bool, engine);
    QFETCH(int, requests);

    MicrophonePermission::setStatus(MicrophonePermission::Status(status));
    MicrophonePermission::setAnswer(MicrophonePermission::Status(answer));
    // The count checked below must not include an activity left by an earlier row.
    ProcessActivity::reset();
    LogCapture log;
    // On the heap, so that it can be destroyed before the function ends.
    auto b = std::make_unique<SystemBridge>();
    b->setAppCacheTiming({std::chrono::milliseconds(10), 5});
    b->initializeMonitorDevice();
    // Nothing starts before the user has answered.
    if (MicrophonePermission::Status(status) == MicrophonePermission::Status::Undetermined)
        QVERIFY(!b->audio()->audioRouter());
    // The answer comes back through the event loop, so it has to be delivered before the outcome
    // is read. The rows with a settled permission pass through here unchanged.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(MicrophonePermission::requestCount(), requests);
    QCOMPARE(bool(b->audio()->audioRouter()), engine);
    // The application cache worker and the background activity follow the engine: with the
    // permission refused neither of them starts.
    QCOMPARE(b->isAppCacheRunning(), engine);
    QCOMPARE(ProcessActivity::activeActivities().size(), engine ? 1 : 0);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Microphone permission is not granted!")), engine ? 0 : 1);
    if (!engine) {
        // Without an engine the device calls still return, with an empty list and false, so the
        // interface can call them in either state.
        QVERIFY(b->GetDeviceList().isEmpty());
        QVERIFY(!b->AddInputDevice(QStringLiteral("Mic"), 0));
    }
    b.reset();
    // The activity is held by the MacOSBridge singleton, which outlives b, so destroying the
    // bridge is not relied on to end it.
    MacOSBridge::instance()->endBackgroundActivity();
}

void TestSystemBridge::quitWithoutEngineNeitherMutesNorStops()
{
    MicrophonePermission::setStatus(MicrophonePermission::Status::Denied);
    SystemBridge b;
    b.initializeMonitorDevice();
    // No engine has begun an activity here, so one is begun by hand to see that quitting ends it
    // even then.
    MacOSBridge::instance()->beginBackgroundActivity(QStringLiteral("x"));
    // Enabled and at full volume, so that muting would visibly change it:
    // quitStopsLinkMutesThenStopsEngine() shows that a mute on quit rewrites the muted flag and
    // the volume.
    const QVariantMap mic{{"bundleID", "%0%Mic"}, {"input1", QVariantMap{{"enabled", true}, {"volume", 1.0}}}};
    MacOSBridge::instance()->setAudioConfigs({mic});
    // The configuration reaches the simulated driver asynchronously. It must be there before the
    // quit, or the comparison at the end would have nothing to compare.
    QTRY_COMPARE(pal::SimAudioSystem::instance().driver().routingTable().size(), 1);

    QCOMPARE(runLoop(2000, [&b] { b.quitApplication(); }), 0);
    QVERIFY(ProcessActivity::activeActivities().isEmpty());
    // Waits for any write still on its way to the driver; only then does an unchanged table prove
    // that nothing was muted.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(pal::SimAudioSystem::instance().driver().routingTable().first().toMap(), mic);
}

void TestSystemBridge::powerEventsAfterDestructionAreDropped()
{
    MicrophonePermission::setStatus(MicrophonePermission::Status::Denied);
    auto b = std::make_unique<SystemBridge>();
    QSignalSpy spy(b.get(), &SystemBridge::screenPowerStateChanged);
    // Counted relative to a base, since other objects may observe the same event.
    const int base = PowerEvents::observerCount(PowerEvents::Event::DidWake);
    b->startPowerEventMonitor();
    QCOMPARE(PowerEvents::observerCount(PowerEvents::Event::DidWake), base + 1);
    PowerEvents::post(PowerEvents::Event::DidWake); // queued towards the bridge
    // Destroys the bridge while one DidWake is still queued for it. The destructor has to remove
    // the observer as well, which the count below confirms.
    b.reset();
    QCOMPARE(PowerEvents::observerCount(PowerEvents::Event::DidWake), base);
    // Posted with the observer gone, so this one must not be queued towards the bridge at all.
    PowerEvents::post(PowerEvents::Event::DidWake);
    // The queued events find no bridge: they are gone once a call queued
    // after them has run.
    bool later = false;
    QMetaObject::invokeMethod(this, [&] { later = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(later);
}

void TestSystemBridge::instanceIsSingleAndRelaysLevelsUnchanged()
{
    QCOMPARE(SystemBridge::instance(), bridge());
    // Gives the level list an entry; the check further down reads its first element and needs the
    // list to be non-empty.
    MacOSBridge::instance()->setAudioConfigs({QVariantMap{{"bundleID", "com.level.test"}}});
    QSignalSpy native(MacOSBridge::instance(), &MacOSBridge::audioLevelsChanged);
    QSignalSpy relayed(bridge(), &SystemBridge::audioInputLevelChanged);
    QSignalSpy listed(bridge(), &SystemBridge::levelListChanged);
    // No meter on screen: nothing is polled.
    QTest::qWait(200);
    QCOMPARE(native.size(), 0);
    // Shows are counted, one per visible meter. Two shows therefore need two hides before the
    // polling ends.
    bridge()->setLevelMeterShown(true);
    bridge()->setLevelMeterShown(true);
    QTRY_VERIFY(relayed.size() >= 3);
    // The relay happens inside the native signal's emission, so both spies agree whenever the test
    // looks, however many polls have passed by then.
    QCOMPARE(relayed.size(), native.size());
    QCOMPARE(listed.size(), native.size());
    for (int i = 0; i < relayed.size(); ++i) {
        QCOMPARE(relayed.at(i).first().toList(), native.at(i).first().toList());
        QCOMPARE(listed.at(i).first().toList(), native.at(i).first().toList());
    }
    QCOMPARE(relayed.last().first().toList().first().toMap().value("bundleID").toString(),
             QStringLiteral("com.level.test"));
    // Polling goes on while another meter is still shown...
    VEXODriverInterface *driver = MacOSSystemManager::sharedManager()->driver();
    bridge()->setLevelMeterShown(false);
    // One of the two meters is still shown, so the driver must keep monitoring.
    QVERIFY(driver->isMonitoring());
    // Three further polls beyond this count prove that polling really continues, rather than that
    // an old signal was still being counted.
    const qsizetype atFirstHide = native.size();
    QTRY_VERIFY(native.size() >= atFirstHide + 3);
    // ...and stops once the last one is hidden.
    bridge()->setLevelMeterShown(false);
    // The driver stops within the call itself; the wait that follows then shows that no late
    // signal arrives either.
    QVERIFY(!driver->isMonitoring());
    const qsizetype stopped = native.size();
    QTest::qWait(200);
    QCOMPARE(native.size(), stopped);
}

void TestSystemBridge::interfaceGetsUnchangedLevelEntriesAsTheSameFrozenObjects()
{
    auto entry = [](const char *id, double left, double right) {
        return QVariant(QVariantMap{{"bundleID", id}, {"levelLeft", left}, {"levelRight", right}});
    };
    // The two lists differ in the first entry only. The second is equal in both, which lets the
    // test tell per-entry reuse from reuse of a whole list.
    const QVariantList silent{entry("device", 0, 0), entry("__input1_device__", 0, 0)};
    const QVariantList speaking{entry("device", 0.25, 0.5), entry("__input1_device__", 0, 0)};
    MacOSBridge *native = MacOSBridge::instance();
    {
        // Declared in a block of its own so that the engine is gone before the last part of the
        // test. The component and root object are declared after it and so are destroyed first.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The object stores each list it receives in "seen". "same" compares with ===, which for
        // objects means identity and not equal content. "tamper" tries to write into an entry,
        // which a frozen object refuses by ignoring or throwing, then changes the array itself by
        // appending to it and replacing its second element.
        component.setData(R"(
            import QtQml
            QtObject {
                id: root
                property QtObject bridge
                property var seen: []
                property Connections relay: Connections {
                    target: root.bridge
                    function onAudioInputLevelChanged(levels) { root.seen.push(levels) }
                }
                function same(i, j, k) { return seen[i][k] === seen[j][k] }
                function frozen(i) { return Object.isFrozen(seen[i][0]) && Object.isFrozen(seen[i][1]) }
                function text(i) { return JSON.stringify(seen[i]) }
                function tamper(i) {
                    try { seen[i][0].levelLeft = 9 } catch (e) {}
                    seen[i].push(1)
                    seen[i][1] = 2
                }
            })",
                          QUrl());
        // The bridge is passed as an initial property, so the Connections object has its target
        // before the first signal is emitted.
        std::unique_ptr<QObject> root(
            component.createWithInitialProperties({{"bridge", QVariant::fromValue<QObject *>(bridge())}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        // Functions declared in QML take and return QVariant, hence the QVariant arguments here
        // and in the next two helpers.
        auto text = [&](int i) {
            QVariant result;
            QMetaObject::invokeMethod(root.get(), "text", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, i));
            return result.toString();
        };
        auto same = [&](int i, int j, int k) {
            QVariant result;
            QMetaObject::invokeMethod(root.get(), "same", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, i),
                                      Q_ARG(QVariant, j), Q_ARG(QVariant, k));
            return result.toBool();
        };
        auto frozen = [&](int i) {
            QVariant result;
            QMetaObject::invokeMethod(root.get(), "frozen", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, i));
            return result.toBool();
        };
        QSignalSpy relayed(bridge(), &SystemBridge::audioInputLevelChanged);
        // Five lists are emitted in all: numbers 0 and 1 are silent, 2 and 3 are speaking, 4 is
        // silent again. The indexes below refer to these numbers.
        emit native->audioLevelsChanged(silent);
        // What one receiver does to its list reaches no later list.
        QMetaObject::invokeMethod(root.get(), "tamper", Q_ARG(QVariant, 0));
        emit native->audioLevelsChanged(QVariantList(silent));
        emit native->audioLevelsChanged(speaking);
        emit native->audioLevelsChanged(speaking);
        emit native->audioLevelsChanged(silent);
        // The connections are direct, so the five signals have arrived without any wait.
        QCOMPARE(relayed.size(), 5);
        const QString silentText = QStringLiteral(R"([{"bundleID":"device","levelLeft":0,"levelRight":0},)"
                                                  R"({"bundleID":"__input1_device__","levelLeft":0,"levelRight":0}])");
        // List 0 now ends in 2 and an extra 1 after the tampering. List 1 still shows both entries
        // with level 0, so the arrays are separate even though their entries are shared.
        QCOMPARE(text(1), silentText);
        QCOMPARE(text(2), QStringLiteral(R"([{"bundleID":"device","levelLeft":0.25,"levelRight":0.5},)"
                                         R"({"bundleID":"__input1_device__","levelLeft":0,"levelRight":0}])"));
        QCOMPARE(text(4), silentText);
        // Unchanged entries are handed on as the same objects, a changed one anew.
        QVERIFY(same(0, 1, 0));
        // From list 1 to list 2 the first entry goes from 0 and 0 to 0.25 and 0.5 and needs a new
        // object, while the second stays equal and is reused.
        QVERIFY(!same(1, 2, 0) && same(1, 2, 1));
        QVERIFY(same(2, 3, 0) && same(3, 4, 1));
        // Falling back to silence is a change like any other: 0.25 against 0 gives a new object.
        QVERIFY(!same(3, 4, 0));
        // Entries are shared between lists, so a receiver able to write to one would alter what
        // another list shows.
        QVERIFY(frozen(1) && frozen(2));
        // C++ receivers still read a list of maps.
        QCOMPARE(relayed.at(2).first().toList(), speaking);
    }
    // With no engine left the list itself is handed on.
    QSignalSpy relayed(bridge(), &SystemBridge::audioInputLevelChanged);
    emit native->audioLevelsChanged(speaking);
    QCOMPARE(relayed.size(), 1);
    // The type is checked too, because toList() also works on what was sent while the engine was
    // alive and would not show the difference.
    QCOMPARE(relayed.first().first().metaType(), QMetaType::fromType<QVariantList>());
    QCOMPARE(relayed.first().first().toList(), speaking);
}

void TestSystemBridge::systemInfoHasFiveTextKeys()
{
    LogCapture log;
    const QVariantMap info = bridge()->getSystemInfo();
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
    QCOMPARE(info.keys(), (QStringList{"kernelType", "kernelVersion", "machineType", "osName", "platform"}));
    for (const QVariant &v : info)
        QCOMPARE(v.typeId(), QMetaType::QString);
    // The value under machineType is the host name.
    QCOMPARE(info.value("machineType").toString(), QSysInfo::machineHostName());
    QCOMPARE(info.value("kernelVersion").toString(), QSysInfo::kernelVersion());
    QVERIFY(!info.value("platform").toString().isEmpty());
    QCOMPARE(info.value("platform").toString(), bridge()->getPlatform());
    // Exactly one line, although getPlatform() was called as well: that call does not write this
    // line.
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SystemBridge::getSystemInfo() called on platform:")), 1);
}

void TestSystemBridge::forwardersWriteOneDebugLineEach_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("argument"); // "-": none
    QTest::addColumn<QString>("line");     // empty: no line

    // The expected text is only a prefix. It ends right after the opening quote of the platform
    // name, so the rows hold for any name. The row is tagged with the method's name.
    auto row = [](const char *m, const char *arg, QString line) {
        QTest::newRow(m) << QString::fromLatin1(m) << QString::fromLatin1(arg) << line;
    };
    for (const char *m : {"getAudioDeviceInfo", "checkSystemPermissions", "getNetworkInterfaces", "getStorageInfo",
                          "getCurrentUserInfo", "bringAppToFront", "openSystemPreferences",
                          "requestNotificationPermission"})
        row(m, "-", QStringLiteral("SystemBridge::%1() called on platform: \"").arg(QLatin1String(m)));
    row("openUrl", "https://vexo.example/help",
        QStringLiteral("SystemBridge::openUrl() called with URL: \"https://vexo.example/help\" on platform: \""));
    row("openApplication", "/nowhere/X.app",
        QStringLiteral("SystemBridge::openApplication() called with path: \"/nowhere/X.app\" on platform: \""));
    // An empty line means that the method must write no debug line of its own.
    row("isAppInForeground", "-", QString());
    row("getOutputStreamIDs", "-", QString());
}

void TestSystemBridge::forwardersWriteOneDebugLineEach()
{
    QFETCH(QString, method);
    QFETCH(QString, argument);
    QFETCH(QString, line);
    SystemBridge *b = bridge();
    const QMetaObject *mo = b->metaObject();
    // Builds the form the meta-object looks up, for example "getStorageInfo()" or
    // "openUrl(QString)".
    const QByteArray signature =
        method.toLatin1() + (argument == QLatin1String("-") ? QByteArray("()") : QByteArray("(QString)"));
    // Finds only signals, slots and invokable methods, so this also checks that the interface can
    // call the method by name.
    const int index = mo->indexOfMethod(signature.constData());
    QVERIFY2(index >= 0, signature.constData());

    // Opened after bridge(), whose first call starts the engine and could add lines of its own.
    LogCapture log;
    const QMetaMethod m = mo->method(index);
    bool ok;
    if (argument == QLatin1String("-")) {
        // Creates storage of the method's return type for invoke() to write into. A void method
        // has no such storage and takes the branch without a return argument.
        QVariant result(m.returnMetaType());
        ok = m.returnMetaType().id() == QMetaType::Void
                 ? m.invoke(b, Qt::DirectConnection)
                 : m.invoke(b, Qt::DirectConnection, QGenericReturnArgument(m.returnMetaType().name(), result.data()));
    } else {
        QVariant result(m.returnMetaType());
        ok = m.returnMetaType().id() == QMetaType::Void
                 ? m.invoke(b, Qt::DirectConnection, Q_ARG(QString, argument))
                 : m.invoke(b, Qt::DirectConnection,
                            QGenericReturnArgument(m.returnMetaType().name(), result.data()), Q_ARG(QString, argument));
    }
    QVERIFY(ok);
    // This keeps lines that mention the class anywhere; the anchored filter below narrows them to
    // lines that begin with it, which are the bridge's own.
    const QStringList bridgeLines = log.lines(QtDebugMsg).filter(QStringLiteral("SystemBridge::"));
    if (line.isEmpty()) {
        QVERIFY2(bridgeLines.filter(QRegularExpression(QStringLiteral("^SystemBridge::"))).isEmpty(),
                 qPrintable(bridgeLines.join('\n')));
    } else {
        const QStringList own = bridgeLines.filter(QRegularExpression(QStringLiteral("^SystemBridge::")));
        // One call, one line: a method that forwarded to another logging method would show two
        // here.
        QCOMPARE(own.size(), 1);
        QVERIFY2(own.first().startsWith(line), qPrintable(own.first()));
    }
}

// Downloads land in the user's own cache folder, out of the shared temporary
// folder where another user can take the download folder's name first.
void TestSystemBridge::downloadFolderIsTheUsersOwn()
{
    // A negative result means that no second user could be made, and the case cannot be played
    // through without one.
    const int other = otheruser::ensure();
    if (other < 0)
        QSKIP("needs root to make a second user");
    QTemporaryDir shared(QStringLiteral("/tmp/velmora-shared-XXXXXX"));
    // World-writable with the sticky bit, the usual mode of a shared temporary folder: others may
    // create names in it but not remove ours.
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    // Restores TMPDIR on every way out, including the early return of a failed check.
    auto restore = qScopeGuard([&] { qputenv("TMPDIR", tmp); });
    const QString squat = shared.path() + QStringLiteral("/VEXOVelmora-%1").arg(::getuid());
    // The other user takes the per-user folder name first. Exit code 0 confirms that this worked,
    // so the checks below run against a name that really is occupied.
    QCOMPARE(otheruser::run(QStringLiteral("mkdir"), {QStringLiteral("-m"), QStringLiteral("700"), squat}), 0);

    const QString folder = bridge()->getTempDirectory();
    QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    // The location must not follow TMPDIR, which points into the shared folder at this moment.
    QVERIFY2(!folder.startsWith(shared.path()), qPrintable(folder));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    // The mask keeps the permission bits together with the set-id and sticky bits, so a stray
    // special bit would fail as well.
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(st.st_uid, ::geteuid());
    // The same name is tried inside the bridge's folder. With mode 0700 the other user cannot
    // create anything there, so mkdir has to fail.
    QVERIFY(otheruser::run(QStringLiteral("mkdir"), {folder + QStringLiteral("/VEXOVelmora-%1").arg(::getuid())}) != 0);
}

void TestSystemBridge::logControlWritesItsLinesAroundTheSwitch()
{
    // The checks read the log file itself, so the logger must be in place before the bridge
    // writes.
    AppLogger::install();
    SystemBridge *b = bridge();
    const QString path = b->logFilePath();
    QCOMPARE(path, AppLogger::logFilePath());
    // Reads the whole file anew on each call. A file that cannot be opened gives an empty string.
    auto fileText = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    b->setLogEnabled(true);
    QVERIFY(b->isLogEnabled());
    // Enabling is logged with writing already on, otherwise the line would be missing from the
    // file.
    QVERIFY(fileText().contains(QStringLiteral("[SystemBridge] Log file writing ENABLED")));
    b->setLogEnabled(false);
    QVERIFY(!b->isLogEnabled());
    // Would fail if switching off were logged while the file was still being written.
    QVERIFY(!fileText().contains(QStringLiteral("DISABLED")));

    // Writing has to be on again, or the line about clearing could not reach the file.
    b->setLogEnabled(true);
    b->clearLog();
    const QString afterClear = fileText();
    // The line is written after the file is emptied: it is present, while the ENABLED lines from
    // before are gone.
    QVERIFY(afterClear.contains(QStringLiteral("[SystemBridge] Log file cleared")));
    QVERIFY(!afterClear.contains(QStringLiteral("ENABLED")));

    b->revealLogFile();
    // The folder that holds the log is opened, not the log file.
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
}

void TestSystemBridge::setAudioConfigHandsTheListOn()
{
    LogCapture log;
    bridge()->setAudioConfig({QVariantMap{{"bundleID", "x"}, {"processID", 3}}});
    // Only bundleID arrives at the driver: the entry with processID 3 goes in and the table shows
    // it without that key. The wait is needed because the driver is reached later than the call
    // returns.
    QTRY_COMPARE(pal::SimAudioSystem::instance().driver().routingTable(),
                 (QVariantList{QVariantMap{{"bundleID", "x"}}}));
    // An empty list is a valid configuration and clears the table, which also leaves nothing
    // behind for the next case.
    bridge()->setAudioConfig({});
    QTRY_VERIFY(pal::SimAudioSystem::instance().driver().routingTable().isEmpty());
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SystemBridge::setAudioConfig() called with 1 configs")), 1);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SystemBridge::setAudioConfig() called with 0 configs")), 1);
}

void TestSystemBridge::screenshotAndRecordingPressTheSystemShortcuts()
{
    ScreenRecorder::reset();
    LogCapture log;
    QVERIFY(bridge()->takeScreenshot());
    QVERIFY(bridge()->startScreenRecording());
    const QStringList lines = log.lines(QtDebugMsg).filter(QRegularExpression("^SystemBridge::"));
    // Two calls give three lines, because the screenshot goes through simulateKeyPress(), which
    // logs as well.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("SystemBridge::takeScreenshot() called on platform:"));
    QVERIFY(lines[1].startsWith("SystemBridge::simulateKeyPress() called with hotkey: \"Meta+Shift+3\" on platform:"));
    QVERIFY(lines[2].startsWith("SystemBridge::startScreenRecording() called on platform:"));
    // The recording goes to the recorder: a second press ends it, a refusal is false.
    QVERIFY(ScreenRecorder::isRecording());
    // The call that ends a recording also returns true: the result tells whether the request was
    // carried out, not whether a recording is running.
    QVERIFY(bridge()->startScreenRecording());
    QVERIFY(!ScreenRecorder::isRecording());
    ScreenRecorder::setSimulatedFailure(QStringLiteral("refused"));
    QVERIFY(!bridge()->startScreenRecording());
    // The refused start is still in the list, so it did reach the recorder.
    QCOMPARE(ScreenRecorder::requests(), (QStringList{"start", "stop", "start"}));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Screen recording: not started: refused")), 1);
    // cleanup() does not reset the recorder, so the simulated failure would otherwise last into
    // later cases.
    ScreenRecorder::reset();
}

void TestSystemBridge::installFileOpensOnlyRegularFiles_data()
{
    // "starts" is what the launcher reports, "result" is what installFile() must return, and
    // "warning" is the line expected exactly once.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("warning");
    // A folder gets the same answer as a missing path: only a regular file counts as present.
    QTest::newRow("folder") << "folder" << true << false << "SystemBridge::installFile 文件不存在:";
    QTest::newRow("missing") << "missing" << true << false << "SystemBridge::installFile 文件不存在:";
    QTest::newRow("opener does not start") << "file" << false << false << "SystemBridge::installFile 打开安装文件失败:";
    QTest::newRow("outside the download folder") << "elsewhere" << true << false
                                                 << "SystemBridge::installFile 安装包不在应用的下载目录中:";
    // The link's own path lies inside the download folder, but its target does not, and the target
    // decides.
    QTest::newRow("link to a file elsewhere") << "link" << true << false
                                              << "SystemBridge::installFile 安装包不在应用的下载目录中:";
}

void TestSystemBridge::installFileOpensOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, starts);
    QFETCH(bool, result);
    QFETCH(QString, warning);

    const QString folder = downloads();
    const QString file = folder + QStringLiteral("/setup.deb");
    touch(file, "deb");
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere/setup.deb"));
    touch(elsewhere, "deb");
    const QString link = folder + QStringLiteral("/linked.deb");
    // QFile::link() does not replace an existing name, and the previous row has left its link
    // here.
    QFile::remove(link);
    QVERIFY(QFile::link(elsewhere, link));
    // The last alternative, the regular file in the download folder, serves the row where the
    // launcher fails to start.
    const QString path = kind == "folder" ? folder : kind == "missing" ? folder + "/gone.deb"
                       : kind == "elsewhere"                          ? elsewhere
                       : kind == "link"                               ? link
                                                                      : file;
    ProcessLauncher::setHandler([starts](const ProcessLauncher::Call &) {
        ProcessLauncher::RunResult r;
        r.started = starts;
        return r;
    });

    LogCapture log;
    int rc = -1;
    QCOMPARE(bridge()->installFile(path), result);
    // 400 ms is longer than the quit delay, which the next case bounds from below at 190 ms, so a
    // scheduled quit would show up as 0.
    rc = runLoop(400);
    QCOMPARE(rc, -99); // no quit scheduled
    QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // The other kinds are turned down before a program is started; only the regular file gets as
    // far as the launcher.
    QCOMPARE(ProcessLauncher::calls().size(), kind == "file" ? 1 : 0);
}

void TestSystemBridge::installFileQuitsAfterTheDelay()
{
    const QString file = downloads() + QStringLiteral("/setup.deb");
    touch(file, "deb");
    ProcessLauncher::setHandler([](const ProcessLauncher::Call &) {
        ProcessLauncher::RunResult r;
        r.started = true;
        r.finished = true;
        r.exitCode = 0;
        return r;
    });
    // A visible window shows whether the quit also takes the interface off the screen.
    QWindow window;
    window.show();
    QVERIFY(window.isVisible());
    // A relative path goes in and the helper must get the canonical absolute one, as compared
    // below, so its working directory does not matter.
    const QString relative = QDir::current().relativeFilePath(file);

    LogCapture log;
    QElapsedTimer clock;
    bool result = false;
    // installFile() is called from inside the loop, since the quit it schedules can end only a
    // running loop.
    const int rc = runLoop(3000, [&] {
        clock.start();
        result = bridge()->installFile(relative);
    });
    QCOMPARE(rc, 0);
    QVERIFY(result);
    // Checks that the quit is delayed, not immediate. Qt's coarse timers may fire up to 5 % early,
    // so a delay of 200 ms can show as 190 ms.
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!window.isVisible());
    const auto calls = ProcessLauncher::calls();
    QCOMPARE(calls.size(), 1);
    // The package's privileged helper through pkexec, with an argument list.
    QCOMPARE(calls[0].program, QStringLiteral("pkexec"));
    QCOMPARE(calls[0].arguments, (QStringList{PackageInstaller::helperPath(), QFileInfo(file).canonicalFilePath()}));
    QVERIFY(QFileInfo(calls[0].arguments[0]).isAbsolute());
    // Not detached, because the exit code is needed: it decides between quitting and
    // installFailed, as the failure cases show.
    QVERIFY(!calls[0].detached);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("SystemBridge::installFile 安装程序已启动，正在退出当前程序")), 1);
}

void TestSystemBridge::installFailureIsReportedAndKeepsRunning_data()
{
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");
    // pkexec itself returns 126 when the authorisation is dismissed and 127 when it is not
    // granted, so these two codes get a text of their own.
    QTest::newRow("authorisation dismissed") << true << 126 << "refused or dismissed";
    QTest::newRow("not authorised") << true << 127 << "not authorised";
    // A code without a text of its own is reported by its number.
    QTest::newRow("package refused") << true << 100 << "exit code 100";
    QTest::newRow("signature refused by the helper") << true << 65 << "signature was refused";
    // With "finished" false the exit code says nothing, and the reason is an abnormal end.
    QTest::newRow("crashed") << false << -1 << "abnormally";
}

void TestSystemBridge::installFailureIsReportedAndKeepsRunning()
{
    QFETCH(bool, finished);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    const QString file = downloads() + QStringLiteral("/setup.deb");
    touch(file, "deb");
    ProcessLauncher::setHandler([finished, exitCode](const ProcessLauncher::Call &) {
        ProcessLauncher::RunResult r;
        r.started = true;
        r.finished = finished;
        r.exitCode = exitCode;
        return r;
    });
    QWindow window;
    window.show();
    QSignalSpy failed(bridge(), &SystemBridge::installFailed);
    LogCapture log;
    bool result = false;
    // The wait of 600 ms outlasts the quit delay, so -99 shows that a failed installation leaves
    // the application running.
    QCOMPARE(runLoop(600, [&] { result = bridge()->installFile(file); }), -99);
    QVERIFY(result); // handed over; the failure comes later
    QCOMPARE(failed.count(), 1);
    // The signal carries the canonical path first and the reason second.
    QCOMPARE(failed[0][0].toString(), QFileInfo(file).canonicalFilePath());
    QVERIFY2(failed[0][1].toString().contains(reason), qPrintable(failed[0][1].toString()));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("SystemBridge::installFile 安装失败:")), 1);
    QVERIFY(window.isVisible());
}

void TestSystemBridge::restartStartsTheSameArgumentsDetached()
{
    QWindow window;
    window.show();
    LogCapture log;
    // init()'s handler reports a successful start, which is the condition for quitting.
    QCOMPARE(runLoop(2000, [] { SystemBridge::instance()->restartApplication(); }), 0);
    QVERIFY(!window.isVisible());
    const auto calls = ProcessLauncher::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].program, QCoreApplication::applicationFilePath());
    // main() gives the application exactly these two arguments, whatever the test was started
    // with.
    QCOMPARE(calls[0].arguments, (QStringList{"a", "b"}));
    QVERIFY(calls[0].workingDirectory.isEmpty());
    // The new process has to outlive this one, so it must not be tied to it as the installer is.
    QVERIFY(calls[0].detached);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("SystemBridge::restartApplication 正在重启应用")), 1);
}

void TestSystemBridge::restartFailureKeepsRunning()
{
    // An empty result means that the program did not start.
    ProcessLauncher::setHandler([](const ProcessLauncher::Call &) { return ProcessLauncher::RunResult{}; });
    QWindow window;
    window.show();
    LogCapture log;
    // The application may quit only once its successor has started, so here the loop has to run
    // out.
    QCOMPARE(runLoop(300, [] { SystemBridge::instance()->restartApplication(); }), -99);
    QVERIFY(window.isVisible());
    const QStringList warnings = log.lines(QtWarningMsg).filter(QStringLiteral("SystemBridge::restartApplication 重启失败:"));
    QCOMPARE(warnings.size(), 1);
    // The warning names the program and its arguments, quoted as qDebug prints a string list.
    QVERIFY(warnings.first().contains(QCoreApplication::applicationFilePath()));
    QVERIFY(warnings.first().contains(QStringLiteral("\"a\", \"b\"")));
}

void TestSystemBridge::powerMonitorRegistersOnceAndRelaysInLaterTurns()
{
    using E = PowerEvents::Event;
    SystemBridge *b = bridge();
    QSignalSpy spy(b, &SystemBridge::screenPowerStateChanged);
    // The audio engine observes some of the events itself.
    QMap<E, int> base;
    for (E e : {E::WillSleep, E::DidWake, E::ScreensDidSleep, E::ScreensDidWake})
        base[e] = PowerEvents::observerCount(e);
    b->startPowerEventMonitor();
    // The second start must change nothing: a doubled observer would send each state twice.
    b->startPowerEventMonitor();
    for (E e : {E::WillSleep, E::DidWake, E::ScreensDidSleep, E::ScreensDidWake})
        QCOMPARE(PowerEvents::observerCount(e), base[e] + 1);

    PowerEvents::post(E::ScreensDidSleep);
    PowerEvents::post(E::ScreensDidWake);
    // post() returns before the bridge has emitted anything; the signals come once the event loop
    // runs.
    QCOMPARE(spy.size(), 0);
    QTRY_COMPARE(spy.size(), 2);
    // False stands for going to sleep and true for waking, for the screens here and for the whole
    // system below.
    QCOMPARE(spy.at(0).first().toBool(), false);
    QCOMPARE(spy.at(1).first().toBool(), true);
    PowerEvents::post(E::WillSleep);
    PowerEvents::post(E::DidWake);
    QTRY_COMPARE(spy.size(), 4);
    QCOMPARE(spy.at(2).first().toBool(), false);
    QCOMPARE(spy.at(3).first().toBool(), true);

    b->stopPowerEventMonitor();
    QVERIFY(!b->isPowerMonitorActive());
    QCOMPARE(PowerEvents::observerCount(E::DidWake), base[E::DidWake]);
    // Stopping must leave the monitor able to start again, with one observer as before.
    b->startPowerEventMonitor();
    QCOMPARE(PowerEvents::observerCount(E::DidWake), base[E::DidWake] + 1);
    // Leaves no observer of the shared bridge behind for the cases that follow.
    b->stopPowerEventMonitor();
}

void TestSystemBridge::runningApplicationsStartWithInputDevices()
{
    SystemBridge *b = bridge();
    auto &sim = pal::SimAudioSystem::instance();
    // One specification is reused for three input devices; addDevice() is called after each change
    // of name.
    pal::SimDeviceSpec in;
    in.name = "USB Mic A";
    const auto a = sim.addDevice(in);
    // Differs from the next name in its upper-case prefix. This device must be left out and the
    // lower-case one kept, so the match is case-sensitive.
    in.name = "VEXO Rovent K7";
    const auto k7 = sim.addDevice(in);
    in.name = "vexo lower case";
    const auto lower = sim.addDevice(in);
    pal::SimDeviceSpec out;
    out.name = "Speakers";
    // No input channels, so it must not be listed among the sources.
    out.inputChannels = 0;
    out.outputChannels = 2;
    const auto speakers = sim.addDevice(out);
    // Given in reverse order to show that the bridge sorts applications by name.
    Workspace::setRunningApplications({running("Zed", "com.zed", 5), running("Alpha", "com.alpha", 6)});
    // The device list comes from a cache that is refreshed in the background, hence the polling
    // below.
    b->audio()->requestDeviceCacheRefresh();

    QStringList names;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The expression runs again on each poll; without this the names would pile up.
            names.clear();
            for (const QVariant &v : b->getRunningApplications())
                names << v.toMap().value("name").toString();
            return names.contains("USB Mic A") && names.contains("vexo lower case");
        }(),
        5000);
    // Only the last four are compared, since the simulated system may list further devices ahead
    // of them. Input devices come first, then the applications in order: Alpha, Zed.
    QCOMPARE(names.mid(names.size() - 4), (QStringList{"USB Mic A", "vexo lower case", "Alpha", "Zed"}));
    QVERIFY(!names.contains("VEXO Rovent K7"));
    QVERIFY(!names.contains("Speakers"));
    for (const QVariant &v : b->getRunningApplications()) {
        const QVariantMap e = v.toMap();
        if (e.value("name") == QVariant("USB Mic A")) {
            // A device has no bundle or process, so its name fills both identifiers, and isInput
            // tells it apart from an application.
            QCOMPARE(e.value("bundleIdentifier").toString(), QStringLiteral("USB Mic A"));
            QCOMPARE(e.value("processIdentifier").toString(), QStringLiteral("USB Mic A"));
            QVERIFY(e.value("isInput").toBool());
        }
    }
    // The simulated system is shared by the cases, so the devices are taken out again.
    for (auto id : {a, k7, lower, speakers})
        sim.removeDevice(id);
}

void TestSystemBridge::appCacheSignalsChangesButNotTheFirstPass()
{
    // A fresh bridge, so the worker's first pass happens under the spy.
    MicrophonePermission::setStatus(MicrophonePermission::Status::Denied);
    SystemBridge b;
    b.setAppCacheTiming({std::chrono::milliseconds(10), 5});
    const QList<Workspace::RunningApplication> first{running("A", "com.a", 1), running("B", "com.b", 2)};
    Workspace::setRunningApplications(first);
    QSignalSpy spy(&b, &SystemBridge::runningAppsChanged);
    QThread *signalThread = nullptr;
    connect(&b, &SystemBridge::runningAppsChanged, this, [&] { signalThread = QThread::currentThread(); });

    // Without a worker the list is made on the spot.
    QCOMPARE(b.getRunningApplicationsCached().size(), 2);
    // The renamed entry shows up at once, so nothing is cached before the worker starts.
    QVERIFY(!servesCachedList(b, first));
    b.startAppCacheWorker();
    // The list is served from the cache only after the first pass, so this wait marks its end. The
    // renaming in each poll triggers no signal.
    QTRY_VERIFY_WITH_TIMEOUT(servesCachedList(b, first), 20000); // the first pass is done

    // Same names and bundle identifiers, but process 2 is now 3: a restarted application counts as
    // a change.
    Workspace::setRunningApplications({running("A", "com.a", 1), running("B", "com.b", 3)}); // pid changed
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 20000);
    QCOMPARE(signalThread, QThread::currentThread());
    QTRY_COMPARE_WITH_TIMEOUT(b.getRunningApplicationsCached().last().toMap().value("processIdentifier"), QVariant(3),
                              20000);

    // The cached list is served even though the workspace changed since.
    Workspace::setRunningApplications({running("C", "com.c", 9)});
    // Waits until the cache holds C, so that the worker is stopped with a known list.
    QTRY_COMPARE_WITH_TIMEOUT(b.getRunningApplicationsCached().size(), 1, 20000);
    b.stopAppCacheWorker();
    Workspace::setRunningApplications({});
    // A stopped worker leaves its last list in place. The workspace is empty by now, yet C is
    // still returned, unlike before the worker first ran.
    QCOMPARE(b.getRunningApplicationsCached().size(), 1);
    QCOMPARE(b.getRunningApplicationsCached().first().toMap().value("name").toString(), QStringLiteral("C"));
    // The stopped worker's signals are all posted: one per change, none for
    // the first pass nor for a pass that found the list as it was.
    QCoreApplication::sendPostedEvents();
    // The two are the change of process identifier from 2 to 3 and the replacement of the list by
    // C. The emptied workspace came after the stop and adds none.
    QCOMPARE(spy.size(), 2);
}

void TestSystemBridge::appCacheRefreshesAndStopsAtItsRealPeriod()
{
    MicrophonePermission::setStatus(MicrophonePermission::Status::Denied);
    SystemBridge b; // default timing: a pass about every 2 s, checked every 100 ms
    const QList<Workspace::RunningApplication> first{running("A", "com.a", 1)};
    Workspace::setRunningApplications(first);
    QSignalSpy spy(&b, &SystemBridge::runningAppsChanged);
    QElapsedTimer clock;
    clock.start();
    b.startAppCacheWorker();
    // Changing the process identifier earlier could let the first pass pick up the new value, and
    // then no signal would follow.
    QTRY_VERIFY_WITH_TIMEOUT(servesCachedList(b, first), 20000); // the first pass is done
    Workspace::setRunningApplications({running("A", "com.a", 2)});
    // The change is seen by the second pass, a period after the first (which
    // came after the start). Only the lower bound is the period; the upper
    // one leaves room for a loaded machine.
    QVERIFY(spy.wait(15000));
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(spy.size(), 1);

    // Measures the stop alone, apart from the wait above.
    clock.restart();
    b.stopAppCacheWorker();
    // Stopping does not wait out the 2 s period.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!b.isAppCacheRunning());
}

void TestSystemBridge::installedApplicationsScan()
{
    const QString a = m_dir.filePath("scan/Applications");
    const QString s = m_dir.filePath("scan/System");
    // Never created: a missing folder is passed over and the others are still scanned.
    const QString home = m_dir.filePath("scan/HomeApps");
    // Only "Foo.app" and "Café Ünï.app" qualify. "Bar.APP" fails on the case of its suffix,
    // "Notes" has none, one is this application itself, and the last-but-one is hidden.
    for (const char *d : {"Foo.app", "Bar.APP", "Notes", "VEXO Velmora.app", ".Hidden.app", "Café Ünï.app"})
        QDir().mkpath(a + "/" + d);
    // A regular file with the right suffix is not a bundle and must be skipped.
    touch(a + "/File.app");
    // A second Foo in a later folder. The first folder wins, which the path checked below shows.
    QDir().mkpath(s + "/Foo.app/Contents");
    QDir().mkpath(m_dir.filePath("scan/elsewhere/Linked.app"));
    // A link to a bundle folder counts like the folder itself.
    QVERIFY(QFile::link(m_dir.filePath("scan/elsewhere/Linked.app"), s + "/Linked.app"));
    Workspace::setApplicationFolders({a, s, home});

    LogCapture log;
    const QVariantList list = bridge()->getRunningApplicationsByQt();
    QCOMPARE(list.first().toMap(), (QVariantMap{{"name", "系统浏览器"},
                                                {"bundlePath", QString()},
                                                {"executablePath", QString()},
                                                {"isSystemBrowser", true}}));
    // Keyed by name, so the checks do not depend on the order of the scan.
    QMap<QString, QVariantMap> byName;
    for (const QVariant &v : list.mid(1))
        byName.insert(v.toMap().value("name").toString(), v.toMap());
    QCOMPARE(byName.keys(), (QStringList{"Café Ünï", "Foo", "Linked"}));
    // The browser entry plus three bundles. The map would hide a second Foo under the same key,
    // but the list would then have five entries.
    QCOMPARE(list.size(), 4);
    const QVariantMap foo = byName.value("Foo");
    QCOMPARE(foo.value("executablePath").toString(), a + "/Foo.app");
    QCOMPARE(foo.value("bundlePath").toString(), "file://" + a + "/Foo.app");
    const QString icons = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/app_icons/";
    QCOMPARE(foo.value("iconFilePath").toString(), "file://" + icons + "Foo.png");
    // Characters outside plain ASCII letters and digits become underscores here: é, the space and
    // Ü give three, n stays, and ï gives the last one.
    QCOMPARE(byName.value("Café Ünï").value("iconFilePath").toString(), "file://" + icons + "Caf___n_.png");
    // The folder exists as soon as the scan returns, so the icon tasks can write into it.
    QVERIFY(QFileInfo(icons).isDir());
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("getRunningApplicationsByQt: Found 4 applications")), 1);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SystemBridge::getRunningApplicationsByQt() called on platform:")),
             1);
}

void TestSystemBridge::installedApplicationsFromDesktopEntries()
{
    const QString data = m_dir.filePath(QStringLiteral("xdgdata"));
    auto write = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(data + "/applications/org.example.Editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nIcon=editor\n");
    // The entry of this application itself, which the scan must leave out.
    write(data + "/applications/com.vexo.Velmora.desktop",
          "[Desktop Entry]\nType=Application\nName=VEXO Velmora\nExec=velmora\nIcon=com.vexo.Velmora\n");
    // Drawn at 32 by 32 pixels, so that the 128 by 128 checked below can only come from scaling.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QDir().mkpath(data + "/icons/hicolor/32x32/apps");
    QVERIFY(image.save(data + "/icons/hicolor/32x32/apps/editor.png"));
    qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
    // Reads real desktop entries for one scan. The simulation is switched back on before the first
    // check, because a failing check returns at once.
    Workspace::useDesktop();

    const QVariantList list = bridge()->getRunningApplicationsByQt();
    Workspace::useSimulation();
    QCOMPARE(list.size(), 2); // the browser entry and the editor; not this application
    QVERIFY(list[0].toMap().value("isSystemBrowser").toBool());
    const QVariantMap editor = list[1].toMap();
    const QString file = data + "/applications/org.example.Editor.desktop";
    QCOMPARE(editor.value("name").toString(), QStringLiteral("Editor"));
    QCOMPARE(editor.value("executablePath").toString(), file);
    QCOMPARE(editor.value("bundlePath").toString(), "file://" + file);
    const QString icon = editor.value("iconFilePath").toString().mid(7);
    // The icon is made in the background after the list has been returned.
    QTRY_VERIFY(QFileInfo::exists(icon));
    QCOMPARE(QImage(icon).size(), QSize(128, 128));
    // The icon cache is the user's own.
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(QFileInfo(icon).absolutePath()).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0700);
    // Polled, because the file can be visible shortly before it has its final mode of 0600.
    QTRY_VERIFY(::stat(QFile::encodeName(icon).constData(), &st) == 0 && (st.st_mode & 07777) == 0600);
    // No bundle tools on the desktop.
    QVERIFY(ProcessLauncher::calls().isEmpty());
}

void TestSystemBridge::installedApplicationsWithoutFolders()
{
    Workspace::setApplicationFolders({m_dir.filePath("none1"), m_dir.filePath("none2")});
    const QVariantList list = bridge()->getRunningApplicationsByQt();
    // Only the browser entry is left; it does not depend on any folder and has no icon path.
    QCOMPARE(list.size(), 1);
    QVERIFY(list.first().toMap().value("isSystemBrowser").toBool());
    QVERIFY(!list.first().toMap().contains("iconFilePath"));
}

void TestSystemBridge::iconTaskUsesBundleIconThenFileIcon_data()
{
    QTest::addColumn<QString>("plistKey");   // "-": no Info.plist
    QTest::addColumn<QString>("resource");   // file created in Contents/Resources ("" none)
    QTest::addColumn<bool>("sipsWrites");
    QTest::addColumn<bool>("iconExists");
    QTest::addColumn<QStringList>("programs");
    QTest::addColumn<QString>("sipsSource"); // expected source under Resources
    QTest::addColumn<bool>("warned");

    QTest::newRow("bundle icon converted") << "MyIcon" << "MyIcon.icns" << true << false
                                           << QStringList{"defaults", "sips"} << "MyIcon.icns" << false;
    // The suffix is added only when it is missing: "MyIcon" becomes "MyIcon.icns", while
    // "Other.icns" stays as it is.
    QTest::newRow("suffix kept") << "Other.icns" << "Other.icns" << true << false
                                 << QStringList{"defaults", "sips"} << "Other.icns" << false;
    // The default name AppIcon is used without adding a suffix.
    QTest::newRow("no key: AppIcon without suffix") << "" << "AppIcon" << true << false
                                                    << QStringList{"defaults", "sips"} << "AppIcon" << false;
    // For the same reason "AppIcon.icns" is not found here, so sips is not run and the case ends
    // in the warning.
    QTest::newRow("no key, no AppIcon: file icon") << "" << "AppIcon.icns" << true << false
                                                   << QStringList{"defaults"} << "" << true;
    // Taken literally from Contents/Resources, the four steps up lead to the "icons" folder, where
    // a secret.icns also exists. Only the last part of the name is used, so the file inside the
    // bundle is the one converted.
    QTest::newRow("name outside the bundle reduced") << "../../../../secret" << "secret.icns" << true << false
                                                     << QStringList{"defaults", "sips"} << "secret.icns" << false;
    // sips reports success but leaves no file: the output file counts, not the program's result.
    QTest::newRow("sips makes nothing") << "MyIcon" << "MyIcon.icns" << false << false
                                        << QStringList{"defaults", "sips"} << "MyIcon.icns" << true;
    // Without Info.plist there is nothing to read, so no program is run.
    QTest::newRow("no plist") << "-" << "" << true << false << QStringList{} << "" << true;
    // An existing icon ends the task before any program starts.
    QTest::newRow("icon file exists") << "MyIcon" << "MyIcon.icns" << true << true << QStringList{} << "" << false;
}

void TestSystemBridge::iconTaskUsesBundleIconThenFileIcon()
{
    QFETCH(QString, plistKey);
    QFETCH(QString, resource);
    QFETCH(bool, sipsWrites);
    QFETCH(bool, iconExists);
    QFETCH(QStringList, programs);
    QFETCH(QString, sipsSource);
    QFETCH(bool, warned);

    // The row's tag is part of the path, so no row finds files from another.
    const QString bundle = m_dir.filePath(QStringLiteral("icons/%1/Tool.app").arg(QTest::currentDataTag()));
    QDir().mkpath(bundle + "/Contents/Resources");
    if (plistKey != "-")
        touch(bundle + "/Contents/Info.plist", "<plist/>");
    if (!resource.isEmpty())
        touch(bundle + "/Contents/Resources/" + resource, "icns");
    // Outside the bundle, where a relative name could lead.
    touch(m_dir.filePath("icons/secret.icns"), "x");
    const QString iconPath = m_dir.filePath(QStringLiteral("icons/%1/out.png").arg(QTest::currentDataTag()));
    if (iconExists)
        touch(iconPath, "old");

    // Captures the row's values by reference, so it must not be called once this function has
    // returned; cleanup() drops it.
    ProcessLauncher::setHandler([&](const ProcessLauncher::Call &call) {
        ProcessLauncher::RunResult r;
        r.started = r.finished = true;
        // The value ends in a line break, as a command-line tool prints it, and must be trimmed
        // before it is used as a file name.
        if (call.program == "defaults")
            r.standardOutput = plistKey.toLocal8Bit() + "\n";
        if (call.program == "sips" && sipsWrites) {
            // The output path is the last argument, after --out.
            QFile out(call.arguments.last());
            if (out.open(QIODevice::WriteOnly))
                out.write("png");
        }
        return r;
    });

    LogCapture log;
    SystemBridge::generateIcon(bundle, iconPath, QStringLiteral("Tool"));
    const auto calls = ProcessLauncher::calls();
    QStringList ran;
    for (const auto &c : calls) {
        ran << c.program;
        // The time limit keeps a hanging tool from blocking the icon task for ever, and a detached
        // program could not be waited for.
        QCOMPARE(c.timeoutMs, 5000);
        QVERIFY(!c.detached);
    }
    QCOMPARE(ran, programs);
    if (!programs.isEmpty())
        QCOMPARE(calls[0].arguments, (QStringList{"read", bundle + "/Contents/Info.plist", "CFBundleIconFile"}));
    // Only the rows that get past the plist reach sips. It receives its arguments as a list, so
    // spaces in the bundle's path need no quoting.
    if (programs.size() > 1)
        QCOMPARE(calls[1].arguments,
                 (QStringList{"-s", "format", "png", "--resampleHeightWidthMax", "1024",
                              bundle + "/Contents/Resources/" + sipsSource, "--out", iconPath}));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("未能生成图标: \"Tool\"")), warned ? 1 : 0);
    if (iconExists) {
        QFile f(iconPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old content must survive, which shows that an existing icon is not rewritten.
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
}

void TestSystemBridge::interfaceReachesTheSingletonWithDefaultArguments()
{
    qmlRegisterSingletonType<SystemBridge>("VEXOVelmoraSystemBridge", 1, 0, "SystemBridge",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * {
                                               QObject *b = SystemBridge::instance();
                                               // Without this the engine would delete the
                                               // process-wide bridge when it goes away at the end
                                               // of this test.
                                               QQmlEngine::setObjectOwnership(b, QQmlEngine::CppOwnership);
                                               return b;
                                           });
    // Started first, so the device calls made while the object is being created have an engine to
    // answer them.
    bridge();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Calls methods with arguments left out, which works only if their defaults are known to the
    // meta-object. "inputs" has to be read between "added" and "removed", since the extra device
    // exists only in that span.
    component.setData(R"(
        import QtQml
        import VEXOVelmoraSystemBridge 1.0
        QtObject {
            property bool mac: SystemBridge.isMacOS
            property bool win: SystemBridge.isWindows
            property int all: SystemBridge.GetDeviceList().length
            property int outputs: SystemBridge.GetDeviceList(2).length
            property bool added: SystemBridge.AddInputDevice("QML Extra Input")
            property var inputs: SystemBridge.GetInputDevices()
            property bool removed: SystemBridge.RemoveInputDevice("QML Extra Input")
            property string platform: SystemBridge.getSystemInfo().platform
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("mac").toBool(), true);
    QCOMPARE(root->property("win").toBool(), false);
    // The list without an argument covers the outputs and more, so it cannot be shorter than the
    // list for 2.
    QVERIFY(root->property("all").toInt() >= root->property("outputs").toInt());
    QVERIFY(root->property("outputs").toInt() >= 1); // the driver's output
    QVERIFY(root->property("added").toBool());
    bool listed = false;
    for (const QVariant &v : root->property("inputs").toList())
        listed |= v.toMap().value("name").toString() == QLatin1String("QML Extra Input");
    QVERIFY(listed);
    QVERIFY(root->property("removed").toBool());
    QCOMPARE(root->property("platform").toString(), SystemBridge::platformName());
}

void TestSystemBridge::quitStopsLinkMutesThenStopsEngine()
{
    SystemBridge *b = bridge();
    // Kept as a plain pointer and read again after the quit, so quitting may stop the engine but
    // must not destroy it.
    AudioRouterService *engine = b->audio()->audioRouter();
    QVERIFY(engine);
    // The engine starts in the background; quitting before it runs would prove nothing about
    // stopping it.
    QTRY_VERIFY(engine->IsRunning());
    const int wakeObservers = PowerEvents::observerCount(PowerEvents::Event::ScreensDidWake);
    b->startPowerEventMonitor();
    // The one activity is the engine's own, held since the bridge was started.
    QCOMPARE(ProcessActivity::activeActivities().size(), 1);
    // Both inputs start unmuted at 0.9, so that the muting on quit can be read from the values.
    const QVariantMap mic{{"bundleID", "%0%VEXO Rovent K7"},
                          {"input1", QVariantMap{{"enabled", true}, {"volume", 0.9}, {"muted", false}}},
                          {"input2", QVariantMap{{"enabled", true}, {"volume", 0.9}, {"muted", false}}}};
    b->setAudioConfig({mic});

    QCOMPARE(runLoop(3000, [b] { b->quitApplication(); }), 0);
    // The table still holds the microphone after the quit: it is muted in place, not removed.
    // Input 1 is checked by its flag and input 2 by its volume.
    const QVariantMap muted = pal::SimAudioSystem::instance().driver().routingTable().first().toMap();
    QCOMPARE(muted.value("input1").toMap().value("muted").toBool(), true);
    QCOMPARE(muted.value("input2").toMap().value("volume").toDouble(), 0.0);
    QVERIFY(!engine->IsRunning());
    QVERIFY(!b->isPowerMonitorActive());
    // The running power monitor was stopped as well, back to the count taken before it was
    // started.
    QCOMPARE(PowerEvents::observerCount(PowerEvents::Event::ScreensDidWake), wakeObservers);
    QVERIFY(ProcessActivity::activeActivities().isEmpty());
}

int main(int argc, char *argv[])
{
    // The restart test checks that these arguments are passed on.
    QList<QByteArray> args{argv[0], "a", "b"};
    // Holds pointers into the buffers of args, so args must neither change nor go away while the
    // application exists.
    std::vector<char *> appArgv;
    // By reference, so that data() points into the list's own arrays and not into a copy that ends
    // with each turn.
    for (QByteArray &a : args)
        appArgv.push_back(a.data());
    // QGuiApplication keeps a reference to this count, so it has to be a variable that outlives
    // it.
    int appArgc = int(appArgv.size());
    QGuiApplication app(appArgc, appArgv.data());
    // Both names go into the cache and data folders that QStandardPaths returns, so they are set
    // before any case asks for them.
    QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
    TestSystemBridge test;
    // Qt Test gets the real command line, so single cases can still be selected, while the
    // application sees only "a" and "b".
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systembridge.moc"
