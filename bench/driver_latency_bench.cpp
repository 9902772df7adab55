// Microphone-to-"FENRO Stream Mix" latency beside pw-loopback's own, on a
// private PipeWire server started here. A 44.1 kHz mono source plays
// low-passed noise; the application's engine captures it into its region,
// velmora-driver mixes the region onto the stream bus, and pw-loopback copies
// the same source to a virtual source of its own. This program records the
// source and both outputs in the same graph cycles, placed on the graph's
// clock, and finds each delay by cross-correlation (checked: finite, the
// normalised peak above 0.9) before reporting it.
//   BM_MicToStreamMixLatency: the median over 5 recordings of 3 s (several
//   windows each) for each path, and the ratio. Then the whole chain runs on
//   for LATENCY_RUN_S seconds (default 600) at the machine's load, and the
//   driver's reader's dropouts in that run (its log's "ran dry" lines) are
//   printed beside the figures, with the latency measured again after it,
//   and beside them how often the machine itself held a real-time thread
//   past a whole quantum during the run (StallProbe). A path's latency is its delay
//   behind the source on the graph's clock plus the quantum of the cycle that
//   carries a sample to its reader (pw-loopback hands a sample on in the
//   cycle it was captured: its delay is 0, its latency one quantum).
#include "AudioRouterService.h"
#include "bench_proc.h"
#include "stall_probe.h"
#include "PipeWireAudioSystem.h"
#include "PwContext.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <pthread.h>
#include <sched.h>
#include <ctime>
#include <cerrno>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 48000;
constexpr const char *kMicName = "velmora.bench.noise-mic";
constexpr const char *kMicDescription = "Bench Noise Mic";
constexpr const char *kLoopbackOut = "velmora.bench.loopback-out";
constexpr const char *kStreamMix = "fenro.streammix.audio";

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool nodePresent(const char *name)
{
    QProcess p;
    p.start("pw-cli", {"ls", "Node"});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().contains(QByteArray("node.name = \"") + name + "\"");
}

// The private server (pw-fixture.sh), its graph held at 48 kHz, and a
// private runtime folder in memory, as a session's is: the engine and the
// driver find the microphone's region there.
struct Server
{
    QTemporaryDir dir {QDir::tempPath() + "/velmora-bench-lat.XXXXXX"};
    QTemporaryDir runtime {"/dev/shm/velmora-bench-lat-run.XXXXXX"};
    bool up = false;
    Server()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        up = runtime.isValid()
            && QProcess::execute(VELMORA_PW_FIXTURE, {"start", dir.path(), VELMORA_PW_TONE}) == 0;
        qputenv("PIPEWIRE_RUNTIME_DIR", (dir.path() + "/runtime").toLocal8Bit());
        qputenv("PIPEWIRE_REMOTE", "pipewire-0");
        up = up && QProcess::execute("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "48000"}) == 0;
    }
    ~Server() { QProcess::execute(VELMORA_PW_FIXTURE, {"stop", dir.path()}); }
};

// One capture stream of the recorder: samples placed at their graph time.
struct Track
{
    pw_stream *stream = nullptr;
    spa_hook listener {};
    std::atomic<std::int64_t> *origin = nullptr;   // cycle time (ns) of sample 0, shared
    std::atomic<bool> *recording = nullptr;
    std::vector<float> samples;
    std::atomic<std::int64_t> filled {0};   // highest index written + 1
    std::atomic<std::uint32_t> quantum {0};

