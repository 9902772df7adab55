// The virtual driver's own cost as the user's machine sees it: the real
// velmora-driver process on a private PipeWire server (pw-fixture.sh), with
// the application's engine capturing the fixture's microphone into its
// shared-memory region, eight pw-play streams playing a tone into FENRO
// Output, and a recorder taking FENRO Stream Mix. Beside it, the PipeWire
// daemon's own cost in the same run.
//   BM_DriverCpuBesideDaemon: over DRIVER_CPU_S seconds (default 60), each
//   process's CPU (utime + stime of /proc/<pid>/stat, % of one core) and
//   wake-ups a second (voluntary and involuntary switches of every thread),
//   and the driver's figures over the daemon's. Before timing, the stream bus
//   is checked to carry the microphone's tone, the speakers to carry the
//   applications, and the driver to have taken all eight streams.
//   BM_DriverBesideLoopbacks: the same routing done by PipeWire's own nodes,
//   in interleaved rounds (DRIVER_NATIVE_ROUNDS, default 3, of DRIVER_CPU_S
//   seconds, default 20): the eight streams into a pw-loopback sink played
//   to the speakers, the microphone looped by pw-loopback (at the quantum the
//   application's capture asks for) to a virtual source that is recorded as
//   the stream bus is. Beside it the driver, the application's capture (this
//   process's engine) and the daemon. Each setup is checked to carry the
//   microphone's 1 kHz on its recorded source and the applications' 440 Hz
//   on the speakers before it is timed; the medians of the rounds and their
//   ratio are printed beside the 1.5 goal. DRIVER_BENCH_THREADS=1 prints
//   each thread's share as well.
#include "AudioRouterService.h"
#include "PipeWireAudioSystem.h"
#include "PwRecord.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"
#include "ToneMeasure.h"
#include "bench_proc.h"

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace benchproc;

// Both the number of pw-play streams started and the number of joins waited for in the driver's
// log, so the two stay in step when it changes.
constexpr int kApps = 8;
constexpr const char *kMicDescription = "USB Mic";   // the fixture's 1 kHz sine at -6 dBFS
constexpr const char *kSink = "fenro.output.audio";
constexpr const char *kStreamMix = "fenro.streammix.audio";
constexpr const char *kSpeakers = "velmora.test.speakers";

