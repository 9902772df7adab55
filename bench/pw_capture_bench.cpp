// The real capture path on PipeWire (a private server started here): the
// engine capturing the 44.1 kHz "USB Mic" into its 48 kHz region, beside
// pw-record of the same source at the quantum the engine's capture asks for.
//   BM_CaptureCpu: CPU time of each over the same VELMORA_BENCH_SECONDS
//     (default 60) of audio, median of VELMORA_BENCH_ROUNDS (default 5)
//     paired rounds, and the ratio (goal: at most 1.2).
//   BM_AddedLatency: the time from a tone's onset reaching a plain PipeWire
//     capture stream to it reaching the engine's region (median of 5).
#include "AudioRouterService.h"
#include "PipeWireAudioSystem.h"
#include "ShmWriter.h"
#include "ToneMeasure.h"
#include "bench_proc.h"

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int envInt(const char *name, int fallback)
{
    const char *s = std::getenv(name);
    const int v = s ? std::atoi(s) : fallback;
    return v > 0 ? v : fallback;
}

int benchSeconds()
{
    return envInt("VELMORA_BENCH_SECONDS", 60);
}

int benchRounds()
{
    return envInt("VELMORA_BENCH_ROUNDS", 5);
}

// The private server for the run.
struct Server
{
    QTemporaryDir dir{QDir::tempPath() + "/velmora-bench-pw.XXXXXX"};
    // The engine's runtime folder, in memory as a session's is: its region
    // lives there.
    QTemporaryDir runtime{"/dev/shm/velmora-bench-pw-run.XXXXXX"};
    bool up = false;
    Server()
    {
        up = dir.isValid() && runtime.isValid()
            && QProcess::execute(VELMORA_PW_FIXTURE, {"start", dir.path(), VELMORA_PW_TONE}) == 0;
        qputenv("PIPEWIRE_RUNTIME_DIR", (dir.path() + "/runtime").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    ~Server() { QProcess::execute(VELMORA_PW_FIXTURE, {"stop", dir.path()}); }
};

Server &server()
{
    static Server s;
    return s;
}

struct Region
{
    void *base = MAP_FAILED;
    std::size_t length = sizeof(ShmHeader) + 4 * std::size_t(kShmCapacity);
    const ShmHeader *header = nullptr;
    ~Region()
    {
        if (base != MAP_FAILED)
            munmap(base, length);
    }
    bool open(const std::string &name)
    {
        const int fd = pal::openRegionFile(name, O_RDONLY, 0);
        if (fd < 0)
            return false;
        base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        header = base == MAP_FAILED ? nullptr : static_cast<const ShmHeader *>(base);
        return header != nullptr;
    }
    std::uint32_t counter() const { return __atomic_load_n(&header->writeCounter, __ATOMIC_ACQUIRE); }
    float at(std::uint32_t sample) const
    {
        return reinterpret_cast<const float *>(header + 1)[sample & (header->capacity - 1)];
    }
};

void waitFor(const std::function<bool()> &done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A pw-record child: its own CPU clock, so only the window counts.
struct Recorder
{
    pid_t pid = -1;
    clockid_t clock{};
    std::string file;
    int rate = 0;
    int channels = 0;

    // `latency`: the node.latency asked for (the capture's own, so that both
    // run at the same quantum).
    bool start(const std::string &path, const char *target, int r, int ch, const std::string &latency)
    {
        file = path;
        rate = r;
        channels = ch;
        const std::string rs = std::to_string(r), cs = std::to_string(ch);
        const std::string props = "{ node.latency = " + latency + " }";
        pid = fork();
        if (pid == 0) {
            execlp("pw-record", "pw-record", "--target", target, "--rate", rs.c_str(), "--channels", cs.c_str(),
                   "--format", "f32", "-P", props.c_str(), path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid > 0 && clock_getcpuclockid(pid, &clock) == 0;
    }
    double cpu() const
    {
        timespec t{};
        return clock_gettime(clock, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) / 1e9 : -1;
    }
    std::int64_t bytes() const
    {
        struct stat st{};
        return ::stat(file.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
    }
    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Recorder() { stop(); }
};

double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double loadAverage()
{
    double v = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &v) != 1)
            v = -1;
        std::fclose(f);
    }
    return v;
}

// The tone in interleaved samples: every one finite, every channel a 1 kHz
// sine at the fixture's level (0.5 peak).
bool isTone(const std::vector<float> &s, int channels, double rate)
{
    if (s.size() < std::size_t(channels) * 2000)
        return false;
    if (!std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); }))
        return false;
    for (int c = 0; c < channels; ++c) {
        const ToneMeasure m = measureTone(s.data(), s.size() / std::size_t(channels), std::size_t(channels),
                                          std::size_t(c), rate);
        if (std::fabs(m.frequency - 1000) > 10 || std::fabs(m.rms - 0.5 / std::sqrt(2.0)) > 0.07)
            return false;
    }
    return true;
}