    static void process(void *data)
    {
        auto *t = static_cast<Track *>(data);
        pw_buffer *b = pw_stream_dequeue_buffer(t->stream);
        if (!b)
            return;
        const spa_data &d = b->buffer->datas[0];
        pw_time time {};
        if (d.data && d.chunk && pw_stream_get_time_n(t->stream, &time, sizeof time) == 0 && t->recording->load()) {
            const auto *in = static_cast<const float *>(d.data);
            const std::uint32_t n = std::min(d.chunk->size, d.maxsize) / 4;
            t->quantum = n;
            // The cycle's time is the same for every stream of the cycle (a
            // stream's ticks count from its own start).
            std::int64_t unset = -1;
            t->origin->compare_exchange_strong(unset, std::int64_t(time.now));
            const std::int64_t at = std::llround(double(std::int64_t(time.now) - t->origin->load()) * kRate / 1e9);
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int64_t k = at + i;
                if (k >= 0 && k < std::int64_t(t->samples.size()))
                    t->samples[std::size_t(k)] = in[i];
            }
            if (at + n > t->filled.load())
                t->filled = at + n;
        }
        pw_stream_queue_buffer(t->stream, b);
    }
};

// The bench's own PipeWire client: the noise source and the recorder. Its
// data thread is real-time where the session allows it, as a microphone's
// is in the server: a source late for its cycle would be counted as the
// driver's dropout.
struct Client
{
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *mic = nullptr;
    spa_hook micListener {};
    std::uint32_t lcg = 12345;
    float lp1 = 0, lp2 = 0;
    Track tracks[3];   // source, stream mix, loopback
    std::atomic<std::int64_t> origin {-1};
    std::atomic<bool> recording {false};

    static void micProcess(void *data)
    {
        auto *c = static_cast<Client *>(data);
        pw_buffer *b = pw_stream_dequeue_buffer(c->mic);
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        if (d.data) {
            auto *out = static_cast<float *>(d.data);
            std::uint32_t n = d.maxsize / 4;
            if (b->requested && b->requested < n)
                n = std::uint32_t(b->requested);
            // White noise through two one-pole low-passes (about 3 kHz):
            // broadband enough for a sharp correlation, clear of the
            // converters' band edges.
            for (std::uint32_t i = 0; i < n; ++i) {
                c->lcg = c->lcg * 1664525u + 1013904223u;
                const float w = float(c->lcg >> 8) / float(1u << 24) * 2.0f - 1.0f;
                c->lp1 += 0.35f * (w - c->lp1);
                c->lp2 += 0.35f * (c->lp1 - c->lp2);
                out[i] = 1.5f * c->lp2;
            }
            d.chunk->offset = 0;
            d.chunk->stride = 4;
            d.chunk->size = n * 4;
        }
        pw_stream_queue_buffer(c->mic, b);
    }

    static const spa_pod *monoFormat(spa_pod_builder *b, std::uint32_t rate)
    {
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = rate;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        return spa_format_audio_raw_build(b, SPA_PARAM_EnumFormat, &info);
    }

