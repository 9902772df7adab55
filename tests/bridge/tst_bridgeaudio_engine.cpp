// BridgeAudio's engine side on the simulated audio system: start-up under
// the microphone permission, the engine operations, the device lists and
// their cache worker, the hot-plug hook with its endpoint wait, the capture
// watchdog and the first-device callback.

#include "bridgeaudio_fixture.h"

#include "HIDHotplugManager.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace fixture;
using pal::SimAudioSystem;
using Perm = BridgeAudio::MicPermission;
Q_DECLARE_METATYPE(BridgeAudio::MicPermission)

namespace {

// What the native layer was asked to do.
struct PlatformLog
{
    std::shared_ptr<std::atomic<int>> mutes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> restores = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QStringList> activities = std::make_shared<QStringList>();
    std::shared_ptr<int> appWorkers = std::make_shared<int>(0);
    std::shared_ptr<std::function<void()>> pendingAnswer = std::make_shared<std::function<void()>>();
    std::shared_ptr<Perm> permission = std::make_shared<Perm>(Perm::Granted);

    BridgeAudio::Platform platform() const
    {
        BridgeAudio::Platform p;
        p.checkMicrophonePermission = [s = permission] { return *s; };
        p.requestMicrophonePermission = [s = pendingAnswer](std::function<void()> answered) { *s = answered; };
        p.muteAllShmMicsSync = [s = mutes] { ++*s; };
        p.restoreShmMics = [s = restores] { ++*s; };
        p.beginBackgroundActivity = [s = activities](const QString &reason) { *s << reason; };
        p.startAppCacheWorker = [s = appWorkers] { ++*s; };
        return p;
    }
};

// Long engine intervals, so that only the bridge acts on the engine.
BridgeAudio::Timing quietEngine(const FakeClock &clock)
{
    BridgeAudio::Timing t = fastTiming();
    t.engine.watchInterval = std::chrono::minutes(10);
    t.nowMs = clock.fn();
    return t;
}

QVariantMap entryNamed(const QVariantList &list, const QString &name)
{
    for (const QVariant &v : list)
        if (v.toMap().value("name").toString() == name)
            return v.toMap();
    return {};
}

// Whether the bridge serves its cached device list: changes the device's
// rate (which wakes no pass of the worker, and leaves names and kinds as
// they were) and reads it back at once; only a cache lags behind.
bool servesCachedList(BridgeAudio &bridge, pal::ObjectID device, const QString &name)
{
    static double rate = 50000;
    rate += 1;
    SimAudioSystem::instance().changeNominalRate(device, rate);
    return entryNamed(bridge.GetDeviceList(), name).value("defaultSampleRate").toDouble() != rate;
}

QStringList names(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value("name").toString();
    return out;
}

} // namespace

class TestBridgeAudioEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installLog(); }
    void init();

    void permission_data();
    void permission();
    void operationsWithoutEngine();
    void engineOperations();

    void deviceListHidesDriverInputs();
    void deviceListTypes_data();
    void deviceListTypes();
    void cacheWorkerSignalsChanges_data();
    void cacheWorkerSignalsChanges();
    void listChangeOrRequestWakesTheWorker();

    void hookWaitsForTheEndpoint_data();
    void hookWaitsForTheEndpoint();
    void hookSkipRules();
    void disconnectionMutesAndClearsTheGuard();
    void reconnectionGivesTheMicrophonesBack();
    void hookRefreshRevivesAFailedInput();
    void hookFollowsTheDeviceManager();
    void destroyedDuringEndpointWait();

    void watchdogRevivesAStalledCapture();
    void watchdogIdle_data();
    void watchdogIdle();
    void watchdogTimerAtItsRealInterval();
    void watchdogTimerRunsWhileTheMicrophoneIsAnInput();

    void micCaptureRunsThroughTheGainStage();
};

void TestBridgeAudioEngine::init()
{
    SimAudioSystem::instance().reset();
    clearLog();
    for (const char *key : {"device_equalizer", "device_equalizer_current", "device_compressor", "device_compressor_value"})
        SettingsManager::instance()->removeValue(key);
}

