/*
 * Tests a simulated audio system end to end: its devices, listeners and capture or output units,
 * the virtual driver that mixes application audio, and the reader of the shared-memory rings that
 * carry that audio. The device side is one process-wide instance, which init() resets before a
 * test or data row runs. Callbacks and listeners arrive on other threads, so they report into
 * probe structs that must outlive their registration, and the tests poll those with QTRY macros.
 * Region plays the application's writer: it stores samples in the ring first and publishes them by
 * advancing a counter in the header. The reader tests pass simulated times or none at all, so
 * minutes of clock drift run without waiting for them.
 */
#include "ShmRingReader.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"

#include <QtTest>
#include <algorithm>
#include <limits>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace pal;
using namespace std::chrono_literals;

namespace {

// The instance is shared by the whole process, so a device or fault hook left by one test would be
// met by the next without the reset in init().
SimAudioSystem &sim()
{
    return SimAudioSystem::instance();
}

// The process id keeps two runs on one machine from sharing region names. Within a run the same
// base gives the same name, which driverMixesBuses needs: its data function and its test body
// build the names separately and must agree.
std::string unique(const std::string &base)
{
    return base + std::to_string(getpid());
}

// A region written by hand, as the application's writer lays it out.
struct Region
{
    std::string name;
    // mmap reports failure with this value, not with null.
    void *base = MAP_FAILED;
    std::size_t length = 0;
    std::uint32_t *header = nullptr;
    float *ring = nullptr;
    // Counted in floats, not frames: 4096 holds 2048 stereo frames. push() wraps with capacity - 1
    // as a mask, so it needs a power of two; the header tests that pass 0 or 30000 do not push.
    std::uint32_t capacity = 0;