// Starting and stopping the fixture is tied to this object's lifetime. The constructor also points
// this process's environment at the private server. Child processes inherit that environment, so
// it has to be built before any PipeWire client is started or created.
struct Server
{
    QTemporaryDir dir {QDir::tempPath() + "/velmora-bench-cpu.XXXXXX"};
    // The engine's and the driver's runtime folder, in memory as a session's
    // is: the microphone's region lives there.
    QTemporaryDir runtime {"/dev/shm/velmora-bench-cpu-run.XXXXXX"};
    // False when either temporary folder could not be made or the fixture's start returned
    // non-zero. The constructor still sets the environment then, so callers test this before doing
    // anything else.
    bool up = false;
    QMap<QString, QString> env;
    Server()
    {
        up = dir.isValid() && runtime.isValid()
            && QProcess::execute(VELMORA_PW_FIXTURE, {"start", dir.path(), VELMORA_PW_TONE}) == 0;
        // PIPEWIRE_RUNTIME_DIR and XDG_RUNTIME_DIR differ on purpose: the first leads clients to
        // the fixture's socket, the second is the in-memory folder for shared regions. The bus
        // address keeps children off the user's own session bus.
        env.insert("PIPEWIRE_RUNTIME_DIR", dir.path() + "/runtime");
        env.insert("PIPEWIRE_REMOTE", "pipewire-0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/runtime/bus");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            qputenv(it.key().toLocal8Bit(), it.value().toLocal8Bit());
    }
    // The destructor's body runs before the members are destroyed, so the fixture is stopped while
    // its folder still exists. The temporary folders are removed after that.
    ~Server() { QProcess::execute(VELMORA_PW_FIXTURE, {"stop", dir.path()}); }
    // Process id from the fixture's pid file. A file that is missing or does not hold a number
    // gives 0, which both benchmarks treat as having no server.
    qint64 daemon() const
    {
        QFile f(dir.path() + "/pids/pipewire");
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
};

// One private server and one audio system for every benchmark here.
Server &sharedServer()
{
    static Server server;
    return server;
}

// Both benchmarks call sharedServer() first. The environment is therefore set before this object
// is built, and because statics are destroyed in reverse order, it is gone before the server is
// stopped.
pal::PipeWireAudioSystem &sharedSystem()
{
    static pal::PipeWireAudioSystem system;
    return system;
}

// Polls every 100 ms and tests the condition before the clock, so a condition that already holds
// succeeds whatever the limit. The time spent inside `done` counts too, and the wait can overrun
// `ms` by one sleep and one call.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Blocks for up to 10 s and returns what the program printed. A program that cannot be started
// gives an empty array, which the waits for a node read as not there yet.
QByteArray output(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// A 16-bit stereo 48 kHz WAV of a 440 Hz sine at -26 dBFS.
bool writeTone(const QString &path, int seconds)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Four bytes a frame: two channels of 16 bits. For 150 s that is 7,200,000 frames and
    // 28,800,000 bytes. The header's sizes are 32-bit, which limits the length to about 22,000 s.
    const quint32 frames = quint32(seconds) * 48000, bytes = frames * 4;
    QByteArray h;
    // Both helpers append the value's bytes in the machine's own order, and WAV fields are
    // little-endian, so this relies on a little-endian host.
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char *>(&v), 2); };
    h.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes, so 36 of them plus
    // the samples are counted.
    u32(36 + bytes);
    h.append("WAVEfmt ");
    u32(16);
    // The format fields in their fixed order: PCM, two channels, frames a second, bytes a second
    // (192,000), bytes a frame and bits a sample.
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    h.append("data");
    u32(bytes);
    f.write(h);
    std::vector<qint16> buf(2 * 48000);
    // One second is built and written at a time, so memory stays at 192,000 bytes whatever the
    // length. `i` runs on across the seconds while `j` restarts, which keeps the sine's phase
    // continuous. The peak of 1600 leaves headroom: eight copies in phase reach 12,800 of 32,767.
    for (quint32 s = 0, i = 0; s < quint32(seconds); ++s) {
        for (quint32 j = 0; j < 48000; ++j, ++i)
            buf[2 * j] = buf[2 * j + 1] = qint16(std::lround(1600 * std::sin(2 * M_PI * 440.0 * i / 48000)));
        if (f.write(reinterpret_cast<const char *>(buf.data()), qint64(buf.size() * 2)) != qint64(buf.size() * 2))
            return false;
    }
    return true;
}

struct Usage
{
    double cpuPercent = 0;
    double wakeups = 0;
};

// Sums counts that have been growing since each thread began, so a single result means little.
// Callers subtract two samples and divide by the time between them.
double switches(const ProcessSample &s)
{
    double n = 0;
    for (const ProcessSample::Thread &t : s.threads)
        n += t.voluntary + t.involuntary;
    return n;
}

// Builds one row of the routing table, with `input1` as the monitor bus and `input2` as the stream
// bus. Both stay enabled at full volume and only the mute differs: entry(mic, false, true) mutes
// the microphone on the monitor bus and leaves it heard on the stream bus.
QVariantMap entry(const QString &bundle, bool monitor, bool stream)
{
    return {{"bundleID", bundle},
            {"input1", QVariantMap {{"enabled", true}, {"volume", 1.0}, {"muted", !monitor}}},
            {"input2", QVariantMap {{"enabled", true}, {"volume", 1.0}, {"muted", !stream}}}};
}