    bool startMic()
    {
        static const pw_stream_events events = {.version = PW_VERSION_STREAM_EVENTS, .process = &micProcess};
        loop = pw_thread_loop_new("bench-latency", nullptr);
        if (!loop)
            return false;
        context = pal::newAudioClientContext(pw_thread_loop_get_loop(loop));
        if (!context || pw_thread_loop_start(loop) != 0)
            return false;
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            pw_thread_loop_unlock(loop);
            return false;
        }
        mic = pw_stream_new(
            core, kMicName,
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME,
                              kMicName, PW_KEY_NODE_DESCRIPTION, kMicDescription, PW_KEY_NODE_AUTOCONNECT, "false",
                              PW_KEY_PRIORITY_SESSION, "100", nullptr));
        if (!mic) {
            pw_thread_loop_unlock(loop);
            return false;
        }
        pw_stream_add_listener(mic, &micListener, &events, this);
        std::uint8_t buf[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof(buf));
        const spa_pod *params[1] = {monoFormat(&b, 44100)};
        const int res = pw_stream_connect(
            mic, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
        pw_thread_loop_unlock(loop);
        return res >= 0;
    }

    bool startTrack(Track &t, const char *target, const std::string &name)
    {
        static const pw_stream_events events = {.version = PW_VERSION_STREAM_EVENTS, .process = &Track::process};
        t.origin = &origin;
        t.recording = &recording;
        t.samples.assign(8 * kRate, 0.0f);
        pw_thread_loop_lock(loop);
        t.stream = pw_stream_new(
            core, name.c_str(),
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
                              name.c_str(), PW_KEY_TARGET_OBJECT, target, nullptr));
        if (!t.stream) {
            pw_thread_loop_unlock(loop);
            return false;
        }
        pw_stream_add_listener(t.stream, &t.listener, &events, &t);
        std::uint8_t buf[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof(buf));
        const spa_pod *params[1] = {monoFormat(&b, kRate)};
        const int res = pw_stream_connect(t.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                          | PW_STREAM_FLAG_RT_PROCESS),
                                          params, 1);
        pw_thread_loop_unlock(loop);
        return res >= 0;
    }

    // Records about `seconds`; false when a track fell short.
    // The tracks' callbacks run on the data thread and write only while
    // `recording` is set.
    bool record(double seconds)
    {
        origin = -1;
        for (Track &t : tracks) {
            std::fill(t.samples.begin(), t.samples.end(), 0.0f);
            t.filled = 0;
        }
        recording = true;
        const std::int64_t want = std::int64_t(seconds * kRate);
        const bool ok = waitFor(
            [&] {
                return std::all_of(std::begin(tracks), std::end(tracks),
                                   [&](const Track &t) { return t.filled.load() >= want; });
            },
            int(seconds * 1000) + 20000);
        recording = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the last callback is over
        return ok;
    }

    ~Client()
    {
        if (!loop)
            return;
        pw_thread_loop_lock(loop);
        for (Track &t : tracks)
            if (t.stream)
                pw_stream_destroy(t.stream);
        if (mic)
            pw_stream_destroy(mic);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }
};

struct Delay
{
    int lag = -1;
    double correlation = 0;
};

// The lag (0..maxLag samples) at which `out` best matches `in`, by normalised
// cross-correlation over a window of `in` starting at `from`.
Delay findDelay(const std::vector<float> &in, const std::vector<float> &out, std::size_t from, std::size_t window,
                int maxLag)
{
    Delay best;
    double ein = 0;
    for (std::size_t i = 0; i < window; ++i)
        ein += double(in[from + i]) * in[from + i];
    if (!(ein > 0) || from + window + std::size_t(maxLag) > out.size())
        return best;
    double bestScore = -2;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double dot = 0, eout = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double o = out[from + i + std::size_t(lag)];
            dot += double(in[from + i]) * o;
            eout += o * o;
        }
        const double score = eout > 0 ? dot / std::sqrt(ein * eout) : 0;
        if (score > bestScore) {
            bestScore = score;
            best.lag = lag;
        }
    }
    best.correlation = bestScore;
    return best;
}

QVariantMap streamEntry(const QString &bundle)
{
    const QVariantMap on {{"enabled", true}, {"volume", 1.0}, {"muted", false}};
    const QVariantMap off {{"enabled", true}, {"volume", 1.0}, {"muted", true}};
    return {{"bundleID", bundle}, {"input1", off}, {"input2", on}};
}

