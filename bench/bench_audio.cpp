// Cost of the microphone chain per 512-frame buffer next to plain
// libsamplerate doing the same conversion, measured in pairs on the
// benchmark thread's CPU clock ("ratio": chain / libsamplerate), and of its
// stages ("cpu_per_audio_s": CPU seconds per second of audio).
#include "BiquadFilter.h"
#include "BridgeAudio.h"
#include "InputCapture.h"
#include "SettingsManager.h"
#include "SimAudioSystem.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <samplerate.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
thread_local bool t_count = false;
thread_local long t_allocs = 0;
}

void *operator new(std::size_t n)
{
    if (t_count)
        ++t_allocs;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::uint32_t kFrames = 512;
const float kBands[12] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
const float kGains[12] = {3, 2, 1, 0, -1, -2, 2, 4, 3, 1, -3, -6};

double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

void setCounters(benchmark::State &state, double deviceRate)
{
    const double audioSeconds = double(state.iterations()) * kFrames / deviceRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `work` and `reference` alternately, each iteration both, on this
// thread's CPU clock, so that the machine's load falls on both alike; prints
// both costs per buffer and their ratio.
template<class Work, class Reference>
void paired(benchmark::State &state, Work work, Reference reference)
{
    double workNs = 0, refNs = 0;
    for (auto _ : state) {
        const double t0 = threadCpuNs();
        work();
        const double t1 = threadCpuNs();
        reference();
        const double t2 = threadCpuNs();
        workNs += t1 - t0;
        refNs += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["us_per_buffer"] = workNs / n / 1e3;
    state.counters["ref_us_per_buffer"] = refNs / n / 1e3;
    state.counters["ratio"] = refNs > 0 ? workNs / refNs : 0;
}

// The bridge's microphone processing as the application installs it: the
// equalizer of a stored preset and the gain stage.
BridgeAudio *g_bridge = nullptr;
std::atomic<long> g_processed{0};
std::atomic<bool> g_finite{true};

void bridgeProcessing(float *samples, int channels, unsigned long frames, double rate)
{
    g_bridge->processFirstDeviceAudio(samples, channels, frames, rate);
    g_processed.fetch_add(long(frames), std::memory_order_relaxed);
}

void checkFinite(float *samples, int channels, unsigned long frames, double rate)
{
    bridgeProcessing(samples, channels, frames, rate);
    for (unsigned long i = 0; i < frames * unsigned(channels); ++i)
        if (!std::isfinite(samples[i]))
            g_finite = false;
}

void setUpBridge()
{
    pal::SimAudioSystem::instance().reset();
    g_bridge = new BridgeAudio(BridgeAudio::Timing{}, BridgeAudio::Platform{});
    g_bridge->initMonitorDevice();
    QJsonArray values;
    for (float g : kGains)
        values << double(g);
    SettingsManager *s = SettingsManager::instance();
    s->setValue(QStringLiteral("device_equalizer"), true);
    s->setValue(QStringLiteral("device_equalizer_current"),
                QString::fromUtf8(QJsonDocument(QJsonObject{{"type", 0}, {"value", values}}).toJson(QJsonDocument::Compact)));
    s->setValue(QStringLiteral("device_compressor"), true);
    s->setValue(QStringLiteral("device_compressor_value"), -6.0);
    g_bridge->updateMonitorDevice();
}

// A unit on a stalled simulated device: the benchmark thread drives its
// callback, as the device's I/O thread would. Index 0 is the microphone,
// whose 48 kHz blocks go through the bridge's processing.
struct Chain
{
    pal::ObjectID device = 0;
    CaptureOwner owner;
    InputUnit unit;

    Chain(double rate, int index, FirstDeviceCallback callback)
        : unit("Bench Mic " + std::to_string(getpid()) + " " + std::to_string(int(rate)) + " " + std::to_string(index),
               0, index)
    {
        pal::SimAudioSystem &sim = pal::SimAudioSystem::instance();
        pal::SimDeviceSpec spec;
        spec.name = unit.name;
        spec.nominalRate = rate;
        spec.inputChannels = 2;
        spec.signal = pal::SimSignal::Impulse;
        spec.impulsePeriodFrames = 997;
        device = sim.addDevice(spec);
        sim.setStalled(device, true);
        owner.firstDeviceCallback = callback;
        buildInputUnit(unit, owner);
    }
    ~Chain()
    {
        destroyInputUnit(unit);
        pal::SimAudioSystem::instance().removeDevice(device);
    }
    void cycle()
    {
        std::uint32_t flags = 0;
        pal::TimeStamp ts;
        InputRenderCB(&unit, &flags, &ts, pal::kInputBus, kFrames, nullptr);
    }
};

// Plain libsamplerate, the converter the chain uses, on buffers of the same
// size and ratio.
struct BareConverter
{
    SRC_STATE *src = nullptr;
    std::vector<float> in, out;
    SRC_DATA sd{};
    explicit BareConverter(double rate) : in(2 * kFrames, 0.0f), out(2 * 16384)
    {
        int err = 0;
        src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
        for (std::uint32_t i = 0; i < kFrames; i += 97)
            in[2 * i] = in[2 * i + 1] = 0.5f;
        sd.src_ratio = 48000.0 / rate;
    }
    ~BareConverter() { src_delete(src); }
    long run()
    {
        sd.data_in = in.data();
        sd.input_frames = kFrames;
        sd.data_out = out.data();
        sd.output_frames = long(out.size() / 2);
        src_process(src, &sd);
        benchmark::DoNotOptimize(out.data());
        return sd.output_frames_gen;
    }
};

// The whole chain for 1, 2, 4 and 8 inputs at 44.1 kHz: render copy,
// conversion to 48 kHz, on the microphone the bridge's equalizer and gain
// stage, the ring write; paired with plain libsamplerate converting as many
// buffers. "ratio" is chain / libsamplerate.
void BM_MicChain(benchmark::State &state)
{
    const int inputs = int(state.range(0));
    const double rate = 44100.0;
    std::vector<std::unique_ptr<Chain>> chains;
    std::vector<std::unique_ptr<BareConverter>> bare;
    for (int i = 0; i < inputs; ++i) {
        chains.push_back(std::make_unique<Chain>(rate, i, &checkFinite));
        bare.push_back(std::make_unique<BareConverter>(rate));
    }
    // The chain must do its work before it is timed: the microphone's blocks
    // reach the bridge, come out finite, and the converter gives output.
    g_processed = 0;
    g_finite = true;
    for (int k = 0; k < 8; ++k)
        for (auto &c : chains)
            c->cycle();
    if (g_processed.load() < 8 * 500 || !g_finite.load() || bare[0]->run() < 500) {
        state.SkipWithError("the chain did not process its buffers");
        return;
    }
    // Every input's region took its converted blocks.
    for (auto &c : chains) {
        if (!c->unit.shm.isOpen() || c->unit.shm.writeCounter() < 2 * 8 * 500) {
            state.SkipWithError("an input's region did not take its blocks");
            return;
        }
    }
    chains[0]->owner.firstDeviceCallback = &bridgeProcessing;
    t_allocs = 0;
    t_count = true;
    paired(state, [&] { for (auto &c : chains) c->cycle(); }, [&] { for (auto &b : bare) b->run(); });
    t_count = false;
    state.counters["allocs_per_buffer"] = double(t_allocs) / double(state.iterations());
    state.counters["inputs"] = inputs;
}
BENCHMARK(BM_MicChain)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The chain without the bridge's processing (an extra input).
void BM_CaptureOnly(benchmark::State &state)
{
    const double rate = double(state.range(0));
    Chain chain(rate, 1, nullptr);
    chain.cycle();
    for (auto _ : state)
        chain.cycle();
    setCounters(state, rate);
}
BENCHMARK(BM_CaptureOnly)->Arg(48000)->Arg(44100)->Arg(96000);

// Reference: libsamplerate alone on the same buffers.
void BM_LibsamplerateOnly(benchmark::State &state)
{
    BareConverter bare(double(state.range(0)));
    for (auto _ : state)
        bare.run();
    setCounters(state, double(state.range(0)));
}
BENCHMARK(BM_LibsamplerateOnly)->Arg(44100)->Arg(96000);

// The 12-band equalizer over one 48 kHz buffer of noise, refilled before each
// pass so that every pass filters the same signal; paired with libsamplerate
// converting one 44.1 kHz buffer. Checked first against the frame-by-frame
// path.
void BM_Equalizer12(benchmark::State &state)
{
    auto setUp = [](FEqualizer &eq) {
        eq.Init(48000.0f, 12, 2);
        for (int b = 0; b < 12; ++b)
            eq.SetBandParams(b, kBands[b], 1.0f, kGains[b], EBiquadFilter::Peaking);
    };
    FEqualizer eq, check;
    setUp(eq);
    setUp(check);
    std::vector<float> source(2 * kFrames);
    std::uint32_t seed = 12345;
    for (float &v : source) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1u << 24) - 0.5f;
    }
    std::vector<float> buf = source, frames = source;
    eq.ProcessBlock(buf.data(), int(kFrames), 2);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        check.ProcessAudioFrame(&frames[2 * i], &frames[2 * i]);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (!std::isfinite(buf[i]) || std::fabs(buf[i] - frames[i]) > 1e-6f) {
            state.SkipWithError("block and frame paths differ");
            return;
        }
    }
    BareConverter bare(44100.0);
    paired(
        state,
        [&] {
            std::memcpy(buf.data(), source.data(), sizeof(float) * buf.size());
            eq.ProcessBlock(buf.data(), int(kFrames), 2);
            benchmark::DoNotOptimize(buf.data());
        },
        [&] { bare.run(); });
    if (!std::isfinite(buf[0]) || !std::isfinite(buf[buf.size() - 1]))
        state.SkipWithError("the equalizer output is not finite");
}
BENCHMARK(BM_Equalizer12);