void TestBridgeAudioEngine::permission_data()
{
    QTest::addColumn<Perm>("initial");
    QTest::addColumn<Perm>("answer");
    QTest::addColumn<bool>("starts");
    QTest::newRow("granted") << Perm::Granted << Perm::Granted << true;
    QTest::newRow("denied") << Perm::Denied << Perm::Denied << false;
    QTest::newRow("asked, granted") << Perm::Undetermined << Perm::Granted << true;
    QTest::newRow("asked, denied") << Perm::Undetermined << Perm::Denied << false;
}

void TestBridgeAudioEngine::permission()
{
    QFETCH(Perm, initial);
    QFETCH(Perm, answer);
    QFETCH(bool, starts);
    PlatformLog p;
    *p.permission = initial;
    BridgeAudio bridge(fastTiming(), p.platform());
    bridge.initializeMonitorDevice();
    if (initial == Perm::Undetermined) {
        QVERIFY(*p.pendingAnswer);
        QVERIFY(!bridge.audioRouter());
        QCOMPARE(logCount("Microphone permission is not granted!"), 0);
        *p.permission = answer;
        (*p.pendingAnswer)();
    }
    QCOMPARE(bridge.audioRouter() != nullptr, starts);
    QCOMPARE(bridge.IsRunning(), starts);
    QCOMPARE(logCount("Microphone permission is not granted!"), starts ? 0 : 1);
    QCOMPARE(logCount("PermissionStatus::Granted "), starts ? 1 : 0);
    QCOMPARE(*p.activities,
             starts ? QStringList{"Draxel Velmora keeps HID heartbeat and mic audio routing alive in background"}
                    : QStringList{});
    QCOMPARE(*p.appWorkers, starts ? 1 : 0);
    QCOMPARE(logCount("SystemBridge::Start: Audio router service started successfully"), starts ? 1 : 0);
    QCoreApplication::processEvents();
    QCOMPARE(logCount("[SystemBridge] mac: connected to HIDHotplugManager::deviceConnected"), starts ? 1 : 0);
    if (starts) {
        // The engine plays silence on the driver's output.
        auto &sim = SimAudioSystem::instance();
        QTRY_VERIFY(sim.outputCycles(sim.driverOutputDevice()) > 0);
        // A second initialisation creates nothing new.
        bridge.initializeMonitorDevice();
        QCOMPARE(*p.appWorkers, 1);
        QCoreApplication::processEvents();
        QCOMPARE(logCount("[SystemBridge] mac: connected to HIDHotplugManager::deviceConnected"), 1);
    }
}

void TestBridgeAudioEngine::operationsWithoutEngine()
{
    PlatformLog p;
    *p.permission = Perm::Denied;
    addInput("K7 Mic");
    BridgeAudio bridge(fastTiming(), p.platform());
    bridge.initializeMonitorDevice();
    QVERIFY(bridge.GetDeviceList().isEmpty());
    QVERIFY(bridge.GetDeviceList(1).isEmpty());
    QVERIFY(bridge.GetInputDevices().isEmpty());
    QVERIFY(!bridge.AddInputDevice(QN("K7 Mic"), 0));
    QVERIFY(!bridge.RemoveInputDevice(QN("K7 Mic")));
    QVERIFY(!bridge.Restart());
    QVERIFY(!bridge.SetSampleRate(44100));
    QCOMPARE(bridge.GetSampleRate(), 0.0);
    QVERIFY(!bridge.IsRunning());
    bridge.Stop();
    for (const char *op : {"GetInputDevices", "AddInputDevice", "RemoveInputDevice", "Restart", "SetSampleRate",
                           "GetSampleRate", "Stop"})
        QCOMPARE(logCount(QString("SystemBridge::%1: AudioRouterService not initialized").arg(op)), 1);
    QCOMPARE(logCount("IsRunning"), 0);
    // Hook and watchdog do nothing without an engine.
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    bridge.checkMicCaptureHealth();
    QCOMPARE(logCount("waiting for audio endpoint"), 0);
    QCOMPARE(bridge.lastMicTicks(), -1);

    // Start creates the engine itself and reports success twice.
    QVERIFY(bridge.Start());
    QVERIFY(bridge.IsRunning());
    QCOMPARE(logCount("SystemBridge::Start: Audio router service started successfully"), 2);
}