void BM_MicToStreamMixLatency(benchmark::State &state)
{
    static Server server;
    if (!server.up) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    pw_init(nullptr, nullptr);
    QTemporaryDir dir;
    const QString socket = dir.path() + "/driver.sock";

    Client client;
    if (!client.startMic() || !waitFor([] { return nodePresent(kMicName); }, 20000)) {
        state.SkipWithError("the noise source did not start");
        return;
    }

    QProcess driver;
    const QString driverLog = dir.path() + "/driver.log";
    driver.setStandardErrorFile(driverLog);
    driver.start(VELMORA_DRIVER, {"--socket", socket});
    QProcess loopback;
    loopback.start("pw-loopback", {"-n", "velmora-bench-loopback", "-c", "1", "-m", "[ MONO ]", "-C", kMicName,
                                   "--playback-props",
                                   QString("media.class=Audio/Source node.name=%1").arg(kLoopbackOut)});
    if (!driver.waitForStarted(10000) || !loopback.waitForStarted(10000)
        || !waitFor([] { return nodePresent(kStreamMix) && nodePresent(kLoopbackOut); }, 20000)) {
        state.SkipWithError("the driver or pw-loopback did not start");
        return;
    }

    // The application's engine capturing the source as its first device.
    static pal::PipeWireAudioSystem system;
    pal::setAudioSystem(&system);
    AudioRouterService engine;
    RouterConfig config;
    config.inputs.push_back({kMicDescription, 0, 0});
    pal::SocketDriverChannel channel(socket.toStdString(), 2000);
    const QString bundle = QString::fromStdString(makeMicBundleID(kMicDescription, 0));
    const bool seen = system.waitUntilReady(10000) && waitFor([&] {
        std::vector<pal::ObjectID> ids;
        system.getDevices(ids);
        std::string name;
        return std::any_of(ids.begin(), ids.end(), [&](pal::ObjectID id) {
            return system.getName(id, name) == pal::kNoError && name == kMicDescription;
        });
    }, 20000);
    if (!seen || !engine.Start(config)
        || channel.setProperty({pal::prop::AppRouting, pal::scope::Global, pal::kElementMain},
                               QVariantList {streamEntry(bundle)})
            != pal::kNoError) {
        state.SkipWithError("the engine or the routing table failed");
        return;
    }

    if (!client.startTrack(client.tracks[0], kMicName, "velmora-bench-rec-mic")
        || !client.startTrack(client.tracks[1], kStreamMix, "velmora-bench-rec-mix")
        || !client.startTrack(client.tracks[2], kLoopbackOut, "velmora-bench-rec-loopback")) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));   // everything linked and settled

    constexpr int kMaxLag = kRate / 4;
    constexpr std::size_t kWindow = 2048;
    constexpr double kRecordSeconds = 3.0;
    // Five recordings; each gives several windows. A window in which the
    // source is not found on an output (a dropout of a loaded machine, the
    // driver re-aligning its reader) is left out and counted.
    struct Figures
    {
        std::vector<int> ours, theirs;
        int rejected = 0;
        double worst = 1;
        QString error;
    };
    auto measure = [&] {
        Figures f;
        for (int round = 0; round < 5; ++round) {
            if (!client.record(kRecordSeconds)) {
                f.error = "a recording fell short";
                return f;
            }
            for (std::size_t from = kRate / 4; from + kWindow + kMaxLag < std::size_t(kRecordSeconds * kRate);
                 from += kRate / 4) {
                const Delay mix = findDelay(client.tracks[0].samples, client.tracks[1].samples, from, kWindow, kMaxLag);
                const Delay loop =
                    findDelay(client.tracks[0].samples, client.tracks[2].samples, from, kWindow, kMaxLag);
                const bool found = mix.lag >= 0 && loop.lag >= 0 && std::isfinite(mix.correlation)
                    && std::isfinite(loop.correlation) && mix.correlation >= 0.9 && loop.correlation >= 0.9;
                if (!found) {
                    ++f.rejected;
                    continue;
                }
                f.worst = std::min({f.worst, mix.correlation, loop.correlation});
                f.ours.push_back(mix.lag);
                f.theirs.push_back(loop.lag);
            }
        }
        // Checked before it counts: the source found on both outputs in at
        // least half of the windows, and in five at the least.
        if (f.ours.size() < std::size_t(f.rejected) || f.ours.size() < 5)
            f.error = QString("the source was not found on the outputs (%1 windows found, %2 not)")
                          .arg(f.ours.size())
                          .arg(f.rejected);
        std::sort(f.ours.begin(), f.ours.end());
        std::sort(f.theirs.begin(), f.theirs.end());
        return f;
    };
    // The driver logs each read of a microphone region that ran dry.
    auto dropouts = [&] {
        QFile log(driverLog);
        long n = 0;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (line.contains("a microphone ran dry:"))
                    n += line.mid(line.indexOf("dry:") + 4).trimmed().split(' ').value(0).toLong();
        return n;
    };
    const int runSeconds = qEnvironmentVariableIsSet("LATENCY_RUN_S") ? qEnvironmentVariableIntValue("LATENCY_RUN_S")
                                                                      : 600;
    for (auto _ : state) {
        const long dryBefore = dropouts();
        const Figures f = measure();
        if (!f.error.isEmpty()) {
            state.SkipWithError(f.error.toUtf8().constData());
            return;
        }
        const long dryMeasured = dropouts() - dryBefore;
        // A reader has a sample at the end of the cycle that carries it: each
        // path's latency is its delay behind the source plus that quantum.
        const double q = client.tracks[0].quantum.load();
        const double a = f.ours[f.ours.size() / 2] + q, b = f.theirs[f.theirs.size() / 2] + q;
        const double ms = 1000.0 / kRate;
        state.counters["stream_mix_ms"] = a * ms;
        state.counters["stream_mix_delay_ms_min"] = f.ours.front() * ms;
        state.counters["stream_mix_delay_ms_max"] = f.ours.back() * ms;
        state.counters["pw_loopback_ms"] = b * ms;
        state.counters["pw_loopback_delay_ms_max"] = f.theirs.back() * ms;
        state.counters["quantum_ms"] = q * ms;
        state.counters["ratio"] = a / b;
        state.counters["windows"] = double(f.ours.size());
        state.counters["windows_rejected"] = f.rejected;
        state.counters["min_correlation"] = f.worst;
        state.counters["dropouts_while_measured"] = double(dryMeasured);

        // The long run at the machine's load: the microphone flows into the
        // stream bus, which the recorder keeps taking; every dropout of the
        // driver's reader counts. Then the latency once more: it has not
        // crept up.
        if (runSeconds > 0) {
            const long dryStart = dropouts();
            const double loadStart = benchproc::loadAverage();
            const auto end = Clock::now() + std::chrono::seconds(runSeconds);
            bool alive = true;
            auto probe = std::make_unique<StallProbe>();
            probe->start(std::int64_t(q * 1e9 / kRate));
            while (Clock::now() < end && alive) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                alive = driver.state() == QProcess::Running;
            }
            const double probeMaxMs = double(probe->maxLateNs.load()) / 1e6;
            const long probeStalls = probe->stalls.load();
            const bool probeRealtime = probe->realtime.load();
            probe.reset();
            if (!alive) {
                state.SkipWithError("the driver ended during the long run");
                return;
            }
            state.counters["run_s"] = runSeconds;
            state.counters["run_dropouts"] = double(dropouts() - dryStart);
            state.counters["run_load_avg"] = (loadStart + benchproc::loadAverage()) / 2;
            // Beside the dropouts: how often the machine itself held a
            // thread past a whole quantum (its longest hold in ms).
            state.counters["run_machine_stalls_over_quantum"] = double(probeStalls);
            state.counters["run_machine_longest_stall_ms"] = probeMaxMs;
            state.counters["run_machine_probe_realtime"] = probeRealtime ? 1 : 0;
            const Figures after = measure();
            if (!after.error.isEmpty()) {
                state.SkipWithError(("after the long run: " + after.error).toUtf8().constData());
                return;
            }
            const double a2 = after.ours[after.ours.size() / 2] + q, b2 = after.theirs[after.theirs.size() / 2] + q;
            state.counters["stream_mix_ms_after_run"] = a2 * ms;
            state.counters["ratio_after_run"] = a2 / b2;
        }
    }
    engine.Stop();
    pal::setAudioSystem(nullptr);
    loopback.terminate();
    loopback.waitForFinished(5000);
    driver.terminate();
    driver.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_MicToStreamMixLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
