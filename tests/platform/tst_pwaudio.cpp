// The PipeWire audio system against the private server of pw-fixture.sh.
#include "PipeWireAudioSystem.h"
#include "AllocationCounter.h"
#include "DriverChannel.h"
#include "Realtime.h"
#include "ToneMeasure.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace pal;

namespace {

// An unset variable gives an empty string; building a std::string straight from a null pointer
// would be undefined.
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

QString fixture() { return QString::fromStdString(env("VELMORA_PW_FIXTURE_SCRIPT")); }
QString fixtureDir() { return QString::fromStdString(env("VELMORA_PW_FIXTURE_DIR")); }

// Runs the fixture script with the command, the server's folder and any further arguments, and
// blocks until it ends. Only exit code 0 is success; a script that cannot start or crashes gives a
// negative value and so false.
bool runFixture(const QString &command, const QString &dir = fixtureDir(), const QStringList &more = {})
{
    return QProcess::execute(fixture(), QStringList{command, dir} + more) == 0;
}

// Runs a tool for at most 10 seconds. The output is handed over as soon as the tool has ended,
// even if its exit code makes the result false; after a timeout it is left untouched.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Looks the device up afresh among the system's current ones. 0 means that none has this UID,
// which lets the cases poll for a device to come or go.
ObjectID byUid(AudioSystem &sys, const std::string &uid)
{
    std::vector<ObjectID> ids;
    sys.getDevices(ids);
    for (ObjectID id : ids) {
        std::string u;
        if (sys.getDeviceUID(id, u) == kNoError && u == uid)
            return id;
    }
    return 0;
}

// A property listener that counts its calls. The members are atomic because the test reads them
// while notifications may be arriving.
struct Counter
{
    std::atomic<int> calls{0};
    std::atomic<ObjectID> lastObject{0};
    static Status proc(ObjectID object, std::uint32_t, const PropertyAddress *, void *data)
    {
        auto *c = static_cast<Counter *>(data);
        // Stored before the count goes up, so a test that has seen the count also sees the object
        // belonging to it.
        c->lastObject = object;
        c->calls++;
        return kNoError;
    }
};

// Measures a captured tone on the data thread: rising zero crossings and
// the mean square of the first channel, and the peak of the second.
struct Capture
{
    // The cases set unit and sys before the start. The buffers get their full size here because
    // the callback must not allocate: one holds 8192 stereo frames for a single cycle, the other
    // the sound that is kept for measuring.
    UnitHandle unit = nullptr;
    AudioSystem *sys = nullptr;
    std::vector<float> buffer = std::vector<float>(2 * 8192);
    std::atomic<long> cycles{0};
    std::atomic<long> frames{0};
    std::atomic<long> measuredCycles{0};
    std::atomic<long> longCycles{0};   // measured cycles of at least 400 frames
    std::atomic<long> renderErrors{0};
    std::vector<float> samples = std::vector<float>(2 * 2 * 44100);   // two seconds, sized before start
    // This and the peak are plain values: only the callback writes them, and the test reads them
    // after unitStop has returned.
    std::size_t stored = 0;
    float peakSecond = 0;
    std::atomic<bool> measuring{false};
    std::atomic<long> armedAt{-1};
    std::atomic<int> policy{-1};   // scheduling policy of the callback's thread

