// End-to-end firmware upgrade throughput on the simulated peers: a 64 KiB
// image through the K7 boot loader and a 256 KiB image over the link. Each
// figure is printed next to the best its protocol's fixed waits allow.
#include "FirmwareUpgradeTask.h"
#include "HIDHotplugManager.h"
#include "SimK7BootLoader.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"
#include "hidsim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {
QTemporaryDir *g_dir = nullptr;

QString writeImage(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 193 + 11) & 0xFF);
    const QString path = g_dir->filePath(QStringLiteral("bench-%1.bin").arg(size));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(b);
    return path;
}

void BM_K7BootLoaderUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString path = writeImage(size);
    const HidUpgradeApi::Timing t; // the real waits
    const int packets = HidUpgradeApi::packetCount(size);
    // Data phase: a 1 ms wait before each write and 5 ms after; fixed: handshake
    // 20 ms, erase 3500 ms, confirm 5 ms, finish 120 ms, close 300 ms.
    const double bestSeconds = (packets * (1 + t.packetWaitMs) + 20 + t.eraseWaitMs + 5 + t.finishWaitMs
                                + t.closeSleepMs) / 1000.0;
    for (auto _ : state) {
        hidsim::reset();
        simk7::Config cfg;
        cfg.eraseMs = 100;
        simk7::SimK7BootLoader sim(simk7::SimK7BootLoader::BootLoader, cfg);
        FirmwareUpgradeOptions o;
        const int result = FirmwareUpgradeTask::run(path, simk7::kVendor, simk7::kBootPid,
                                                    [](int, const QString &) {}, [] {}, o);
        if (result != 0 || sim.flash(size).size() != size)
            state.SkipWithError("upgrade failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["best_bytes_per_second"] = size / bestSeconds;
    state.counters["packets"] = packets;
}
BENCHMARK(BM_K7BootLoaderUpgrade)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int chunk = int(state.range(1));
    const QString path = writeImage(size);
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    mgr->setScanInterval(50);
    // One range per link tick of 1 ms at best.
    const double best = chunk * 1000.0;
    for (auto _ : state) {
        state.PauseTiming();
        hidsim::reset();
        mgr->setUpgrading(false);
        mgr->startAndConnectDevice();
        SimMicrophone mic(SimMicrophone::Model::R40);
        mic.setHeartbeatInterval(100);
        mic.plugIn();
        QElapsedTimer wait;
        wait.start();
        while (!mgr->getDeviceInfo().contains("version") && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        SimLinkUpgrade dev(&mic, f.readAll());
        dev.setChunk(chunk);
        QEventLoop loop;
        int final = -1;
        auto conn = QObject::connect(mgr, &HIDHotplugManager::upgradeFirmwareProgress, &loop,
                                     [&](int p, const QString &) {
                                         if (p == 100) {
                                             final = p;
                                             loop.quit();
                                         }
                                     });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        mgr->upgradeFirmware(path);
        loop.exec();
        state.PauseTiming();
        QObject::disconnect(conn);
        if (final != 100 || dev.received().size() != size - 32)
            state.SkipWithError("link upgrade failed");
        mgr->stopAndDisconnectDevice();
        mic.unplug();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (size - 32));
    state.counters["best_bytes_per_second"] = best;
}
BENCHMARK(BM_LinkUpgrade)->Args({256 * 1024, 256})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