// A plain textbook cascade of the same twelve peaking sections: cookbook
// coefficients computed in double, direct form I, sample by sample, band
// after band, no block path.
class TextbookCascade
{
public:
    TextbookCascade(double rate, int channels) : m_channels(channels)
    {
        for (int b = 0; b < 12; ++b) {
            const double w0 = 2 * M_PI * kBands[b] / rate;
            const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * 1.0 * w0 / std::sin(w0));
            const double a = std::pow(10.0, kGains[b] / 40.0);
            const double a0 = 1 + alpha / a;
            Section s;
            s.b0 = float((1 + alpha * a) / a0);
            s.b1 = float(-2 * std::cos(w0) / a0);
            s.b2 = float((1 - alpha * a) / a0);
            s.a1 = float(-2 * std::cos(w0) / a0);
            s.a2 = float((1 - alpha / a) / a0);
            m_sections.push_back(s);
        }
        m_state.assign(m_sections.size() * std::size_t(channels), State{});
    }
    void run(float *data, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < m_channels; ++ch) {
                float x = data[i * m_channels + ch];
                for (std::size_t b = 0; b < m_sections.size(); ++b) {
                    const Section &c = m_sections[b];
                    State &z = m_state[b * std::size_t(m_channels) + std::size_t(ch)];
                    const float y = c.b0 * x + c.b1 * z.x1 + c.b2 * z.x2 - c.a1 * z.y1 - c.a2 * z.y2;
                    z.x2 = z.x1;
                    z.x1 = x;
                    z.y2 = z.y1;
                    z.y1 = y;
                    x = y;
                }
                data[i * m_channels + ch] = x;
            }
        }
    }