    // The input callback carries no samples of its own; it pulls them with unitRender into the
    // buffer made beforehand. It measures only while the test has set measuring, but counts cycles
    // from the start.
    static Status proc(void *ctx, std::uint32_t *flags, const TimeStamp *ts, std::uint32_t bus,
                       std::uint32_t n, BufferList *)
    {
        auto *c = static_cast<Capture *>(ctx);
        const long cycle = c->cycles.load();
        // The scheduling policy is that of the calling thread, so it has to be asked for in here.
        // The kernel may add the reset-on-fork flag to the value, which would spoil the comparison
        // with SCHED_FIFO or SCHED_RR.
        if (cycle == 0)
            c->policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (cycle == 5)
            alloccount::arm();   // after the stream settled
        BufferList list;
        list.count = 1;
        list.buffers[0].channels = 2;
        list.buffers[0].byteSize = std::uint32_t(c->buffer.size() * sizeof(float));
        list.buffers[0].data = c->buffer.data();
        // A failed render is counted and the callback still reports success. The cycle is not
        // counted then, so the cycle number stands for cycles that delivered sound.
        if (c->sys->unitRender(c->unit, flags, ts, bus, n, &list) != kNoError) {
            c->renderErrors++;
            return kNoError;
        }
        if (c->measuring.load()) {
            // Room is counted in frames, not floats. With 88000 of the 88200 frames stored and a
            // cycle of 512, room is 200 and only 200 are kept. The peak and the frame count below
            // still cover all 512.
            const std::size_t room = c->samples.size() / 2 - c->stored;
            const std::uint32_t take = std::uint32_t(std::min<std::size_t>(room, n));
            std::copy(c->buffer.begin(), c->buffer.begin() + 2 * take, c->samples.begin() + long(2 * c->stored));
            c->stored += take;
            for (std::uint32_t i = 0; i < n; ++i)
                c->peakSecond = std::max(c->peakSecond, std::fabs(c->buffer[2 * i + 1]));
            c->frames.fetch_add(n);
            c->measuredCycles++;
            if (n >= 400)
                c->longCycles++;
        }
        c->cycles++;
        return kNoError;
    }
};

// A driver channel that keeps the last value set and gives it back for whichever address is asked.
struct RecordingChannel : DriverChannel
{
    QVariant routing;
    PropertyAddress lastAddress;
    Status getProperty(const PropertyAddress &a, QVariant &value) override
    {
        lastAddress = a;
        value = routing;
        return kNoError;
    }
    Status setProperty(const PropertyAddress &a, const QVariant &value) override
    {
        lastAddress = a;
        routing = value;
        return kNoError;
    }
};

} // namespace

// Each case builds its own audio system against the same server, so what a case changes there must
// not reach the next one. init therefore runs the fixture's reset before each case and fails the
// case if that fails.
class TestPipeWireAudio : public QObject
{
    Q_OBJECT

private:
    std::string micUid = env("VELMORA_PW_MIC_NAME");
    std::string speakersUid = env("VELMORA_PW_SPEAKERS_NAME");

private slots:
    void init() { QVERIFY(runFixture("reset")); }
    void cleanupTestCase() { runFixture("reset"); }

    void devicesAndDefaults()
    {
        PipeWireAudioSystem sys;
        // Nothing is polled here: once the constructor returns, the system must be connected and
        // already list the devices.
        QVERIFY(sys.connected());
        const ObjectID mic = byUid(sys, micUid), speakers = byUid(sys, speakersUid);
        QVERIFY(mic > kSystemObject && speakers > kSystemObject && mic != speakers);

        // Each number in a layout is the channel count of one stream, so the microphone has a
        // single mono input and no output, the speakers a single stereo output and no input.
        struct Case { ObjectID id; std::string name; std::vector<std::uint32_t> in, out; };
        const Case cases[] = {
            {mic, env("VELMORA_PW_MIC_DESCRIPTION"), {1}, {}},
            {speakers, env("VELMORA_PW_SPEAKERS_DESCRIPTION"), {}, {2}},
        };
        for (const Case &c : cases) {
            std::string name;
            QCOMPARE(sys.getName(c.id, name), kNoError);
            QCOMPARE(name, c.name);
            std::vector<std::uint32_t> layout;
            QCOMPARE(sys.getStreamConfiguration(c.id, scope::Input, layout), kNoError);
            QCOMPARE(layout, c.in);
            QCOMPARE(sys.getStreamConfiguration(c.id, scope::Output, layout), kNoError);
            QCOMPARE(layout, c.out);
        }
        ObjectID out = 0, in = 0;
        QCOMPARE(sys.getDefaultDevice(true, out), kNoError);
        QCOMPARE(sys.getDefaultDevice(false, in), kNoError);
        QCOMPARE(out, speakers);
        QCOMPARE(in, mic);
        std::string name;
        QCOMPARE(sys.getName(999999, name), kErrBadObject);
        // Only the driver's output node has the custom properties.
        QVERIFY(!sys.hasProperty(speakers, {prop::AppRouting, scope::Global, kElementMain}));
        QVariant v;
        QCOMPARE(sys.getCustomProperty(speakers, {prop::AppRouting, scope::Global, kElementMain}, v),
                 kErrUnknownProperty);
    }