// Builds the whole chain in order of dependence: driver, engine and routing table, players, then a
// signal check, and only then the recorder and the timed sleep. A step that fails skips the
// benchmark with its reason, so no figure is reported for a chain that carried the wrong sound.
void BM_DriverCpuBesideDaemon(benchmark::State &state)
{
    Server &server = sharedServer();
    if (!server.up || server.daemon() <= 0) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    // An unset, non-numeric, zero or negative value falls back to 60.
    const int seconds = qEnvironmentVariableIntValue("DRIVER_CPU_S") > 0 ? qEnvironmentVariableIntValue("DRIVER_CPU_S")
                                                                         : 60;
    QTemporaryDir dir;
    const QString socket = dir.path() + "/driver.sock";
    const QString driverLog = dir.path() + "/driver.log";
    const QString tone = dir.path() + "/tone.wav";
    // The tone has to outlast the set-up and the check as well as the timed span, or the streams
    // would end while timed. The default of 60 s gives a file of 150 s.
    if (!writeTone(tone, seconds + 90)) {
        state.SkipWithError("cannot write the applications' tone");
        return;
    }

    // Every process started here ends with this scope, the driver last.
    QProcess driver;
    // The processes are declared before `ender`, which is therefore destroyed first and still
    // finds every pointer in its list valid.
    std::vector<std::unique_ptr<QProcess>> apps;
    QProcess recorder;
    struct Ender
    {
        std::vector<QProcess *> all;
        ~Ender()
        {
            // Goes from the last registered to the first: recorder, players, driver. A process
            // that was never started is passed over, which is why the recorder can be registered
            // early.
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                QProcess *p = *it;
                if (p->state() == QProcess::NotRunning)
                    continue;
                // Asks politely first and kills after 5 s, so a process that hangs cannot block
                // the benchmark's end.
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
        }
    } ender;
    ender.all.push_back(&driver);
    driver.setStandardOutputFile(QProcess::nullDevice());
    // This log is also an input: the joins and departures of the application streams are counted
    // from its text further down.
    driver.setStandardErrorFile(driverLog);
    driver.start(VELMORA_DRIVER, {"--socket", socket});
    // waitForStarted only tells that the program was launched. The driver counts as ready once its
    // stream mix node shows in the server's list.
    if (!driver.waitForStarted(10000)
        || !waitFor([] { return output("pw-cli", {"ls", "Node"}).contains(kStreamMix); }, 30000)) {
        state.SkipWithError("the driver did not start");
        return;
    }

    // The application's engine capturing the microphone into its region.
    pw_init(nullptr, nullptr);
    pal::PipeWireAudioSystem &system = sharedSystem();
    pal::setAudioSystem(&system);
    // Declared after `ender`, so on every way out the engine is destroyed before the driver and
    // the players are ended.
    AudioRouterService engine;
    RouterConfig config;
    config.inputs.push_back({kMicDescription, 0, 0});
    pal::SocketDriverChannel channel(socket.toStdString(), 2000);
    // Made from the same description as the engine's input above. The routing table names the
    // microphone by this identifier, so the two must be kept alike.
    const QString mic = QString::fromStdString(makeMicBundleID(kMicDescription, 0));
    // The device list is asked for again on each poll, because the microphone may appear after the
    // audio system reports ready.
    const bool seen = system.waitUntilReady(10000) && waitFor([&] {
        std::vector<pal::ObjectID> ids;
        system.getDevices(ids);
        std::string name;
        return std::any_of(ids.begin(), ids.end(), [&](pal::ObjectID id) {
            return system.getName(id, name) == pal::kNoError && name == kMicDescription;
        });
    }, 30000);
    const pal::PropertyAddress routing {pal::prop::AppRouting, pal::scope::Global, pal::kElementMain};
    // The order matters through short-circuiting: the engine is started only once the microphone
    // was seen, and the table is sent only once the engine runs.
    if (!seen || !engine.Start(config)
        || channel.setProperty(routing, QVariantList {entry(mic, false, true)}) != pal::kNoError) {
        state.SkipWithError("the engine or the routing table failed");
        return;
    }

    // Eight applications playing into FENRO Output (on the monitor bus, not
    // on the stream bus: that one carries the microphone alone).
    for (int i = 0; i < kApps; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start("pw-play", {"--target", kSink, "-P", QString("{ node.name = \"velmora-bench-app-%1\" }").arg(i), tone});
        p->waitForStarted(10000);
        apps.push_back(std::move(p));
    }
    // Registered once all are made. The list takes the QProcess addresses, which do not move when
    // the vector of owners grows.
    for (auto &p : apps)
        ender.all.push_back(p.get());
    ender.all.push_back(&recorder);
    // Counts a message over the whole log, read afresh on each call. A log that cannot be opened
    // counts as 0, so a wait on it simply goes on polling. The text searched for has to match the
    // driver's message exactly.
    auto logCount = [&](const char *line) {
        QFile f(driverLog);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(line)) : 0;
    };
    auto joined = [&] { return logCount("application stream joined"); };
    if (!waitFor([&] { return joined() >= kApps; }, 60000)) {
        state.SkipWithError(QString("the driver took %1 of the %2 application streams").arg(joined()).arg(kApps)
                                .toUtf8()
                                .constData());
        return;
    }
    QThread::sleep(2);   // everything linked and settled

    // Correct before timed: the microphone's 1 kHz at -6 dBFS on the stream
    // bus, the applications on the speakers.
    const std::vector<float> streamBus = pwrec::record(dir.path(), kStreamMix, false, 2.0);
    // Measures the last second at most, away from the start of the recording: of 96,000 samples
    // the first 48,000 are passed over. Taking the minimum keeps the offset from going below zero
    // when the recording is short.
    const std::size_t tail = std::min<std::size_t>(streamBus.size(), 48000);
    const ToneMeasure m = measureTone(streamBus.data() + streamBus.size() - tail, tail, 1, 0, 48000);
    const double streamDb = pwrec::toneLevelDb(streamBus);
    const double speakersDb = pwrec::recordDb(dir.path(), kSpeakers, true);
    // Accepts -7.5 to -4.5 dBFS and 995 to 1005 Hz on the stream bus, and -40 dBFS or more on the
    // speakers. The levels are tested for being finite first, since a comparison with NaN is false
    // and would let it through.
    if (!std::isfinite(streamDb) || std::fabs(streamDb + 6) > 1.5 || std::fabs(m.frequency - 1000) > 5
        || !std::isfinite(speakersDb) || speakersDb < -40) {
        state.SkipWithError(QString("wrong output: stream bus %1 dBFS at %2 Hz, speakers %3 dBFS")
                                .arg(streamDb)
                                .arg(m.frequency)
                                .arg(speakersDb)
                                .toUtf8()
                                .constData());
        return;
    }

    // A consumer of the stream bus while timed, as a streaming user has one.
    recorder.setStandardOutputFile(QProcess::nullDevice());
    recorder.setStandardErrorFile(QProcess::nullDevice());
    // Writes into `dir`, which was declared before `ender` and so is removed only after the
    // recorder has been ended.
    recorder.start("pw-record", {"--target", kStreamMix, "--rate", "48000", "--channels", "2", "-P",
                                 "{ node.name = \"velmora-bench-stream-rec\" }", dir.path() + "/stream.wav"});
    recorder.waitForStarted(10000);
    QThread::sleep(2);

    // Index 0 is the driver and index 1 the daemon in all the arrays below.
    const qint64 pids[2] = {driver.processId(), server.daemon()};
    for (auto _ : state) {
        ProcessSample a[2], b[2];
        QElapsedTimer t;
        for (int i = 0; i < 2; ++i)
            a[i] = processSample(pids[i]);
        t.start();
        QThread::sleep(unsigned(seconds));
        // The real elapsed time is used rather than `seconds`, as a sleep can run long. With 1.2 s
        // of CPU over 60 s of wall time the share below is 2 %.
        const double wall = double(t.nsecsElapsed()) / 1e9;
        for (int i = 0; i < 2; ++i)
            b[i] = processSample(pids[i]);
        Usage u[2];
        for (int i = 0; i < 2; ++i) {
            if (!a[i].valid || !b[i].valid) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
            u[i].cpuPercent = 100 * (b[i].cpuSec - a[i].cpuSec) / wall;
            u[i].wakeups = (switches(b[i]) - switches(a[i])) / wall;
        }
        // The daemon's two figures are divisors in the ratios below, so they must be above zero.
        // The driver's may be zero.
        const bool finite = std::isfinite(u[0].cpuPercent) && std::isfinite(u[1].cpuPercent) && u[1].cpuPercent > 0
            && u[1].wakeups > 0;
        // Counted from the driver's start, so a stream lost between joining and the timing also
        // rejects the run.
        const int left = logCount("application stream left");
        if (!finite || left > 0) {
            state.SkipWithError(QString("%1 application streams left while timed; CPU %2 and %3 %")
                                    .arg(left)
                                    .arg(u[0].cpuPercent)
                                    .arg(u[1].cpuPercent)
                                    .toUtf8()
                                    .constData());
            return;
        }
        state.counters["driver_cpu_pct"] = u[0].cpuPercent;
        state.counters["daemon_cpu_pct"] = u[1].cpuPercent;
        state.counters["cpu_ratio"] = u[0].cpuPercent / u[1].cpuPercent;
        state.counters["driver_wakeups_per_s"] = u[0].wakeups;
        state.counters["daemon_wakeups_per_s"] = u[1].wakeups;
        state.counters["wakeups_ratio"] = u[0].wakeups / u[1].wakeups;
        state.counters["driver_threads"] = b[0].threads.size();
        state.counters["seconds"] = wall;
        state.counters["stream_bus_dbfs"] = streamDb;
        state.counters["load_avg"] = loadAverage();
    }

    // The engine is stopped while the audio system is still set, and only then is the system taken
    // away.
    engine.Stop();
    pal::setAudioSystem(nullptr);
}

