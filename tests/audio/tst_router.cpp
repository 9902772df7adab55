/*
 * Tests AudioRouterService, which captures input devices into shared-memory regions, on the
 * simulated audio system. A test starts an engine, mostly with shortened intervals, then removes,
 * stalls or changes devices, cuts a region short or posts a wake event. It checks the simulator's
 * running units, the region headers and the engine's log lines; a new writerId in a region shows
 * that the capture was rebuilt. The log lists are global and guarded by a mutex, and init()
 * empties them and resets the simulator before each test. The engine reacts on its own queue, so
 * results are awaited, and a reaction that must not come is given time to appear.
 */
#include "AudioRouterService.h"
#include "LocalUsers.h"
#include "MainTimerTicks.h"
#include "PowerEvents.h"
#include "ShmWriter.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "VEXODriverInterface.h"

#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using pal::SimAudioSystem;

namespace {

// Shared-memory names are system-wide: a per-process prefix on every device
// and input name keeps test programs running in parallel apart.
const std::string kTag = "p" + std::to_string(::getpid() % 100000) + " ";
// Keeps the last five digits of the process id: in process 123456, "K7 Mic" becomes "p23456 K7
// Mic".
std::string N(const std::string &name)
{
    return kTag + name;
}
QString QN(const std::string &name)
{
    return QString::fromStdString(N(name));
}

// Guards both lists below. Entry i of one belongs to entry i of the other, so they must be filled
// and cleared together.
std::mutex g_logMutex;
QStringList g_log;
std::vector<std::chrono::steady_clock::time_point> g_logAt; // when each line was said

void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
    // Taken under the lock, so the times stand in the same order as the lines and never run
    // backwards.
    g_logAt.push_back(std::chrono::steady_clock::now());
}

// A quoted name in the needle gets the process prefix.
int logCount(QString needle, bool tagNames = true)
{
    // With the prefix "p42 ", a needle ending in "Line In" in quotes is searched as "p42 Line In"
    // in quotes. Text outside quotes stays as it is.
    static const QRegularExpression quoted("\"([^\"]*)\"");
    // Pass false for a quoted name that carries no prefix, such as the driver's own "FENRO
    // Output".
    if (tagNames)
        needle.replace(quoted, "\"" + QString::fromStdString(kTag) + "\\1\"");
    std::lock_guard<std::mutex> lock(g_logMutex);
    int n = 0;
    for (const QString &l : g_log)
        n += l.contains(needle) ? 1 : 0;
    return n;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
    g_logAt.clear();
}

// When the first line holding the needle was said.
std::optional<std::chrono::steady_clock::time_point> firstLogAt(const QString &needle)
{
    // Takes the needle literally: unlike logCount(), it adds no prefix to quoted names. Without a
    // matching line the result is empty, so callers check it before use.
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (int i = 0; i < g_log.size(); ++i)
        if (g_log[i].contains(needle))
            return g_logAt[std::size_t(i)];
    return std::nullopt;
}

// The region name depends on the configured input name and its index, not on the device that was
// matched. The index must therefore equal the one given in the InputConfig.
std::string regionOf(const std::string &name, int index)
{
    return DraxelDeriveShmName(makeMicBundleID(N(name), index));
}

// A copy of the header fields the tests compare. The counter counts single samples, so a stereo
// frame adds two.
struct RegionState
{
    std::uint32_t writerId = 0;
    std::uint32_t counter = 0;
    std::uint32_t rate = 0;
};

// Returns a snapshot of the region's header, or nothing if the region is missing, shorter than a
// header or cut while being read. Each call opens and maps the region again, so it sees a rebuilt
// region rather than the old one.
std::optional<RegionState> readRegion(const std::string &name)
{
    const int fd = pal::openRegionFile(name, O_RDONLY, 0);
    if (fd < 0)
        return std::nullopt;
    // Mapping succeeds even if the file is shorter than the header; touching pages beyond its end
    // then raises SIGBUS, which the guard below deals with.
    void *p = mmap(nullptr, sizeof(ShmHeader), PROT_READ, MAP_SHARED, fd, 0);
    struct stat st {};
    // The guard alone is not enough: a short but not empty file reads as zeros up to the end of
    // its last page without any fault. The size check rejects that case.
    const bool whole = fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof(ShmHeader));
    ::close(fd);
    if (p == MAP_FAILED)
        return std::nullopt;
    std::optional<RegionState> s;
    {
        pal::MappingGuard guard(p, sizeof(ShmHeader), false); // the region may be cut short meanwhile
        const auto *h = static_cast<const ShmHeader *>(p);
        RegionState r{h->writerId, __atomic_load_n(&h->writeCounter, __ATOMIC_ACQUIRE), h->sampleRate};
        if (whole && !guard.faulted())
            s = r;
    }
    // The guard ended with the block above, so the pages are unmapped only after it has stopped
    // watching them.
    munmap(p, sizeof(ShmHeader));
    return s;
}

// A watch pass every 100 ms and a rebuild 300 ms after a wake, in place of the 1.5 s and 2 s used
// by default. Bounds such as 180 ms in the tests depend on these values.
AudioRouterService::Timing fastTiming()
{
    AudioRouterService::Timing t;
    t.watchInterval = 100ms;
    t.wakeDelay = 300ms;
    return t;
}