    void ratesComeFromTheDeviceAndTheGraph()
    {
        PipeWireAudioSystem sys;
        const ObjectID mic = byUid(sys, micUid), speakers = byUid(sys, speakersUid);
        double rate = 0;
        QCOMPARE(sys.getNominalSampleRate(mic, rate), kNoError);
        QCOMPARE(rate, 44100.0);
        QCOMPARE(sys.getNominalSampleRate(speakers, rate), kNoError);
        QCOMPARE(rate, 48000.0);
        std::vector<RateRange> ranges;
        QCOMPARE(sys.getAvailableNominalSampleRates(mic, ranges), kNoError);
        QCOMPARE(ranges.size(), std::size_t(1));
        QCOMPARE(ranges[0].minimum, 44100.0);
        QCOMPARE(sys.getAvailableNominalSampleRates(speakers, ranges), kNoError);
        std::vector<double> rates;
        for (const RateRange &r : ranges)
            rates.push_back(r.minimum);
        // The order counts as well as the values. The mono microphone offers one rate, while the
        // speakers offer the list the graph may run at.
        QCOMPARE(rates, (std::vector<double>{44100, 48000, 88200, 96000}));

        // Refused: a rate the fixed-rate mic cannot take, one outside the graph's.
        QCOMPARE(sys.setNominalSampleRate(mic, 48000), kErrIllegalOperation);
        QCOMPARE(sys.setNominalSampleRate(speakers, 12345), kErrIllegalOperation);
        QCOMPARE(sys.setNominalSampleRate(speakers, 0), kErrIllegalOperation);
        QCOMPARE(sys.setNominalSampleRate(mic, 44100), kNoError);

        Counter listener;
        const PropertyAddress nsrt{prop::NominalSampleRate, scope::Global, kElementMain};
        QCOMPARE(sys.addPropertyListener(speakers, nsrt, &Counter::proc, &listener), kNoError);
        QCOMPARE(sys.setNominalSampleRate(speakers, 96000), kNoError);
        // Read back without waiting: the client that set the rate must see it at once, while the
        // listener's call is allowed to come later.
        QCOMPARE(sys.getNominalSampleRate(speakers, rate), kNoError);
        QCOMPARE(rate, 96000.0);
        QTRY_COMPARE_WITH_TIMEOUT(listener.calls.load(), 1, 20000);
        QCOMPARE(listener.lastObject.load(), speakers);
        // The server holds it: a second client and pw-metadata read it back.
        {
            PipeWireAudioSystem other;
            // The UID is looked up again in the second system rather than reusing the first one's
            // object ID.
            QCOMPARE(other.getNominalSampleRate(byUid(other, speakersUid), rate), kNoError);
            QCOMPARE(rate, 96000.0);
        }
        QByteArray out;
        QVERIFY(run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out));
        QVERIFY2(out.contains("value:'96000'"), out.constData());
        // The listener is declared after the system and so is destroyed before it; left
        // registered, it could be called with a dead pointer.
        QCOMPARE(sys.removePropertyListener(speakers, nsrt, &Counter::proc, &listener), kNoError);
    }

    // The rate forced for a device is given back when the application quits
    // (its clean-up asks for it; the process then ends without destructors)
    // and when the system is destroyed, unless somebody else forced another
    // rate meanwhile.
    void forcedRateIsGivenBack()
    {
        // Returns the tool's raw text. If the tool fails the text is empty, so none of the checks
        // for a value can pass by accident.
        auto forced = [] {
            QByteArray out;
            run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out);
            return out;
        };
        PipeWireAudioSystem sys;
        const ObjectID speakers = byUid(sys, speakersUid);
        QCOMPARE(sys.setNominalSampleRate(speakers, 96000), kNoError);
        QVERIFY(forced().contains("value:'96000'"));
        // The release is asked for through the global audio system, as a quitting application
        // would. The pointer is taken back afterwards because this system lives only as long as
        // the case.
        setAudioSystem(&sys);
        audioSystem().releaseForcedRate();
        setAudioSystem(nullptr);
        QVERIFY2(forced().contains("value:'0'"), forced().constData());
        double rate = 0;
        QCOMPARE(sys.getNominalSampleRate(speakers, rate), kNoError);
        QCOMPARE(rate, 48000.0);

        {
            // This system is destroyed at the end of the block without an explicit release, so the
            // 0 found afterwards is its destructor's work.
            PipeWireAudioSystem other;
            QCOMPARE(other.setNominalSampleRate(byUid(other, speakersUid), 44100), kNoError);
        }
        QVERIFY2(forced().contains("value:'0'"), forced().constData());

        // Another client's choice is left alone.
        QCOMPARE(sys.setNominalSampleRate(speakers, 44100), kNoError);
        QVERIFY(run("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "88200"}));
        QTRY_VERIFY_WITH_TIMEOUT(forced().contains("value:'88200'"), 20000);
        sys.releaseForcedRate();
        QVERIFY(forced().contains("value:'88200'"));
        // The rate set with the tool belongs to nobody in this case, so it is cleared by hand.
        QVERIFY(run("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "0"}));
    }

    // An application that forced the rate and ended without its quit (a
    // crash, a kill): the next start gives the rate back, not before.
    void rateOfAnEndedApplicationIsGivenBackAtTheNextStart()
    {
        auto forced = [] {
            QByteArray out;
            run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out);
            return out;
        };
        QProcess app;
        app.start(QStringLiteral(VELMORA_FORCE_RATE), {QString::fromStdString(speakersUid), "96000"});
        QVERIFY(app.waitForStarted(10000));
        // The wait also ends when the helper program quits early, so a failed start doesn't use up
        // the 30 seconds; the check of its state below tells the two endings apart.
        QVERIFY(QTest::qWaitFor([&] { return app.readAllStandardOutput().contains("forced") || app.state() != QProcess::Running; }, 30000));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(forced().contains("value:'96000'"));
        {
            // Built and destroyed while the other application is alive; neither step may touch
            // that application's rate.
            PipeWireAudioSystem next; // while it runs
        }
        QVERIFY(forced().contains("value:'96000'"));
        // A kill leaves the process no chance to clean up, so the forced rate stays on the server,
        // as the check after the wait confirms.
        app.kill();
        QVERIFY(app.waitForFinished(10000));
        QVERIFY(forced().contains("value:'96000'"));
        {
            // The check stands inside this block, so it is the constructor that has to give the
            // rate back, not the destructor.
            PipeWireAudioSystem next;
            QVERIFY2(forced().contains("value:'0'"), forced().constData());
        }
    }

#ifdef VELMORA_DRIVER_PROGRAM
    // The driver gives the rate back as soon as the application is gone.
    void rateOfAnEndedApplicationIsGivenBackByTheDriver()
    {
        auto forced = [] {
            QByteArray out;
            run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out);
            return out;
        };
        // The driver gets a socket in a folder of its own, apart from any driver listening at the
        // default path.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess driver;
        // With both channels merged, the words waited for are found whichever stream the driver
        // writes them to.
        driver.setProcessChannelMode(QProcess::MergedChannels);
        driver.start(QStringLiteral(VELMORA_DRIVER_PROGRAM), {"--socket", dir.filePath("driver.sock")});
        QByteArray said;
        // The output is gathered across reads, since a word may arrive in pieces.
        QVERIFY(QTest::qWaitFor([&] { said += driver.readAll(); return said.contains("running"); }, 30000));
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(VELMORA_FORCE_RATE), {QString::fromStdString(speakersUid), "96000"});
        QVERIFY(app.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return app.readAllStandardOutput().contains("forced") || app.state() != QProcess::Running; }, 30000));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(forced().contains("value:'96000'"));
        app.kill();
        QVERIFY(app.waitForFinished(10000));
        // This case builds no audio system of its own, so the driver is the one left to give the
        // rate back. It notices the end in its own time, hence the polling.
        QVERIFY2(QTest::qWaitFor([&] { return forced().contains("value:'0'"); }, 20000), forced().constData());
        QVERIFY(QTest::qWaitFor([&] { said += driver.readAll(); return said.contains("gave back the graph rate 96000"); }, 5000));
        driver.terminate();
        QVERIFY(driver.waitForFinished(15000));
    }