    // The defaults describe a region the reader accepts, and a test changes one argument to spoil
    // one property. A sizeOverride of 0 means the size that fits the header, so 32768 floats give
    // 32 + 131072 = 131104 bytes; another value makes the file disagree with what its header
    // claims.
    Region(const std::string &n, std::uint32_t cap, std::uint32_t magic = ShmRingReader::kMagic,
           std::uint32_t version = 1, std::uint32_t rate = 48000, std::uint32_t channels = 2,
           std::size_t sizeOverride = 0)
        : name(n), capacity(cap)
    {
        // A run that was killed may have left the name behind, and O_EXCL below would then refuse
        // to create the region.
        pal::unlinkRegion(name);
        const int fd = pal::openRegionFile(name, O_RDWR | O_CREAT | O_EXCL, 0644);
        length = sizeOverride ? sizeOverride : 32 + 4 * std::size_t(cap);
        // Growing the empty file fills it with zeros, so an unwritten ring reads as silence.
        if (fd < 0 || ftruncate(fd, off_t(length)) != 0)
            qFatal("cannot create region");
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        header = static_cast<std::uint32_t *>(base);
        // Words 0 to 4 describe the format. Word 5 is the id that the reader returns as
        // writerId(), word 6 the write counter in floats, and word 7 the time stamp of the last
        // write in microseconds, 0 until a test sets it.
        const std::uint32_t h[8] = {magic, version, rate, channels, cap, 1234, 0, 0};
        // A region shorter than the header takes as much of it as fits: 16 bytes hold the first
        // four words.
        std::memcpy(header, h, std::min<std::size_t>(32, length));
        ring = reinterpret_cast<float *>(header + 8);
    }
    // The name goes with the object, so an old Region must be destroyed before a new one takes the
    // same name. Otherwise the old destructor would unlink the new region.
    ~Region()
    {
        munmap(base, length);
        pal::unlinkRegion(name);
    }
    // Appends frames of constant (l, r).
    void push(std::uint32_t frames, float l, float r)
    {
        // The counter runs on past the capacity and is masked at each access. With capacity 4096
        // and c = 4094, frame 0 lands at 4094 and 4095, and frame 1 at 0 and 1.
        std::uint32_t c = header[6];
        for (std::uint32_t i = 0; i < frames; ++i) {
            ring[(c + 2 * i) & (capacity - 1)] = l;
            ring[(c + 2 * i + 1) & (capacity - 1)] = r;
        }
        // The release store comes after the samples, so a reader that loads the new counter with
        // acquire order also sees the data. 200 frames advance it by 400.
        __atomic_store_n(&header[6], c + 2 * frames, __ATOMIC_RELEASE);
    }
};

QVariantMap bus(bool enabled, double volume, bool muted)
{
    return {{"enabled", enabled}, {"volume", volume}, {"muted", muted}};
}

// An empty map leaves its bus out of the entry altogether, which is not the same as a disabled
// bus; the row with missing buses depends on that.
QVariantMap entry(const QString &id, const QVariantMap &in1, const QVariantMap &in2, bool solo = false)
{
    QVariantMap m{{"bundleID", id}, {"solo", solo}, {"deviceName", "Mic"}};
    if (!in1.isEmpty())
        m.insert("input1", in1);
    if (!in2.isEmpty())
        m.insert("input2", in2);
    return m;
}

// Written by the device's thread and read by the test. It must stay alive until its unit is
// stopped or disposed. The atomics stand alone, while the two vectors are written under m.
struct CallbackProbe
{
    std::atomic<int> calls{0};
    std::atomic<std::uint64_t> frames{0};
    // True for the length of a callback, so a test can tell whether stopping or removing really
    // waited for it.
    std::atomic<bool> inside{false};
    std::atomic<bool> calledAfterStop{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> sleepMs{0};
    std::atomic<Status> lastRender{0};
    std::atomic<int> failures{0};
    // Kept apart from lastRender, which the next good cycle overwrites; the failure count and
    // status are still there after recovery.
    std::atomic<Status> failStatus{0};
    // Must be set before the unit starts, because the callback renders through this handle.
    UnitHandle unit = nullptr;
    std::mutex m;
    std::vector<float> first;   // the first rendered cycle
    std::atomic<bool> recordStamps{false};
    std::vector<TimeStamp> stamps;   // under m, while recordStamps
};

// The callback receives no samples: it is told that a cycle is ready and pulls the audio itself
// with unitRender into its own buffer. A failed render goes into the probe, and the callback still
// returns 0.
Status probeInput(void *ctx, std::uint32_t *flags, const TimeStamp *ts, std::uint32_t bus, std::uint32_t frames,
                  BufferList *)
{
    auto *p = static_cast<CallbackProbe *>(ctx);
    // Tested on entry. The test sets stopped after unitStop has returned, so a callback that gets
    // here with it set began too late.
    if (p->stopped)
        p->calledAfterStop = true;
    p->inside = true;
    std::vector<float> buf(std::size_t(frames) * 2);
    BufferList list;
    list.count = 1;
    // Two interleaved channels of 4-byte floats make 8 bytes a frame: 480 frames take 3840 bytes.
    list.buffers[0] = {2, frames * 8, buf.data()};
    p->lastRender = sim().unitRender(p->unit, flags, ts, bus, frames, &list);
    if (p->lastRender != kNoError) {
        p->failures++;
        p->failStatus = p->lastRender.load();
    }
    {
        std::lock_guard lk(p->m);
        // Failed renders are passed over, so this holds the first cycle with real data and stays
        // empty if none succeeded.
        if (p->first.empty() && p->lastRender == kNoError)
            p->first = buf;
        if (p->recordStamps && ts)
            p->stamps.push_back(*ts);
    }
    // Raised after the results are stored, so a test that waits for calls to reach a value can
    // rely on the outcome of that many callbacks.
    p->calls++;
    p->frames += frames;
    // Sleeping with inside still set widens the moment in which a test can stop the unit during a
    // callback.
    if (int ms = p->sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    p->inside = false;
    return 0;
}

// Builds a running capture unit on dev in the order the unit needs: input on and output off,
// device, format, callback, initialise, start. The format follows the device because it is checked
// against that device's rate. Returns null if creation or a step from the format onwards fails,
// and then disposes of what it had created.
UnitHandle startCapture(ObjectID dev, double rate, CallbackProbe &probe)
{
    UnitHandle u = nullptr;
    if (sim().newUnit(u) != kNoError)
        return nullptr;
    // The first callback may run before unitStart returns, so the handle has to be in the probe by
    // now.
    probe.unit = u;
    sim().unitEnableIO(u, UnitScope::Input, kInputBus, true);
    sim().unitEnableIO(u, UnitScope::Output, kOutputBus, false);
    sim().unitSetCurrentDevice(u, dev);
    // The client's side of a capture unit is the output scope of the input bus: that is where the
    // captured samples come out. The chain stops at the first failure, so a unit with a refused
    // format is not started.
    if (sim().unitSetStreamFormat(u, UnitScope::Output, kInputBus, StreamFormat::floatInterleaved(rate, 2)) != kNoError
        || sim().unitSetInputCallback(u, &probeInput, &probe) != kNoError || sim().unitInitialize(u) != kNoError
        || sim().unitStart(u) != kNoError) {
        sim().unitDispose(u);
        return nullptr;
    }
    return u;
}

// Declared ahead because the destructor below needs its address to name the registration it
// removes.
Status probeListener(ObjectID, std::uint32_t, const PropertyAddress *, void *ctx);

struct ListenerProbe
{
    // Tries both properties on each object, whether or not they were registered; removing an
    // unknown one just returns an error, which is ignored. Removal waits for a listener that is
    // running, so the probe is not destroyed under it.
    ~ListenerProbe()
    {
        // Never leave a registration behind on an early return.
        for (ObjectID o : registeredOn)
            for (auto sel : {prop::Devices, prop::NominalSampleRate})
                sim().removePropertyListener(o, {sel}, &probeListener, this);
    }
    // Filled in by the test itself; registering a listener does not add to it.
    std::vector<ObjectID> registeredOn;
    std::atomic<int> calls{0};
    std::atomic<bool> onCallerThread{false};
    // Set before registering, since the listener compares its own thread with this one.
    std::thread::id caller;
    std::atomic<int> sleepMs{0};
    std::atomic<bool> inside{false};
};

Status probeListener(ObjectID, std::uint32_t, const PropertyAddress *, void *ctx)
{
    auto *p = static_cast<ListenerProbe *>(ctx);
    p->inside = true;
    if (std::this_thread::get_id() == p->caller)
        p->onCallerThread = true;
    if (int ms = p->sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Counted after the sleep, so a listener that is still sleeping is not in the total yet.
    p->calls++;
    p->inside = false;
    return 0;
}

// Zeroes the buffers and also raises the silence flag, because the zeros alone do not tell the
// device that the cycle may be counted as silent. The flag is or-ed in to keep bits that are
// already set.
Status silentRender(void *, std::uint32_t *flags, const TimeStamp *, std::uint32_t, std::uint32_t, BufferList *data)
{
    for (std::uint32_t i = 0; i < data->count; ++i)
        if (data->buffers[i].data)
            std::memset(data->buffers[i].data, 0, data->buffers[i].byteSize);
    *flags |= kRenderOutputIsSilence;
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() before each
// test function and each data row. A slot ending in _data is not a test but fills the rows for the
// one it is named after.
class TestSimAudio : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        sim().reset();
        // A notification still queued from the previous test could otherwise reach a listener
        // registered by the next one.
        sim().waitForNotifications();
    }
    // init() cleans up before a test, so what the last test leaves is dropped here.
    void cleanupTestCase() { sim().reset(); }

    void devicesAndProperties();
    void listenersRunOffThreadAndStopOnRemoval();
    void unitRunsAtActualRateAndStopIsFinal();
    void captureFormat_data();
    void captureFormat();
    void renderedSignals_data();
    void renderedSignals();
    void faultHooks();
    void removedDeviceFallsSilent();
    void silentOutputOnDriver();
    void readerValidatesHeader_data();
    void readerValidatesHeader();
    void readerOverrunUnderrunAndRecreation();
    void readerSkipsAStandingBacklog();
    void readerSurvivesTruncationAndGarbage();
    void readerFollowsADriftingWriter_data();
    void readerFollowsADriftingWriter();
    void readerRaisesItsMarginAfterAnUnderrun();
    void driverSilencesGarbageSamples();
    void driverMixesBuses_data();
    void driverMixesBuses();
    void driverCustomProperties();
};

void TestSimAudio::devicesAndProperties()
{
    const ObjectID out = sim().driverOutputDevice();
    QVERIFY(out != 0);
    std::string s;
    QCOMPARE(sim().getName(out, s), kNoError);
    QCOMPARE(s, std::string("FENRO Output"));
    QCOMPARE(sim().getDeviceUID(out, s), kNoError);
    QCOMPARE(s, std::string("fenro.output.audio"));
    QVERIFY(sim().deviceByName("FENRO Stream Mix") != 0);
    QVERIFY(sim().hasProperty(out, {prop::AppRouting}));
    // Routing belongs to the driver's output device alone; the stream mix device answers that the
    // property is unknown.
    QVERIFY(!sim().hasProperty(sim().driverStreamMixDevice(), {prop::AppRouting}));

    SimDeviceSpec spec;
    spec.name = "Speaker";
    spec.inputChannels = 0;
    // Six channels in a single stream, so the configuration below is one entry of 6 and the stream
    // list has one id.
    spec.outputChannels = 6;
    const ObjectID a = sim().addDevice(spec);
    ObjectID def = 0;
    sim().getDefaultDevice(true, def);
    QCOMPARE(def, a);   // the first real output becomes the default, never the driver
    std::vector<std::uint32_t> layout;
    QCOMPARE(sim().getStreamConfiguration(a, scope::Output, layout), kNoError);
    QCOMPARE(layout, std::vector<std::uint32_t>{6});
    QCOMPARE(sim().getStreamConfiguration(a, scope::Input, layout), kNoError);
    // layout still held the 6 from the query before, so this also shows that a scope without
    // channels clears the vector.
    QVERIFY(layout.empty());
    std::vector<ObjectID> streams;
    QCOMPARE(sim().getStreams(a, scope::Output, streams), kNoError);
    QCOMPARE(streams.size(), std::size_t(1));

    QVERIFY(sim().removeDevice(a));
    sim().getDefaultDevice(true, def);
    // With the speaker gone the default is 0, although the driver's output device is still there.
    QCOMPARE(def, ObjectID(0));
    const ObjectID b = sim().addDevice(spec);
    QVERIFY(b > a);   // ids are never reused
    QCOMPARE(sim().getName(a, s), kErrBadObject);
    std::vector<ObjectID> ids;
    sim().getDevices(ids);
    QCOMPARE(ids.back(), b);

    sim().installDriver(false);
    QCOMPARE(sim().driverOutputDevice(), ObjectID(0));
    QCOMPARE(sim().deviceByName("FENRO Output"), ObjectID(0));
    sim().installDriver(true);
    // A reinstalled driver gets new ids as well, so code that kept the old id has to look the
    // device up again.
    QVERIFY(sim().driverOutputDevice() > b);
}

void TestSimAudio::listenersRunOffThreadAndStopOnRemoval()
{
    ListenerProbe p;
    p.caller = std::this_thread::get_id();
    p.registeredOn = {kSystemObject};
    const PropertyAddress devs{prop::Devices};
    QCOMPARE(sim().addPropertyListener(kSystemObject, devs, &probeListener, &p), kNoError);
    // The second registration reports success but adds nothing, so the new device below brings one
    // call and not two.
    QCOMPARE(sim().addPropertyListener(kSystemObject, devs, &probeListener, &p), kNoError);   // same triple: one
    SimDeviceSpec spec;
    spec.name = "Mic A";
    const ObjectID mic = sim().addDevice(spec);
    // Delivery happens on another thread, so the count is polled rather than read once.
    QTRY_COMPARE(p.calls.load(), 1);
    QVERIFY(!p.onCallerThread);

    ListenerProbe rate;
    rate.caller = p.caller;
    rate.registeredOn = {mic};
    const PropertyAddress nsrt{prop::NominalSampleRate};
    QCOMPARE(sim().addPropertyListener(mic, nsrt, &probeListener, &rate), kNoError);
    QCOMPARE(sim().setNominalSampleRate(mic, 44100), kNoError);
    QTRY_COMPARE(rate.calls.load(), 1);
    // A change made by the device itself, not through the property call, is announced in the same
    // way.
    sim().changeNominalRate(mic, 96000);
    QTRY_COMPARE(rate.calls.load(), 2);
    sim().setNominalSampleRate(mic, 96000);   // unchanged: no notification
    // The count is 2 already, so polling for it would succeed at once. Draining the queue first
    // makes sure that a wrong third call would have arrived.
    sim().waitForNotifications();
    QCOMPARE(rate.calls.load(), 2);

    // Removal while the listener runs waits for it; nothing runs afterwards.
    p.sleepMs = 150;
    sim().addDevice(spec);
    // Waits until the listener is in its 150 ms sleep, so that the removal below overlaps it.
    QTRY_VERIFY(p.inside.load());
    QCOMPARE(sim().removePropertyListener(kSystemObject, devs, &probeListener, &p), kNoError);
    QVERIFY(!p.inside.load());
    // Read after the removal, so the call that was interrupted in its sleep is included and a
    // later one would show as a difference.
    const int after = p.calls;
    sim().addDevice(spec);
    sim().removeDevice(mic);
    sim().waitForNotifications();
    QCOMPARE(p.calls.load(), after);
    // The double registration was held once, so one removal took it away and a second finds
    // nothing.
    QCOMPARE(sim().removePropertyListener(kSystemObject, devs, &probeListener, &p), kErrUnknownProperty);
    sim().removePropertyListener(mic, nsrt, &probeListener, &rate);
}

void TestSimAudio::unitRunsAtActualRateAndStopIsFinal()
{
    SimDeviceSpec spec;
    spec.name = "Drifting";
    spec.nominalRate = 48000;
    spec.actualRate = 24000;   // runs at half the nominal pace
    // At the actual 24000 frames a second a cycle of 240 frames lasts 10 ms; at the nominal rate
    // it would be 5 ms.
    spec.cycleFrames = 240;
    const ObjectID dev = sim().addDevice(spec);
    CallbackProbe probe;
    UnitHandle u = startCapture(dev, 48000, probe);
    QVERIFY(u);
    QCOMPARE(sim().runningUnits(dev), 1);
    // The pace as the device's own clock stamps its cycles, which a late
    // wake-up of a loaded machine does not skew: 40 cycles of 240 frames.
    probe.recordStamps = true;
    // Locks because the device's thread may be growing the vector at the same moment.
    const auto stampCount = [&probe] {
        std::lock_guard lk(probe.m);
        return probe.stamps.size();
    };
    // 41 stamps enclose 40 intervals, about 0.4 s of audio; the long timeout is there for a loaded
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(stampCount() >= 41, 20000);
    probe.recordStamps = false;
    std::vector<TimeStamp> stamps;
    {
        std::lock_guard lk(probe.m);
        stamps = probe.stamps;
    }
    std::vector<double> rates;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        // Sample time counts frames and so advances by exactly one cycle, whatever the clock does;
        // the pace shows in the host time.
        QCOMPARE(stamps[i].sampleTime - stamps[i - 1].sampleTime, 240.0);
        // Host time is in nanoseconds. A 10 ms step gives 0.01 s, and 240 / 0.01 = 24000.
        const double secs = double(stamps[i].hostTime - stamps[i - 1].hostTime) * 1e-9;
        QVERIFY(secs > 0);
        rates.push_back(240.0 / secs);
    }
    // The median leaves out the rare cycle after which a starved thread gave up catching up.
    std::nth_element(rates.begin(), rates.begin() + rates.size() / 2, rates.end());
    const double rate = rates[rates.size() / 2];
    QVERIFY2(std::fabs(rate - 24000) < 24000 * 0.01, qPrintable(QString::number(rate)));
    QCOMPARE(probe.lastRender.load(), kNoError);

    probe.sleepMs = 30;   // keep a callback busy while stopping
    QTRY_VERIFY(probe.inside.load());
    QCOMPARE(sim().unitStop(u), kNoError);
    QVERIFY(!probe.inside.load());
    // Set once unitStop has returned, so the callback that was busy during the stop is not counted
    // as late. The wait that follows spans about six cycles.
    probe.stopped = true;
    QTest::qWait(60);
    QVERIFY(!probe.calledAfterStop);
    QCOMPARE(sim().runningUnits(dev), 0);
    QCOMPARE(sim().unitDispose(u), kNoError);
}

void TestSimAudio::captureFormat_data()
{
    QTest::addColumn<double>("deviceRate");
    QTest::addColumn<double>("formatRate");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal") << 44100.0 << 44100.0 << false << int(kNoError);
    QTest::newRow("off nominal") << 44100.0 << 48000.0 << false << int(kUnitErrFormatNotSupported);
    // Even 0.8 Hz is too far off, so a caller must pass the device's rate as it is and not a
    // rounded one.
    QTest::newRow("fraction off") << 48000.8 << 48000.0 << false << int(kUnitErrFormatNotSupported);
    QTest::newRow("refused by hook") << 48000.0 << 48000.0 << true << int(kUnitErrFormatNotSupported);
}

void TestSimAudio::captureFormat()
{
    QFETCH(double, deviceRate);
    QFETCH(double, formatRate);
    QFETCH(bool, refuse);
    QFETCH(int, expected);
    SimDeviceSpec spec;
    spec.name = "Fmt";
    spec.nominalRate = deviceRate;
    const ObjectID dev = sim().addDevice(spec);
    sim().refuseFormats(dev, refuse);
    UnitHandle u = nullptr;
    QCOMPARE(sim().newUnit(u), kNoError);
    sim().unitEnableIO(u, UnitScope::Input, kInputBus, true);
    sim().unitSetCurrentDevice(u, dev);
    // Nothing is initialised or started here: the format call alone decides, and it reports the
    // mismatch at once.
    QCOMPARE(int(sim().unitSetStreamFormat(u, UnitScope::Output, kInputBus,
                                           StreamFormat::floatInterleaved(formatRate, 2))),
             expected);
    // Uses the device's own rate, so that where no hook refuses formats the layout flag is the
    // reason for the refusal.
    StreamFormat nonInterleaved = StreamFormat::floatInterleaved(deviceRate, 2);
    nonInterleaved.formatFlags |= kFormatFlagIsNonInterleaved;
    QCOMPARE(sim().unitSetStreamFormat(u, UnitScope::Output, kInputBus, nonInterleaved), kUnitErrFormatNotSupported);
    sim().unitDispose(u);
}

void TestSimAudio::renderedSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("channels");
    QTest::newRow("sine stereo") << int(SimSignal::Sine) << 2;
    QTest::newRow("sine mono") << int(SimSignal::Sine) << 1;
    QTest::newRow("impulse") << int(SimSignal::Impulse) << 2;
    QTest::newRow("silence") << int(SimSignal::Silence) << 2;
}

void TestSimAudio::renderedSignals()
{
    QFETCH(int, signal);
    QFETCH(int, channels);
    SimDeviceSpec spec;
    spec.name = "Sig";
    spec.inputChannels = std::uint32_t(channels);
    spec.signal = SimSignal(signal);
    spec.signalFrequency = 1000;
    spec.signalAmplitude = 0.5f;
    spec.impulsePeriodFrames = 100;
    spec.cycleFrames = 480;
    const ObjectID dev = sim().addDevice(spec);
    CallbackProbe probe;
    UnitHandle u = startCapture(dev, 48000, probe);
    QVERIFY(u);
    QTRY_VERIFY(probe.calls.load() > 0);
    // Disposed of before first is read, as the comparison below does not take the mutex.
    sim().unitDispose(u);
    const std::vector<float> &b = probe.first;
    QCOMPARE(b.size(), std::size_t(960));
    // The signal begins at phase 0 with the first rendered cycle. 1000 Hz at 48000 gives 48
    // samples a period, so the sine peaks at n = 12 with 0.5; the impulses fall on n = 0, 100,
    // 200, 300 and 400.
    for (int n = 0; n < 480; ++n) {
        float want = 0.0f;
        if (SimSignal(signal) == SimSignal::Sine)
            want = float(0.5 * std::sin(2 * M_PI * 1000.0 * n / 48000.0));
        else if (SimSignal(signal) == SimSignal::Impulse)
            want = n % 100 == 0 ? 0.5f : 0.0f;
        QVERIFY(std::fabs(b[2 * n] - want) < 1e-5f);
        QVERIFY(std::fabs(b[2 * n + 1] - (channels == 1 ? 0.0f : want)) < 1e-5f);   // mono: channel 1 only
    }
}

void TestSimAudio::faultHooks()
{
    SimDeviceSpec spec;
    spec.name = "Faulty";
    spec.cycleFrames = 48;
    // One continuous range and one single rate. 88200 falls in the gap between them and is
    // refused, while 96000 is accepted.
    spec.rateRanges = {{44100, 48000}, {96000, 96000}};
    const ObjectID dev = sim().addDevice(spec);

    // Rates outside the ranges and refused writes.
    QCOMPARE(sim().setNominalSampleRate(dev, 88200), kErrIllegalOperation);
    QCOMPARE(sim().setNominalSampleRate(dev, 96000), kNoError);
    // The hook returns the status it was given, even for a rate within the ranges, until kNoError
    // clears it.
    sim().refusePropertyWrite(dev, prop::NominalSampleRate, kErrNotRunning);
    QCOMPARE(sim().setNominalSampleRate(dev, 44100), kErrNotRunning);
    sim().refusePropertyWrite(dev, prop::NominalSampleRate, kNoError);
    // Back at 48000, the rate the captures below ask for; at another rate their format would be
    // refused.
    QCOMPARE(sim().setNominalSampleRate(dev, 48000), kNoError);

    // Failing renders: exactly N, then good ones; a stall stops the callbacks.
    sim().failRenders(dev, 5, -42);
    CallbackProbe probe;
    UnitHandle u = startCapture(dev, 48000, probe);
    QVERIFY(u);
    // The first five cycles fail, so more than 20 calls leave plenty of good ones after them to
    // show that recovery lasts.
    QTRY_VERIFY(probe.calls.load() > 20);
    QCOMPARE(probe.lastRender.load(), kNoError);
    QCOMPARE(probe.failures.load(), 5);
    QCOMPARE(probe.failStatus.load(), Status(-42));
    QVERIFY(!probe.first.empty());
    sim().setStalled(dev, true);
    // At rest: every cycle the device began has reached the callback.
    QTRY_COMPARE_WITH_TIMEOUT(std::uint64_t(probe.calls.load()), sim().inputCycles(dev), 20000);
    const int stalledAt = probe.calls;
    QTest::qWait(60);
    QCOMPARE(probe.calls.load(), stalledAt);
    // The cycle size changes while the device is stalled. probeInput sizes its buffer from the
    // frames it is told, so a cycle of 8193 frames, about 171 ms, still renders without error.
    sim().setCycleFrames(dev, 8193);
    sim().setStalled(dev, false);
    QTRY_VERIFY(probe.calls.load() > stalledAt);
    QTRY_COMPARE(probe.lastRender.load(), kNoError);
    sim().unitDispose(u);

    // Unit calls that fail once, a missing component.
    sim().failNextUnitCall(SimUnitCall::Start, -7);
    CallbackProbe p2;
    QVERIFY(!startCapture(dev, 48000, p2));
    QVERIFY(startCapture(dev, 48000, p2) != nullptr);
    sim().unitDispose(p2.unit);
    sim().setHalComponentAvailable(false);
    UnitHandle none = nullptr;
    QVERIFY(!sim().halOutputComponentAvailable());
    QVERIFY(sim().newUnit(none) != kNoError);
    QVERIFY(!none);

    // Default output: refused, and silently ignored.
    SimDeviceSpec sp;
    sp.name = "Speaker";
    sp.inputChannels = 0;
    sp.outputChannels = 2;
    // Becomes the default output, so the checks below can tell a changed default from an unchanged
    // one.
    sim().addDevice(sp);
    const ObjectID out = sim().driverOutputDevice();
    sim().refusePropertyWrite(kSystemObject, prop::DefaultOutputDevice, kErrIllegalOperation);
    QCOMPARE(sim().setDefaultDevice(true, out), kErrIllegalOperation);
    sim().refusePropertyWrite(kSystemObject, prop::DefaultOutputDevice, kNoError);
    sim().ignoreDefaultDeviceChanges(true);
    // Reports success and changes nothing, which is why the default has to be read back to know
    // whether the change took effect.
    QCOMPARE(sim().setDefaultDevice(true, out), kNoError);
    ObjectID def = 0;
    sim().getDefaultDevice(true, def);
    QVERIFY(def != out);
    sim().ignoreDefaultDeviceChanges(false);
    QCOMPARE(sim().setDefaultDevice(true, out), kNoError);
    sim().getDefaultDevice(true, def);
    QCOMPARE(def, out);
    QCOMPARE(sim().setDefaultDevice(true, dev), kErrIllegalOperation);   // input-only device
}

void TestSimAudio::removedDeviceFallsSilent()
{
    SimDeviceSpec spec;
    spec.name = "Unplugged";
    spec.cycleFrames = 96;
    const ObjectID dev = sim().addDevice(spec);
    CallbackProbe probe;
    UnitHandle u = startCapture(dev, 48000, probe);
    QVERIFY(u);
    QTRY_VERIFY(probe.calls.load() > 3);
    QVERIFY(sim().removeDevice(dev));
    QTRY_VERIFY_WITH_TIMEOUT(!probe.inside.load(), 20000); // a callback under way has returned
    const int at = probe.calls;
    QTest::qWait(60);
    QCOMPARE(probe.calls.load(), at);
    // Losing the device does not clear the unit's running state, so a start is accepted here. Once
    // the unit is stopped, the next start has to open the device and fails.
    QCOMPARE(sim().unitStart(u), kNoError);   // already running: no-op
    QCOMPARE(sim().unitStop(u), kNoError);
    QCOMPARE(sim().unitStart(u), kErrBadDevice);
    QCOMPARE(sim().unitDispose(u), kNoError);
    QCOMPARE(sim().unitStop(u), kUnitErrInvalidHandle);   // the handle is gone
}

void TestSimAudio::silentOutputOnDriver()
{
    const ObjectID out = sim().driverOutputDevice();
    UnitHandle u = nullptr;
    QCOMPARE(sim().newUnit(u), kNoError);
    QCOMPARE(sim().unitSetCurrentDevice(u, out), kNoError);
    // The mirror image of capture: for playback the client's side is the input scope of the output
    // bus.
    QCOMPARE(sim().unitSetStreamFormat(u, UnitScope::Input, kOutputBus, StreamFormat::floatInterleaved(48000, 2)),
             kNoError);
    QCOMPARE(sim().unitSetRenderCallback(u, &silentRender, nullptr), kNoError);
    // The unit is fully configured by now, so the missing initialisation is what stops it.
    QCOMPARE(sim().unitStart(u), kUnitErrUninitialized);
    QCOMPARE(sim().unitInitialize(u), kNoError);
    QCOMPARE(sim().unitStart(u), kNoError);
    QTRY_VERIFY(sim().outputCycles(out) > 5);
    QCOMPARE(sim().silentOutputCycles(out), sim().outputCycles(out));
    QCOMPARE(sim().unitDispose(u), kNoError);

    // A capture unit cannot be put on the output-only driver device.
    QCOMPARE(sim().newUnit(u), kNoError);
    sim().unitEnableIO(u, UnitScope::Input, kInputBus, true);
    sim().unitEnableIO(u, UnitScope::Output, kOutputBus, false);
    sim().unitSetCurrentDevice(u, out);
    // Choosing the device is not checked above; the missing input shows when the unit is
    // initialised.
    QCOMPARE(sim().unitInitialize(u), kUnitErrNoConnection);
    sim().unitDispose(u);
}

void TestSimAudio::readerValidatesHeader_data()
{
    QTest::addColumn<quint32>("magic");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<quint32>("capacity");
    // The region's real size in bytes, where 0 means the size that fits the capacity given.
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("accepted");
    const quint32 M = ShmRingReader::kMagic;
    QTest::newRow("valid") << M << 1u << 48000u << 2u << 32768u << 0ull << true;
    QTest::newRow("bad magic") << 0x474E4952u << 1u << 48000u << 2u << 32768u << 0ull << false;
    QTest::newRow("version 2") << M << 2u << 48000u << 2u << 32768u << 0ull << false;
    QTest::newRow("44.1 kHz") << M << 1u << 44100u << 2u << 32768u << 0ull << false;
    QTest::newRow("mono") << M << 1u << 48000u << 1u << 32768u << 0ull << false;
    QTest::newRow("capacity not power of two") << M << 1u << 48000u << 2u << 30000u << 0ull << false;
    // 64 bytes leave room beyond the header, so the capacity itself is at fault and not the
    // length.
    QTest::newRow("capacity zero") << M << 1u << 48000u << 2u << 0u << 64ull << false;
    // The header claims 32768 floats, which needs 131104 bytes, but the file has 65568. Reading by
    // the header would run past its end.
    QTest::newRow("region shorter than ring") << M << 1u << 48000u << 2u << 32768u << qulonglong(32 + 4 * 16384)
                                              << false;
    QTest::newRow("header cut") << M << 1u << 48000u << 2u << 32768u << 16ull << false;
    QTest::newRow("another user's region") << M << 1u << 48000u << 2u << 32768u << 0ull << false;
}

void TestSimAudio::readerValidatesHeader()
{
    QFETCH(quint32, magic);
    QFETCH(quint32, version);
    QFETCH(quint32, rate);
    QFETCH(quint32, channels);
    QFETCH(quint32, capacity);
    QFETCH(qulonglong, size);
    QFETCH(bool, accepted);
    const std::string name = driverRegionName(unique("%0%hdr"));
    Region region(name, capacity, magic, version, rate, channels, std::size_t(size));
    // The header is the same as in the valid row, so this case is made by changing the owner and
    // is recognised by its row name.
    if (QByteArray(QTest::currentDataTag()) == "another user's region") {
        const int fd = pal::openRegionFile(name, O_RDWR, 0);
        const bool given = fd >= 0 && fchown(fd, 65534, 65534) == 0;
        ::close(fd);
        if (!given)
            QSKIP("only root can give a region to another user");
    }
    ShmRingReader reader(name);
    QCOMPARE(reader.attach(), accepted);
    QCOMPARE(reader.attached(), accepted);
}

void TestSimAudio::readerOverrunUnderrunAndRecreation()
{
    const std::string name = driverRegionName(unique("%%ring"));
    auto region = std::make_unique<Region>(name, 4096);   // 2048 frames
    ShmRingReader reader(name, 256);
    QVERIFY(reader.attach());
    std::vector<float> out(2 * 128);

    // Nothing read until the backlog holds a read, the writer's step and
    // the margin.
    region->push(200, 0.1f, 0.2f);
    // 200 frames do not even cover the read and the margin, 128 + 256 = 384, so the reader returns
    // 0 instead of starting and running dry at once.
    QCOMPARE(reader.read(out.data(), 128), 0u);
    region->push(300, 0.1f, 0.2f);   // 500 frames of the 694 needed
    QCOMPARE(reader.read(out.data(), 128), 0u);
    // 800 frames are now waiting, more than the 694 needed, and reading starts at the oldest one.
    region->push(300, 0.1f, 0.2f);
    QCOMPARE(reader.read(out.data(), 128), 128u);
    QCOMPARE(out[0], 0.1f);
    QCOMPARE(out[1], 0.2f);

    // Underrun: what is left, then zeros; the margin is raised.
    std::uint32_t got = 128;
    int reads = 0;
    // About 670 frames remain, some five full reads. The limit of 20 keeps the loop finite if the
    // reader should go on returning full blocks.
    while (got == 128 && reads++ < 20)
        got = reader.read(out.data(), 128);
    QVERIFY(got < 128);
    // got counts frames, so 2 * got is the first float after the real data and 255 the last of the
    // block.
    QCOMPARE(out[2 * got], 0.0f);
    QCOMPARE(out[255], 0.0f);
    QCOMPARE(reader.underruns(), 1ull);
    QVERIFY(reader.marginFrames() > 256);

    // Overrun: lapped by the writer, the reader keeps the newest data.
    region->push(1000, 0.3f, 0.3f);
    // 3000 frames went into a ring of 2048, so the unread data was overwritten. The ring now holds
    // 48 frames of 0.3 and then 2000 of 0.7; reading 0.7 shows that the reader skipped towards the
    // newest.
    region->push(2000, 0.7f, -0.7f);
    QCOMPARE(reader.read(out.data(), 128), 128u);
    QCOMPARE(reader.overruns(), 1ull);
    QCOMPARE(out[0], 0.7f);
    QCOMPARE(out[255], -0.7f);

    // A region recreated under the same name is seen as replaced.
    QVERIFY(!reader.replacedOrGone());
    const std::uint32_t oldId = reader.writerId();
    // Destroyed before the new region is made. A plain assignment would create the new one first,
    // and the old destructor would then unlink its name.
    region.reset();
    QVERIFY(reader.replacedOrGone());
    region = std::make_unique<Region>(name, 4096);
    // The constructor writes the same id each time, so it is changed by hand to stand for another
    // writer.
    region->header[5] = oldId + 1;
    // The name exists again, but the reader still maps the old region until attach() is called.
    QVERIFY(reader.replacedOrGone());
    QVERIFY(reader.attach());
    QCOMPARE(reader.writerId(), oldId + 1);
    QVERIFY(!reader.replacedOrGone());
}

void TestSimAudio::readerSkipsAStandingBacklog()
{
    // Frame k of the stream carries the value k, so a read shows how far
    // behind the writer it is (to within the resampler's interpolation).
    const std::string name = driverRegionName(unique("%%backlog"));
    Region region(name, 1u << 15);
    // Also the value of the next frame. It stays near 213000 in this test, well below 2^24, so a
    // float holds it exactly.
    std::uint32_t written = 0;
    // Region::push writes constant values, so the ramp needs its own writer. It follows the same
    // rule: samples first, then the counter with release order.
    auto push = [&](std::uint32_t frames) {
        std::uint32_t c = region.header[6];
        for (std::uint32_t i = 0; i < frames; ++i, ++written, c += 2)
            region.ring[c & (region.capacity - 1)] = region.ring[(c + 1) & (region.capacity - 1)] = float(written);
        __atomic_store_n(&region.header[6], c, __ATOMIC_RELEASE);
    };
    ShmRingReader reader(name, 256);
    QVERIFY(reader.attach());
    std::vector<float> out(2 * 128);
    // One before frame 0, so a stream read from its beginning counts as continuous.
    float last = -1;
    auto read = [&] {
        if (reader.read(out.data(), 128) != 128u)
            return false;
        // The next frame should be one higher than the last. The tolerance allows for the
        // resampler's interpolation, while a skip is off by whole frames.
        const bool continuous = std::fabs(out[0] - last - 1) < 0.1f;
        last = out[2 * 127];
        return continuous;
    };

    // A writer in bursts of 512 frames, read 128 at a time: once the reader
    // has started and aligned itself (its first window), the backlog swings
    // but comes down to the margin, and is never cut.
    for (int group = 0; group < 8; ++group) {
        push(512);
        for (int i = 0; i < 4; ++i)
            read();
    }
    QCOMPARE(reader.trims(), 0ull);
    QVERIFY(last > 0);
    for (int group = 0; group < 200; ++group) {   // 2.1 s
        push(512);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(read(), qPrintable(QStringLiteral("group %1 read %2: %3 after %4").arg(group).arg(i).arg(out[0]).arg(last)));
    }
    QCOMPARE(reader.trims(), 0ull);
    QCOMPARE(reader.underruns(), 0ull);

    // A late writer catching up leaves 4000 frames standing: skipped down
    // to the margin at the end of the window under way, in one step.
    push(4000);
    int jumps = 0;
    for (int i = 0; i < 800; ++i) {   // 2.1 s
        push(128);
        // A short read would count as well as a jump, so a total of one also rules out gaps.
        if (!read())
            ++jumps;
    }
    QCOMPARE(jumps, 1);
    QCOMPARE(reader.trims(), 1ull);
    QCOMPARE(reader.underruns(), 0ull);
    // Behind by the writer's largest step, a read, the margin and the
    // resampler's reach.
    const float behind = float(written - 1) - last;
    QVERIFY2(behind <= 512 + 128 + 256 + 16, qPrintable(QString::number(behind)));
}

void TestSimAudio::readerSurvivesTruncationAndGarbage()
{
    const std::string name = driverRegionName(unique("%%cut"));
    Region region(name, 4096);
    ShmRingReader reader(name, 256);
    QVERIFY(reader.attach());
    region.push(1024, 0.5f, 0.5f);
    std::vector<float> out(2 * 128, 1.0f);
    QCOMPARE(reader.read(out.data(), 128), 128u);
    QCOMPARE(out[0], 0.5f);

    // The writer cuts the region short under the mapped reader: no SIGBUS,
    // silence, and the reader reports the region as replaced.
    const int fd = pal::openRegionFile(name, O_RDWR, 0);
    QVERIFY(fd >= 0);
    // Leaves just the header. The rest of the last remaining page reads as zeros, and a page
    // wholly past the end raises SIGBUS when touched.
    QVERIFY(ftruncate(fd, 32) == 0);
    ::close(fd);
    // Shortening the file does not set the fault by itself; it takes an access to a missing page.
    QVERIFY(!reader.faulted());
    // Reads run on into the pages that are gone.
    for (int i = 0; i < 8; ++i) {
        // Refilled with ones each time, so the zeros found afterwards must come from the reader.
        std::fill(out.begin(), out.end(), 1.0f);
        reader.read(out.data(), 128);
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
    QVERIFY(reader.faulted());
    QVERIFY(reader.replacedOrGone());
    QVERIFY(!reader.attach());   // now too short for its header's ring
}

void TestSimAudio::readerFollowsADriftingWriter_data()
{
    QTest::addColumn<double>("ppm");
    QTest::addColumn<std::uint32_t>("writerBlock");
    QTest::addColumn<std::uint32_t>("readerCycle");
    QTest::addColumn<double>("seconds");
    // Over 600 s, 200 ppm of 48000 Hz comes to 5760 frames. Without steering, the backlog would
    // drift by that much and end in an overrun or, with a slow writer, an underrun.
    QTest::newRow("writer 200 ppm fast") << 200.0 << 512u << 512u << 600.0;
    QTest::newRow("writer 200 ppm slow") << -200.0 << 512u << 512u << 600.0;
    QTest::newRow("writer 150 ppm fast, 480-frame blocks, 1024-frame cycles") << 150.0 << 480u << 1024u << 600.0;
    // A 44.1 kHz graph's quanta of 4096 and 8192 frames, as 48 kHz frames
    // on both sides.
    QTest::newRow("writer 100 ppm fast, 256-frame blocks, 4608-frame cycles") << 100.0 << 256u << 4608u << 600.0;
    // 8192 frames at 44.1 kHz are 8916.5 at 48 kHz, which fill 35 reads of 256, or 8960 frames. In
    // the same way 4096 become 4458.2 and fill 18 reads, or 4608.
    QTest::newRow("writer 100 ppm slow, 256-frame blocks, 8960-frame cycles") << -100.0 << 256u << 8960u << 600.0;
    // The clocks agree: the phase stays, and the margin kept for the
    // writer's blocks shrinks to the lag they really have.
    QTest::newRow("same clock") << 0.0 << 512u << 512u << 240.0;
}

void TestSimAudio::readerFollowsADriftingWriter()
{
    // The writer's clock runs at 48000 x (1 + ppm) frames a second, in blocks
    // stamped with their time as the engine's writer stamps them; the reader
    // pulls 256-frame blocks on its own clock, cycle after cycle, for ten
    // simulated minutes. Frame k carries k modulo 65536, so each cycle's
    // first output tells how long ago that frame was captured.
    QFETCH(double, ppm);
    QFETCH(std::uint32_t, writerBlock);
    QFETCH(std::uint32_t, readerCycle);
    QFETCH(double, seconds);
    const std::string name = driverRegionName(unique("%%drift"));
    Region region(name, 1u << 15);
    ShmRingReader reader(name);
    QVERIFY(reader.attach());

    // 200 ppm makes this 48009.6 frames a second.
    const double writerRate = 48000.0 * (1 + ppm * 1e-6);
    std::uint64_t written = 0;
    // A block can be written once its last frame has been captured, so the first is due after a
    // whole block: 512 frames take about 10.7 ms.
    double nextWrite = writerBlock / writerRate;
    // Writes the blocks that are complete by time t, possibly several or none, so the writer keeps
    // its own rhythm whatever the reader's cycle.
    auto writeUntil = [&](double t) {
        while (nextWrite <= t) {
            std::uint32_t c = region.header[6];
            for (std::uint32_t i = 0; i < writerBlock; ++i, c += 2)
                region.ring[c & (region.capacity - 1)] = region.ring[(c + 1) & (region.capacity - 1)] =
                    float((written + i) % 65536);
            written += writerBlock;
            // Microseconds cut to 32 bits would wrap after some 71 minutes, beyond the ten
            // simulated here.
            const auto us = std::uint32_t(std::uint64_t(std::llround(nextWrite * 1e9)) / 1000);
            // A time that lands on 0 is stored as 1, which keeps it apart from the 0 of a header
            // without a stamp. The stamp goes in before the counter, so a reader that sees the new
            // counter has the stamp that belongs to it.
            __atomic_store_n(&region.header[7], us ? us : 1u, __ATOMIC_RELEASE);
            __atomic_store_n(&region.header[6], c, __ATOMIC_RELEASE);
            nextWrite += writerBlock / writerRate;
        }
    };

    constexpr std::uint32_t kRead = 256;
    std::vector<float> out(2 * kRead);
    const std::uint64_t cycles = std::uint64_t(seconds * 48000 / readerCycle);
    // Negative means not set yet; the first delay measured after 30 s becomes the reference.
    double target = -1;
    double lowest = 1e9, highest = -1e9, worst = 0, last = 0;
    int measured = 0;
    // The first second starts the reader: a cycle near half the ring may
    // lap it once while it waits for its first cycle.
    std::uint64_t startFaults = 0;
    for (std::uint64_t n = 0; n < cycles; ++n) {
        const double t = 0.0037 + double(n) * readerCycle / 48000.0;   // the reader's own phase
        // Overwritten until the first second has passed and then kept, so the final check can
        // demand that nothing was added later.
        if (t < 1.0)
            startFaults = reader.underruns() + reader.trims() + reader.overruns();
        writeUntil(t);
        // The parts of a cycle are pulled at the same instant t, so only the first is measured;
        // the frames of later parts would look less delayed than they are.
        for (std::uint32_t part = 0; part < readerCycle / kRead; ++part) {
            const std::uint32_t got = reader.read(out.data(), kRead, std::uint64_t(std::llround(t * 1e9)));
            if (part != 0 || got != kRead || t < 1.0)
                continue;
            // The frame read, unwrapped near where the backlog puts it.
            const double v = out[0];
            // The backlog gives a rough position of the frame just read, good enough to choose
            // among multiples of 65536.
            const double near = double(written) - reader.backlogFrames();
            const double wrap = std::fmod(near, 65536.0);
            if (wrap < 1200 || wrap > 65536 - 1200)
                continue;   // the ramp's step is in reach of the filter
            // With v = 5000 and near = 70540 the quotient is just over 1 and rounds to 1, so the
            // frame is 70536.
            const double frame = v + 65536.0 * std::round((near - v) / 65536.0);
            // Frame k is complete at (k + 1) / writerRate. At 48000 Hz frame 47999 is ready at
            // 1.000 s, so reading it at 1.030 s means a delay of 30 ms.
            const double delayMs = (t - (frame + 1) / writerRate) * 1000;
            worst = std::max(worst, delayMs);
            last = delayMs;
            // Once the drift is learnt (the first half minute), the delay
            // holds.
            if (target < 0 && t >= 30.0)
                target = delayMs;
            if (target >= 0) {
                lowest = std::min(lowest, delayMs - target);
                highest = std::max(highest, delayMs - target);
                ++measured;
            }
        }
    }
    QString seen = QStringLiteral("target %1 ms, off by %2 to %3 ms, ratio %4, %5 underruns, %6 trims, %7 overruns")
                             .arg(target).arg(lowest).arg(highest).arg(reader.ratio(), 0, 'g', 8)
                             .arg(reader.underruns()).arg(reader.trims()).arg(reader.overruns());
    // Cycles near the ramp's wrap and those before 30 s are not measured, so this makes sure that
    // enough were left for the limits to mean something.
    QVERIFY2(measured > int(cycles / 2), qPrintable(seen));
    seen += QStringLiteral(", longest %1 ms").arg(worst);
    QVERIFY2(reader.underruns() + reader.trims() + reader.overruns() == startFaults, qPrintable(seen));
    // Cycles of up to 4096 frames get no allowance even for the first second.
    QVERIFY2(readerCycle > 4096 || startFaults == 0, qPrintable(seen));
    // The delay is a writer's block (two when the reader comes less often)
    // and a reader's cycle and the margin, and 3 ms while the drift is learnt.
    const std::uint32_t block = readerCycle > writerBlock ? 2 * writerBlock : writerBlock;
    // 48 frames last a millisecond. Blocks and cycles of 512 frames make 1024 / 48 = 21.3 ms, and
    // the margin and the 3 ms come on top.
    const double bound = (block + readerCycle + ShmRingReader::kDefaultMarginFrames) / 48.0 + 3.0;
    QVERIFY2(target > 0 && worst <= bound, qPrintable(seen + QStringLiteral(", bound %1 ms").arg(bound)));
    if (ppm != 0) {
        // Cycles of near 200 ms are steered four times less often.
        const double slack = readerCycle > 4096 ? 4.0 : 2.0;
        QVERIFY2(lowest >= -slack && highest <= slack, qPrintable(seen));
    } else {
        // Never more than at the start, and in the end the cycle, the
        // writer's lag at the reader's phase (3.7 ms) and the margin.
        QVERIFY2(highest <= 2.0, qPrintable(seen));
        const double lean = (readerCycle + ShmRingReader::kDefaultMarginFrames + 16) / 48.0 + 3.7;
        QVERIFY2(last <= lean, qPrintable(seen + QStringLiteral(", last %1 ms, expected at most %2").arg(last).arg(lean)));
    }
    // The ratio found is the writer's clock against the reader's.
    QVERIFY2(std::fabs((reader.ratio() - 1) * 1e6 - ppm) < 20, qPrintable(seen));
}

void TestSimAudio::readerRaisesItsMarginAfterAnUnderrun()
{
    // A writer that stalls once: the reader runs dry once, starts again with
    // a larger margin, and the margin decays back to where it was while
    // the audio flows.
    const std::string name = driverRegionName(unique("%%stall"));
    Region region(name, 1u << 15);
    ShmRingReader reader(name);
    QVERIFY(reader.attach());
    std::vector<float> out(2 * 256);
    double t = 0;
    auto cycle = [&](bool write) {
        t += 512 / 48000.0;
        if (write) {
            region.push(512, 0.25f, -0.25f);
            // Writer and reader share this thread, so the stamp may follow the counter that push()
            // has already advanced.
            const auto us = std::uint32_t(std::uint64_t(std::llround(t * 1e9)) / 1000);
            __atomic_store_n(&region.header[7], us, __ATOMIC_RELEASE);
        }
        const auto ns = std::uint64_t(std::llround(t * 1e9));
        return reader.read(out.data(), 256, ns) + reader.read(out.data(), 256, ns);
    };
    for (int i = 0; i < 300; ++i)   // 3.2 s
        cycle(true);
    QCOMPARE(reader.underruns(), 0ull);
    const double base = reader.marginFrames();
    QCOMPARE(base, double(ShmRingReader::kDefaultMarginFrames));
    // Three cycles without data, 32 ms, outlast the backlog. The reader stays dry after the first
    // short read, yet that counts as one underrun.
    for (int i = 0; i < 3; ++i)
        cycle(false);
    QCOMPARE(reader.underruns(), 1ull);
    QVERIFY2(reader.marginFrames() > base, qPrintable(QString::number(reader.marginFrames())));
    int flowing = 0;
    for (int i = 0; i < 3000; ++i)   // 32 s
        if (cycle(true) == 512)
            ++flowing;
    QCOMPARE(reader.underruns(), 1ull);
    // Fewer than ten cycles may come back short while the reader refills to its raised margin.
    QVERIFY(flowing > 2990);
    QCOMPARE(reader.marginFrames(), base);
}

void TestSimAudio::driverSilencesGarbageSamples()
{
    const QString A = QString::fromStdString(unique("%0%nan"));
    Region ra(ownRegionName(A.toStdString()), 32768);
    SimVirtualDriver &drv = sim().driver();
    // Stops the driver's own cycles, so that processBlock() below runs on this thread and in step
    // with the writer.
    drv.stop();
    drv.setRoutingTable({entry(A, bus(true, 1.0, false), bus(true, 1.0, false))});
    drv.clearRecordings();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.25f,
                         -std::numeric_limits<float>::infinity()};
    // A writer that keeps pace with the driver's blocks.
    int pushed = 0;
    // Writes groups of four frames and moves one value on each time. For pushed = 1 the left
    // channel gets infinity and the right 0.25, so both channels meet every value in turn.
    auto pushBlock = [&](int frames) {
        for (int i = 0; i < frames / 4; ++i, ++pushed)
            ra.push(4, bad[pushed % 4], bad[(pushed + 1) % 4]);
    };
    // A lead of four blocks, written after the routing table is set because the driver begins at
    // the counter it finds when it attaches.
    pushBlock(1024);
    for (int i = 0; i < 16; ++i) {
        pushBlock(256);
        drv.processBlock();
    }
    const std::vector<float> mon = drv.takeMonitorBus();
    const std::vector<float> str = drv.takeStreamBus();
    QVERIFY(!mon.empty());
    QVERIFY(std::all_of(mon.begin(), mon.end(), [](float v) { return std::isfinite(v); }));
    QVERIFY(std::all_of(str.begin(), str.end(), [](float v) { return std::isfinite(v); }));
    // The good value must come through unchanged; a driver that muted the whole block would pass
    // the finite checks but fail here.
    QVERIFY(std::any_of(mon.begin(), mon.end(), [](float v) { return v == 0.25f; }));
    for (const QVariant &v : drv.levels())
        QVERIFY(std::isfinite(v.toMap().value("levelLeft").toDouble()));
    // Takes the entry out before ra unlinks its region, and the driver is restarted since later
    // tests share it.
    drv.setRoutingTable({});
    drv.start();
}

void TestSimAudio::driverMixesBuses_data()
{
    // Two microphones: A plays (0.5, 0.25), B plays (0.2, 0.2).
    QTest::addColumn<QVariantList>("table");
    QTest::addColumn<QList<double>>("expected");   // monitor L, R, stream L, R, level A, level B

    const QString A = QString::fromStdString(unique("%0%mixA"));
    const QString B = QString::fromStdString(unique("%%mixB"));
    const QVariantMap on = bus(true, 1.0, false);
    const QVariantMap half = bus(true, 0.5, false);
    const QVariantMap muted = bus(true, 1.0, true);
    const QVariantMap off = bus(false, 1.0, false);

    QTest::newRow("both on both buses") << QVariantList{entry(A, on, on), entry(B, on, on)}
                                        << QList<double>{0.7, 0.45, 0.7, 0.45, 0.5, 0.2};
    // Monitor left is 0.5 x 0.5 + 0.2 = 0.45, and stream left 0.5 + 0.2 x 0.5 = 0.6. The level
    // follows the louder of an entry's two buses after its volume, so A shows 0.5 and B 0.2.
    QTest::newRow("volumes") << QVariantList{entry(A, half, on), entry(B, on, half)}
                             << QList<double>{0.45, 0.325, 0.6, 0.35, 0.5, 0.2};
    QTest::newRow("mute and disable") << QVariantList{entry(A, muted, off), entry(B, off, on)}
                                      << QList<double>{0.0, 0.0, 0.2, 0.2, 0.0, 0.2};
    // Solo on B removes A from the monitor bus but not from the stream, so A keeps its level of
    // 0.5.
    QTest::newRow("solo limits the monitor bus") << QVariantList{entry(A, on, on), entry(B, on, on, true)}
                                                 << QList<double>{0.2, 0.2, 0.7, 0.45, 0.5, 0.2};
    // The two reserved ids act on a whole bus after mixing: the stream is halved from 0.7 to 0.35
    // and the monitor muted. The levels of A and B are taken before that and do not change.
    QTest::newRow("masters")
        << QVariantList{entry(A, on, on), entry(B, on, on),
                        entry("__input2_device__", {}, bus(true, 0.5, false)),
                        entry("__input1_device__", bus(true, 1.0, true), {})}
        << QList<double>{0.0, 0.0, 0.35, 0.225, 0.5, 0.2};
    // A bus map without its enabled and muted keys counts as on and not muted, so A plays at half
    // volume on the monitor. A bus that is left out is silent.
    QTest::newRow("missing buses and keys") << QVariantList{entry(A, {{"volume", 0.5}}, {}), entry(B, {}, {})}
                                            << QList<double>{0.25, 0.125, 0.0, 0.0, 0.25, 0.0};
}

void TestSimAudio::driverMixesBuses()
{
    QFETCH(QVariantList, table);
    QFETCH(QList<double>, expected);
    const QString A = QString::fromStdString(unique("%0%mixA"));
    const QString B = QString::fromStdString(unique("%%mixB"));
    Region ra(ownRegionName(A.toStdString()), 32768);
    Region rb(ownRegionName(B.toStdString()), 32768);
    SimVirtualDriver &drv = sim().driver();
    drv.stop();
    // The driver starts reading at the write counter it finds when it
    // attaches; the writers then keep pace with its blocks.
    QCOMPARE(sim().setCustomProperty(sim().driverOutputDevice(), {prop::AppRouting}, table), kNoError);
    // 2048 frames are a lead of eight blocks; the loop then adds as much as it takes.
    ra.push(2048, 0.5f, 0.25f);
    rb.push(2048, 0.2f, 0.2f);
    drv.clearRecordings();
    for (int i = 0; i < 20; ++i) {
        ra.push(256, 0.5f, 0.25f);
        rb.push(256, 0.2f, 0.2f);
        drv.processBlock();
    }
    const std::vector<float> mon = drv.takeMonitorBus();
    const std::vector<float> str = drv.takeStreamBus();
    // Restarted before the results are checked, because a failing QCOMPARE returns from the
    // function and would leave the driver stopped.
    drv.start();
    QCOMPARE(mon.size(), std::size_t(20 * 512));
    // Index 1000 is the left sample of frame 500, in the second block, and 1001 its right sample.
    const double got[4] = {mon[1000], mon[1001], str[1000], str[1001]};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::fabs(got[i] - expected[i]) < 1e-6, qPrintable(QStringLiteral("bus value %1: %2").arg(i).arg(got[i])));
    QVariant levels;
    QCOMPARE(sim().getCustomProperty(sim().driverOutputDevice(), {prop::AppLevels}, levels), kNoError);
    const QVariantList lv = levels.toList();
    // There is one level for each entry, the reserved ids included. The loop below looks at the
    // first two, which are A and B in each row.
    QCOMPARE(lv.size(), table.size());
    for (int k = 0; k < 2; ++k) {
        const QVariantMap m = lv[k].toMap();
        QCOMPARE(m.value("bundleID").toString(), k == 0 ? A : B);
        QVERIFY2(std::fabs(m.value("levelLeft").toDouble() - expected[4 + k]) < 1e-6,
                 qPrintable(m.value("levelLeft").toString()));
    }
    // One open for the whole run means that the driver did not reattach between blocks. The frames
    // count holds for the muted row too, so a silent entry is still read and does not fall behind.
    QCOMPARE(drv.entryStats(A).opens, 1ull);
    QVERIFY(drv.entryStats(A).framesRead > 0);
}

