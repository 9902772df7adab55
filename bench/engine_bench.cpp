// Prints the running engine's costs on the simulated audio system:
//  - BM_SystemOnly: process CPU per second of audio for the simulated system
//    itself (driver mixing plus three bare capture units), the baseline;
//  - BM_EngineThreeInputs: the same with the engine capturing the microphone
//    and two extra inputs (one converted from 44.1 kHz) into their regions,
//    the silent output and the driver reading the rings; "engine_cpu_ms" is
//    the difference to the baseline;
//  - BM_LevelPoll / BM_WatchPass: one level poll and one watch-timer pass,
//    and what they cost per second at 50 ms and 1.5 s;
//  - BM_IdleMainThread: main-thread CPU per second with the level poll and
//    the watch timer running and nothing captured.
#include "AudioRouterService.h"
#include "SimAudioSystem.h"
#include "VEXODriverInterface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <vector>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void addDevices()
{
    auto &sim = pal::SimAudioSystem::instance();
    sim.reset();
    sim.addDevice({.name = "K7 Mic", .inputChannels = 1});
    sim.addDevice({.name = "Line In", .inputChannels = 2});
    sim.addDevice({.name = "USB Audio", .inputChannels = 2, .nominalRate = 44100});
}

double g_baselineMsPerSecond = 0;

pal::Status bareCapture(void *ctx, std::uint32_t *flags, const pal::TimeStamp *ts, std::uint32_t bus,
                        std::uint32_t frames, pal::BufferList *)
{
    static thread_local std::vector<float> buf(2 * 8192);
    pal::BufferList list;
    list.count = 1;
    list.buffers[0] = {2, frames * 8, buf.data()};
    pal::audioSystem().unitRender(static_cast<pal::UnitHandle>(ctx), flags, ts, bus, frames, &list);
    return 0;
}

void BM_SystemOnly(benchmark::State &state)
{
    addDevices();
    auto &sys = pal::audioSystem();
    std::vector<pal::UnitHandle> units;
    for (const char *name : {"K7 Mic", "Line In", "USB Audio"}) {
        const auto dev = pal::SimAudioSystem::instance().deviceByName(name);
        double rate = 48000;
        sys.getNominalSampleRate(dev, rate);
        pal::UnitHandle u = nullptr;
        sys.newUnit(u);
        sys.unitEnableIO(u, pal::UnitScope::Input, pal::kInputBus, true);
        sys.unitEnableIO(u, pal::UnitScope::Output, pal::kOutputBus, false);
        sys.unitSetCurrentDevice(u, dev);
        sys.unitSetStreamFormat(u, pal::UnitScope::Output, pal::kInputBus, pal::StreamFormat::floatInterleaved(rate, 2));
        sys.unitSetInputCallback(u, &bareCapture, u);
        sys.unitInitialize(u);
        sys.unitStart(u);
        units.push_back(u);
    }
    spin(300);
    double total = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        spin(1000);
        total += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    }
    for (auto u : units)
        sys.unitDispose(u);
    g_baselineMsPerSecond = 1000 * total / double(state.iterations());
    state.counters["cpu_ms_per_audio_s"] = g_baselineMsPerSecond;
}
BENCHMARK(BM_SystemOnly)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineThreeInputs(benchmark::State &state)
{
    addDevices();
    RouterConfig cfg;
    cfg.inputs = {{"K7 Mic", 0, 0}, {"Line In", 0, 1}, {"USB Audio", 0, 2}};
    AudioRouterService engine;
    engine.Start(cfg);
    VEXODriverInterface driver;
    auto bus = QVariantMap{{"enabled", true}, {"volume", 1.0}, {"muted", false}};
    QVariantList table;
    for (const char *id : {"%0%K7 Mic", "%%Line In", "%%USB Audio"})
        table << QVariantMap{{"bundleID", id}, {"input1", bus}, {"input2", bus}};
    driver.writeConfig(table);
    spin(300);
    double total = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        spin(1000);
        total += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    }
    const double perSecond = 1000 * total / double(state.iterations());
    state.counters["cpu_ms_per_audio_s"] = perSecond;
    state.counters["engine_cpu_ms"] = perSecond - g_baselineMsPerSecond;
    engine.Stop();
}
BENCHMARK(BM_EngineThreeInputs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LevelPoll(benchmark::State &state)
{
    addDevices();
    VEXODriverInterface driver;
    driver.writeConfig({QVariantMap{{"bundleID", "%0%K7 Mic"}}, QVariantMap{{"bundleID", "com.app"}}});
    std::size_t seen = 0;
    driver.startLevelMonitoring([&](const QVariantList &l) { seen += std::size_t(l.size()); });
    const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
        driver.pollOnce();
    const double perPoll = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0) / double(state.iterations());
    benchmark::DoNotOptimize(seen);
    driver.stopLevelMonitoring();
    state.counters["cpu_us_per_s_at_50ms"] = perPoll * 20 * 1e6;
}
BENCHMARK(BM_LevelPoll)->Unit(benchmark::kMicrosecond);

void BM_WatchPass(benchmark::State &state)
{
    addDevices();
    RouterConfig cfg;
    cfg.inputs = {{"K7 Mic", 0, 0}, {"Line In", 0, 1}, {"USB Audio", 0, 2}};
    AudioRouterService engine;
    engine.Start(cfg);
    const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
        engine.RefreshDevices();
    const double perPass = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0) / double(state.iterations());
    engine.Stop();
    state.counters["cpu_us_per_s_at_1500ms"] = perPass / 1.5 * 1e6;
}
BENCHMARK(BM_WatchPass)->Unit(benchmark::kMicrosecond);

void BM_IdleMainThread(benchmark::State &state)
{
    pal::SimAudioSystem::instance().reset();
    AudioRouterService engine;
    engine.Start(RouterConfig{});
    VEXODriverInterface driver;
    driver.startLevelMonitoring([](const QVariantList &) {});
    double total = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        spin(3000);
        total += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    }
    driver.stopLevelMonitoring();
    engine.Stop();
    state.counters["main_cpu_us_per_s"] = 1e6 * total / (3.0 * double(state.iterations()));
}
BENCHMARK(BM_IdleMainThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    VEXODriverInterface::setSystemLogHandler([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
