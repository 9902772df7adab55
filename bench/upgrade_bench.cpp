// Firmware upgrade on the simulated peers: the data phase of a 64 KiB image
// through the K7 boot loader and a 256 KiB image over the link, each next to
// the best its protocol allows ("ratio": best / taken). Every round runs
// twice, paired: on the machine as it is, and beside a load the benchmark
// makes itself (one busy thread per core); the medians of both are printed.
// The simulated devices run on a thread of their own, as hardware would.
#include "FirmwareUpgradeTask.h"
#include "bench_proc.h"
#include "HIDHotplugManager.h"
#include "SimK7BootLoader.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"
#include "ThreadLatency.h"
#include "hidsim.h"
#include "razi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {
QTemporaryDir *g_dir = nullptr;
bool g_failed = false;

// The boot loader's waits: 1 ms before each data packet, 5 ms after it.
constexpr double kShortestAllowedGapMs = 6.0;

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

int cores()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// One thread per core spinning while it lives: a load equal to the core count.
class BusyLoad
{
public:
    explicit BusyLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                unsigned long x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x += 1);
            });
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

private:
    std::atomic_bool m_stop{false};
    std::vector<std::thread> m_threads;
};

// An event loop of its own for the simulated microphone, with short run
// slices so that a busy machine delays the device no more than hardware.
class DeviceThread
{
public:
    DeviceThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([] { threadlatency::setSlice(100); });
    }
    ~DeviceThread()
    {
        run([this] { m_context.moveToThread(QCoreApplication::instance()->thread()); });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The K7 boot-loader data phase (from the first data packet's report to the
// length confirmation) against what its waits allow: 1 ms before each packet
// and packetWaitMs after it. "ratio" is allowed / taken; "shortest_gap_ms"
// the shortest time between two packets the boot loader saw, which must not
// fall below both waits.
struct K7Round {
    double takenMs = 0;
    double shortestGapMs = 0;
    bool ok = false;
};

K7Round k7Round(const QString &path, int size, int packets)
{
    K7Round r;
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
    r.ok = result == 0 && sim.flash(size).size() == size && sim.packetsReceived() == packets && dataStart >= 0
        && dataEnd >= 0;
    r.takenMs = double(dataEnd - dataStart) / 1e6;
    r.shortestGapMs = double(sim.shortestPacketGap().count()) / 1e6;
    return r;
}

void BM_K7BootLoaderUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString path = writeImage(size);
    const HidUpgradeApi::Timing t; // the real waits
    const int packets = HidUpgradeApi::packetCount(size);
    const double allowedMs = packets * (1.0 + t.packetWaitMs);
    std::vector<double> quiet, loaded;
    double shortest = 1e9, loadAvg = 0;
    for (auto _ : state) {
        const K7Round a = k7Round(path, size, packets);
        K7Round b;
        {
            BusyLoad load(cores());
            b = k7Round(path, size, packets);
            loadAvg = benchproc::loadAverage();
        }
        if (!a.ok || !b.ok) {
            state.SkipWithError("upgrade failed");
            g_failed = true;
            return;
        }
        quiet.push_back(allowedMs / a.takenMs);
        loaded.push_back(allowedMs / b.takenMs);
        shortest = std::min({shortest, a.shortestGapMs, b.shortestGapMs});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size * 2);
    state.counters["allowed_ms"] = allowedMs;
    state.counters["ratio"] = median(quiet);
    state.counters["ratio_loaded"] = median(loaded);
    state.counters["shortest_gap_ms"] = shortest;
    state.counters["gap_floor_ms"] = kShortestAllowedGapMs;
    state.counters["packets"] = packets;
    state.counters["busy_threads"] = cores();
    state.counters["load_avg"] = loadAvg;
    if (shortest < kShortestAllowedGapMs) {
        std::fprintf(stderr, "FAIL: K7 data packets %.3f ms apart, below the boot loader's %.1f ms\n", shortest,
                     kShortestAllowedGapMs);
        g_failed = true;
    }
}
BENCHMARK(BM_K7BootLoaderUpgrade)->Arg(64 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link upgrade of an R40, from the first range the device asks for to
// the last, against the protocol's bound: the host answers a range on a link
// step (one per millisecond) and sends one frame per step, so a range takes
// at least as many steps as its answer has frames (one here). "ratio" is
// bound / taken.
struct LinkRound {
    double takenMs = 0;
    double boundMs = 0;
    int stepsPerRange = 0;
    // Mean time per range (us): from the device's request to the host's
    // answer written; from that write to the device taking the answer (its
    // thread's wake-up); from there to the device's next request.
    double hostUs = 0;
    double deviceWakeUs = 0;
    double deviceTurnUs = 0;
    const char *error = nullptr;
};

template<class Pred>
bool spinUntil(Pred pred, int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (!pred()) {
        if (wait.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

LinkRound linkRound(DeviceThread &device, const QString &path, int chunk)
{
    LinkRound r;
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    hidsim::reset();
    mgr->setUpgrading(false);
    mgr->startAndConnectDevice();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray file = f.readAll();
    SimMicrophone *mic = nullptr;
    SimLinkUpgrade *dev = nullptr;
    device.run([&] {
        mic = new SimMicrophone(SimMicrophone::Model::R40);
        mic->setHeartbeatInterval(100);
        dev = new SimLinkUpgrade(mic, file);
        dev->setChunk(chunk);
        mic->plugIn();
    });
    const auto teardown = [&] {
        mgr->stopAndDisconnectDevice();
        device.run([&] {
            delete dev;
            mic->unplug();
            delete mic;
        });
    };
    if (!spinUntil([&] { return mgr->getDeviceInfo().contains("version"); }, 5000)) {
        r.error = "the microphone was not identified";
        teardown();
        return r;
    }
    uint16_t rate = 0, limit = 0;
    if (razi_ro_get_sendInfo(razi_cfid_to_u32(mgr->peerAddress()), &rate, &limit, nullptr) != 0 || limit == 0) {
        r.error = "no route to the microphone";
        teardown();
        return r;
    }
    // Answer: AA 55, CRC, command, length, 6 echo bytes and the range.
    const int frames = (chunk + 13 + limit - 1) / limit;
    const int stepsPerFrame = rate ? std::max(1, 1000 / rate) : 1;
    r.stepsPerRange = frames * stepsPerFrame;

    QEventLoop loop;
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
                                     if (p == 100 || text.contains(QStringLiteral("失败"))) {
                                         finalText = text;
                                         loop.quit();
                                     }
                                 });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    clock.start();
    mgr->upgradeFirmware(path);
    loop.exec();
    QObject::disconnect(conn);
    // The whole image, range by range as served, and the device's success.
    bool whole = false;
    device.run([&] {
        whole = dev->finished() && dev->received() == file.mid(32) && dev->mismatches() == 0
             && dev->badPackets() == 0 && ranges == dev->requested().size();
        const QList<SimLinkUpgrade::Timing> t = dev->timings();
        double host = 0, wake = 0, turn = 0;
        for (qsizetype i = 0; i + 1 < t.size(); ++i) {
            host += double(t[i].written - t[i].requested);
            wake += double(t[i].answered - t[i].written);
            turn += double(t[i + 1].requested - t[i].answered);
        }
        const double n = std::max<double>(1, double(t.size() - 1)) * 1000;
        r.hostUs = host / n;
        r.deviceWakeUs = wake / n;
        r.deviceTurnUs = turn / n;
    });
    if (finalText != QStringLiteral("升级成功") || !whole || ranges < 2)
        r.error = "link upgrade failed";
    r.takenMs = double(last - first) / 1e6;
    r.boundMs = double(ranges - 1) * r.stepsPerRange;
    teardown();
    return r;
}

void BM_LinkUpgrade(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int chunk = int(state.range(1));
    const QString path = writeImage(size);
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    mgr->setScanInterval(50);
    DeviceThread device;
    std::vector<double> quiet, loaded;
    double takenQuiet = 0, takenLoaded = 0, bound = 0, loadAvg = 0;
    int steps = 0;
    std::vector<double> hostQ, wakeQ, turnQ, hostL, wakeL, turnL;
    for (auto _ : state) {
        const LinkRound a = linkRound(device, path, chunk);
        LinkRound b;
        {
            BusyLoad load(cores());
            b = linkRound(device, path, chunk);
            loadAvg = benchproc::loadAverage();
        }
        if (a.error || b.error) {
            state.SkipWithError(a.error ? a.error : b.error);
            g_failed = true;
            return;
        }
        hostQ.push_back(a.hostUs);
        wakeQ.push_back(a.deviceWakeUs);
        turnQ.push_back(a.deviceTurnUs);
        hostL.push_back(b.hostUs);
        wakeL.push_back(b.deviceWakeUs);
        turnL.push_back(b.deviceTurnUs);
        quiet.push_back(a.boundMs / a.takenMs);
        loaded.push_back(b.boundMs / b.takenMs);
        takenQuiet += a.takenMs;
        takenLoaded += b.takenMs;
        bound += a.boundMs;
        steps = a.stepsPerRange;
    }
    const double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * (size - 32) * 2);
    state.counters["steps_per_range"] = steps;
    state.counters["bound_ms"] = bound / n;
    state.counters["transfer_ms"] = takenQuiet / n;
    state.counters["transfer_ms_loaded"] = takenLoaded / n;
    state.counters["ratio"] = median(quiet);
    state.counters["ratio_loaded"] = median(loaded);
    state.counters["goal_loaded"] = 0.95;
    // Where a range's time goes (medians of the rounds' means, us).
    state.counters["host_us"] = median(hostQ);
    state.counters["host_us_loaded"] = median(hostL);
    state.counters["dev_wake_us"] = median(wakeQ);
    state.counters["dev_wake_us_loaded"] = median(wakeL);
    state.counters["dev_turn_us"] = median(turnQ);
    state.counters["dev_turn_us_loaded"] = median(turnL);
    state.counters["busy_threads"] = cores();
    state.counters["load_avg"] = loadAvg;
}
BENCHMARK(BM_LinkUpgrade)->Args({256 * 1024, 256})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    // The application's settings and data go to folders of the run's own.
    QTemporaryDir home;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(home.filePath(QString::fromLatin1(var))));
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