pal::ObjectID addInput(const std::string &name, double rate = 48000, std::uint32_t channels = 2)
{
    return SimAudioSystem::instance().addDevice({.name = N(name), .inputChannels = channels, .nominalRate = rate});
}

// Takes the list by value because the names are prefixed in place. Callers pass plain names here;
// a name already run through N() would get the prefix twice.
RouterConfig configWith(std::vector<InputConfig> inputs)
{
    RouterConfig c;
    for (InputConfig &in : inputs)
        in.name = N(in.name);
    c.inputs = std::move(inputs);
    return c;
}

// The engine's callback is a plain function without a context argument, so its result has to live
// in a global. The test that uses it sets it to zero first.
std::atomic<std::uint64_t> g_firstDeviceFrames{0};
void countFirstDevice(float *, int channels, unsigned long frames, double rate)
{
    // Frames in any other format are not counted, so a wrong channel count or rate leaves the
    // total at zero and fails the end-to-end test.
    if (channels == 2 && rate == 48000.0)
        g_firstDeviceFrames += frames;
}

} // namespace

// QtTest runs initTestCase() once, which installs the log handler for the whole run, and init()
// before each test and each data row. Slots ending in _data supply the rows for the slot of the
// same name.
class TestRouter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(captureLog); }
    void init();
    void startStopAndSampleRate_data();
    void startStopAndSampleRate();
    void inputNamesMatchBothWaysIgnoringCase_data();
    void inputNamesMatchBothWaysIgnoringCase();
    void deviceListFilter_data();
    void deviceListFilter();
    void inputOnOutputOnlyDeviceStaysDownUntilItsDeviceAppears();
    void removedDeviceStopsItsInputAndItsReturnRebuildsIt();
    void sameNameUnderNewIdRebuilds();
    void nominalRateDrift_data();
    void nominalRateDrift();
    void stalledCaptureIsRebuiltAtSecondTickWithoutProgress();
    void regionCutShortByAnotherWriterIsRebuilt();
    void regionThatCannotBeMadeIsRetriedWithGrowingWaits();
    void wakeRebuildsEachRunningInputOnceAfterTheDelay();
    void silentOutputFollowsTheDriverOutputDevice();
    void restartKeepsInputsChangedMeanwhile();
    void destructionWithWorkQueuedRunsNothingLate();
    void endToEndLevelsThroughTheDriver();
    void realIntervalsForStallAndWake();
    void watchRunsOnlyWhileThereAreInputs();
};

void TestRouter::init()
{
    SimAudioSystem::instance().reset();
    // Cleared after the reset, so lines logged during the reset are not counted by the test that
    // follows.
    clearLog();
}

void TestRouter::startStopAndSampleRate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("reported");
    // A start with a rate of zero or less falls back to 48000. SetSampleRate(-1), in contrast, is
    // refused and leaves the current rate.
    QTest::newRow("zero") << 0.0 << 48000.0;
    QTest::newRow("negative") << -1.0 << 48000.0;
    QTest::newRow("44.1k") << 44100.0 << 44100.0;
}

void TestRouter::startStopAndSampleRate()
{
    QFETCH(double, rate);
    QFETCH(double, reported);
    auto &sim = SimAudioSystem::instance();
    const auto mic = addInput("K7 Mic");
    AudioRouterService engine(fastTiming());
    RouterConfig cfg = configWith({{"K7 Mic", 0, 0}});
    cfg.sampleRate = rate;
    QVERIFY(engine.Start(cfg));
    QVERIFY(engine.IsRunning());
    QCOMPARE(engine.GetSampleRate(), reported);
    QCOMPARE(sim.runningUnits(mic), 1);
    QCOMPARE(sim.runningUnits(sim.driverOutputDevice()), 1); // the silent output
    QTRY_VERIFY(sim.silentOutputCycles(sim.driverOutputDevice()) > 2);
    // Every rendered cycle is flagged silent and all zeros (the cycle in flight aside).
    const auto silent = sim.silentOutputCycles(sim.driverOutputDevice());
    // Read after the silent count: a cycle that ends between the two reads can then only raise
    // this number. In the other order the silent count could come out larger.
    const auto rendered = sim.outputCycles(sim.driverOutputDevice());
    QVERIFY2(rendered >= silent && rendered - silent <= 1, qPrintable(QString("%1 of %2").arg(silent).arg(rendered)));
    QVERIFY(readRegion(regionOf("K7 Mic", 0)));
    QCOMPARE(logCount("MacAudioRouter 启动完成, 输入数= 1"), 1);

    // A second start is ignored and keeps the first configuration.
    QVERIFY(engine.Start(configWith({{"Other", 0, 1}})));
    QCOMPARE(logCount("服务已在运行，忽略 Start"), 1);
    QCOMPARE(engine.GetInputDevices().size(), size_t(1));
    QCOMPARE(engine.GetInputDevices()[0].name, N("K7 Mic"));

    QVERIFY(!engine.SetSampleRate(-1));
    QCOMPARE(engine.GetSampleRate(), reported);

    engine.Stop();
    QVERIFY(!engine.IsRunning());
    QCOMPARE(sim.runningUnits(mic), 0);
    QCOMPARE(sim.runningUnits(sim.driverOutputDevice()), 0);
    // Stopping also removes the region, so a reader can no longer open one that nobody fills.
    QVERIFY(!readRegion(regionOf("K7 Mic", 0)));
    QCOMPARE(engine.GetInputDevices().size(), size_t(1)); // stays configured
    QCOMPARE(sim.listenerCount(), 0);
    // A stopped engine refuses to refresh, although its inputs stay configured.
    QVERIFY(!engine.RefreshDevices());

    // Stopped: the rate is stored, nothing is built.
    QVERIFY(engine.SetSampleRate(44100));
    QCOMPARE(engine.GetSampleRate(), 44100.0);
    QCOMPARE(sim.runningUnits(mic), 0);
    // Restarting a stopped engine starts it with the inputs and the rate it has stored.
    QVERIFY(engine.Restart());
    QCOMPARE(engine.GetSampleRate(), 44100.0);
    QCOMPARE(sim.runningUnits(mic), 1);
}