// ---- the driver beside PipeWire's own nodes ----

constexpr const char *kMicNode = "velmora.test.usb-mic";
// The other end of each loopback gets this name with `.out` or `.in` added. nodeUp() looks for the
// closing quote too, so those ends are not mistaken for the sink or the source.
constexpr const char *kNativeSink = "velmora-bench.native.apps";
constexpr const char *kNativeSource = "velmora-bench.native.mic";
// The quantum the application's capture asks for at 48 kHz: the native
// microphone path asks the same.
constexpr int kCaptureLatency = 512;

// The totals are sums over the processes measured. `cpuOf` keeps the order of the ids given to
// measure(), and the callers pick their parts out by index.
struct Figures
{
    double cpuPercent = 0;
    double wakeups = 0;
    std::vector<double> cpuOf;   // per process measured, in order
};

// Processes started for one setup, ended (in reverse) with it.
struct Group
{
    std::vector<std::unique_ptr<QProcess>> all;
    // The group keeps ownership, and the pointer returned stays valid as long as the group does. A
    // program that fails to launch is not reported here; callers notice it when the expected node
    // or log line does not come.
    QProcess *start(const QString &program, const QStringList &args, const QString &errFile = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(errFile.isEmpty() ? QProcess::nullDevice() : errFile);
        p->start(program, args);
        p->waitForStarted(10000);
        all.push_back(std::move(p));
        return all.back().get();
    }
    ~Group()
    {
        // Ends the recorder first, then the players, and last the driver or the loopbacks they
        // were connected to.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            QProcess *p = it->get();
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
};

bool nodeUp(const char *name)
{
    return output("pw-cli", {"ls", "Node"}).contains(QByteArray("node.name = \"") + name + "\"");
}

// CPU (% of one core) and wake-ups a second of `pids` together over `seconds`.
bool measure(const std::vector<qint64> &pids, int seconds, Figures *out)
{
    // The first samples are taken before the clock starts and the second after it is read, so the
    // time spent sampling does not lengthen `wall`.
    std::vector<ProcessSample> a, b;
    for (qint64 pid : pids)
        a.push_back(processSample(pid));
    QElapsedTimer t;
    t.start();
    QThread::sleep(unsigned(seconds));
    const double wall = double(t.nsecsElapsed()) / 1e9;
    for (qint64 pid : pids)
        b.push_back(processSample(pid));
    *out = {};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        // One process missing from either sample fails the whole measurement. `out` may be partly
        // filled by then and is not to be used.
        if (!a[i].valid || !b[i].valid)
            return false;
        out->cpuOf.push_back(100 * (b[i].cpuSec - a[i].cpuSec) / wall);
        if (qEnvironmentVariableIsSet("DRIVER_BENCH_THREADS"))
            for (auto it = b[i].threads.cbegin(); it != b[i].threads.cend(); ++it) {
                // Looked up by thread, so a thread that began during the measurement gets a
                // default-constructed entry as its starting point.
                const auto before = a[i].threads.value(it.key());
                std::fprintf(stderr, "pid %lld thread %s: %.2f %% cpu, %.0f wake-ups/s\n", pids[i],
                             it->name.constData(), 100 * (it->cpuNs - before.cpuNs) / 1e9 / wall,
                             (it->voluntary + it->involuntary - before.voluntary - before.involuntary) / wall);
            }
        out->cpuPercent += out->cpuOf.back();
        out->wakeups += (switches(b[i]) - switches(a[i])) / wall;
    }
    return true;
}