void TestSimAudio::driverCustomProperties()
{
    const ObjectID out = sim().driverOutputDevice();
    const QVariantList table{entry("com.example.player", bus(true, 0.3, false), bus(true, 1.0, true))};
    QCOMPARE(sim().setCustomProperty(out, {prop::AppRouting}, table), kNoError);
    QVariant back;
    QCOMPARE(sim().getCustomProperty(out, {prop::AppRouting}, back), kNoError);
    QCOMPARE(back.toList(), table);
    // A value that is not a list is refused before it can replace the table.
    QCOMPARE(sim().setCustomProperty(out, {prop::AppRouting}, QVariant(5)), kErrBadPropertySize);
    // Levels are measured by the driver and can be read but not set.
    QCOMPARE(sim().setCustomProperty(out, {prop::AppLevels}, QVariantList{}), kErrIllegalOperation);
    QCOMPARE(sim().setCustomProperty(sim().driverStreamMixDevice(), {prop::AppRouting}, table), kErrUnknownProperty);
    for (Status st : {kErrBadPropertySize, kErrNotRunning, kErrIllegalOperation}) {
        // Each new status replaces the one before, so a single kNoError after the loop clears the
        // hook.
        sim().refusePropertyWrite(out, prop::AppRouting, st);
        QCOMPARE(sim().setCustomProperty(out, {prop::AppRouting}, QVariantList{}), st);
    }
    sim().refusePropertyWrite(out, prop::AppRouting, kNoError);
    QCOMPARE(sim().getCustomProperty(out, {prop::AppRouting}, back), kNoError);
    QCOMPARE(back.toList(), table);   // refused writes left the last table
    QCOMPARE(sim().setCustomProperty(out, {prop::AppRouting}, QVariantList{}), kNoError);
    QCOMPARE(sim().getCustomProperty(out, {prop::AppLevels}, back), kNoError);
    // Levels follow the routing table, so an empty table leaves none.
    QVERIFY(back.toList().isEmpty());
}

// Runs without a display, as no GUI is needed. The class is declared in this source file, so the
// generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestSimAudio)
#include "tst_simaudio.moc"
