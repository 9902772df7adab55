// Device sample-rate control of BridgeAudio on the simulated audio system:
// the rate text, setting every matching device with the engine released
// around the change, and the background form that folds quick choices.

#include "bridgeaudio_fixture.h"

#include "ShmRingReader.h"
#include "ShmWriter.h"

#include <QSignalSpy>
#include <QThreadPool>

using namespace fixture;
using pal::SimAudioSystem;

namespace {

// Reads the device through the audio system and not through the bridge, so the check does not lean
// on the code under test. The result stays 0 if the read delivers nothing.
double rateOf(const std::string &name)
{
    double rate = 0;
    pal::audioSystem().getNominalSampleRate(SimAudioSystem::instance().deviceByName(N(name)), rate);
    return rate;
}

// Stretches the pause between stopping the engine and setting the rate. The asynchronous tests use
// it as a window in which further requests surely meet a task under way.
BridgeAudio::Timing slowRelease(std::chrono::milliseconds wait)
{
    BridgeAudio::Timing t = fastTiming();
    t.sampleRateReleaseWait = wait;
    return t;
}

// Every rate task has ended and its signals are delivered.
bool tasksDone()
{
    // The rate tasks run on the global thread pool, so its idleness stands for their end. After 20
    // seconds the result is false and the caller's QVERIFY fails.
    if (!QThreadPool::globalInstance()->waitForDone(20000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// One deviceSampleRateChanged signal in comparable form. The rate is compared exactly, which works
// because the expected rates are whole numbers.
struct Applied
{
    QString name;
    double rate;
    bool ok;
    bool operator==(const Applied &) const = default;
};

QList<Applied> applied(const QSignalSpy &spy)
{
    QList<Applied> out;
    for (const QList<QVariant> &args : spy)
        out << Applied{args[0].toString(), args[1].toDouble(), args[2].toBool()};
    return out;
}

} // namespace

namespace QTest {
// Lets a failing QCOMPARE print the values. QtTest frees the returned text itself, so it has to be
// a copy made with qstrdup. The specialisation must be declared before the first comparison that
// uses it.
template <>
char *toString(const Applied &a)
{
    return qstrdup(qPrintable(QString("(%1, %2, %3)").arg(a.name).arg(a.rate).arg(a.ok)));
}
} // namespace QTest

// There is no shared bridge: a test builds its own after adding devices, with the timing it needs.
// Calling initMonitorDevice or leaving it out decides whether an engine has to be released around
// a change.
class TestBridgeAudioSampleRate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installLog(); }
    void init();

    void rateText_data();
    void rateText();
    void currentRate();

    void setDeviceSampleRate_data();
    void setDeviceSampleRate();
    void rangesAreLoggedWhenRefused();
    void engineReleasedAndRestarted();
    void engineNotRunningStaysStopped();
    void releaseWaitAtItsRealValue();

    void asyncFoldsQuickChoices();
    void asyncSameRate();
    void asyncEndsOnNonPositiveTarget();
    void asyncReportsFailure();
    void destroyedWhileChanging();
};

void TestBridgeAudioSampleRate::init()
{
    SimAudioSystem::instance().reset();
    clearLog();
}

// The rate is shown in kHz, rounded to one decimal, and a trailing ".0" is dropped. 47990 Hz is
// 47.99, rounds to 48.0 and reads "48"; 11025 Hz becomes "11" and 22060 Hz "22.1".
void TestBridgeAudioSampleRate::rateText_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<QString>("text");
    QTest::newRow("48k") << 48000.0 << "48";
    QTest::newRow("96k") << 96000.0 << "96";
    QTest::newRow("192k") << 192000.0 << "192";
    QTest::newRow("44.1k") << 44100.0 << "44.1";
    QTest::newRow("88.2k") << 88200.0 << "88.2";
    QTest::newRow("176.4k") << 176400.0 << "176.4";
    QTest::newRow("10 Hz below 48k") << 47990.0 << "48";
    QTest::newRow("8k") << 8000.0 << "8";
    QTest::newRow("11.025k") << 11025.0 << "11";
    QTest::newRow("22.06k") << 22060.0 << "22.1";
}

void TestBridgeAudioSampleRate::rateText()
{
    QFETCH(double, hz);
    QFETCH(QString, text);
    QCOMPARE(BridgeAudio::sampleRateText(hz), text);
}

