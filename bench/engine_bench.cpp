// Prints the running engine's costs on the simulated audio system:
//  - BM_EngineBesideSystem: process CPU per second of audio for the simulated
//    system itself (driver mixing plus three bare capture units), the
//    reference, and the same with the engine capturing the microphone and
//    two extra inputs (one converted from 44.1 kHz) into their regions, the
//    silent output and the driver reading the rings, in interleaved rounds;
//    "engine_cpu_ms" is the difference of the medians, "ratio" their ratio.
//    The driver is checked to hear the three inputs first;
//  - BM_LevelPoll / BM_WatchPass: one level poll and one watch-timer pass,
//    and what they cost per second at 50 ms and 1.5 s;
//  - BM_IdleMainThread: main-thread CPU per second with the level poll and
//    the watch timer running and nothing captured.
#include "AudioRouterService.h"
#include "SimAudioSystem.h"
#include "VEXODriverInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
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

// The simulated system alone: three bare capture units rendering into a
// buffer of their own, and the driver with nothing routed.
struct SystemOnly
{
    std::vector<pal::UnitHandle> units;
    SystemOnly()
    {
        addDevices();
        auto &sys = pal::audioSystem();
        for (const char *name : {"K7 Mic", "Line In", "USB Audio"}) {
            const auto dev = pal::SimAudioSystem::instance().deviceByName(name);
            double rate = 48000;
            sys.getNominalSampleRate(dev, rate);
            pal::UnitHandle u = nullptr;
            sys.newUnit(u);
            sys.unitEnableIO(u, pal::UnitScope::Input, pal::kInputBus, true);
            sys.unitEnableIO(u, pal::UnitScope::Output, pal::kOutputBus, false);
            sys.unitSetCurrentDevice(u, dev);
            sys.unitSetStreamFormat(u, pal::UnitScope::Output, pal::kInputBus,
                                    pal::StreamFormat::floatInterleaved(rate, 2));
            sys.unitSetInputCallback(u, &bareCapture, u);
            sys.unitInitialize(u);
            sys.unitStart(u);
            units.push_back(u);
        }
    }
    ~SystemOnly()
    {
        for (auto u : units)
            pal::audioSystem().unitDispose(u);
    }
};

const char *const kInputIds[] = {"%0%K7 Mic", "%%Line In", "%%USB Audio"};

// The engine capturing the three inputs into their regions, routed on both
// buses by the driver.
struct EngineRunning
{
    AudioRouterService engine;
    VEXODriverInterface driver;
    EngineRunning()
    {
        addDevices();
        RouterConfig cfg;
        cfg.inputs = {{"K7 Mic", 0, 0}, {"Line In", 0, 1}, {"USB Audio", 0, 2}};
        engine.Start(cfg);
        auto bus = QVariantMap{{"enabled", true}, {"volume", 1.0}, {"muted", false}};
        QVariantList table;
        for (const char *id : kInputIds)
            table << QVariantMap{{"bundleID", id}, {"input1", bus}, {"input2", bus}};
        driver.writeConfig(table);
    }
    ~EngineRunning() { engine.Stop(); }
    // The driver's levels of the three inputs, each above `floor`.
    bool heard(double floor)
    {
        QVariantList levels;
        driver.startLevelMonitoring([&](const QVariantList &l) { levels = l; });
        driver.pollOnce();
        driver.stopLevelMonitoring();
        int found = 0;
        for (const QVariant &v : levels) {
            const QVariantMap e = v.toMap();
            for (const char *id : kInputIds)
                if (e.value("bundleID").toString() == QLatin1String(id) && e.value("levelLeft").toDouble() > floor)
                    ++found;
        }
        return found == 3;
    }
};

double processCpuOver(int ms)
{
    const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    spin(ms);
    return 1000 * (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0) * 1000 / ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// Process CPU (ms) per second of audio, the system alone and the engine on
// it, in interleaved rounds of one second each (one pair per iteration).
// Before timing, the driver must hear the three inputs through their regions.
void BM_EngineBesideSystem(benchmark::State &state)
{
    {
        EngineRunning check;
        QElapsedTimer t;
        t.start();
        while (!check.heard(0.05) && t.elapsed() < 10000)
            spin(100);
        if (!check.heard(0.05)) {
            state.SkipWithError("the driver did not hear the three inputs through their regions");
            return;
        }
    }
    std::vector<double> system, engine;
    for (auto _ : state) {
        {
            SystemOnly s;
            spin(300);
            system.push_back(processCpuOver(1000));
        }
        {
            EngineRunning e;
            spin(300);
            engine.push_back(processCpuOver(1000));
            if (!e.heard(0.05)) {
                state.SkipWithError("the driver stopped hearing the inputs");
                return;
            }
        }
    }
    state.counters["system_cpu_ms_per_audio_s"] = median(system);
    state.counters["with_engine_cpu_ms_per_audio_s"] = median(engine);
    state.counters["engine_cpu_ms"] = median(engine) - median(system);
    state.counters["ratio"] = median(engine) / median(system);
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_EngineBesideSystem)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LevelPoll(benchmark::State &state)
{
    addDevices();
    VEXODriverInterface driver;
    driver.writeConfig({QVariantMap{{"bundleID", "%0%K7 Mic"}}, QVariantMap{{"bundleID", "com.app"}}});
    std::size_t seen = 0;
    driver.startLevelMonitoring([&](const QVariantList &l) { seen += std::size_t(l.size()); });
    // A poll must hand on an entry for each of the two routed identifiers.
    driver.pollOnce();
    if (seen != 2) {
        driver.stopLevelMonitoring();
        state.SkipWithError("a level poll did not hand on the two entries");
        return;
    }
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
    // The inputs' regions go to a runtime folder in memory, as a session's.
    QTemporaryDir runtime(QStringLiteral("/dev/shm/velmora-bench-engine-run.XXXXXX"));
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    VEXODriverInterface::setSystemLogHandler([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
