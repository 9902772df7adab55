// Idle cost of the application against a bare Qt Quick window of the same
// size, all started side by side on one display so that the machine's load
// falls on each alike:
//  - the application with a simulated microphone and the control page shown
//    (its level meters polling), and without a device;
//  - per process: wake-ups per second (voluntary context switches) and the share of a
//    core, for the main thread and for all threads.
// The simulated build runs two stand-ins in its own process, each in a thread
// named for it: the virtual audio driver's mixing loop ("sim-driver", a
// process of its own in the real system) and the audio devices' I/O cycles
// ("audio-io", the audio system's threads paced by the device's period; the
// application's render and capture callbacks run there). "app_*" counts
// every other thread: the application's own cost, which the goals (at most
// 60 wake-ups a second and half a percent of a core with a device, at most
// 10 wake-ups without) are about. The stand-ins are reported on their own.
// A second reference, the bare window with a timer firing every 50 ms and
// doing nothing ("tick20"), shows what the level poll's wake-ups alone
// cost on this machine: the meters must be fed about every 50 ms.
// Runs on $DISPLAY, or on an Xvfb of its own when none is set.
#include "bench_proc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace benchproc;

int settleSeconds()
{
    const int s = qEnvironmentVariableIntValue("IDLE_SETTLE_S");
    return s > 0 ? s : 12;
}

int windowSeconds()
{
    const int s = qEnvironmentVariableIntValue("IDLE_WINDOW_S");
    return s > 0 ? s : 10;
}

struct Totals {
    double wakeups = 0;
    double cpuNs = 0;
};

// Growth of each group of threads between two samples; a thread that is
// new in the second counts from zero.
struct Groups {
    Totals main, app, audioIo, simDriver, all;
};

Groups difference(qint64 pid, const QMap<qint64, ThreadSample> &a, const QMap<qint64, ThreadSample> &b)
{
    Groups g;
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        const ThreadSample before = a.value(it.key());
        const double w = it->switches - before.switches;
        const double c = it->cpuNs - before.cpuNs;
        Totals *group = &g.app;
        if (it->name == "audio-io")
            group = &g.audioIo;
        else if (it->name == "sim-driver")
            group = &g.simDriver;
        group->wakeups += w;
        group->cpuNs += c;
        g.all.wakeups += w;
        g.all.cpuNs += c;
        if (it.key() == pid) {
            g.main.wakeups += w;
            g.main.cpuNs += c;
        }
    }
    return g;
}

void BM_IdleVsBareWindow(benchmark::State &state)
{
    OwnDisplay display;
    const QString disp = display.name;
    for (auto _ : state) {
        Running bare = launch(QStringLiteral(VELMORA_BARE_WINDOW), {}, disp);
        Running tick = launch(QStringLiteral(VELMORA_BARE_WINDOW), {QStringLiteral("--tick-ms=50")}, disp);
        Running device = launch(QStringLiteral(VELMORA_SIM_APP), {"--sim-model=k7", "--sim-control-page"}, disp);
        Running none = launch(QStringLiteral(VELMORA_SIM_APP), {"--sim-model=none"}, disp);
        QThread::sleep(unsigned(settleSeconds()));
        const qint64 pids[4] = {bare.process->processId(), device.process->processId(),
                                none.process->processId(), tick.process->processId()};
        for (qint64 pid : pids) {
            if (pid <= 0) {
                state.SkipWithError("a process did not start or has ended");
                return;
            }
        }
        QMap<qint64, ThreadSample> s0[4], s1[4];
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 4; ++i)
            s0[i] = threadSamples(pids[i]);
        QThread::sleep(unsigned(windowSeconds()));
        for (int i = 0; i < 4; ++i)
            s1[i] = threadSamples(pids[i]);
        const double secs = double(clock.nsecsElapsed()) / 1e9;
        for (Running *r : {&bare, &device, &none, &tick}) {
            if (r->process->state() != QProcess::Running) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
        }
        const char *names[4] = {"bare", "device", "nodevice", "tick20"};
        for (int i = 0; i < 4; ++i) {
            if (s1[i].isEmpty() || !s1[i].contains(pids[i])) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
            const Groups g = difference(pids[i], s0[i], s1[i]);
            const auto put = [&](const std::string &key, const Totals &t) {
                const double wakeups = t.wakeups / secs, cpu = 100.0 * t.cpuNs / 1e9 / secs;
                if (!std::isfinite(wakeups) || !std::isfinite(cpu) || wakeups < 0 || cpu < 0) {
                    state.SkipWithError("counters went backwards");
                    return;
                }
                state.counters[key + "_wakeups_per_s"] = wakeups;
                state.counters[key + "_cpu_pct"] = cpu;
            };
            const std::string n = names[i];
            put(n + "_all", g.all);
            if (i == 3 && std::abs(g.all.wakeups / secs - 20) > 5) {
                state.SkipWithError("the 50 ms reference did not wake 20 times a second");
                return;
            }
            if (i == 0 || i == 3)
                continue;
            put(n + "_main", g.main);
            put(n + "_app", g.app);
            put(n + "_audio_io", g.audioIo);
            put(n + "_sim_driver", g.simDriver);
        }
        state.counters["goal_device_app_wakeups_per_s"] = 60;
        state.counters["goal_device_app_cpu_pct"] = 0.5;
        state.counters["goal_nodevice_app_wakeups_per_s"] = 10;
        state.counters["load_avg"] = loadAverage();
        stop(bare);
        stop(tick);
        stop(device);
        stop(none);
    }
}
BENCHMARK(BM_IdleVsBareWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