// The microphone's 1 kHz at -6 dBFS on `source`, the applications' 440 Hz
// on the speakers; empty when right, else what was heard.
QString checkSignals(const QString &dir, const char *source)
{
    const std::vector<float> mic = pwrec::record(dir, source, false, 2.0);
    const std::vector<float> speakers = pwrec::record(dir, kSpeakers, true, 2.0);
    const std::size_t micTail = std::min<std::size_t>(mic.size(), 48000);
    const std::size_t spkTail = std::min<std::size_t>(speakers.size(), 48000);
    // Half a second is the least that is measured. The test comes before the measuring, so an
    // empty recording never reaches it.
    if (micTail < 24000 || spkTail < 24000)
        return QStringLiteral("recordings too short");
    const ToneMeasure m = measureTone(mic.data() + mic.size() - micTail, micTail, 1, 0, 48000);
    const ToneMeasure s = measureTone(speakers.data() + speakers.size() - spkTail, spkTail, 1, 0, 48000);
    const double micDb = pwrec::toneLevelDb(mic), spkDb = pwrec::toneLevelDb(speakers);
    // Written as what must hold, so a NaN in any level or frequency fails its comparison and is
    // reported. For example -6.9 dBFS at 1000.4 Hz passes for the microphone, and -8 dBFS does
    // not.
    if (std::isfinite(micDb) && std::fabs(micDb + 6) < 1.5 && std::fabs(m.frequency - 1000) < 5
        && std::isfinite(spkDb) && spkDb > -40 && std::fabs(s.frequency - 440) < 5)
        return {};
    return QStringLiteral("%1 dBFS at %2 Hz on %3, %4 dBFS at %5 Hz on the speakers")
        .arg(micDb)
        .arg(m.frequency)
        .arg(source)
        .arg(spkDb)
        .arg(s.frequency);
}

