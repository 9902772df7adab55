// The main thread while a knob is turned on the microphone: a simulated R40
// sends 100 attribute reports in one second, each stored through the
// settings (one change per report, as the interface's configuration does).
// Measured: the main thread's longest stall (the largest gap between two
// turns of its event loop, seen by a 1 ms timer) and the longest single
// store call. Reference: the same run in the same process with the settings
// writing nothing to disk. The settings folder is on the disk of the current
// folder, not a memory file system. Before timing, the run checks that every
// report arrived and that the file holds the last value.
// SETTINGS_ROUNDS (5) changes the number of rounds of each kind.
#include "HIDHotplugManager.h"
#include "SettingsFormat.h"
#include "SettingsManager.h"
#include "SimMicrophone.h"
#include "hidsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kReports = 100;
constexpr quint8 kAttribute = 6;

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Round {
    double longestStallMs = 0;
    double longestStoreMs = 0;
    int reports = 0;
};

// One second of reports; the event loop runs throughout.
Round runRound(SimMicrophone &mic, int base)
{
    Round r;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        r.longestStallMs = std::max(r.longestStallMs, (now - last) / 1e6 - 1.0);
        last = now;
    });
    const auto connection = QObject::connect(
        HIDHotplugManager::instance(), &HIDHotplugManager::messageReceived,
        [&](uint16_t id, const QVariantList &bytes) {
            if (id != kAttribute || bytes.isEmpty())
                return;
            QElapsedTimer store;
            store.start();
            SettingsManager::instance()->setValue(QStringLiteral("device_gain"), bytes.first().toInt());
            r.longestStoreMs = std::max(r.longestStoreMs, store.nsecsElapsed() / 1e6);
            ++r.reports;
        });
    int sent = 0;
    QTimer knob;
    knob.setTimerType(Qt::PreciseTimer);
    knob.setInterval(1000 / kReports);
    QObject::connect(&knob, &QTimer::timeout, [&] {
        mic.changeAttribute(kAttribute, QByteArray(1, char((base + sent) % 100)));
        if (++sent == kReports)
            knob.stop();
    });
    last = clock.nsecsElapsed();
    probe.start();
    knob.start();
    waitUntil([&] { return r.reports >= kReports; }, 10000);
    // The writes that follow the last report are part of the run.
    const qint64 end = clock.elapsed() + 2 * SettingsManager::kWriteDelayMs;
    waitUntil([&] { return clock.elapsed() >= end; }, 5000);
    probe.stop();
    QObject::disconnect(connection);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SettingsWhileKnobTurns(benchmark::State &state)
{
    const int rounds = std::max(1, qEnvironmentVariableIntValue("SETTINGS_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("SETTINGS_ROUNDS")
                                       : 5);
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    mgr->setScanInterval(3600 * 1000);
    mgr->startAndConnectDevice();
    SimMicrophone mic(SimMicrophone::Model::R40);
    mic.setHeartbeatInterval(100);
    mic.plugIn();
    QMetaObject::invokeMethod(mgr, "onScanTimer", Qt::DirectConnection);
    if (!waitUntil([&] { return mic.subscriberCount() > 0; }, 10000)) {
        state.SkipWithError("the simulated microphone did not connect");
        return;
    }
    SettingsManager *settings = SettingsManager::instance();
    std::vector<double> stallWith, stallWithout, storeWith, storeWithout;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            settings->setWritingEnabled(true);
            const Round with = runRound(mic, i);
            settings->sync();
            QSettings::SettingsMap map;
            QFile file(settings->deviceStoreFileName());
            if (with.reports != kReports || !file.open(QIODevice::ReadOnly)
                || !velmora::readTypedSettings(file.readAll(), map)
                || map.value(QStringLiteral("device_gain")).toInt() != (i + kReports - 1) % 100) {
                state.SkipWithError("the reports did not all arrive, or the file lacks the last value");
                return;
            }
            settings->setWritingEnabled(false);
            const Round without = runRound(mic, i + 50);
            if (without.reports != kReports) {
                state.SkipWithError("the reports did not all arrive");
                return;
            }
            stallWith.push_back(with.longestStallMs);
            stallWithout.push_back(without.longestStallMs);
            storeWith.push_back(with.longestStoreMs);
            storeWithout.push_back(without.longestStoreMs);
        }
    }
    settings->setWritingEnabled(true);
    const double sw = median(stallWith), so = median(stallWithout);
    state.counters["stall_ms_writes"] = sw;
    state.counters["stall_ms_no_writes"] = so;
    state.counters["stall_ratio"] = so > 0 ? sw / so : 0;
    std::printf("\n%d reports in 1 s, median of %d rounds\n", kReports, rounds);
    std::printf("longest main-thread stall: %.2f ms with settings writes, %.2f ms with writing off (ratio %.2f)\n",
                sw, so, so > 0 ? sw / so : 0.0);
    std::printf("longest store call:        %.3f ms with settings writes, %.3f ms with writing off\n\n",
                median(storeWith), median(storeWithout));
    mic.unplug();
}
BENCHMARK(BM_SettingsWhileKnobTurns)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The settings on the disk under the current folder.
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/bench-settings-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora bench"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