void TestBridgeAudioEngine::engineOperations()
{
    addInput("K7 Mic");
    addInput("Line In");
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    QCOMPARE(logCount("SystemBridge::AddInputDevice: Added device \"" + QN("K7 Mic")
                      + "\" with 0 requestedChannels (auto-detect), index: 0"),
             1);
    QVERIFY(bridge.AddInputDevice(QN("Line In")));
    QCOMPARE(logCount("index: -1"), 1);
    QVERIFY(bridge.AddInputDevice(QN("k7 mic"), 3)); // the engine keeps the first of a matching name
    const QVariantList inputs = bridge.GetInputDevices();
    QCOMPARE(inputs.size(), 2);
    QCOMPARE(inputs[0].toMap(), (QVariantMap{{"name", QN("K7 Mic")}, {"requestedChannels", 0}}));
    QCOMPARE(inputs[1].toMap().value("name").toString(), QN("Line In"));

    QVERIFY(!bridge.RemoveInputDevice("Nothing Here"));
    QCOMPARE(logCount("SystemBridge::RemoveInputDevice: Device not found: \"Nothing Here\""), 1);
    QVERIFY(bridge.RemoveInputDevice(QN("Line In")));
    QCOMPARE(logCount("SystemBridge::RemoveInputDevice: Removed device \"" + QN("Line In") + "\""), 1);
    QCOMPARE(bridge.GetInputDevices().size(), 1);

    QVERIFY(bridge.SetSampleRate(44100));
    QCOMPARE(logCount("SystemBridge::SetSampleRate: Sample rate set to 44100"), 1);
    QCOMPARE(bridge.GetSampleRate(), 44100.0);
    QVERIFY(!bridge.SetSampleRate(-5));
    QCOMPARE(logCount("SystemBridge::SetSampleRate: Failed to set sample rate to -5"), 1);

    bridge.Stop();
    QVERIFY(!bridge.IsRunning());
    QCOMPARE(logCount("SystemBridge::Stop: Audio router service stopped"), 1);
    QVERIFY(bridge.Restart());
    QVERIFY(bridge.IsRunning());
    QCOMPARE(logCount("SystemBridge::Restart: Audio router service restarted successfully"), 1);
    QCOMPARE(bridge.GetInputDevices().size(), 1);
}

void TestBridgeAudioEngine::deviceListHidesDriverInputs()
{
    auto &sim = SimAudioSystem::instance();
    addInput("K7 Mic");
    addInput("vexo input");
    addInput("Unknown Source");
    addInput("FENRODevice 2");
    sim.addDevice({.name = N("VEXODevice Speaker"), .inputChannels = 0, .outputChannels = 2, .nominalRate = 44100});
    sim.addDevice({.name = "", .inputChannels = 1});
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();

    const QVariantList list = bridge.enumerateDevicesNow();
    const QStringList listed = names(list);
    QVERIFY(listed.contains("FENRO Output"));
    QVERIFY(!listed.contains("FENRO Stream Mix"));
    QVERIFY(listed.contains(QN("K7 Mic")));
    QVERIFY(listed.contains(QN("VEXODevice Speaker")));
    QVERIFY(listed.contains(QString()));
    for (const char *hidden : {"vexo input", "Unknown Source", "FENRODevice 2"})
        QVERIFY2(!listed.contains(QN(hidden)), hidden);

    const QVariantMap speaker = entryNamed(list, QN("VEXODevice Speaker"));
    QCOMPARE(speaker.keys(), (QStringList{"defaultSampleRate", "hostApi", "index", "isInput", "isOutput",
                                          "maxInputChannels", "maxOutputChannels", "name"}));
    QCOMPARE(speaker.value("hostApi").toString(), "CoreAudio");
    QCOMPARE(speaker.value("maxInputChannels").toInt(), 0);
    QCOMPARE(speaker.value("maxOutputChannels").toInt(), 2);
    QCOMPARE(speaker.value("defaultSampleRate").toDouble(), 44100.0);
    QCOMPARE(speaker.value("isInput").toBool(), false);
    QCOMPARE(speaker.value("isOutput").toBool(), true);

    // Indexes are positions in the engine's full list: hidden devices leave gaps.
    const auto all = AudioRouterService::GetDeviceList(0);
    for (const QVariant &v : list) {
        const QVariantMap m = v.toMap();
        const int index = m.value("index").toInt();
        QVERIFY(index >= 0 && index < int(all.size()));
        QCOMPARE(QString::fromStdString(all[index].name), m.value("name").toString());
    }
    QCOMPARE(list.size(), int(all.size()) - 4);
}