// Runs the two set-ups as separate lambdas, each with its own process group, so nothing started
// for one is still owned when the other begins. This process is measured in both, which puts the
// cost of its open PipeWire connection on both sides.
void BM_DriverBesideLoopbacks(benchmark::State &state)
{
    Server &server = sharedServer();
    if (!server.up || server.daemon() <= 0) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    const int seconds = envInt("DRIVER_CPU_S", 20);
    const int rounds = envInt("DRIVER_NATIVE_ROUNDS", 3);
    QTemporaryDir dir;
    const QString tone = dir.path() + "/tone.wav";
    // With the defaults this is 2 * 3 * (20 + 40) + 60 = 420 s. Each set-up plays the file from
    // its beginning, so this leaves ample room for slow starts.
    if (!writeTone(tone, 2 * rounds * (seconds + 40) + 60)) {
        state.SkipWithError("cannot write the applications' tone");
        return;
    }
    pw_init(nullptr, nullptr);
    pal::PipeWireAudioSystem &system = sharedSystem();
    pal::setAudioSystem(&system);
    const bool seen = system.waitUntilReady(10000) && waitFor([&] {
        std::vector<pal::ObjectID> ids;
        system.getDevices(ids);
        std::string name;
        return std::any_of(ids.begin(), ids.end(), [&](pal::ObjectID id) {
            return system.getName(id, name) == pal::kNoError && name == kMicDescription;
        });
    }, 30000);
    if (!seen) {
        state.SkipWithError("no microphone in the private server");
        return;
    }
    // The common start of these node names is what the link count and appsGone() search for, so
    // the three have to change together.
    auto playApps = [&](Group &g, const char *target) {
        for (int i = 0; i < kApps; ++i)
            g.start("pw-play", {"--target", target, "-P", QString("{ node.name = \"velmora-bench-app-%1\" }").arg(i), tone});
    };
    auto record = [&](Group &g, const char *source) {
        g.start("pw-record", {"--target", source, "--rate", "48000", "--channels", "2", "-P",
                              "{ node.name = \"velmora-bench-rec\" }", dir.path() + "/rec.wav"});
    };
    // The same node names are used in every set-up, so the next one waits for the old players to
    // leave the graph. Otherwise they could be counted as its own.
    auto appsGone = [] { return !output("pw-cli", {"ls", "Node"}).contains("velmora-bench-app-"); };

    // One round of PipeWire's own nodes.
    auto native = [&](bool check, Figures *f, QString *error) {
        Group g;
        QProcess *sinkLoop = g.start("pw-loopback",
                                     {"--channels", "2", "--capture-props",
                                      QString("media.class=Audio/Sink node.name=%1").arg(kNativeSink),
                                      "--playback-props",
                                      QString("target.object=%1 node.name=%2.out").arg(kSpeakers, kNativeSink)});
        // The requested latency of 512/48000 is about 10.7 ms.
        QProcess *micLoop = g.start("pw-loopback",
                                    {"--channels", "2", "--capture-props",
                                     QString("target.object=%1 node.name=%2.in node.latency=%3/48000")
                                         .arg(kMicNode, kNativeSource)
                                         .arg(kCaptureLatency),
                                     "--playback-props",
                                     QString("media.class=Audio/Source node.name=%1").arg(kNativeSource)});
        if (!waitFor([] { return nodeUp(kNativeSink) && nodeUp(kNativeSource); }, 30000)) {
            *error = "the loopbacks did not start";
            return false;
        }
        playApps(g, kNativeSink);
        // Waits for at least 16 mentions of the players among the links, two for each stereo
        // stream, so that timing does not begin with players still unconnected.
        if (!waitFor([] { return output("pw-link", {"-l"}).count("velmora-bench-app-") >= 2 * kApps; }, 30000)) {
            *error = "the applications did not reach the loopback";
            return false;
        }
        QThread::sleep(2);
        if (check) {
            *error = checkSignals(dir.path(), kNativeSource);
            if (!error->isEmpty())
                return false;
        }
        // Started after the check, so the check's own recordings are over before the timed
        // consumer joins.
        record(g, kNativeSource);
        QThread::sleep(2);
        // The order sets the indices read after the round: the two loopbacks at 0 and 1, the
        // daemon at 2, this process at 3. The last is not shown by itself but is part of the
        // total.
        if (!measure({sinkLoop->processId(), micLoop->processId(), server.daemon(), qint64(getpid())}, seconds, f)) {
            *error = "a process ended while timed";
            return false;
        }
        return true;
    };

    // One round of the driver and the application's capture.
    const pal::PropertyAddress routing {pal::prop::AppRouting, pal::scope::Global, pal::kElementMain};
    const QString mic = QString::fromStdString(makeMicBundleID(kMicDescription, 0));
    int round = 0;
    auto driverRound = [&](bool check, Figures *f, QString *error) {
        // The number advances here and is used again for the log. Each driver thus gets a fresh
        // socket and an empty log, and joins from an earlier round are not counted.
        const QString socket = dir.path() + QString("/driver%1.sock").arg(++round);
        const QString log = dir.path() + QString("/driver%1.log").arg(round);
        Group g;
        QProcess *driver = g.start(VELMORA_DRIVER, {"--socket", socket}, log);
        if (!waitFor([] { return nodeUp(kStreamMix); }, 30000)) {
            *error = "the driver did not start";
            return false;
        }
        // Declared after the group, so it is destroyed before the group ends the driver, on the
        // early returns too.
        AudioRouterService engine;
        RouterConfig config;
        config.inputs.push_back({kMicDescription, 0, 0});
        pal::SocketDriverChannel channel(socket.toStdString(), 2000);
        if (!engine.Start(config) || channel.setProperty(routing, QVariantList {entry(mic, false, true)}) != pal::kNoError) {
            *error = "the engine or the routing table failed";
            return false;
        }
        playApps(g, kSink);
        auto joined = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("application stream joined")) : 0;
        };
        // From here on failures are kept in `ok` rather than returned at once, so that the engine
        // is stopped on every path below.
        bool ok = waitFor([&] { return joined() >= kApps; }, 60000);
        if (!ok)
            *error = QString("the driver took %1 of the %2 application streams").arg(joined()).arg(kApps);
        if (ok) {
            QThread::sleep(2);
            if (check)
                *error = checkSignals(dir.path(), kStreamMix);
            // Without a check the text is still empty from the caller, so the round goes on. With
            // one, any text means the signals were wrong.
            ok = error->isEmpty();
        }
        if (ok) {
            record(g, kStreamMix);
            QThread::sleep(2);
            // Here the driver is at 0, the daemon at 1 and this process, which does the capture,
            // at 2.
            ok = measure({driver->processId(), server.daemon(), qint64(getpid())}, seconds, f);
            if (!ok)
                *error = "a process ended while timed";
        }
        engine.Stop();
        return ok;
    };

    for (auto _ : state) {
        std::vector<double> nCpu, nWake, dCpu, dWake, loopCpu, nDaemon, drvCpu, capCpu, dDaemon;
        // Even rounds run the loopbacks first and odd rounds the driver, so a slow drift in the
        // machine's load does not always fall on the same side. Only round 0 checks the signals,
        // once for each set-up.
        for (int r = 0; r < rounds; ++r) {
            Figures n, d;
            QString error;
            // Alternating which goes first.
            const bool ok = r % 2 == 0 ? native(r == 0, &n, &error) && waitFor(appsGone, 10000)
                    && driverRound(r == 0, &d, &error)
                                       : driverRound(false, &d, &error) && waitFor(appsGone, 10000)
                    && native(false, &n, &error);
            if (!ok) {
                state.SkipWithError(("round " + QString::number(r) + ": " + error).toUtf8().constData());
                pal::setAudioSystem(nullptr);
                return;
            }
            // The set-up that ran second has only just ended its players; this gives them time to
            // go before the next round.
            waitFor(appsGone, 10000);
            // Splits the totals by the order of ids in each lambda. The loopbacks are two
            // processes and are added up to stand beside the one driver.
            loopCpu.push_back(n.cpuOf[0] + n.cpuOf[1]);
            nDaemon.push_back(n.cpuOf[2]);
            drvCpu.push_back(d.cpuOf[0]);
            dDaemon.push_back(d.cpuOf[1]);
            capCpu.push_back(d.cpuOf[2]);
            nCpu.push_back(n.cpuPercent);
            nWake.push_back(n.wakeups);
            dCpu.push_back(d.cpuPercent);
            dWake.push_back(d.wakeups);
        }
        state.counters["native_cpu_pct"] = median(nCpu);
        state.counters["driver_cpu_pct"] = median(dCpu);
        // A ratio of medians, not a median of ratios: 3 % beside 2 % gives 1.5. Each counter takes
        // its own median, so the parts need not add up to the totals.
        state.counters["cpu_ratio"] = median(dCpu) / median(nCpu);
        state.counters["native_wakeups_per_s"] = median(nWake);
        state.counters["driver_wakeups_per_s"] = median(dWake);
        state.counters["wakeups_ratio"] = median(dWake) / median(nWake);
        // Reported for comparison only; a ratio above it does not fail the benchmark.
        state.counters["goal_ratio"] = 1.5;
        state.counters["n_loopbacks_cpu_pct"] = median(loopCpu);
        state.counters["n_daemon_cpu_pct"] = median(nDaemon);
        state.counters["d_driver_cpu_pct"] = median(drvCpu);
        state.counters["d_capture_cpu_pct"] = median(capCpu);
        state.counters["d_daemon_cpu_pct"] = median(dDaemon);
        state.counters["load_avg"] = loadAverage();
    }
    pal::setAudioSystem(nullptr);
}

} // namespace

// Real time is used because the work is done in other processes while this thread sleeps, so its
// own CPU time would say nothing. One iteration is enough, as each already spans the whole timed
// period.
BENCHMARK(BM_DriverBesideLoopbacks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DriverCpuBesideDaemon)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Qt's application object exists for the process handling, but no event loop is run: the
    // benchmarks rely on blocking waits throughout.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