// Two names match if either contains the other, ignoring case. An empty name is contained in every
// name, so adding one to a filled list is skipped and removing one clears the list.
void TestRouter::inputNamesMatchBothWaysIgnoringCase_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("after");
    const QStringList usb{"usb microphone"};
    QTest::newRow("add part of an existing name") << usb << "add" << "USB" << true << usb;
    QTest::newRow("add a longer name") << usb << "add" << "USB Microphone (2ch)" << true << usb;
    QTest::newRow("add another") << usb << "add" << "Line In" << true << QStringList{"usb microphone", "Line In"};
    QTest::newRow("add empty to some") << usb << "add" << "" << true << usb;
    QTest::newRow("add empty to none") << QStringList{} << "add" << "" << true << QStringList{""};
    QTest::newRow("existing empty matches all") << QStringList{""} << "add" << "K7" << true << QStringList{""};
    // "mic" is found in "USB Mic" and in "K7 MIC"; both go, and "Line In" stays.
    QTest::newRow("remove two") << QStringList{"USB Mic", "Line In", "K7 MIC"} << "remove" << "mic" << true
                                << QStringList{"Line In"};
    QTest::newRow("remove none") << usb << "remove" << "xyz" << false << usb;
    QTest::newRow("remove empty removes all") << QStringList{"a", "b"} << "remove" << "" << true << QStringList{};
}

void TestRouter::inputNamesMatchBothWaysIgnoringCase()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, op);
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QStringList, after);
    AudioRouterService engine(fastTiming());
    // The engine is never started here: its input list can be changed while it is stopped.
    for (int i = 0; i < existing.size(); ++i)
        QVERIFY(engine.AddInputDevice(existing[i].toStdString(), 0, i + 1));
    clearLog();
    // Adding returns true for a skipped duplicate as well, so the return value cannot tell the two
    // outcomes apart. The list and the log line checked below do.
    const bool r = op == "add" ? engine.AddInputDevice(name.toStdString(), 0, 7)
                               : engine.RemoveInputDevice(name.toStdString());
    QCOMPARE(r, result);
    QStringList now;
    for (const InputConfig &in : engine.GetInputDevices())
        now << QString::fromStdString(in.name);
    QCOMPARE(now, after);
    if (op == "add" && after.size() == existing.size())
        QCOMPARE(logCount("输入设备已存在，跳过:"), 1);
    if (op == "remove")
        QCOMPARE(logCount(QString("found= %1").arg(result ? "true" : "false")), 1);
}

// Filter 1 lists devices with input channels, 2 those with output channels and 0 everything. The
// headset has both kinds and shows up in each list, while the dummy, having neither, appears only
// under 0.
void TestRouter::deviceListFilter_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("names");
    // Driver devices come first in the system's order.
    QTest::newRow("inputs") << 1 << QStringList{"FENRO Stream Mix", "Mic", "Headset"};
    QTest::newRow("outputs") << 2 << QStringList{"FENRO Output", "Speakers", "Headset"};
    QTest::newRow("all, also without channels") << 0 << QStringList{"FENRO Output", "FENRO Stream Mix", "Mic", "Speakers", "Headset", "Dummy"};
}

void TestRouter::deviceListFilter()
{
    QFETCH(int, filter);
    QFETCH(QStringList, names);
    auto &sim = SimAudioSystem::instance();
    // Plain names suffice in this test, since no engine runs and no region is made from them.
    sim.addDevice({.name = "Mic", .inputChannels = 1, .outputChannels = 0, .nominalRate = 44100});
    sim.addDevice({.name = "Speakers", .inputChannels = 0, .outputChannels = 2});
    sim.addDevice({.name = "Headset", .inputChannels = 1, .outputChannels = 2});
    sim.addDevice({.name = "Dummy", .inputChannels = 0, .outputChannels = 0});
    const auto list = AudioRouterService::GetDeviceList(filter);
    QStringList got;
    for (size_t i = 0; i < list.size(); ++i) {
        // The index is the position in the filtered list, so the same device can have different
        // indexes under different filters.
        QCOMPARE(list[i].index, int(i));
        QCOMPARE(list[i].hostApi, std::string("CoreAudio"));
        QCOMPARE(list[i].isInput, list[i].maxInputChannels > 0);
        QCOMPARE(list[i].isOutput, list[i].maxOutputChannels > 0);
        if (list[i].name == "Mic")
            QCOMPARE(list[i].defaultSampleRate, 44100.0);
        got << QString::fromStdString(list[i].name);
    }
    QCOMPARE(got, names);
}