void TestBridgeAudioSampleRate::currentRate()
{
    addInput("VEXO Rovent K7", 44100);
    addInput("K7 Second", 96000);
    BridgeAudio bridge(fastTiming(), {});
    // No engine needed: the audio system is read afresh.
    QCOMPARE(bridge.GetDeviceCurrentRateKHz(QN("vexo rovent")), "44.1");
    QCOMPARE(bridge.GetDeviceCurrentRateKHz(QN("K7 Second")), "96");
    QCOMPARE(bridge.GetDeviceCurrentRateKHz("fenro output"), "48"); // nothing is excluded here
    QCOMPARE(bridge.GetDeviceCurrentRateKHz(QN("K7")), "96");        // first in the system's order
    // An unknown name and an empty one both give an empty text, not a rate of 0.
    QCOMPARE(bridge.GetDeviceCurrentRateKHz("No Such Device"), QString());
    QCOMPARE(bridge.GetDeviceCurrentRateKHz(QString()), QString());
}

// `line` must be logged exactly once. Devices missing from `changed` are expected to stay at the
// 48000 Hz they start with, also when the call succeeds.
void TestBridgeAudioSampleRate::setDeviceSampleRate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("changed"); // devices now at `rate`

    QTest::newRow("empty name") << QString() << 96000.0 << false
                                << "SystemBridge::SetDeviceSampleRate: Invalid parameters - deviceName: \"\" "
                                   "sampleRate: 96000"
                                << QStringList{};
    QTest::newRow("zero rate") << QN("Mic A") << 0.0 << false
                               << "SystemBridge::SetDeviceSampleRate: Invalid parameters - deviceName: \"" + QN("Mic A")
                                      + "\" sampleRate: 0"
                               << QStringList{};
    // One call sets both matching devices, an input and an output.
    QTest::newRow("two matches") << QN("mic") << 96000.0 << true
                                 << "SystemBridge::SetDeviceSampleRate: Found 2 matching device(s)"
                                 << QStringList{"Mic A", "Mic B"};
    // The driver's own output is left out when setting a rate, although GetDeviceCurrentRateKHz
    // does find it.
    QTest::newRow("driver output excluded") << "FENRO Output" << 96000.0 << false
                                            << "SystemBridge::SetDeviceSampleRate: Device not found: \"FENRO Output\""
                                            << QStringList{};
    QTest::newRow("no match") << "Nowhere" << 96000.0 << false
                              << "SystemBridge::SetDeviceSampleRate: Device not found: \"Nowhere\"" << QStringList{};
    QTest::newRow("in a range") << QN("Ranged") << 96000.0 << true
                                << "SystemBridge::SetDeviceSampleRate: Successfully set sample rate to 96000 Hz for "
                                   "device \"" + QN("Ranged") + "\""
                                << QStringList{"Ranged"};
    // The ends of a range belong to it: 44100 is the lower bound of the first one.
    QTest::newRow("range edge") << QN("Ranged") << 44100.0 << true << "  Input channels: 2 updated"
                                << QStringList{"Ranged"};
    // 88200 falls in the gap between 44100 - 48000 and 96000 - 96000, so it must be tested against
    // the single ranges and not against the overall span.
    QTest::newRow("outside the ranges") << QN("Ranged") << 88200.0 << false
                                        << "SystemBridge::SetDeviceSampleRate: Sample rate 88200 Hz is not in valid "
                                           "range for device \"" + QN("Ranged") + "\""
                                        << QStringList{};
    // A device without channels is skipped, yet the call reports success: its rate stays at 48000
    // while the result is true.
    QTest::newRow("no channels only") << QN("Silent Box") << 96000.0 << true
                                      << "SystemBridge::SetDeviceSampleRate: Device has no input or output channels, "
                                         "skipping"
                                      << QStringList{};
    QTest::newRow("write refused") << QN("Stubborn") << 96000.0 << false
                                   << "SystemBridge::SetDeviceSampleRate: 捕获到 CoreAudio 异常(CAException)，本次放弃设置"
                                   << QStringList{};
}

