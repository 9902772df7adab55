// The real capture path on PipeWire (a private server started here): the
// engine capturing the 44.1 kHz "USB Mic" into its 48 kHz region, beside
// pw-record of the same source.
//   BM_CaptureCpu: CPU time of each for VELMORA_BENCH_SECONDS (default 60) of
//     audio, and the ratio (goal: at most 1.2).
//   BM_AddedLatency: the time from a tone's onset reaching a plain PipeWire
//     capture stream to it reaching the engine's region (median of 5).
#include "AudioRouterService.h"
#include "PipeWireAudioSystem.h"
#include "ShmWriter.h"

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QDir>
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int benchSeconds()
{
    const char *s = std::getenv("VELMORA_BENCH_SECONDS");
    const int v = s ? std::atoi(s) : 60;
    return v > 0 ? v : 60;
}

double cpuSeconds(const rusage &r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The private server for the run.
struct Server
{
    QTemporaryDir dir{QDir::tempPath() + "/velmora-bench-pw.XXXXXX"};
    bool up = false;
    Server()
    {
        up = QProcess::execute(VELMORA_PW_FIXTURE, {"start", dir.path(), VELMORA_PW_TONE}) == 0;
        qputenv("PIPEWIRE_RUNTIME_DIR", (dir.path() + "/runtime").toLocal8Bit());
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
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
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

void BM_CaptureCpu(benchmark::State &state)
{
    if (!server().up) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    const int seconds = benchSeconds();
    static pal::PipeWireAudioSystem system;
    pal::setAudioSystem(&system);
    for (auto _ : state) {
        // The engine: 44.1 kHz mono captured, converted to 48 kHz, written to the region.
        AudioRouterService engine;
        RouterConfig config;
        config.inputs.push_back({"USB Mic", 0, 1});
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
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
        const std::uint32_t c0 = region.counter();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const std::uint32_t written = region.counter() - c0;
        engine.Stop();
        getrusage(RUSAGE_SELF, &after);
        const double ours = cpuSeconds(after) - cpuSeconds(before);
        // Checked before it counts: the region got (nearly) every frame of the run.
        if (written / 2 < std::uint32_t(0.95 * 48000 * seconds)) {
            state.SkipWithError("the region did not get the audio");
            return;
        }

        // pw-record of the same source, same length, its own CPU from wait4.
        QTemporaryDir out;
        const pid_t pid = fork();
        if (pid == 0) {
            const QByteArray file = (out.path() + "/rec.wav").toLocal8Bit();
            execlp("pw-record", "pw-record", "--target", "velmora.test.usb-mic", "--rate", "44100", "--channels",
                   "1", "--format", "f32", file.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        kill(pid, SIGINT);
        int status = 0;
        rusage child{};
        wait4(pid, &status, 0, &child);
        const double theirs = cpuSeconds(child);
        if (!(theirs > 0)) {
            state.SkipWithError("pw-record did not run");
            return;
        }
        state.counters["audio_s"] = seconds;
        state.counters["cpu_ms_capture_path"] = ours * 1000;
        state.counters["cpu_ms_pw_record"] = theirs * 1000;
        state.counters["ratio"] = ours / theirs;
        state.counters["goal_ratio"] = 1.2;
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
BENCHMARK_MAIN();