void TestBridgeAudioEngine::deviceListTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"FENRO Output", QN("K7 Mic"), QN("Speaker"), QN("Headset")};
    QTest::newRow("0") << 0 << all;
    QTest::newRow("3") << 3 << all;
    QTest::newRow("-1") << -1 << all;
    QTest::newRow("inputs") << 1 << QStringList{QN("K7 Mic"), QN("Headset")};
    QTest::newRow("outputs") << 2 << QStringList{"FENRO Output", QN("Speaker"), QN("Headset")};
}

void TestBridgeAudioEngine::deviceListTypes()
{
    QFETCH(int, type);
    QFETCH(QStringList, expected);
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    sim.addDevice({.name = N("Speaker"), .inputChannels = 0, .outputChannels = 2});
    sim.addDevice({.name = N("Headset"), .inputChannels = 1, .outputChannels = 2});
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    // Served fresh before the worker's first pass and from the cache after.
    for (int pass = 0; pass < 2; ++pass) {
        QStringList got = names(bridge.GetDeviceList(type));
        got.sort();
        QStringList want = expected;
        want.sort();
        QCOMPARE(got, want);
        QTRY_VERIFY_WITH_TIMEOUT(servesCachedList(bridge, mic, QN("K7 Mic")), 20000);
    }
}

void TestBridgeAudioEngine::cacheWorkerSignalsChanges_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("short interval") << 100;
    QTest::newRow("real interval") << 2000;
}

void TestBridgeAudioEngine::cacheWorkerSignalsChanges()
{
    QFETCH(int, intervalMs);
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    BridgeAudio::Timing t = fastTiming();
    t.deviceCacheInterval = std::chrono::milliseconds(intervalMs);
    t.deviceCacheSettle = BridgeAudio::Timing{}.deviceCacheSettle;
    BridgeAudio bridge(t, {});
    QSignalSpy spy(&bridge, &BridgeAudio::audioDeviceListChanged);
    bridge.initMonitorDevice();
    QTRY_VERIFY_WITH_TIMEOUT(servesCachedList(bridge, mic, QN("K7 Mic")), 20000); // the first pass is done

    // A rate change alone leaves names and kinds as they were: a pass that
    // reads it says nothing.
    sim.changeNominalRate(mic, 96000);
    bridge.requestDeviceCacheRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(entryNamed(bridge.GetDeviceList(), QN("K7 Mic")).value("defaultSampleRate").toDouble(),
                              96000.0, 20000);

    const auto extra = addInput("Line In");
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 20000);
    QVERIFY(names(bridge.GetDeviceList(1)).contains(QN("Line In")));

    sim.removeDevice(extra);
    QTRY_VERIFY_WITH_TIMEOUT(!names(bridge.GetDeviceList(1)).contains(QN("Line In")), 20000);
    // The stopped worker's signals are all posted: one per change, none for
    // the first list nor for a pass that found names and kinds as they were.
    bridge.stopDeviceCacheWorker();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(spy.count(), 2);
}