void TestRouter::inputOnOutputOnlyDeviceStaysDownUntilItsDeviceAppears()
{
    auto &sim = SimAudioSystem::instance();
    const auto speakers = sim.addDevice({.name = N("Studio"), .inputChannels = 0, .outputChannels = 2});
    AudioRouterService engine(fastTiming());
    // "studio" matches the existing device if case is ignored, but that device has no input
    // channels. The start still succeeds, and the input waits without a unit or a region.
    QVERIFY(engine.Start(configWith({{"studio", 0, 1}})));
    QCOMPARE(sim.runningUnits(speakers), 0);
    QVERIFY(logCount("输入设备暂未找到(稍后重试):") >= 1);
    QVERIFY(!readRegion(regionOf("studio", 1)));

    // Its name contains the configured one, and it has input channels, so it can serve the waiting
    // input.
    const auto mic = addInput("STUDIO Mic");
    QTRY_COMPARE(sim.runningUnits(mic), 1);
    QCOMPARE(logCount("设备恢复，重建输入: \"studio\""), 1);
    QVERIFY(readRegion(regionOf("studio", 1)));
}

void TestRouter::removedDeviceStopsItsInputAndItsReturnRebuildsIt()
{
    auto &sim = SimAudioSystem::instance();
    const auto line = addInput("Line In");
    const auto mic = addInput("K7 Mic");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"K7 Mic", 0, 0}, {"Line In", 0, 1}})));
    const auto region = regionOf("Line In", 1);
    QVERIFY(readRegion(region));

    sim.removeDevice(line);
    QTRY_COMPARE(logCount("设备消失，停用输入: \"Line In\""), 1);
    // The line comes first; the unit's stop and the region's removal follow.
    QTRY_VERIFY(!readRegion(region));
    // Waits for the end of the hot-plug pass, so the check that the microphone still runs covers
    // what that pass did.
    QTRY_VERIFY(logCount("热插拔处理完成") >= 1);
    QCOMPARE(sim.runningUnits(mic), 1); // the other input is untouched

    const auto back = addInput("Line In");
    QTRY_COMPARE(sim.runningUnits(back), 1);
    QCOMPARE(logCount("设备恢复，重建输入: \"Line In\""), 1);
    // A counter above zero shows that samples arrive; the region alone would exist even without
    // them.
    QTRY_VERIFY(readRegion(region) && readRegion(region)->counter > 0);
}

void TestRouter::sameNameUnderNewIdRebuilds()
{
    auto &sim = SimAudioSystem::instance();
    const auto first = addInput("USB Audio");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"USB Audio", 0, 1}})));
    const auto before = readRegion(regionOf("USB Audio", 1));
    QVERIFY(before);
    // Re-enumerated: the new device shows up before the old one goes away.
    const auto second = addInput("USB Audio");
    // The listener's pass and the watch's after it leave the first be.
    sim.waitForNotifications();
    QVERIFY(waitMainTimerTicks(fastTiming().watchInterval, 2));
    QCOMPARE(sim.runningUnits(first), 1);
    sim.removeDevice(first);
    QTRY_COMPARE(sim.runningUnits(second), 1);
    QCOMPARE(logCount("设备 ID 变化，重建输入: \"USB Audio\""), 1);
    // With a namesake present, the removal has to be handled as a change of ID and not as a device
    // that vanished and came back.
    QCOMPARE(logCount("设备消失，停用输入:"), 0);
    QTRY_VERIFY(readRegion(regionOf("USB Audio", 1))
                && readRegion(regionOf("USB Audio", 1))->writerId != before->writerId);
}

// The rows place the tolerance between 0.5 and 1.1 Hz: a smaller deviation from the rate the
// capture was built for must not cause a rebuild.
void TestRouter::nominalRateDrift_data()
{
    QTest::addColumn<double>("newRate");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("48k to 44.1k") << 44100.0 << true;
    QTest::newRow("1.1 Hz below") << 47998.9 << true;
    QTest::newRow("0.5 Hz above") << 48000.5 << false;
}

void TestRouter::nominalRateDrift()
{
    QFETCH(double, newRate);
    QFETCH(bool, rebuilt);
    auto &sim = SimAudioSystem::instance();
    const auto dev = addInput("Line In");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"Line In", 0, 1}})));
    const auto region = regionOf("Line In", 1);
    const auto before = readRegion(region);
    QVERIFY(before);

    sim.changeNominalRate(dev, newRate);
    if (rebuilt) {
        QTRY_COMPARE(logCount("设备采样率变化，重建输入: \"Line In\""), 1);
        QTRY_VERIFY(readRegion(region) && readRegion(region)->writerId != before->writerId);
        // Converted: the region still carries about 48000 frames a second
        // of the device's clock (its 512-frame cycles at the new rate).
        const auto a = readRegion(region);
        const std::uint64_t cyclesBefore = sim.inputCycles(dev);
        QTRY_VERIFY_WITH_TIMEOUT(sim.inputCycles(dev) >= cyclesBefore + 40, 30000);
        const auto b = readRegion(region);
        // Time is taken from the device's cycles, so a slow machine does not distort the result.
        // Forty cycles at 44100 Hz are 20480 frames or 0.464 s, in which the region should gain
        // about 22290 frames.
        const double seconds = double(sim.inputCycles(dev) - cyclesBefore) * 512 / newRate;
        // Both snapshots must come from the same build, because a rebuild between them would make
        // the difference of the counters meaningless.
        QVERIFY(a && b && a->writerId == b->writerId);
        QCOMPARE(b->rate, 48000u);
        // Two samples make one stereo frame, hence the division by two.
        const double framesPerSecond = double(b->counter - a->counter) / 2 / seconds;
        QVERIFY2(framesPerSecond > 40000 && framesPerSecond < 56000, qPrintable(QString::number(framesPerSecond)));
    } else {
        // The listener and a few watch passes (each tick posts one; the
        // last ones may still be queued).
        sim.waitForNotifications();
        QVERIFY(waitMainTimerTicks(fastTiming().watchInterval, 4));
        QCOMPARE(logCount("设备采样率变化"), 0);
        QCOMPARE(readRegion(region)->writerId, before->writerId);
    }
}