private:
    struct Section { float b0, b1, b2, a1, a2; };
    struct State { float x1 = 0, x2 = 0, y1 = 0, y2 = 0; };
    int m_channels;
    std::vector<Section> m_sections;
    std::vector<State> m_state;
};

// The 12-band equalizer against the textbook cascade on the same buffers of
// noise ("ratio": equalizer / textbook). The two outputs are checked to agree
// over many buffers first (the filters' state carried across them), so a
// fast but wrong equalizer cannot pass.
void BM_Equalizer12VsTextbook(benchmark::State &state)
{
    FEqualizer eq;
    eq.Init(48000.0f, 12, 2);
    for (int b = 0; b < 12; ++b)
        eq.SetBandParams(b, kBands[b], 1.0f, kGains[b], EBiquadFilter::Peaking);
    TextbookCascade book(48000.0, 2);
    std::vector<float> source(2 * kFrames);
    std::uint32_t seed = 777;
    for (float &v : source) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1u << 24) - 0.5f;
    }
    std::vector<float> a = source, b = source;
    double worst = 0, peak = 0;
    for (int pass = 0; pass < 200; ++pass) {
        std::memcpy(a.data(), source.data(), sizeof(float) * a.size());
        std::memcpy(b.data(), source.data(), sizeof(float) * b.size());
        eq.ProcessBlock(a.data(), int(kFrames), 2);
        book.run(b.data(), int(kFrames));
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!std::isfinite(a[i]) || !std::isfinite(b[i])) {
                state.SkipWithError("an output is not finite");
                return;
            }
            worst = std::max(worst, double(std::fabs(a[i] - b[i])));
            peak = std::max(peak, double(std::fabs(b[i])));
        }
    }
    // Float against double coefficients: agreement to -60 dB of the peak
    // (a wrong band frequency, width or gain differs by far more).
    if (!(peak > 0.1) || worst > 1e-3 * peak) {
        state.SkipWithError(("the equalizer and the textbook cascade disagree: " + std::to_string(worst) + " of " + std::to_string(peak)).c_str());
        return;
    }
    state.counters["max_diff_db"] = worst > 0 ? 20 * std::log10(worst / peak) : -200.0;
    paired(
        state,
        [&] {
            std::memcpy(a.data(), source.data(), sizeof(float) * a.size());
            eq.ProcessBlock(a.data(), int(kFrames), 2);
            benchmark::DoNotOptimize(a.data());
        },
        [&] {
            std::memcpy(b.data(), source.data(), sizeof(float) * b.size());
            book.run(b.data(), int(kFrames));
            benchmark::DoNotOptimize(b.data());
        });
}
BENCHMARK(BM_Equalizer12VsTextbook);

// The ring write alone.
void BM_RingWrite(benchmark::State &state)
{
    ShmWriter w;
    if (!w.open(DraxelDeriveShmName(makeMicBundleID("Bench Ring " + std::to_string(getpid()), 0)), 2, kShmCapacity)) {
        state.SkipWithError("the region could not be made");
        return;
    }
    std::vector<float> block(2 * kFrames, 0.25f);
    w.write(block.data(), 2 * kFrames);
    if (w.writeCounter() != 2 * kFrames || w.ring[0] != 0.25f || w.ring[2 * kFrames - 1] != 0.25f) {
        state.SkipWithError("the block did not reach the region");
        return;
    }
    for (auto _ : state)
        w.write(block.data(), 2 * kFrames);
    setCounters(state, 48000.0);
}
BENCHMARK(BM_RingWrite);

} // namespace

int main(int argc, char **argv)
{
    // Settings stay in a folder of this run.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    // The inputs' regions go to a runtime folder in memory, as a session's.
    QTemporaryDir runtime(QStringLiteral("/dev/shm/velmora-bench-audio-run.XXXXXX"));
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    // The chain's build log lines are not part of the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    setUpBridge();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_bridge;
    return 0;
}