// The worker sleeps between changes of the device list: a device that comes
// or goes wakes it at once, long before the interval of a worker that has no
// listener; a request wakes it too, and a pass without change says nothing.
void TestBridgeAudioEngine::listChangeOrRequestWakesTheWorker()
{
    BridgeAudio::Timing t = fastTiming();
    t.deviceCacheInterval = std::chrono::seconds(30);
    t.deviceCacheSettle = BridgeAudio::Timing{}.deviceCacheSettle;
    const auto mic = addInput("K7 Mic");
    BridgeAudio bridge(t, {});
    QSignalSpy spy(&bridge, &BridgeAudio::audioDeviceListChanged);
    bridge.initMonitorDevice();
    QTRY_VERIFY_WITH_TIMEOUT(servesCachedList(bridge, mic, QN("K7 Mic")), 20000); // the first pass is done
    // Each wait is well inside the 30 s interval.
    const auto extra = addInput("Line In");
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 10000);
    QVERIFY(names(bridge.GetDeviceList(1)).contains(QN("Line In")));
    SimAudioSystem::instance().removeDevice(extra);
    QTRY_VERIFY_WITH_TIMEOUT(!names(bridge.GetDeviceList(1)).contains(QN("Line In")), 10000);
    // A request wakes it too: the pass reads the new rate.
    SimAudioSystem::instance().changeNominalRate(mic, 96000);
    bridge.requestDeviceCacheRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(entryNamed(bridge.GetDeviceList(), QN("K7 Mic")).value("defaultSampleRate").toDouble(),
                              96000.0, 10000);
    // Stopping does not wait for the long interval.
    QElapsedTimer clock;
    clock.start();
    bridge.stopDeviceCacheWorker();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // Its signals are all posted: two changes, and nothing for the request's pass.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(spy.count(), 2);
}

void TestBridgeAudioEngine::hookWaitsForTheEndpoint_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("pollMs");
    // Found at the first look, long before the first poll step would end.
    QTest::newRow("device present") << true << 10000;
    QTest::newRow("device absent") << false << 20;
    QTest::newRow("device absent, real steps") << false << 200;
}