void TestRouter::stalledCaptureIsRebuiltAtSecondTickWithoutProgress()
{
    auto &sim = SimAudioSystem::instance();
    const auto dev = addInput("Line In");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"Line In", 0, 1}})));
    const auto region = regionOf("Line In", 1);
    // The stall check compares progress between ticks, so the capture has to be flowing before it
    // is stopped.
    QTRY_VERIFY(readRegion(region)->counter > 0);
    QVERIFY(waitMainTimerTicks(fastTiming().watchInterval, 4));
    QCOMPARE(logCount("采集回调静默停止"), 0); // a flowing capture is left alone

    const auto before = readRegion(region);
    // Started before the stall, so the measured time can only be too long. The 180 ms bound below
    // is two periods of 100 ms less 20 ms for ticks that come slightly early.
    QElapsedTimer clock;
    clock.start();
    sim.setStalled(dev, true);
    QTRY_COMPARE(logCount("采集回调静默停止，重建输入: \"Line In\""), 1);
    // The first tick after the stall still sees progress; the next two see
    // none, and only the second of them rebuilds: at least two periods.
    QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
    // The line is logged before the new region is made.
    QTRY_VERIFY(readRegion(region) && readRegion(region)->writerId != before->writerId);

    sim.setStalled(dev, false);
    // Further rebuilds may have been logged while the device was still stalled, so the number is
    // noted here and must merely not grow once samples flow again.
    const int warnings = logCount("采集回调静默停止");
    QTRY_VERIFY(readRegion(region)->counter > 0);
    QVERIFY(waitMainTimerTicks(fastTiming().watchInterval, 4));
    QCOMPARE(logCount("采集回调静默停止"), warnings);
}

// Another process of the user cuts the region short under the capture and
// the driver: neither dies of SIGBUS, the engine makes the region afresh at
// its next watch and the driver reads the new one.
void TestRouter::regionCutShortByAnotherWriterIsRebuilt()
{
    auto &sim = SimAudioSystem::instance();
    addInput("Cut In");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"Cut In", 0, 1}})));
    const auto region = regionOf("Cut In", 1);
    const QString bundle = "%%" + QN("Cut In");
    const QVariantMap on{{"enabled", true}, {"volume", 1.0}, {"muted", false}};
    // Hands the table straight to the driver, which then reads the region of this input. Both
    // buses are open at full volume.
    sim.setCustomProperty(sim.driverOutputDevice(), {pal::prop::AppRouting},
                          QVariantList{QVariantMap{{"bundleID", bundle}, {"input1", on}, {"input2", on}}});
    // The driver must be reading the region before it is cut, or the test would exercise the
    // capture side alone.
    QTRY_VERIFY(sim.driver().entryStats(bundle).framesRead > 0);
    const auto before = readRegion(region);
    QVERIFY(before);

    const int fd = pal::openRegionFile(region, O_RDWR, 0);
    QVERIFY(fd >= 0);
    QVERIFY(ftruncate(fd, 0) == 0);
    struct stat cut {};
    // Records the inode of the cut file, to prove later that the region was made as a new file and
    // not just stretched again.
    QVERIFY(fstat(fd, &cut) == 0);
    // Held open until compared: a fresh file cannot get the old inode number.
    auto closeCut = qScopeGuard([fd] { ::close(fd); });

    QTRY_COMPARE_WITH_TIMEOUT(logCount("共享内存被其他进程截断，重建输入: \"Cut In\""), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readRegion(region) && readRegion(region)->writerId != before->writerId, 10000);
    const int fresh = pal::openRegionFile(region, O_RDONLY, 0);
    QVERIFY(fresh >= 0);
    struct stat st {};
    QVERIFY(fstat(fresh, &st) == 0);
    ::close(fresh);
    QVERIFY(st.st_ino != cut.st_ino);
    // Full size means the header plus kShmCapacity samples of four bytes.
    QCOMPARE(qint64(st.st_size), qint64(sizeof(ShmHeader) + 4 * kShmCapacity));
    QTRY_VERIFY_WITH_TIMEOUT(readRegion(region)->counter > 0, 10000);
    const std::uint32_t id = readRegion(region)->writerId;
    // The driver has to move to the new region as well: first its writer id must follow, then its
    // frame count must go on rising.
    QTRY_VERIFY_WITH_TIMEOUT(sim.driver().entryStats(bundle).writerId == id, 10000);
    const std::uint64_t read = sim.driver().entryStats(bundle).framesRead;
    QTRY_VERIFY_WITH_TIMEOUT(sim.driver().entryStats(bundle).framesRead > read, 10000);
    // One cut leads to one rebuild; the fresh region must not be taken for a cut one.
    QCOMPARE(logCount("共享内存被其他进程截断"), 1);
}

