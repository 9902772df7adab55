// CPU of the driver's mixing for 60 s of audio with one microphone and eight
// application streams, as a share of one core beside the 1 % goal.
#include "MixCore.h"
#include "PwDriver.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <ctime>
#include <memory>
#include <numbers>
#include <unistd.h>

namespace {
constexpr std::uint32_t kBlock = 256;
constexpr int kApps = 8;
constexpr double kAudioSeconds = 60.0;
constexpr int kBlocks = int(kAudioSeconds * 48000 / kBlock);

QVariantMap entry(const QString &id, double volume)
{
    const QVariantMap bus {{"enabled", true}, {"volume", volume}, {"muted", false}};
    return {{"bundleID", id}, {"input1", bus}, {"input2", bus}};
}

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Rig : pal::mix::Inputs
{
    ShmWriter writer;
    std::unique_ptr<pal::ShmRingReader> mic;
    std::unique_ptr<veldrv::AppRing> apps[kApps];
    float tone[2 * kBlock];
    float level[kApps] = {};   // each application's constant, with `steady`
    std::unique_ptr<pal::mix::Plan> plan;
    bool ok = false;   // the region was made and its reader attached

    // `steady`: constant signals (the microphone at 0.25, application a at
    // (a + 1) / 64), whose mix does not depend on where a reader starts.
    explicit Rig(bool steady = false)
    {
        const std::string bundle = "%0%Bench Mic " + std::to_string(getpid());
        ok = writer.open(pal::driverRegionName(bundle), 2, kShmCapacity);
        mic = std::make_unique<pal::ShmRingReader>(pal::driverRegionName(bundle));
        ok = mic->attach() && ok;
        for (std::uint32_t i = 0; i < kBlock; ++i)
            tone[2 * i] = tone[2 * i + 1] =
                steady ? 0.25f : 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0));
        QVariantList table {entry(QString::fromStdString(bundle), 1.0)};
        for (int a = 0; a < kApps; ++a) {
            apps[a] = std::make_unique<veldrv::AppRing>();
            level[a] = steady ? float(a + 1) / 64.0f : 0.0f;
            table << entry(QStringLiteral("org.bench.App%1").arg(a), 0.5);
        }
        plan = std::make_unique<pal::mix::Plan>(table);
        for (int k = 0; k < 8; ++k)   // backlog for the readers
            feed();
    }
    void feed()
    {
        writer.write(tone, 2 * kBlock);
        float block[2 * kBlock];
        for (int a = 0; a < kApps; ++a) {
            if (level[a] != 0.0f)
                std::fill(std::begin(block), std::end(block), level[a]);
            apps[a]->write(level[a] != 0.0f ? block : tone, 2 * kBlock);
        }
    }
    bool fetch(std::size_t i, const pal::mix::Entry &, float *out, std::uint32_t frames) override
    {
        if (i == 0) {
            mic->read(out, frames);
            return true;
        }
        return apps[i - 1]->read(out, 2 * frames, 2 * 1024);   // as the driver primes
    }
};
}

static void BM_DriverMix_OneMicEightApps_60s(benchmark::State &state)
{
    // The regions live in a private runtime folder in memory, as a session's do.
    static QTemporaryDir runtime(QStringLiteral("/dev/shm/velmora-bench-mix-run.XXXXXX"));
    if (!runtime.isValid()) {
        state.SkipWithError("no runtime folder");
        return;
    }
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    float mon[2 * kBlock], str[2 * kBlock];
    // Check the output first, on constant signals: the microphone at 1 and
    // the eight applications at 0.5 on both buses, once the readers settled.
    {
        Rig steady(true);
        if (!steady.ok) {
            state.SkipWithError("the microphone's region could not be made or read");
            return;
        }
        float expected = 0.25f;
        for (float l : steady.level)
            expected += 0.5f * l;
        for (int b = 0; b < 64; ++b) {
            steady.feed();
            pal::mix::mixBlock(*steady.plan, steady, mon, str, kBlock);
            if (b < 32)
                continue;   // the microphone reader settles on its backlog
            for (std::uint32_t j = 0; j < 2 * kBlock; ++j) {
                if (!std::isfinite(str[j]) || std::fabs(str[j] - expected) > 1e-4f
                    || std::fabs(mon[j] - expected) > 1e-4f) {
                    state.SkipWithError(("mix is wrong: " + std::to_string(str[j]) + " and " + std::to_string(mon[j])
                                         + " where " + std::to_string(expected) + " is due")
                                            .c_str());
                    return;
                }
            }
        }
    }
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the microphone's region could not be made or read");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        for (int b = 0; b < kBlocks; ++b) {
            rig.feed();
            pal::mix::mixBlock(*rig.plan, rig, mon, str, kBlock);
            benchmark::DoNotOptimize(str[0]);
        }
        cpu += cpuSeconds() - t0;
    }
    const double share = cpu / double(state.iterations()) / kAudioSeconds;
    state.counters["cpu_share_of_one_core"] = share;
    state.counters["goal_share"] = 0.01;
    state.counters["ratio_to_goal"] = share / 0.01;
}
BENCHMARK(BM_DriverMix_OneMicEightApps_60s)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