void TestBridgeAudioEngine::hookWaitsForTheEndpoint()
{
    QFETCH(bool, present);
    QFETCH(int, pollMs);
    if (present)
        addInput("VEXO Rovent K7 Audio");
    FakeClock clock;
    BridgeAudio::Timing t = quietEngine(clock);
    t.endpointPollInterval = std::chrono::milliseconds(pollMs);
    BridgeAudio bridge(t, {});
    bridge.initMonitorDevice();

    QElapsedTimer elapsed;
    elapsed.start();
    // The device manager's name is matched without regard to case.
    bridge.onHotplugDeviceConnected({{"name", QN("vexo rovent k7")}}, true);
    QCOMPARE(logCount("[SystemBridge] mac VEXO device connected, waiting for audio endpoint to settle before refresh: \""
                      + QN("vexo rovent k7") + "\""),
             1);
    const QString done = QString("[SystemBridge] mac input endpoint %1 for \"%2\" -- refreshing audio router")
                             .arg(present ? "ready" : "not detected (8s timeout)", QN("vexo rovent k7"));
    const int bound = present ? 2 * pollMs : 40 * pollMs + 20000;
    QTRY_COMPARE_WITH_TIMEOUT(logCount(done), 1, bound);
    // The lower bound is the code's 40 steps; the upper ones leave room for a
    // loaded machine and still tell them from a fixed 8 s.
    if (present)
        QVERIFY2(elapsed.elapsed() < pollMs, qPrintable(QString::number(elapsed.elapsed())));
    else
        QVERIFY2(elapsed.elapsed() >= 40 * pollMs && elapsed.elapsed() < 40 * pollMs + 5000,
                 qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(logCount("[SystemBridge] mac input endpoint"), 1);

    // The refresh stamped the time: the guard holds for 2000 ms.
    clearLog();
    clock.advance(1999);
    bridge.onHotplugDeviceConnected({{"name", QN("vexo rovent k7")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 0);
    clock.advance(1);
    bridge.onHotplugDeviceConnected({{"name", QN("vexo rovent k7")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 1);
}

void TestBridgeAudioEngine::hookSkipRules()
{
    FakeClock clock;
    BridgeAudio::Timing t = quietEngine(clock);
    t.endpointPollInterval = std::chrono::milliseconds(20);
    BridgeAudio bridge(t, {});
    bridge.initMonitorDevice();

    bridge.onHotplugDeviceConnected({{"serial", "123"}}, true);
    bridge.onHotplugDeviceConnected({{"name", ""}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 0);

    // A second connection while the first wait runs starts nothing.
    bridge.onHotplugDeviceConnected({{"name", QN("Absent Mic")}}, true);
    bridge.onHotplugDeviceConnected({{"name", QN("Absent Mic")}}, true);
    clock.advance(5000);
    bridge.onHotplugDeviceConnected({{"name", QN("Other Mic")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(logCount("not detected (8s timeout)"), 1, 20000);

    // An empty name never starts a wait, whoever calls.
    bool called = false;
    bridge.waitForMacInputEndpointReady(QString(), [&] { called = true; });
    // Whatever was started has ended and handed its answer on.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!called);
}

void TestBridgeAudioEngine::disconnectionMutesAndClearsTheGuard()
{
    addInput("K7 Mic");
    FakeClock clock;
    PlatformLog p;
    BridgeAudio bridge(quietEngine(clock), p.platform());
    bridge.initMonitorDevice();
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QTRY_COMPARE(logCount("mac input endpoint ready"), 1);

    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, false);
    QCOMPARE(p.mutes->load(), 1);
    QCOMPARE(logCount("[SystemBridge] mac VEXO device disconnected, tearing down audio路由"), 1);

    // At once, within what would be the guard time.
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 2);
    // A disconnection during a wait frees the hook as well; the wait still
    // completes later.
    bridge.onHotplugDeviceConnected({}, false);
    QCOMPARE(p.mutes->load(), 2);
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 3);
    QTRY_COMPARE(logCount("mac input endpoint ready"), 3);
}

void TestBridgeAudioEngine::reconnectionGivesTheMicrophonesBack()
{
    FakeClock clock;
    PlatformLog p;
    BridgeAudio::Timing t = quietEngine(clock);
    t.endpointPollInterval = std::chrono::milliseconds(20);
    BridgeAudio bridge(t, p.platform());
    bridge.initMonitorDevice();

    // A wait that ends after the device went away again gives nothing back
    // and does not hold off the next connection.
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, false);
    QCOMPARE(p.mutes->load(), 1);
    QTRY_COMPARE(logCount("not detected (8s timeout)"), 1);
    QCoreApplication::processEvents();
    QCOMPARE(p.restores->load(), 0);

    // Connected again at once: after the engine's refresh, whether the
    // input appeared or not.
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 2);
    QTRY_COMPARE(logCount("not detected (8s timeout)"), 2);
    QCOMPARE(p.restores->load(), 1);
    addInput("K7 Mic");
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, false);
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QTRY_COMPARE(logCount("mac input endpoint ready"), 1);
    QCOMPARE(p.mutes->load(), 2);
    QCOMPARE(p.restores->load(), 2);
}

void TestBridgeAudioEngine::hookRefreshRevivesAFailedInput()
{
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    FakeClock clock;
    BridgeAudio bridge(quietEngine(clock), {});
    bridge.initMonitorDevice();
    sim.refuseFormats(mic, true);
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    QTest::qWait(100);
    AudioRouterService *engine = bridge.audioRouter();
    QCOMPARE(engine->GetMicCaptureTicks(), std::uint64_t(0));
    sim.refuseFormats(mic, false);
    QTest::qWait(100);
    QCOMPARE(engine->GetMicCaptureTicks(), std::uint64_t(0));

    // Nothing changes in the device list; only the hook's refresh brings it up.
    bridge.onHotplugDeviceConnected({{"name", QN("K7 Mic")}}, true);
    QTRY_COMPARE(logCount("mac input endpoint ready"), 1);
    QTRY_VERIFY(engine->GetMicCaptureTicks() > 0);
}

void TestBridgeAudioEngine::hookFollowsTheDeviceManager()
{
    FakeClock clock;
    PlatformLog p;
    BridgeAudio bridge(quietEngine(clock), p.platform());
    bridge.initializeMonitorDevice();
    QCoreApplication::processEvents();
    emit HIDHotplugManager::instance()->deviceConnected({{"name", QN("K7 Mic")}}, false);
    QCOMPARE(p.mutes->load(), 1);
    emit HIDHotplugManager::instance()->deviceConnected({{"name", QN("K7 Mic")}}, true);
    QCOMPARE(logCount("waiting for audio endpoint"), 1);
}

void TestBridgeAudioEngine::destroyedDuringEndpointWait()
{
    BridgeAudio::Timing t = fastTiming();
    t.endpointPollInterval = std::chrono::milliseconds(20000);
    auto bridge = std::make_unique<BridgeAudio>(t, BridgeAudio::Platform{});
    bridge->initMonitorDevice();
    bool called = false;
    bridge->waitForMacInputEndpointReady(QN("Absent Mic"), [&] { called = true; });
    QTest::qWait(50); // most likely in its first step by now; if not, it ends before its first look
    QElapsedTimer clock;
    clock.start();
    bridge.reset();
    // Not waited out: the step is 20 s.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!called);
    QCOMPARE(logCount("[SystemBridge] mac input endpoint"), 0);
}

void TestBridgeAudioEngine::watchdogRevivesAStalledCapture()
{
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    FakeClock clock;
    BridgeAudio bridge(quietEngine(clock), {});
    bridge.initMonitorDevice();
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    AudioRouterService *engine = bridge.audioRouter();
    QTRY_VERIFY(engine->GetMicCaptureTicks() > 0);
    sim.setStalled(mic, true);
    // At rest: every cycle the device began has been counted.
    QTRY_COMPARE_WITH_TIMEOUT(engine->GetMicCaptureTicks(), sim.inputCycles(mic), 20000);

    const QString stall = "[MicWatchdog] 麦克风采集停滞";
    bridge.checkMicCaptureHealth();
    const qint64 ticks = bridge.lastMicTicks();
    QCOMPARE(qint64(engine->GetMicCaptureTicks()), ticks);
    // Seconds after the count last moved -> warnings so far.
    const QList<QPair<int, int>> steps{{1, 0}, {2, 0}, {3, 1}, {4, 1}, {10, 1}, {11, 2}, {18, 2}, {19, 3}};
    for (auto [second, warnings] : steps) {
        *clock.ms = 1'700'000'000'000 + qint64(second) * 1000;
        bridge.checkMicCaptureHealth();
        QVERIFY2(logCount(stall) == warnings, qPrintable(QString("at %1 s").arg(second)));
    }
    QCOMPARE(bridge.lastMicTicks(), ticks);
    QCOMPARE(logCount(stall + " 3000 ms（服务在跑但无新采集缓冲），尝试复活采集链路 ticks= " + QString::number(ticks)), 1);
    QCOMPARE(logCount(stall + " 8000 ms"), 2);
    QCOMPARE(logCount("[MicWatchdog][诊断] serviceRunning= true  hasMicInput= true  inputs=[ \"" + QN("K7 Mic")
                      + "(index=0)\" ]"),
             3);

    // Blocks again: the watch follows the count and stays quiet.
    sim.setStalled(mic, false);
    qint64 seen = bridge.lastMicTicks();
    for (int i = 0; i < 5; ++i) {
        QTRY_VERIFY(qint64(engine->GetMicCaptureTicks()) > seen);
        clock.advance(4000);
        bridge.checkMicCaptureHealth();
        QVERIFY(bridge.lastMicTicks() > seen);
        seen = bridge.lastMicTicks();
    }
    QCOMPARE(logCount(stall), 3);
}

void TestBridgeAudioEngine::watchdogIdle_data()
{
    QTest::addColumn<bool>("stopEngine");
    QTest::addColumn<int>("micIndex");
    QTest::newRow("engine stopped") << true << 0;
    QTest::newRow("no first device") << false << 2;
}

void TestBridgeAudioEngine::watchdogIdle()
{
    QFETCH(bool, stopEngine);
    QFETCH(int, micIndex);
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    FakeClock clock;
    BridgeAudio bridge(quietEngine(clock), {});
    bridge.initMonitorDevice();
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), micIndex));
    sim.setStalled(mic, true);
    if (stopEngine) {
        bridge.checkMicCaptureHealth();
        QVERIFY(bridge.lastMicTicks() >= 0);
        bridge.Stop();
    }
    for (int i = 0; i < 12; ++i) {
        clock.advance(1000);
        bridge.checkMicCaptureHealth();
        QCOMPARE(bridge.lastMicTicks(), qint64(-1));
    }
    QCOMPARE(logCount("[MicWatchdog]"), 0);
    if (stopEngine) {
        // Running again: the watch starts afresh and waits its 3 s.
        QVERIFY(bridge.Restart());
        bridge.checkMicCaptureHealth();
        QVERIFY(bridge.lastMicTicks() >= 0);
        clock.advance(2999);
        bridge.checkMicCaptureHealth();
        QCOMPARE(logCount("[MicWatchdog]"), 0);
        clock.advance(1);
        bridge.checkMicCaptureHealth();
        QCOMPARE(logCount("[MicWatchdog] 麦克风采集停滞"), 1);
    }
}