// A region that cannot be made (here the region folder is smaller than one
// region) was made again, and logged, every other watch period for ever, and
// on a full folder the region "made" faulted at once and was rebuilt at every
// watch. Now one line says so, the capture keeps running, and the region is
// tried again after 2, 4, 8, 16 ... watch periods.
void TestRouter::regionThatCannotBeMadeIsRetriedWithGrowingWaits()
{
    VELMORA_IN_PRIVATE_SHM(64);
    addInput("Full In");
    AudioRouterService engine(fastTiming());   // a watch every 100 ms
    clearLog();
    // Starting succeeds although the region cannot be made, since the engine keeps the input and
    // tries again later.
    QVERIFY(engine.Start(configWith({{"Full In", 0, 1}})));
    QTest::qWait(4000);   // at most 40 watch periods
    QCOMPARE(logCount("创建共享内存失败:"), 1);
    // After the build at period 30 the wait is 16 periods or longer, so a sixth build could come
    // at period 46 at the earliest, beyond the 40 waited for.
    const int builds = logCount("输入 AUHAL 已启动:");
    // Builds at periods 0, 2, 6, 14 and 30: five at most (twenty before).
    QVERIFY2(builds >= 2 && builds <= 5, qPrintable(QString::number(builds)));
    // A capture running without a region must not be mistaken for a cut region or for a stall, as
    // either would cause builds outside the growing waits.
    QCOMPARE(logCount("共享内存被其他进程截断"), 0);
    QCOMPARE(logCount("采集回调静默停止"), 0);
    QCOMPARE(engine.GetInputDevices().size(), 1);
}

void TestRouter::wakeRebuildsEachRunningInputOnceAfterTheDelay()
{
    auto &sim = SimAudioSystem::instance();
    addInput("K7 Mic");
    addInput("Line In");
    AudioRouterService engine(fastTiming());
    // "Absent" has no device and so nothing running. That is why two rebuilds are expected below
    // for three inputs.
    QVERIFY(engine.Start(configWith({{"K7 Mic", 0, 0}, {"Line In", 0, 1}, {"Absent", 0, 2}})));
    const auto mic = readRegion(regionOf("K7 Mic", 0));
    QVERIFY(mic);

    // Taken before the event is posted, so the measured delay can only come out too long and the
    // lower bound stays valid.
    const auto woke = std::chrono::steady_clock::now();
    // Posts the event from a thread other than the test's. After the join the post has returned,
    // and the log line must already be there.
    std::thread([] { PowerEvents::post(PowerEvents::Event::DidWake); }).join();
    QCOMPARE(logCount("系统唤醒，2s 后重建输入(等 coreaudiod/USB 就绪)"), 1);
    QTRY_COMPARE(logCount("唤醒后重建输入:"), 2);
    // Not before the delay, on the steady clock the engine's queue keeps.
    const auto rebuilt = firstLogAt(QString::fromUtf8("唤醒后重建输入:"));
    QVERIFY(rebuilt);
    QVERIFY2(*rebuilt - woke >= fastTiming().wakeDelay,
             qPrintable(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(*rebuilt - woke).count())));
    QCOMPARE(logCount("唤醒后重建输入: \"K7 Mic\""), 1);
    QCOMPARE(logCount("唤醒后重建输入: \"Line In\""), 1);
    QTRY_VERIFY(readRegion(regionOf("K7 Mic", 0))
                && readRegion(regionOf("K7 Mic", 0))->writerId != mic->writerId);
    // Waits longer than the 300 ms delay, so a second round of rebuilds would be seen here.
    QTest::qWait(400);
    QCOMPARE(logCount("唤醒后重建输入:"), 2);
    Q_UNUSED(sim);

    // A stopped engine does not react to wakes.
    engine.Stop();
    PowerEvents::post(PowerEvents::Event::DidWake);
    // Still the line from the first wake: the event posted after Stop() adds none.
    QCOMPARE(logCount("系统唤醒"), 1);
    QCOMPARE(PowerEvents::observerCount(PowerEvents::Event::DidWake), 0);
}

void TestRouter::silentOutputFollowsTheDriverOutputDevice()
{
    auto &sim = SimAudioSystem::instance();
    AudioRouterService engine(fastTiming());
    // An empty configuration is enough, because the silent output runs whether or not there are
    // inputs.
    QVERIFY(engine.Start(RouterConfig{}));
    const auto out = sim.driverOutputDevice();
    QCOMPARE(sim.runningUnits(out), 1);
    QCOMPARE(logCount(QString("静音保活输出已启动: \"FENRO Output\" devId= %1").arg(out), false), 1);

    sim.installDriver(false);
    QTRY_COMPARE(logCount("静音保活：输出设备消失，停用"), 1);
    sim.installDriver(true);
    const auto back = sim.driverOutputDevice();
    QTRY_COMPARE(sim.runningUnits(back), 1);
    // A started unit might still render nothing, so the test also asks for the cycle count to
    // rise.
    const auto cycles = sim.silentOutputCycles(back);
    QTRY_VERIFY(sim.silentOutputCycles(back) > cycles);

    // Gone and back between two passes: the output moves to the new device.
    sim.installDriver(false);
    sim.installDriver(true);
    const auto third = sim.driverOutputDevice();
    QTRY_COMPARE(sim.runningUnits(third), 1);
    // The unit on the old device must be gone, not left running beside the new one.
    QCOMPARE(sim.runningUnits(back), 0);

    engine.Stop();
    QCOMPARE(sim.runningUnits(third), 0);
}