// The last `frames` frames of a float WAV file.
std::vector<float> wavTail(const std::string &path, int channels, std::size_t frames)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE")
        return {};
    for (qsizetype at = 12; at + 8 <= all.size();) {
        const QByteArray id = all.mid(at, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "data") {
            const qsizetype avail = std::min<qsizetype>(qsizetype(size), all.size() - body) / (4 * channels);
            const qsizetype n = std::min<qsizetype>(avail, qsizetype(frames));
            std::vector<float> out(std::size_t(n) * std::size_t(channels));
            std::memcpy(out.data(), all.constData() + body + (avail - n) * 4 * channels, out.size() * 4);
            return out;
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return {};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The engine capturing the 44.1 kHz mono "USB Mic" into its 48 kHz stereo
// float region and, at the same time and from the same source, two
// pw-record processes:
//   same job: 48 kHz stereo float (PipeWire converts in pw-record's process),
//   plain:    the device's own 44.1 kHz mono float (no conversion).
// All three run in the same graph cycles: pw-record's longer default latency
// does not lengthen them, the graph runs the shortest one asked for. Each
// round measures one window of VELMORA_BENCH_SECONDS (default 60) of audio,
// CPU as user+sys time of each whole process from its own CPU clock (ours:
// the benchmark process, engine, audio system threads and Qt event loop);
// it counts only once every output got the window's audio and holds the
// 1 kHz tone at its rate. Figures are medians of VELMORA_BENCH_ROUNDS rounds
// (default 5), the ratio is that of each round's pair.
void BM_CaptureCpu(benchmark::State &state)
{
    if (!server().up) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    const int seconds = benchSeconds();
    const int rounds = benchRounds();
    static pal::PipeWireAudioSystem system;
    pal::setAudioSystem(&system);
    for (auto _ : state) {
        std::vector<double> ours, same, plain, ratioSame, ratioPlain, load, got;
        for (int round = 0; round < rounds; ++round) {
            AudioRouterService engine;
            RouterConfig config;
            config.inputs.push_back({"USB Mic", 0, 1});
            if (!engine.Start(config)) {
                state.SkipWithError("the engine did not start");
                return;
            }
            Region region;
            waitFor([&] { return region.open(DraxelDeriveShmName(makeMicBundleID("USB Mic", 1))); }, 5000);
            if (!region.header) {
                state.SkipWithError("no region");
                return;
            }
            waitFor([&] { return region.counter() > 48000; }, 5000);

            // The recorders ask for the quantum the engine's capture asks for.
            const std::string latency = benchproc::nodeLatency({}, QStringLiteral("velmora.capture")).toStdString();
            if (latency.empty()) {
                state.SkipWithError("the engine's capture asks for no latency");
                return;
            }
            QTemporaryDir out;
            Recorder sameJob, plainJob;
            if (!sameJob.start((out.path() + "/same.wav").toStdString(), "velmora.test.usb-mic", 48000, 2, latency)
                || !plainJob.start((out.path() + "/plain.wav").toStdString(), "velmora.test.usb-mic", 44100, 1, latency)) {
                state.SkipWithError("pw-record did not start");
                return;
            }
            waitFor([&] { return sameJob.bytes() > 48000 * 8 && plainJob.bytes() > 44100 * 4; }, 10000);
            std::this_thread::sleep_for(std::chrono::seconds(1));   // past their start-up

            const double load0 = loadAverage();
            const std::uint32_t c0 = region.counter();
            const std::int64_t s0 = sameJob.bytes(), p0 = plainJob.bytes();
            const double o0 = processCpu(), j0 = sameJob.cpu(), q0 = plainJob.cpu();
            // The main thread runs its event loop, so the engine's watchdog
            // ticks as in the application.
            QEventLoop window;
            QTimer::singleShot(std::chrono::seconds(seconds), Qt::PreciseTimer, &window, &QEventLoop::quit);
            window.exec();
            const double o1 = processCpu(), j1 = sameJob.cpu(), q1 = plainJob.cpu();
            const std::uint32_t c1 = region.counter();
            const std::int64_t s1 = sameJob.bytes(), p1 = plainJob.bytes();
            const double load1 = loadAverage();

            // Checked before it counts: all three got the same audio, at
            // least 80 % of the window (a loaded machine's graph skips
            // cycles: it skips them for all three alike), and it is the tone.
            const double gotOurs = double(c1 - c0) / 2 / (48000.0 * seconds);
            const double gotSame = double(s1 - s0) / 8 / (48000.0 * seconds);
            const double gotPlain = double(p1 - p0) / 4 / (44100.0 * seconds);
            if (std::min({gotOurs, gotSame, gotPlain}) < 0.8
                || std::max({gotOurs, gotSame, gotPlain}) - std::min({gotOurs, gotSame, gotPlain}) > 0.03) {
                std::fprintf(stderr, "audio of the window: region %.3f, 48k stereo %.3f, 44.1k mono %.3f\n", gotOurs,
                             gotSame, gotPlain);
                state.SkipWithError("the outputs did not get the same audio");
                return;
            }
            std::vector<float> tail(2 * 9600);
            for (std::size_t i = 0; i < tail.size(); ++i)
                tail[i] = region.at(c1 - std::uint32_t(tail.size()) + std::uint32_t(i));
            engine.Stop();
            sameJob.stop();
            plainJob.stop();
            if (!isTone(tail, 2, 48000)) {
                state.SkipWithError("the region does not hold the 1 kHz tone at 48 kHz");
                return;
            }
            if (!isTone(wavTail(sameJob.file, 2, 9600), 2, 48000)
                || !isTone(wavTail(plainJob.file, 1, 8820), 1, 44100)) {
                state.SkipWithError("pw-record did not record the 1 kHz tone");
                return;
            }
            if (!(j1 > j0) || !(q1 > q0)) {
                state.SkipWithError("no CPU figure of pw-record");
                return;
            }
            ours.push_back(o1 - o0);
            same.push_back(j1 - j0);
            plain.push_back(q1 - q0);
            ratioSame.push_back((o1 - o0) / (j1 - j0));
            ratioPlain.push_back((o1 - o0) / (q1 - q0));
            load.push_back((load0 + load1) / 2);
            got.push_back(gotOurs);
            std::fprintf(stderr, "round %d: capture path %.1f ms, pw-record 48k stereo %.1f ms, 44.1k mono %.1f ms, "
                                 "ratio %.2f / %.2f, audio %.3f of the window, load %.2f\n",
                         round + 1, ours.back() * 1000, same.back() * 1000, plain.back() * 1000, ratioSame.back(),
                         ratioPlain.back(), got.back(), load.back());
        }
        state.counters["audio_s"] = seconds;
        state.counters["rounds"] = rounds;
        state.counters["cpu_ms_capture_path"] = median(ours) * 1000;
        state.counters["cpu_ms_pw_record_48k_stereo"] = median(same) * 1000;
        state.counters["cpu_ms_pw_record_44k1_mono"] = median(plain) * 1000;
        state.counters["ratio"] = median(ratioSame);
        state.counters["ratio_min"] = *std::min_element(ratioSame.begin(), ratioSame.end());
        state.counters["ratio_max"] = *std::max_element(ratioSame.begin(), ratioSame.end());
        state.counters["ratio_vs_plain"] = median(ratioPlain);
        state.counters["goal_ratio"] = 1.2;
        state.counters["load_1min"] = median(load);
        state.counters["audio_of_window"] = median(got);
    }
}

// A plain capture stream: the time its process callback first sees the tone.
struct PlainStream
{
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    std::atomic<std::int64_t> onsetNs{0};

    static void process(void *data)
    {
        auto *p = static_cast<PlainStream *>(data);
        pw_buffer *b = pw_stream_dequeue_buffer(p->stream);
        if (!b)
            return;
        const spa_data &d = b->buffer->datas[0];
        if (d.data && d.chunk && p->onsetNs.load() == 0) {
            const auto *s = static_cast<const float *>(d.data);
            for (std::uint32_t i = 0; i < d.chunk->size / 4; ++i)
                if (std::fabs(s[i]) > 0.1f) {
                    p->onsetNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     Clock::now().time_since_epoch())
                                     .count();
                    break;
                }
        }
        pw_stream_queue_buffer(p->stream, b);
    }

    bool start(const char *target)
    {
        static const pw_stream_events events = {.version = PW_VERSION_STREAM_EVENTS, .process = &process};
        loop = pw_thread_loop_new("bench-plain", nullptr);
        pw_thread_loop_start(loop);
        pw_thread_loop_lock(loop);
        stream = pw_stream_new_simple(pw_thread_loop_get_loop(loop), "bench plain capture",
                                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                        PW_KEY_TARGET_OBJECT, target, PW_KEY_NODE_LATENCY,
                                                        "441/44100", nullptr),
                                      &events, this);
        std::uint8_t buf[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof(buf));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = 44100;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        const int res = pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                          | PW_STREAM_FLAG_RT_PROCESS),
                                          params, 1);
        pw_thread_loop_unlock(loop);
        return res >= 0;
    }
    ~PlainStream()
    {
        if (!loop)
            return;
        pw_thread_loop_lock(loop);
        if (stream)
            pw_stream_destroy(stream);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        pw_thread_loop_destroy(loop);
    }
};