void TestBridgeAudioEngine::watchdogTimerAtItsRealInterval()
{
    addInput("K7 Mic");
    BridgeAudio bridge(fastTiming(), {});
    bridge.initializeMonitorDevice();
    QElapsedTimer clock;
    clock.start(); // before the timer starts: the lower bound holds however late this thread runs
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    QCOMPARE(bridge.lastMicTicks(), qint64(-1));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.lastMicTicks() >= 0, 20000);
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    const qint64 first = bridge.lastMicTicks();
    QTRY_VERIFY_WITH_TIMEOUT(bridge.lastMicTicks() > first, 20000);
}

// Nothing to watch, no timer: it runs while the microphone (index 0) is
// among the engine's inputs, and a watch resumed starts afresh.
void TestBridgeAudioEngine::watchdogTimerRunsWhileTheMicrophoneIsAnInput()
{
    addInput("K7 Mic");
    addInput("Line In");
    BridgeAudio bridge(fastTiming(), {});
    bridge.initializeMonitorDevice();
    QVERIFY(!bridge.micWatchdogRunning());
    QVERIFY(bridge.AddInputDevice(QN("Line In"), 2));
    QVERIFY(!bridge.micWatchdogRunning());
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    QVERIFY(bridge.micWatchdogRunning());
    QTRY_VERIFY_WITH_TIMEOUT(bridge.lastMicTicks() >= 0, 20000);

    QVERIFY(bridge.RemoveInputDevice(QN("K7 Mic")));
    QVERIFY(!bridge.micWatchdogRunning());
    QCOMPARE(bridge.lastMicTicks(), qint64(-1));
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    QVERIFY(bridge.micWatchdogRunning());
    QCOMPARE(bridge.lastMicTicks(), qint64(-1));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.lastMicTicks() >= 0, 20000);
    QVERIFY(bridge.RemoveInputDevice(QN("Line In")));
    QVERIFY(bridge.micWatchdogRunning());
}

