// Idle cost of the application against a bare Qt Quick window of the same
// size, all started side by side on one display so that the machine's load
// falls on each alike:
//  - the application with a simulated microphone and the control page shown
//    (its level meters polling), and without a device;
//  - per process: wake-ups per second of the main thread (its context
//    switches), of all its threads, and the share of a core it takes.
// Runs on $DISPLAY, or on an Xvfb of its own when none is set.
#include "bench_proc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>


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

void BM_IdleVsBareWindow(benchmark::State &state)
{
    OwnDisplay display;
    const QString disp = display.name;
    for (auto _ : state) {
        Running bare = launch(QStringLiteral(VELMORA_BARE_WINDOW), {}, disp);
        Running device = launch(QStringLiteral(VELMORA_SIM_APP), {"--sim-model=k7", "--sim-control-page"}, disp);
        Running none = launch(QStringLiteral(VELMORA_SIM_APP), {"--sim-model=none"}, disp);
        QThread::sleep(unsigned(settleSeconds()));
        const qint64 pids[3] = {bare.process->processId(), device.process->processId(),
                                none.process->processId()};
        for (qint64 pid : pids) {
            if (pid <= 0) {
                state.SkipWithError("a process did not start or has ended");
                return;
            }
        }
        Sample s0[3], s1[3];
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i)
            s0[i] = sample(pids[i]);
        QThread::sleep(unsigned(windowSeconds()));
        for (int i = 0; i < 3; ++i)
            s1[i] = sample(pids[i]);
        const double secs = double(clock.nsecsElapsed()) / 1e9;
        for (Running *r : {&bare, &device, &none}) {
            if (r->process->state() != QProcess::Running) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
        }
        const char *names[3] = {"bare", "device", "nodevice"};
        for (int i = 0; i < 3; ++i) {
            if (s1[i].cpuSeconds <= 0 && s1[i].allSwitches <= 0) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
            const std::string n = names[i];
            state.counters[n + "_main_wakeups_per_s"] = (s1[i].mainSwitches - s0[i].mainSwitches) / secs;
            state.counters[n + "_all_wakeups_per_s"] = (s1[i].allSwitches - s0[i].allSwitches) / secs;
            state.counters[n + "_cpu_pct"] = 100.0 * (s1[i].cpuSeconds - s0[i].cpuSeconds) / secs;
        }
        stop(bare);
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