void BM_AddedLatency(benchmark::State &state)
{
    if (!server().up) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    static pal::PipeWireAudioSystem system;
    pal::setAudioSystem(&system);
    QTemporaryDir dir;
    const QString gate = dir.path() + "/open";
    QProcess tone;
    tone.start(VELMORA_PW_TONE, {"--name", "velmora.bench.gated", "--description", "Gated Mic", "--rate", "44100",
                                 "--channels", "1", "--gate", gate});
    tone.waitForStarted();
    for (auto _ : state) {
        AudioRouterService engine;
        RouterConfig config;
        config.inputs.push_back({"Gated Mic", 0, 1});
        waitFor([&] {
            std::vector<pal::ObjectID> ids;
            system.getDevices(ids);
            std::string name;
            return std::any_of(ids.begin(), ids.end(), [&](pal::ObjectID id) {
                return system.getName(id, name) == pal::kNoError && name == "Gated Mic";
            });
        }, 5000);
        engine.Start(config);
        PlainStream plain;
        plain.start("velmora.bench.gated");
        Region region;
        waitFor([&] { return region.open(DraxelDeriveShmName(makeMicBundleID("Gated Mic", 1))); }, 5000);
        if (!region.header) {
            state.SkipWithError("no region");
            return;
        }
        std::vector<double> added;
        for (int round = 0; round < 5; ++round) {
            QFile::remove(gate);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            plain.onsetNs = 0;
            const std::uint32_t from = region.counter();
            QFile f(gate);
            f.open(QIODevice::WriteOnly);
            f.close();
            // Poll the region for the onset.
            std::int64_t regionNs = 0;
            std::uint32_t seen = from;
            const auto end = Clock::now() + std::chrono::seconds(3);
            while (!regionNs && Clock::now() < end) {
                const std::uint32_t now = region.counter();
                for (; seen != now; ++seen)
                    if (std::fabs(region.at(seen)) > 0.1f) {
                        regionNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       Clock::now().time_since_epoch())
                                       .count();
                        break;
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            waitFor([&] { return plain.onsetNs.load() != 0; }, 3000);
            if (regionNs && plain.onsetNs.load())
                added.push_back(double(regionNs - plain.onsetNs.load()) / 1e6);
        }
        engine.Stop();
        if (added.size() < 3) {
            state.SkipWithError("the onset was not seen");
            return;
        }
        std::sort(added.begin(), added.end());
        state.counters["added_latency_ms_median"] = added[added.size() / 2];
        state.counters["added_latency_ms_max"] = added.back();
    }
    tone.terminate();
    tone.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_CaptureCpu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddedLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