void TestBridgeAudioEngine::micCaptureRunsThroughTheGainStage()
{
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    sim.setSignal(mic, pal::SimSignal::Sine, 1000, 0.5f);
    SettingsManager::instance()->setValue("device_equalizer", false);
    SettingsManager::instance()->setValue("device_compressor", true);
    SettingsManager::instance()->setValue("device_compressor_value", -20);
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    bridge.updateMonitorDevice();
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));

    pal::ShmRingReader reader(DraxelDeriveShmName(makeMicBundleID(N("K7 Mic"), 0)), 512);
    QTRY_VERIFY(reader.attach());
    // Past the glide (a 5 ms constant): 300 ms of the stream's stereo samples.
    QTRY_VERIFY_WITH_TIMEOUT(reader.writeCounter() >= 2 * 48000 * 3 / 10, 20000);
    std::vector<float> buf(2 * 2400);
    float peak = 0;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const std::uint32_t got = reader.read(buf.data(), 2400);
                                 for (std::uint32_t i = 0; i < 2 * got; ++i)
                                     peak = std::max(peak, std::abs(buf[i]));
                                 return peak > 0;
                             }()),
                             20000);
    // 0.5 at -20 dB.
    QVERIFY2(peak > 0.045f && peak < 0.055f, qPrintable(QString::number(peak)));

    // The callback acts for the current bridge.
    QVERIFY(bridge.RemoveInputDevice(QN("K7 Mic")));
    std::vector<float> block(2, 0.5f);
    FirstDeviceCallbackWrapper(block.data(), 2, 1, 48000.0);
    QVERIFY(std::abs(block[0] - 0.05f) < 1e-3f);
}

QTEST_GUILESS_MAIN(TestBridgeAudioEngine)
#include "tst_bridgeaudio_engine.moc"