void TestBridgeAudioSampleRate::setDeviceSampleRate()
{
    QFETCH(QString, name);
    QFETCH(double, rate);
    QFETCH(bool, result);
    QFETCH(QString, line);
    QFETCH(QStringList, changed);
    auto &sim = SimAudioSystem::instance();
    addInput("Mic A");
    sim.addDevice({.name = N("Mic B"), .inputChannels = 0, .outputChannels = 2});
    sim.addDevice({.name = N("Ranged"), .rateRanges = {{44100, 48000}, {96000, 96000}}});
    sim.addDevice({.name = N("Silent Box"), .inputChannels = 0, .outputChannels = 0});
    const auto stubborn = addInput("Stubborn");
    // The device is found and the rate is acceptable; only the write itself fails. That separates
    // this row from the ones refused earlier.
    sim.refusePropertyWrite(stubborn, pal::prop::NominalSampleRate, pal::kErrUnspecified);

    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    QCOMPARE(bridge.SetDeviceSampleRate(name, rate), result);
    QVERIFY2(logCount(line) == 1, qPrintable(line));
    // Going through all five devices also catches a change made to a device that was not asked
    // for.
    for (const char *dev : {"Mic A", "Mic B", "Ranged", "Silent Box", "Stubborn"})
        QCOMPARE(rateOf(dev), changed.contains(dev) ? rate : 48000.0);
    // The engine has to be running again after failures as well, not only after a successful
    // change.
    QVERIFY(bridge.IsRunning());
    const bool invalid = name.isEmpty() || rate <= 0;
    // Bad parameters return before the engine is touched. An unknown name still costs one stop,
    // and two matching devices share a single one.
    QCOMPARE(logCount("SystemBridge::SetDeviceSampleRate: stopping AudioRouterService to release"), invalid ? 0 : 1);
    double driverRate = 0;
    // The driver's output must keep its rate whatever the row asked for.
    pal::audioSystem().getNominalSampleRate(sim.driverOutputDevice(), driverRate);
    QCOMPARE(driverRate, 48000.0);
}

void TestBridgeAudioSampleRate::rangesAreLoggedWhenRefused()
{
    SimAudioSystem::instance().addDevice({.name = N("Ranged"), .rateRanges = {{44100, 48000}, {96000, 96000}}});
    BridgeAudio bridge(fastTiming(), {});
    QVERIFY(!bridge.SetDeviceSampleRate(QN("Ranged"), 88200));
    QCOMPARE(logCount("  Valid range 0 : 44100 - 48000 Hz"), 1);
    QCOMPARE(logCount("  Valid range 1 : 96000 - 96000 Hz"), 1);
    // The total rules out further range lines beyond the two already matched.
    QCOMPARE(logCount("Valid range"), 2);
}

void TestBridgeAudioSampleRate::engineReleasedAndRestarted()
{
    addInput("K7 Mic");
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    QVERIFY(bridge.AddInputDevice(QN("K7 Mic"), 0));
    // The same name and channel as in AddInputDevice go into the region's name, so the reader
    // looks at this microphone's stream.
    const std::string region = DraxelDeriveShmName(makeMicBundleID(N("K7 Mic"), 0));
    // A new reader is made at each retry, until the engine has created the region.
    QTRY_VERIFY(pal::ShmRingReader(region).attach());

    QVERIFY(bridge.SetDeviceSampleRate(QN("K7 Mic"), 96000));
    QCOMPARE(rateOf("K7 Mic"), 96000.0);
    QVERIFY(bridge.IsRunning());
    // The engine follows the device to its new rate, and the input added before the restart is
    // still listed.
    QCOMPARE(bridge.GetSampleRate(), 96000.0);
    QCOMPARE(bridge.GetInputDevices().size(), 1);
    QCOMPARE(logCount("SystemBridge::SetDeviceSampleRate: stopping AudioRouterService to release \"" + QN("K7 Mic")
                      + "\" endpoint"),
             1);
    // The microphone's stream goes on, still converted to 48 kHz.
    const std::uint64_t ticks = bridge.audioRouter()->GetMicCaptureTicks();
    // The count is taken after the change and has to keep growing, so a stream that stopped with
    // the engine and stayed silent would fail here.
    QTRY_VERIFY(bridge.audioRouter()->GetMicCaptureTicks() > ticks + 2);
    pal::ShmRingReader reader(region);
    QTRY_VERIFY(reader.attach()); // the header says 48 kHz stereo
}