void TestRouter::restartKeepsInputsChangedMeanwhile()
{
    auto &sim = SimAudioSystem::instance();
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(configWith({{"Base", 0, 1}})));
    addInput("Base");
    std::atomic<bool> stop{false};
    // Restarts the engine without a pause while the main thread changes the input list. A restart
    // that wrote back an earlier copy of the list would lose some of these changes.
    std::thread restarter([&] {
        while (!stop)
            engine.Restart();
    });
    for (int i = 0; i < 30; ++i) {
        // The closing "x" keeps one name from containing another. Without it, "Extra 1" would
        // match "Extra 10", and that add would be skipped as a duplicate.
        const std::string name = "Extra " + std::to_string(i) + "x";
        engine.AddInputDevice(name, 0, i + 2);
        if (i % 3 == 0)
            engine.RemoveInputDevice(name);
    }
    stop = true;
    restarter.join();
    const auto inputs = engine.GetInputDevices();
    // Of the 30 added inputs the ten with i = 0, 3, ... 27 were removed again, which leaves 20
    // beside "Base".
    QCOMPARE(inputs.size(), size_t(1 + 20));
    QCOMPARE(inputs[0].name, N("Base"));
    QTRY_COMPARE(sim.runningUnits(sim.deviceByName(N("Base"))), 1);
}

void TestRouter::destructionWithWorkQueuedRunsNothingLate()
{
    auto &sim = SimAudioSystem::instance();
    for (int round = 0; round < 5; ++round) {
        // Held by pointer so the engine can be destroyed at a chosen moment, while work is still
        // waiting.
        auto engine = std::make_unique<AudioRouterService>(fastTiming());
        const auto dev = addInput("Line In");
        QVERIFY(engine->Start(configWith({{"Line In", 0, 1}, {"K7", 0, 0}})));
        // Leaves a delayed rebuild pending; it falls due 300 ms later, possibly after the engine
        // is gone.
        PowerEvents::post(PowerEvents::Event::DidWake);
        for (int i = 0; i < 20; ++i) {
            // These names contain "K7" and so match the second input, which gives the engine real
            // work each time such a device comes and goes.
            const auto tmp = addInput("K7 " + std::to_string(i));
            sim.changeNominalRate(dev, i % 2 ? 44100 : 48000);
            sim.removeDevice(tmp);
        }
        engine.reset();
        sim.removeDevice(dev);
    }
    // A slow round may have reached its wake delay before the engine was destroyed, so the count
    // is noted and compared instead of being expected to be zero.
    const int wakeRebuilds = logCount("唤醒后重建输入:");
    QTest::qWait(400); // past every wake delay
    QCOMPARE(logCount("唤醒后重建输入:"), wakeRebuilds);
    // Destroying the engine without calling Stop() must also withdraw its device listeners and its
    // wake observer.
    QCOMPARE(sim.listenerCount(), 0);
    QCOMPARE(PowerEvents::observerCount(PowerEvents::Event::DidWake), 0);
}

void TestRouter::endToEndLevelsThroughTheDriver()
{
    auto &sim = SimAudioSystem::instance();
    addInput("K7 Mic");
    addInput("Line In");
    g_firstDeviceFrames = 0;
    AudioRouterService engine(fastTiming());
    engine.SetFirstDeviceCallback(&countFirstDevice);
    QVERIFY(engine.Start(configWith({{"K7 Mic", 0, 0}})));
    // AddInputDevice() uses the name as given, whereas configWith() adds the prefix itself, so N()
    // is needed here.
    QVERIFY(engine.AddInputDevice(N("Line In"), 0, 1));

    auto bus = [](bool muted) { return QVariantMap{{"enabled", true}, {"volume", 1.0}, {"muted", muted}}; };
    // "Line In", at index 1, has an id starting with "%%" and is muted on both buses. "K7 Mic", at
    // index 0, has "%0%" and is open. The levels below must show exactly that difference.
    const QVariantList table{
        QVariantMap{{"bundleID", "%%" + QN("Line In")}, {"deviceName", "K7 Mic"}, {"solo", false}, {"streamID", quint64(1)},
                    {"input1", bus(true)}, {"input2", bus(true)}},
        QVariantMap{{"bundleID", "__input2_device__"}, {"deviceName", "K7 Mic"}, {"solo", false}, {"input2", bus(false)}},
        QVariantMap{{"bundleID", "__input1_device__"}, {"deviceName", "K7 Mic"}, {"solo", false}, {"input1", bus(false)}},
        QVariantMap{{"bundleID", "%0%" + QN("K7 Mic")}, {"deviceName", "K7 Mic"}, {"solo", true}, {"streamID", quint64(0)},
                    {"input1", bus(false)}, {"input2", bus(false)}},
    };
    VEXODriverInterface driver;
    driver.writeConfigAsync(table);
    QMap<QString, double> peak;
    int polls = 0;
    QVERIFY(driver.startLevelMonitoring([&](const QVariantList &levels) {
        ++polls;
        for (const QVariant &v : levels) {
            const QVariantMap m = v.toMap();
            const QString id = m.value("bundleID").toString();
            // Keeps the highest level of either channel over the polls. The open microphone must
            // exceed 0.1 at least once, while the muted one must read zero in every poll.
            peak[id] = std::max(peak.value(id), std::max(m.value("levelLeft").toDouble(), m.value("levelRight").toDouble()));
        }
    }));
    QTRY_VERIFY_WITH_TIMEOUT(peak.value("%0%" + QN("K7 Mic")) > 0.1, 20000);
    // A key exists only once the driver has reported that entry. Without this check, the 0.0
    // compared next could be the default for a missing key.
    QTRY_VERIFY_WITH_TIMEOUT(polls >= 5 && peak.contains("%%" + QN("Line In")), 20000);
    QCOMPARE(peak.value("%%" + QN("Line In")), 0.0);
    QVERIFY(sim.driver().entryStats("%%" + QN("Line In")).framesRead > 0); // captured, just muted
    QVERIFY(polls >= 5);
    QVERIFY(engine.GetMicCaptureTicks() > 0);
    QVERIFY(g_firstDeviceFrames.load() > 0);
}

