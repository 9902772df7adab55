// Firmware upgrade on the simulated peers: the data phase of a 64 KiB image
// through the K7 boot loader and a 256 KiB image over the link, each next to
// the best its protocol allows ("ratio": best / taken).
#include "FirmwareUpgradeTask.h"
#include "bench_proc.h"
#include "HIDHotplugManager.h"
#include "SimK7BootLoader.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"
#include "hidsim.h"
#include "razi.h"

#include <algorithm>
#include <atomic>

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

// The K7 boot-loader data phase (from the first data packet's report to the
// length confirmation) against what its waits allow: 1 ms before each packet
// and packetWaitMs after it. "ratio" is allowed / taken.
void BM_K7BootLoaderUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString path = writeImage(size);
    const HidUpgradeApi::Timing t; // the real waits
    const int packets = HidUpgradeApi::packetCount(size);
    const double allowedMs = packets * (1.0 + t.packetWaitMs);
    double takenMs = 0;
    for (auto _ : state) {
        hidsim::reset();
        simk7::Config cfg;
        cfg.eraseMs = 100;
        simk7::SimK7BootLoader sim(simk7::SimK7BootLoader::BootLoader, cfg);
        FirmwareUpgradeOptions o;
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> dataStart{-1}, dataEnd{-1};
        const int result = FirmwareUpgradeTask::run(
            path, simk7::kVendor, simk7::kBootPid,
            [&](int percent, const QString &) {
                if (percent == 70 && dataStart.load() < 0)
                    dataStart = clock.nsecsElapsed();
                if (percent == 85)
                    dataEnd = clock.nsecsElapsed();
            },
            [] {}, o);
        if (result != 0 || sim.flash(size).size() != size || sim.packetsReceived() != packets || dataStart < 0
            || dataEnd < 0) {
            state.SkipWithError("upgrade failed");
            return;
        }
        takenMs += double(dataEnd - dataStart) / 1e6;
    }
    const double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["data_phase_ms"] = takenMs / n;
    state.counters["allowed_ms"] = allowedMs;
    state.counters["ratio"] = allowedMs / (takenMs / n);
    state.counters["packets"] = packets;
    state.counters["load_avg"] = benchproc::loadAverage();
}
BENCHMARK(BM_K7BootLoaderUpgrade)->Arg(64 * 1024)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link upgrade of an R40, from the first range the device asks for to
// the last, against the protocol's bound: the host answers a range on a link
// step (one per millisecond) and sends one frame per step, so a range takes
// at least as many steps as its answer has frames (one here). "ratio" is
// bound / taken.
void BM_LinkUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int chunk = int(state.range(1));
    const QString path = writeImage(size);
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    mgr->setScanInterval(50);
    double takenMs = 0, boundMs = 0;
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
        uint16_t rate = 0, limit = 0;
        if (razi_ro_get_sendInfo(razi_cfid_to_u32(mgr->peerAddress()), &rate, &limit, nullptr) != 0 || limit == 0) {
            state.SkipWithError("no route to the microphone");
            return;
        }
        // Answer: AA 55, CRC, command, length, 6 echo bytes and the range.
        const int frames = (chunk + 13 + limit - 1) / limit;
        const int stepsPerFrame = rate ? std::max(1, 1000 / rate) : 1;
        const int stepsPerRange = frames * stepsPerFrame;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        SimLinkUpgrade dev(&mic, f.readAll());
        dev.setChunk(chunk);
        QEventLoop loop;
        int final = -1;
        QString finalText;
        int ranges = 0;
        QElapsedTimer clock;
        qint64 first = -1, last = -1;
        auto conn = QObject::connect(mgr, &HIDHotplugManager::upgradeFirmwareProgress, &loop,
                                     [&](int p, const QString &text) {
                                         if (text.startsWith(QStringLiteral("升级进度:"))) {
                                             last = clock.nsecsElapsed();
                                             if (first < 0)
                                                 first = last;
                                             ++ranges;
                                         }
                                         if (p == 100) {
                                             final = p;
                                             finalText = text;
                                             loop.quit();
                                         }
                                     });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        clock.start();
        mgr->upgradeFirmware(path);
        loop.exec();
        state.PauseTiming();
        QObject::disconnect(conn);
        // The whole image, range by range as served, and the device's success.
        f.seek(0);
        if (final != 100 || finalText != QStringLiteral("升级成功") || !dev.finished()
            || dev.received() != f.readAll().mid(32) || dev.mismatches() != 0 || dev.badPackets() != 0
            || ranges != dev.requested().size() || ranges < 2) {
            state.SkipWithError("link upgrade failed");
            return;
        }
        takenMs += double(last - first) / 1e6;
        boundMs += double(ranges - 1) * stepsPerRange;
        state.counters["steps_per_range"] = stepsPerRange;
        mgr->stopAndDisconnectDevice();
        mic.unplug();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (size - 32));
    state.counters["transfer_ms"] = takenMs / double(state.iterations());
    state.counters["bound_ms"] = boundMs / double(state.iterations());
    state.counters["ratio"] = boundMs / takenMs;
    state.counters["load_avg"] = benchproc::loadAverage();
}
BENCHMARK(BM_LinkUpgrade)->Args({256 * 1024, 256})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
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
