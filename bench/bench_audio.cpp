// Cost of the microphone chain per 512-frame buffer, as CPU seconds per
// second of audio ("cpu_per_audio_s": below 1 is faster than real time),
// next to plain libsamplerate doing the same conversion.
#include "BiquadFilter.h"
#include "InputCapture.h"
#include "SimAudioSystem.h"

#include <QtGlobal>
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

FEqualizer *g_eq = nullptr;

void equalize(float *samples, int channels, unsigned long frames, double)
{
    for (unsigned long i = 0; i < frames; ++i)
        g_eq->ProcessAudioFrame(samples + i * channels, samples + i * channels);
}

void setCounters(benchmark::State &state, double deviceRate)
{
    const double audioSeconds = double(state.iterations()) * kFrames / deviceRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A unit on a stalled simulated device: the benchmark thread drives its
// callback, as the device's I/O thread would.
struct Chain
{
    pal::ObjectID device = 0;
    CaptureOwner owner;
    InputUnit unit;
    FEqualizer eq;

    Chain(double rate, bool withEq, int index)
        : unit("Bench Mic " + std::to_string(getpid()) + " " + std::to_string(int(rate)), 0, index)
    {
        pal::SimAudioSystem &sim = pal::SimAudioSystem::instance();
        pal::SimDeviceSpec spec;
        spec.name = unit.name;
        spec.nominalRate = rate;
        spec.signal = pal::SimSignal::Impulse;
        spec.impulsePeriodFrames = 997;
        device = sim.addDevice(spec);
        sim.setStalled(device, true);
        eq.Init(48000.0f, 12, 2);
        for (int b = 0; b < 12; ++b)
            eq.SetBandParams(b, kBands[b], 1.0f, kGains[b], EBiquadFilter::Peaking);
        if (withEq) {
            g_eq = &eq;
            owner.firstDeviceCallback = &equalize;
        }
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

// The whole chain: render copy, mono/stereo handling, conversion, the
// 12-band equalizer and the ring write.
void BM_MicChain(benchmark::State &state)
{
    const double rate = double(state.range(0));
    Chain chain(rate, true, 0);
    chain.cycle();   // first render logs once
    t_allocs = 0;
    t_count = true;
    for (auto _ : state)
        chain.cycle();
    t_count = false;
    state.counters["allocs_per_buffer"] = double(t_allocs) / double(state.iterations());
    setCounters(state, rate);
}
BENCHMARK(BM_MicChain)->Arg(48000)->Arg(44100)->Arg(96000);

// The chain without the equalizer (an extra input).
void BM_CaptureOnly(benchmark::State &state)
{
    const double rate = double(state.range(0));
    Chain chain(rate, false, 1);
    chain.cycle();
    for (auto _ : state)
        chain.cycle();
    setCounters(state, rate);
}
BENCHMARK(BM_CaptureOnly)->Arg(48000)->Arg(44100)->Arg(96000);

// Reference: libsamplerate alone on the same buffers.
void BM_LibsamplerateOnly(benchmark::State &state)
{
    const double rate = double(state.range(0));
    int err = 0;
    SRC_STATE *src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
    std::vector<float> in(2 * kFrames, 0.0f), out(2 * 16384);
    for (std::uint32_t i = 0; i < kFrames; i += 97)
        in[2 * i] = in[2 * i + 1] = 0.5f;
    SRC_DATA sd {};
    sd.src_ratio = 48000.0 / rate;
    for (auto _ : state) {
        sd.data_in = in.data();
        sd.input_frames = kFrames;
        sd.data_out = out.data();
        sd.output_frames = long(out.size() / 2);
        src_process(src, &sd);
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(src);
    setCounters(state, rate);
}
BENCHMARK(BM_LibsamplerateOnly)->Arg(44100)->Arg(96000);

// The 12-band equalizer over one 48 kHz buffer.
void BM_Equalizer12(benchmark::State &state)
{
    FEqualizer eq;
    eq.Init(48000.0f, 12, 2);
    for (int b = 0; b < 12; ++b)
        eq.SetBandParams(b, kBands[b], 1.0f, kGains[b], EBiquadFilter::Peaking);
    std::vector<float> buf(2 * kFrames);
    for (std::uint32_t i = 0; i < buf.size(); ++i)
        buf[i] = float(i % 101) / 101.0f - 0.5f;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kFrames; ++i)
            eq.ProcessAudioFrame(&buf[2 * i], &buf[2 * i]);
        benchmark::DoNotOptimize(buf.data());
    }
    setCounters(state, 48000.0);
}
BENCHMARK(BM_Equalizer12);

// The ring write alone.
void BM_RingWrite(benchmark::State &state)
{
    ShmWriter w;
    w.open(DraxelDeriveShmName(makeMicBundleID("Bench Ring " + std::to_string(getpid()), 0)), 2, kShmCapacity);
    std::vector<float> block(2 * kFrames, 0.25f);
    for (auto _ : state)
        w.write(block.data(), 2 * kFrames);
    setCounters(state, 48000.0);
}
BENCHMARK(BM_RingWrite);

} // namespace

int main(int argc, char **argv)
{
    // The chain's build log lines are not part of the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