void TestRouter::realIntervalsForStallAndWake()
{
    auto &sim = SimAudioSystem::instance();
    const auto dev = addInput("Line In");
    AudioRouterService engine; // 1.5 s watch timer, 2 s wake delay
    QVERIFY(engine.Start(configWith({{"Line In", 0, 1}})));
    const auto region = regionOf("Line In", 1);
    QTRY_VERIFY(readRegion(region)->counter > 0);

    // The watch timer's ticks, when each came (on the clock of the log's times).
    QTimer *watch = nullptr;
    // Finds the engine's watch timer among the application's direct children by its default
    // interval, as the test has no other handle on it.
    for (QTimer *t : qApp->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        if (t->isActive() && t->interval() == int(AudioRouterTiming{}.watchInterval.count()))
            watch = t;
    QVERIFY(watch);
    std::vector<std::chrono::steady_clock::time_point> ticks;
    const auto tick = connect(watch, &QTimer::timeout, this, [&] { ticks.push_back(std::chrono::steady_clock::now()); });
    // The connected lambda refers to the local list of ticks. The guard is declared after that
    // list and so disconnects before the list is destroyed.
    const auto untick = qScopeGuard([&] { disconnect(tick); });

    QElapsedTimer clock;
    clock.start();
    sim.setStalled(dev, true);
    QTRY_VERIFY_WITH_TIMEOUT(logCount("采集回调静默停止") == 1, 20000);
    // Two periods of 1.5 s make 3 s; the bound leaves 200 ms for ticks that come early.
    QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));
    // At the second tick without progress; the first after the stall may
    // still have seen some. Counted in ticks, however late they came.
    const auto rebuilt = firstLogAt(QString::fromUtf8("采集回调静默停止"));
    QVERIFY(rebuilt);
    // Ticks after the log line are left out, because the retrying check above may notice the line
    // some time later.
    const auto seen = std::count_if(ticks.begin(), ticks.end(), [&](auto t) { return t <= *rebuilt; });
    QVERIFY2(seen == 2 || seen == 3, qPrintable(QString::number(seen)));
    // Lets samples flow again, so the wake part is not disturbed by further stall rebuilds.
    sim.setStalled(dev, false);

    clock.restart();
    PowerEvents::post(PowerEvents::Event::DidWake);
    QTRY_VERIFY_WITH_TIMEOUT(logCount("唤醒后重建输入:") == 1, 20000);
    // The wake delay of 2 s, less 50 ms of tolerance.
    QVERIFY2(clock.elapsed() >= 1950, qPrintable(QString::number(clock.elapsed())));
}

// May stand before the last test's definition: the class is complete here, and QtTest takes the
// slots from its declaration.
QTEST_GUILESS_MAIN(TestRouter)
// An engine without inputs has nothing to watch and wakes no timer; an
// input added later is watched (its stall is caught), and the watch stops
// with the last input removed.
void TestRouter::watchRunsOnlyWhileThereAreInputs()
{
    auto &sim = SimAudioSystem::instance();
    const auto dev = addInput("Line In");
    AudioRouterService engine(fastTiming());
    QVERIFY(engine.Start(RouterConfig{}));
    // Three watch periods, long enough for a timer started by mistake to show.
    QTest::qWait(300);
    QCOMPARE(logCount("巡检定时器已启动"), 0);
    QVERIFY(!mainTimerOf(fastTiming().watchInterval));

    QVERIFY(engine.AddInputDevice(N("Line In"), 0, 1));
    // Checked without retrying: the timer has to be running by the time AddInputDevice() returns.
    QCOMPARE(logCount("巡检定时器已启动"), 1);
    QVERIFY(mainTimerOf(fastTiming().watchInterval));
    const auto region = regionOf("Line In", 1);
    QTRY_VERIFY(readRegion(region) && readRegion(region)->counter > 0);
    // A timer that exists could still do nothing, so a stall is used to prove that the added input
    // is really being watched.
    sim.setStalled(dev, true);
    QTRY_COMPARE(logCount("采集回调静默停止，重建输入: \"Line In\""), 1);
    sim.setStalled(dev, false);

    QVERIFY(engine.RemoveInputDevice(N("Line In")));
    QCOMPARE(logCount("巡检定时器已停止(无输入)"), 1);
    QVERIFY(!mainTimerOf(fastTiming().watchInterval));
    QVERIFY(engine.AddInputDevice(N("Line In"), 0, 1));
    // The log is not cleared in between, so the second start of the timer brings the count to two.
    QCOMPARE(logCount("巡检定时器已启动"), 2);
    engine.Stop();
}

#include "tst_router.moc"