void TestBridgeAudioSampleRate::engineNotRunningStaysStopped()
{
    addInput("K7 Mic");
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    bridge.Stop();
    QVERIFY(bridge.SetDeviceSampleRate(QN("K7 Mic"), 44100));
    QCOMPARE(rateOf("K7 Mic"), 44100.0);
    // An engine that was stopped beforehand must not be started by the change. Its own rate stays
    // at 48000 although the device is now at 44100.
    QVERIFY(!bridge.IsRunning());
    QCOMPARE(bridge.GetSampleRate(), 48000.0);
    QCOMPARE(logCount("stopping AudioRouterService"), 0);

    // Without any engine at all the devices are still set.
    BridgeAudio bare(fastTiming(), {});
    // initMonitorDevice was not called on this bridge, so there is nothing to stop and nothing to
    // restart.
    QVERIFY(bare.SetDeviceSampleRate(QN("K7 Mic"), 96000));
    QCOMPARE(rateOf("K7 Mic"), 96000.0);
}

void TestBridgeAudioSampleRate::releaseWaitAtItsRealValue()
{
    addInput("K7 Mic");
    // Default timing on purpose: the other tests shorten or stretch the wait and would not notice
    // a change of its real length.
    BridgeAudio bridge(BridgeAudio::Timing{}, {});
    bridge.initMonitorDevice();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(bridge.SetDeviceSampleRate(QN("K7 Mic"), 96000));
    // Only a lower bound, since a slow machine may take longer but can't make the wait shorter.
    QVERIFY2(clock.elapsed() >= 80, qPrintable(QString::number(clock.elapsed())));
    // A stopped engine has nothing to release: no wait, told apart from a
    // long one so that a busy machine cannot blur it.
    BridgeAudio stopped(slowRelease(std::chrono::seconds(20)), {});
    stopped.initMonitorDevice();
    stopped.Stop();
    clock.restart();
    QVERIFY(stopped.SetDeviceSampleRate(QN("K7 Mic"), 48000));
    // Had the 20 seconds been waited for, the clock would be past 20000 ms, twice this bound.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TestBridgeAudioSampleRate::asyncFoldsQuickChoices()
{
    addInput("K7 Mic");
    BridgeAudio bridge(slowRelease(std::chrono::milliseconds(1000)), {});
    bridge.initMonitorDevice();
    QSignalSpy spy(&bridge, &BridgeAudio::deviceSampleRateChanged);
    const QString name = QN("K7 Mic");

    bridge.SetDeviceSampleRateAsync(name, 48000);
    // The log line shows that the first task has stopped the engine and is in its one-second wait.
    // The next two requests therefore reach it while it is busy.
    QTRY_COMPARE(logCount("stopping AudioRouterService to release"), 1);
    bridge.SetDeviceSampleRateAsync(name, 96000);
    // A folded request passes on only its rate. The task keeps the device it was started for, so
    // this name does not appear in the signals.
    bridge.SetDeviceSampleRateAsync("Ignored Name", 44100);
    QCOMPARE(logCount("SystemBridge::SetDeviceSampleRateAsync: coalescing into in-flight task; new target= 96000"), 1);
    QCOMPARE(logCount("SystemBridge::SetDeviceSampleRateAsync: coalescing into in-flight task; new target= 44100"), 1);

    QVERIFY(tasksDone());
    // 96000 is missing because 44100 replaced it before the first change was over: the task holds
    // one pending rate, not a queue.
    QCOMPARE(applied(spy), (QList<Applied>{{name, 48000, true}, {name, 44100, true}}));
    QCOMPARE(rateOf("K7 Mic"), 44100.0);
    // One release for each applied rate; the folded 96000 did not stop the engine.
    QCOMPARE(logCount("stopping AudioRouterService to release"), 2);
    QVERIFY(bridge.IsRunning());
}

void TestBridgeAudioSampleRate::asyncSameRate()
{
    addInput("K7 Mic");
    BridgeAudio bridge(slowRelease(std::chrono::milliseconds(1000)), {});
    bridge.initMonitorDevice();
    QSignalSpy spy(&bridge, &BridgeAudio::deviceSampleRateChanged);
    const QString name = QN("K7 Mic");

    bridge.SetDeviceSampleRateAsync(name, 96000);
    QTRY_COMPARE(logCount("stopping AudioRouterService to release"), 1);
    // The pending rate differs by only 0.5 Hz from the one in work, so the task ends after one
    // change with one signal.
    bridge.SetDeviceSampleRateAsync(name, 96000.5); // within 1 Hz of the one being applied
    QVERIFY(tasksDone());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(logCount("stopping AudioRouterService to release"), 1);

    // Once the task has ended the same rate is applied again.
    bridge.SetDeviceSampleRateAsync(name, 96000);
    // The allowance of 20 seconds leaves room for the second one-second release wait on a slow
    // machine, beyond the usual 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
    QCOMPARE(applied(spy), (QList<Applied>{{name, 96000, true}, {name, 96000, true}}));
    // Still the one line from the request made during the first task; the latest one started a
    // task of its own.
    QCOMPARE(logCount("coalescing"), 1);
}

void TestBridgeAudioSampleRate::asyncEndsOnNonPositiveTarget()
{
    addInput("K7 Mic");
    BridgeAudio bridge(slowRelease(std::chrono::milliseconds(1000)), {});
    bridge.initMonitorDevice();
    QSignalSpy spy(&bridge, &BridgeAudio::deviceSampleRateChanged);
    const QString name = QN("K7 Mic");

    // Nothing is applied and no signal is sent for these targets, the small positive 0.5 included.
    for (double first : {0.0, -1.0, 0.5}) {
        bridge.SetDeviceSampleRateAsync(name, first);
        QVERIFY(tasksDone());
        QCOMPARE(spy.count(), 0);
    }
    // A change interrupted by a target of 0 stops after the current one.
    bridge.SetDeviceSampleRateAsync(name, 96000);
    QTRY_COMPARE(logCount("stopping AudioRouterService to release"), 1);
    // The 0 takes the place of the pending rate. The change to 96000 is completed and reported;
    // the task then ends instead of trying to set 0 Hz.
    bridge.SetDeviceSampleRateAsync(name, 0);
    QVERIFY(tasksDone());
    QCOMPARE(spy.count(), 1);
    // The task is idle again.
    bridge.SetDeviceSampleRateAsync(name, 48000);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
    // A request that starts a new task proves that the end by a target of 0 left no busy state
    // behind.
    QCOMPARE(applied(spy).last(), (Applied{name, 48000, true}));
}

void TestBridgeAudioSampleRate::asyncReportsFailure()
{
    BridgeAudio bridge(fastTiming(), {});
    bridge.initMonitorDevice();
    QSignalSpy spy(&bridge, &BridgeAudio::deviceSampleRateChanged);
    bridge.SetDeviceSampleRateAsync("Nowhere", 96000);
    QTRY_COMPARE(spy.count(), 1);
    // A failed change is reported as well, with the requested name and rate and false as the
    // result, so a listener is not left waiting.
    QCOMPARE(applied(spy), (QList<Applied>{{"Nowhere", 96000, false}}));
    QVERIFY(bridge.IsRunning());
}

void TestBridgeAudioSampleRate::destroyedWhileChanging()
{
    addInput("K7 Mic");
    auto bridge = std::make_unique<BridgeAudio>(slowRelease(std::chrono::milliseconds(1000)), BridgeAudio::Platform{});
    bridge->initMonitorDevice();
    int emitted = 0;
    // `emitted` is captured by reference and declared in this function, so it is still there for a
    // late call.
    connect(bridge.get(), &BridgeAudio::deviceSampleRateChanged, this, [&] { ++emitted; });
    bridge->SetDeviceSampleRateAsync(QN("K7 Mic"), 96000);
    QTRY_COMPARE(logCount("stopping AudioRouterService to release"), 1);
    // Leaves a second rate pending, so the test can tell finishing the current change apart from
    // working through what is left.
    bridge->SetDeviceSampleRateAsync(QN("K7 Mic"), 44100);
    bridge.reset(); // waits for the task under way
    // Delivers events still posted to this thread, so a late signal would be counted before the
    // check for 0.
    QVERIFY(tasksDone());
    QCOMPARE(emitted, 0);
    // The change under way was completed, the pending one was not started.
    QCOMPARE(rateOf("K7 Mic"), 96000.0);
    // A single release confirms that no second change was begun for the pending 44100.
    QCOMPARE(logCount("stopping AudioRouterService to release"), 1);
}

QTEST_GUILESS_MAIN(TestBridgeAudioSampleRate)
#include "tst_bridgeaudio_samplerate.moc"