#endif

    // Switches the default output to a second sink made with pw-cli. The node is created with
    // object.linger, so it outlives the tool that made it and has to be destroyed at the end, or
    // later cases would find an extra device.
    void defaultOutputChangeIsSeen()
    {
        PipeWireAudioSystem sys;
        // A second sink to switch to.
        QVERIFY(run("pw-cli", {"create-node", "adapter",
                               "{ factory.name=support.null-audio-sink node.name=velmora.test.headphones "
                               "node.description=Headphones media.class=Audio/Sink audio.position=[ FL FR ] "
                               "object.linger=true }"}));
        // The tool ends before this client has necessarily heard of the new node, so its ID is
        // taken only after it has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(byUid(sys, "velmora.test.headphones") != 0, 20000);
        const ObjectID headphones = byUid(sys, "velmora.test.headphones");
        const ObjectID speakers = byUid(sys, speakersUid);
        Counter listener;
        const PropertyAddress dOut{prop::DefaultOutputDevice, scope::Global, kElementMain};
        QCOMPARE(sys.addPropertyListener(kSystemObject, dOut, &Counter::proc, &listener), kNoError);

        QCOMPARE(sys.setDefaultDevice(true, headphones), kNoError);
        ObjectID out = 0;
        // The new default must be visible to the caller right after setting it, before any
        // notification is waited for.
        QCOMPARE(sys.getDefaultDevice(true, out), kNoError);
        QCOMPARE(out, headphones);
        QTRY_COMPARE_WITH_TIMEOUT(listener.calls.load(), 1, 20000);
        QByteArray meta;
        // Asks the server itself, so a value remembered only inside this client would not pass.
        QVERIFY(run("pw-metadata", {"-n", "default", "0", "default.audio.sink"}, &meta));
        QVERIFY2(meta.contains("velmora.test.headphones"), meta.constData());

        // Wrong direction and unknown devices are refused.
        QCOMPARE(sys.setDefaultDevice(true, byUid(sys, micUid)), kErrIllegalOperation);
        QCOMPARE(sys.setDefaultDevice(true, 999999), kErrBadDevice);

        // The listener is not called once removed.
        QCOMPARE(sys.removePropertyListener(kSystemObject, dOut, &Counter::proc, &listener), kNoError);
        QCOMPARE(sys.setDefaultDevice(true, speakers), kNoError);
        QCOMPARE(sys.getDefaultDevice(true, out), kNoError);
        QCOMPARE(out, speakers);
        // Pending notifications are let through first; otherwise a late call would go unseen and
        // the count of 1 would prove nothing.
        sys.waitForNotifications();
        QCOMPARE(listener.calls.load(), 1);

        QByteArray list;
        QVERIFY(run("pw-cli", {"ls", "Node"}, &list));
        const int at = list.indexOf("node.name = \"velmora.test.headphones\"");
        QVERIFY(at > 0);
        // The ID line comes before a node's properties, so the last one ahead of the name belongs
        // to it. Skipping the 4 characters of tab, "id" and space leaves the digits up to the
        // comma: with the line at 100 and the comma at 106, 106 - 100 - 4 gives 2 digits.
        const int idAt = list.lastIndexOf("\tid ", at);
        const QByteArray id = list.mid(idAt + 4, list.indexOf(',', idAt) - idAt - 4);
        QVERIFY(run("pw-cli", {"destroy", QString::fromLatin1(id)}));
        QTRY_COMPARE_WITH_TIMEOUT(byUid(sys, "velmora.test.headphones"), ObjectID(0), 20000);
    }

    void hotplugRaisesTheDeviceListListener()
    {
        PipeWireAudioSystem sys;
        Counter listener;
        const PropertyAddress devs{prop::Devices, scope::Global, kElementMain};
        QCOMPARE(sys.addPropertyListener(kSystemObject, devs, &Counter::proc, &listener), kNoError);
        // Kept to show below that a device that went away leaves a dead ID behind, and that the
        // same microphone plugged in again gets a higher one.
        const ObjectID first = byUid(sys, micUid);
        QVERIFY(first != 0);

        QVERIFY(runFixture("mic-remove"));
        QTRY_COMPARE_WITH_TIMEOUT(byUid(sys, micUid), ObjectID(0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(listener.calls.load() >= 1, 20000);
        std::string name;
        QCOMPARE(sys.getName(first, name), kErrBadObject);

        // Compared with the count so far rather than a fixed number, since one plug or unplug may
        // raise more than one call.
        const int before = listener.calls.load();
        QVERIFY(runFixture("mic-add"));
        QTRY_VERIFY_WITH_TIMEOUT(byUid(sys, micUid) != 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(listener.calls.load() > before, 20000);
        QVERIFY(byUid(sys, micUid) > first);   // a new id, never a reused one
        QCOMPARE(sys.removePropertyListener(kSystemObject, devs, &Counter::proc, &listener), kNoError);
    }

    void captureDeliversTheToneWithoutAllocating()
    {
        PipeWireAudioSystem sys;
        const ObjectID mic = byUid(sys, micUid);
        Capture cap;
        cap.sys = &sys;
        QCOMPARE(sys.newUnit(cap.unit), kNoError);
        // A capture unit has its input bus switched on and its output bus off. Its stream format
        // is then set on the output scope of the input bus, the side from which the callback takes
        // its samples.
        QCOMPARE(sys.unitEnableIO(cap.unit, UnitScope::Input, kInputBus, true), kNoError);
        QCOMPARE(sys.unitEnableIO(cap.unit, UnitScope::Output, kOutputBus, false), kNoError);
        QCOMPARE(sys.unitSetCurrentDevice(cap.unit, mic), kNoError);
        // The client rate must be the device's.
        QCOMPARE(sys.unitSetStreamFormat(cap.unit, UnitScope::Output, kInputBus,
                                         StreamFormat::floatInterleaved(48000, 2)),
                 kUnitErrFormatNotSupported);
        QCOMPARE(sys.unitSetStreamFormat(cap.unit, UnitScope::Output, kInputBus,
                                         StreamFormat::floatInterleaved(44100, 2)),
                 kNoError);
        QCOMPARE(sys.unitSetInputCallback(cap.unit, &Capture::proc, &cap), kNoError);
        QCOMPARE(sys.unitInitialize(cap.unit), kNoError);
        // The counters are cleared before the stream starts; the callback arms them itself in its
        // sixth cycle, so allocations made while starting up don't count.
        alloccount::reset();
        QCOMPARE(sys.unitStart(cap.unit), kNoError);
        // More than 20 cycles puts the measuring well after that arming, so the cycles measured
        // are also watched for allocations.
        QTRY_VERIFY_WITH_TIMEOUT(cap.cycles.load() > 20, 20000);
        cap.measuring = true;
        // More than 88200 frames means that the two-second sample buffer is full when measuring
        // ends.
        QTRY_VERIFY_WITH_TIMEOUT(cap.frames.load() > 2 * 44100, 20000);
        cap.measuring = false;
        QCOMPARE(sys.unitStop(cap.unit), kNoError);
        // Taken after unitStop has returned; the count must stand still for the next 100 ms.
        const long cycles = cap.cycles.load();
        QTest::qWait(100);
        QCOMPARE(cap.cycles.load(), cycles);   // no callback after stop returned

        const ToneMeasure tone = measureTone(cap.samples.data(), cap.stored, 2, 0, 44100);
        QVERIFY2(std::fabs(tone.frequency - 1000) < 5, qPrintable(QString::number(tone.frequency)));
        // A sine with a peak of 0.5 has a root mean square of 0.5 / 1.414, about 0.354; 0.02
        // either way is allowed.
        QVERIFY2(std::fabs(tone.rms - 0.5 / std::sqrt(2.0)) < 0.02, qPrintable(QString::number(tone.rms)));
        QCOMPARE(cap.peakSecond, 0.0f);   // a mono device fills channel 1 only
        // Cycles of about 10 ms (512 frames), not rounded down to 256.
        QVERIFY2(cap.longCycles.load() * 10 >= cap.measuredCycles.load() * 9,
                 qPrintable(QStringLiteral("%1 of %2").arg(cap.longCycles.load()).arg(cap.measuredCycles.load())));
        QCOMPARE(cap.renderErrors.load(), 0L);
        QCOMPARE(alloccount::allocations(), 0L);
        QCOMPARE(alloccount::frees(), 0L);
        // Where the machine grants it, the callback runs on a real-time thread.
        if (realtime::allowed())
            QVERIFY2(cap.policy == SCHED_FIFO || cap.policy == SCHED_RR, qPrintable(QString::number(cap.policy)));

        // Outside the callback, rendering is refused.
        BufferList list;
        list.count = 1;
        list.buffers[0].channels = 2;
        list.buffers[0].byteSize = std::uint32_t(cap.buffer.size() * 4);
        list.buffers[0].data = cap.buffer.data();
        std::uint32_t flags = 0;
        // The same call that works inside the callback must fail from the test's thread, even with
        // the unit and buffer list valid.
        QCOMPARE(sys.unitRender(cap.unit, &flags, nullptr, kInputBus, 16, &list), kUnitErrCannotDoInCurrentContext);
        QCOMPARE(sys.unitDispose(cap.unit), kNoError);
    }

    void playbackReachesTheSpeakers()
    {
        PipeWireAudioSystem sys;
        const ObjectID speakers = byUid(sys, speakersUid);
        // Plays a quiet 500 Hz sine, the same in both channels. The phase is carried from one
        // cycle to the next so the tone has no jumps, and can be a plain double because only the
        // callback uses it.
        struct Render
        {
            std::atomic<long> frames{0};
            double phase = 0;
            static Status proc(void *ctx, std::uint32_t *, const TimeStamp *, std::uint32_t, std::uint32_t n,
                               BufferList *data)
            {
                auto *r = static_cast<Render *>(ctx);
                auto *out = static_cast<float *>(data->buffers[0].data);
                for (std::uint32_t i = 0; i < n; ++i) {
                    out[2 * i] = out[2 * i + 1] = float(0.25 * std::sin(r->phase));
                    // One frame's step: 48000 / 500 makes 96 frames for a full turn.
                    r->phase += 2 * M_PI * 500 / 48000;
                }
                r->frames += n;
                return kNoError;
            }
        } render;
        UnitHandle unit = nullptr;
        QCOMPARE(sys.newUnit(unit), kNoError);
        QCOMPARE(sys.unitSetCurrentDevice(unit, speakers), kNoError);
        QCOMPARE(sys.unitSetStreamFormat(unit, UnitScope::Input, kOutputBus, StreamFormat::floatInterleaved(48000, 2)),
                 kNoError);
        QCOMPARE(sys.unitSetRenderCallback(unit, &Render::proc, &render), kNoError);
        QCOMPARE(sys.unitInitialize(unit), kNoError);
        QCOMPARE(sys.unitStart(unit), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(render.frames.load() > 48000, 20000);   // paced by the sink
        // Disposed while running, without unitStop before it: the call must end the callbacks by
        // itself, as the unchanged frame count after 100 ms shows. The render object is destroyed
        // before the system, so a later callback would use dead memory.
        QCOMPARE(sys.unitDispose(unit), kNoError);
        const long frames = render.frames.load();
        QTest::qWait(100);
        QCOMPARE(render.frames.load(), frames);
    }

    void driverPropertiesGoThroughTheChannel()
    {
        // A node with the driver's UID stands for the driver program.
        PipeWireAudioSystem sys;
        QVERIFY(run("pw-cli", {"create-node", "adapter",
                               "{ factory.name=support.null-audio-sink node.name=fenro.output.audio "
                               "node.description=\"FENRO Output\" media.class=Audio/Sink "
                               "audio.position=[ FL FR ] object.linger=true }"}));
        QTRY_VERIFY_WITH_TIMEOUT(byUid(sys, "fenro.output.audio") != 0, 20000);
        const ObjectID driver = byUid(sys, "fenro.output.audio");
        const PropertyAddress aprt{prop::AppRouting, scope::Global, kElementMain};
        // The UID alone makes the system offer the driver's property on this node; the ordinary
        // speakers are refused it in devicesAndDefaults.
        QVERIFY(sys.hasProperty(driver, aprt));
        QVariant value;
        // With no channel set, reading and writing both report that the driver isn't running,
        // although its node is there.
        QCOMPARE(sys.getCustomProperty(driver, aprt, value), kErrNotRunning);
        QCOMPARE(sys.setCustomProperty(driver, aprt, QVariantList{}), kErrNotRunning);

        RecordingChannel channel;
        sys.setDriverChannel(&channel);
        const QVariantList table{QVariantMap{{"bundleID", "com.example.music"}}};
        QCOMPARE(sys.setCustomProperty(driver, aprt, table), kNoError);
        // The table must reach the channel unchanged, and the read below must come back from
        // there.
        QCOMPARE(channel.routing.toList(), table);
        QCOMPARE(sys.getCustomProperty(driver, aprt, value), kNoError);
        QCOMPARE(value.toList(), table);
        // The channel is destroyed before the system, so the system has to let go of it first.
        sys.setDriverChannel(nullptr);

        QByteArray list;
        QVERIFY(run("pw-cli", {"ls", "Node"}, &list));
        const int at = list.indexOf("node.name = \"fenro.output.audio\"");
        const int idAt = list.lastIndexOf("\tid ", at);
        QVERIFY(run("pw-cli", {"destroy", QString::fromLatin1(list.mid(idAt + 4, list.indexOf(',', idAt) - idAt - 4))}));
        QTRY_COMPARE_WITH_TIMEOUT(byUid(sys, "fenro.output.audio"), ObjectID(0), 20000);
    }

    void worksWithoutAServerAndConnectsWhenOneStarts()
    {
        // A server of its own in a second folder, started after the system.
        QTemporaryDir dir(QDir::tempPath() + "/pw.XXXXXX");
        QVERIFY(dir.isValid());
        // The variable is changed for the whole process and put back at the end, so that later
        // cases find the shared server again.
        const QByteArray saved = qgetenv("PIPEWIRE_RUNTIME_DIR");
        const QString runtime = dir.path() + "/runtime";
        qputenv("PIPEWIRE_RUNTIME_DIR", runtime.toLocal8Bit());
        QDir().mkpath(runtime);
        QFile toneFile(fixtureDir() + "/tone-tool");
        QVERIFY(toneFile.open(QIODevice::ReadOnly));
        // The file's text, without its line end, is passed to the fixture's start command as an
        // extra argument.
        const QString tone = QString::fromLocal8Bit(toneFile.readAll()).trimmed();
        {
            // A retry every 200 ms is short against the 20-second waits below, so a server started
            // later is found well within them.
            PipeWireAudioSystem::Options options;
            options.retryIntervalMs = 200;
            options.settleTimeoutMs = 300;
            PipeWireAudioSystem sys(options);
            QVERIFY(!sys.connected());
            std::vector<ObjectID> ids;
            QCOMPARE(sys.getDevices(ids), kNoError);
            QVERIFY(ids.empty());
            // Starts at 1 so that the 0 checked below must have been written: without a server,
            // the call succeeds and reports no device.
            ObjectID out = 1;
            QCOMPARE(sys.getDefaultDevice(true, out), kNoError);
            QCOMPARE(out, ObjectID(0));
            Counter listener;
            // Registered while there is no server at all; it still has to be called when the
            // devices of the first server appear.
            QCOMPARE(sys.addPropertyListener(kSystemObject, {prop::Devices, scope::Global, kElementMain},
                                             &Counter::proc, &listener),
                     kNoError);

            QVERIFY(runFixture("start", dir.path(), {tone}));
            QTRY_VERIFY_WITH_TIMEOUT(byUid(sys, micUid) != 0, 20000);
            QVERIFY(listener.calls.load() >= 1);
            const ObjectID first = byUid(sys, micUid);

            // A restart: the devices go, then come back with new ids.
            QVERIFY(runFixture("stop", dir.path()));
            // First the lost connection, then the vanished devices: the restart must not begin
            // while the old microphone is still listed, or the next wait would end on it.
            QTRY_VERIFY_WITH_TIMEOUT(!sys.connected(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(byUid(sys, micUid), ObjectID(0), 20000);
            QVERIFY(runFixture("start", dir.path(), {tone}));
            QTRY_VERIFY_WITH_TIMEOUT(byUid(sys, micUid) != 0, 20000);
            QVERIFY(byUid(sys, micUid) > first);
            QCOMPARE(sys.removePropertyListener(kSystemObject, {prop::Devices, scope::Global, kElementMain},
                                                &Counter::proc, &listener),
                     kNoError);
        }
        // The system has left its block by now, so it is gone before its server is stopped and
        // before the variable is restored.
        runFixture("stop", dir.path());
        qputenv("PIPEWIRE_RUNTIME_DIR", saved);
    }
};

QTEST_GUILESS_MAIN(TestPipeWireAudio)
#include "tst_pwaudio.moc"
