// Idle cost of the application as the user's machine sees it: velmora-sim on
// a private PipeWire server with the virtual audio driver (velmora-driver),
// each a whole process, measured in rounds of two scenarios:
//  - "nodevice": no microphone;
//  - "device": a simulated K7 whose audio device is a silent PipeWire
//    source of a process of its own (as the microphone's device is on the
//    desktop; the application is checked to capture it), with the control
//    page shown (its meters fed).
// Per process: wake-ups per second (voluntary and involuntary context
// switches of every thread) and the share of a core (time on a CPU of every
// thread, from schedstat). The driver, the PipeWire daemon, the session manager and the
// microphone's source are printed beside the application, measured over the
// same window. The reference, a bare window with a timer firing every 50 ms
// and doing nothing ("tick20"), runs on the same display through each window:
// the device scenario's CPU is compared with it round by round.
// Goals: no device, the application at most 5 wake-ups a second; with the
// device and the control page, at most 30 and at most 1.5 x tick20's CPU
// (medians of the rounds). The machine's load average is printed beside.
// A second reference runs through the device scenario's windows: what the
// page needs at the least, a pw-record of the microphone's source at the
// quantum the application's capture asks for (read from the server) and a
// window drawing the page's bars in software at 20 Hz, the two summed
// ("floor"); goal: the application at most 1.0 x its wake-ups and its CPU.
// Runs on $DISPLAY, or on an Xvfb of its own when none is set.
// IDLE_ROUNDS (5), IDLE_SETTLE_S (10) and IDLE_WINDOW_S (20) change the run.
#include "bench_proc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace benchproc;

// Rates of one process over a window.
struct Rate {
    double wakeups = 0;   // voluntary + involuntary, per second
    double voluntary = 0; // the sleeps alone, per second
    double cpuPct = 0;    // of one core
};

// Switches of each thread between two samples: a thread new in the second
// counts from zero; one that ended between them took its switches along.
bool rateOf(const ProcessSample &a, const ProcessSample &b, double secs, Rate &out)
{
    if (!a.valid || !b.valid)
        return false;
    double voluntary = 0, involuntary = 0;
    for (auto it = b.threads.cbegin(); it != b.threads.cend(); ++it) {
        const ProcessSample::Thread before = a.threads.value(it.key());
        voluntary += it->voluntary - before.voluntary;
        involuntary += it->involuntary - before.involuntary;
    }
    // Time on a CPU of each thread (schedstat, exact): the process's clock
    // ticks are too coarse for a window of a process that barely runs. A
    // thread that ended within the window counts up to the first sample.
    double cpuNs = 0;
    for (auto it = b.threads.cbegin(); it != b.threads.cend(); ++it)
        cpuNs += it->cpuNs - a.threads.value(it.key()).cpuNs;
    out.voluntary = voluntary / secs;
    out.wakeups = (voluntary + involuntary) / secs;
    out.cpuPct = 100.0 * cpuNs / 1e9 / secs;
    return std::isfinite(out.wakeups) && std::isfinite(out.cpuPct) && out.cpuPct >= 0 && voluntary >= 0
        && involuntary >= 0;
}

// The threads of a process by wake-ups per second over a window, busiest first.
std::string busiestThreads(const ProcessSample &a, const ProcessSample &b, double secs)
{
    std::vector<std::pair<double, QByteArray>> rows;
    for (auto it = b.threads.cbegin(); it != b.threads.cend(); ++it) {
        const ProcessSample::Thread before = a.threads.value(it.key());
        rows.emplace_back((it->voluntary + it->involuntary - before.voluntary - before.involuntary) / secs, it->name);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    std::string out;
    for (std::size_t i = 0; i < rows.size() && i < 6; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.1f", i ? ", " : "", rows[i].second.constData(), rows[i].first);
        out += buf;
    }
    return out;
}

using Series = QMap<QString, std::vector<double>>;

// The bars of the control page's meters: the microphone and the two mixes,
// two each.
constexpr int kPageBars = 6;

void BM_IdleOnPipeWire(benchmark::State &state)
{
    const int rounds = envInt("IDLE_ROUNDS", 5);
    const int settleMs = 1000 * envInt("IDLE_SETTLE_S", 10);
    const int windowMs = 1000 * envInt("IDLE_WINDOW_S", 20);
    OwnDisplay display;
    const QString disp = display.name;
    PrivatePipeWire pw(QStringLiteral(VELMORA_PW_FIXTURE), QStringLiteral(VELMORA_PW_TONE));
    if (!pw.ok()) {
        state.SkipWithError(pw.error.toStdString().c_str());
        return;
    }
    // The driver and the application meet on the driver's socket in a
    // runtime folder they share.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QMap<QString, QString> env = pw.env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    Running driver;
    if (!startDriver(QStringLiteral(VELMORA_DRIVER), env, driver)) {
        state.SkipWithError("velmora-driver does not answer on its channel");
        return;
    }
    Running tick = launch(QStringLiteral(VELMORA_BARE_WINDOW), {QStringLiteral("--tick-ms=50")}, disp);

    const QString connected = QStringLiteral("[PipeWire] connected to the PipeWire server");
    Series series;
    std::vector<double> deviceCpuRatio, loads, floorWakeups, floorCpu, floorWakeupRatio, floorCpuRatio;
    std::string appLatency;
    std::string threadsNoDevice, threadsDevice;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const bool withDevice : {false, true}) {
                const QString scenario = withDevice ? QStringLiteral("device") : QStringLiteral("nodevice");
                // The microphone's audio device: a silent source named like it.
                Running mic;
                if (withDevice) {
                    mic = launch(QStringLiteral(VELMORA_PW_TONE),
                                 {"--name", "velmora.bench.k7", "--description", "VEXO Rovent K7", "--rate", "48000",
                                  "--channels", "1", "--amplitude", "0", "--priority", "100"},
                                 disp, false, QString(), env, false);
                }
                Running app = launch(QStringLiteral(VELMORA_SIM_APP),
                                     withDevice ? QStringList{"--sim-model=k7", "--sim-audio=pipewire",
                                                              "--sim-audio-source=external", "--sim-control-page"}
                                                : QStringList{"--sim-model=none", "--sim-audio=pipewire"},
                                     disp, false, QString(), env, false);
                // What the scenario says before it is timed: on the server,
                // and with the device, its capture running and the page shown.
                QStringList ready{connected};
                if (withDevice)
                    ready << QStringLiteral("InputRenderCB 首次成功渲染") << QStringLiteral("已进入控制页");
                if (!waitForLog(app, ready, 120000)) {
                    std::fprintf(stderr, "%s: log (end):\n%s\n", qPrintable(scenario),
                                 qPrintable(applicationLog(app).right(4000)));
                    state.SkipWithError(("the " + scenario.toStdString() + " scenario did not come up").c_str());
                    return;
                }
                // The floor: the microphone recorded at the application's
                // quantum, and the page's bars drawn in software.
                Running record, bars;
                QString latency;
                if (withDevice) {
                    // The microphone it captures is the source above, a
                    // process of its own as the microphone's device is.
                    const QStringList captured = linkedInto(env, QStringLiteral("velmora.capture"));
                    if (captured.isEmpty()
                        || !std::all_of(captured.cbegin(), captured.cend(), [](const QString &p) {
                               return p.startsWith(QLatin1String("velmora.bench.k7:"));
                           })) {
                        state.SkipWithError(("the application captures from " + captured.join(", ").toStdString()
                                             + ", not the bench's microphone source")
                                                .c_str());
                        return;
                    }
                    latency = nodeLatency(env, QStringLiteral("velmora.capture"));
                    if (latency.isEmpty()) {
                        state.SkipWithError("the application's capture asks for no latency");
                        return;
                    }
                    record = launch(QStringLiteral("pw-record"),
                                    {QStringLiteral("--target"), QStringLiteral("velmora.bench.k7"), QStringLiteral("-P"),
                                     QStringLiteral("{ node.latency = %1 }").arg(latency), QStringLiteral("--channels"),
                                     QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("s16"),
                                     runtime.filePath(QStringLiteral("floor.wav"))},
                                    disp, false, QString(), env, false);
                    bars = launch(QStringLiteral(VELMORA_BARE_WINDOW), {QStringLiteral("--bars=%1").arg(kPageBars)}, disp,
                                  false, QString(), {{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}});
                    appLatency = latency.toStdString();
                }
                QThread::msleep(unsigned(settleMs));
                struct Measured {
                    const char *name;
                    qint64 pid;
                    ProcessSample a, b;
                };
                std::vector<Measured> ms{{"app", app.process->processId(), {}, {}},
                                         {"driver", driver.process->processId(), {}, {}},
                                         {"pipewire", pw.pipewirePid, {}, {}},
                                         {"wireplumber", pw.wireplumberPid, {}, {}},
                                         {"tick20", tick.process->processId(), {}, {}}};
                if (withDevice) {
                    ms.push_back({"mic_source", mic.process->processId(), {}, {}});
                    ms.push_back({"pw_record", record.process->processId(), {}, {}});
                    ms.push_back({"bars_sw20", bars.process->processId(), {}, {}});
                }
                QElapsedTimer clock;
                clock.start();
                for (Measured &m : ms)
                    m.a = processSample(m.pid);
                QThread::msleep(unsigned(windowMs));
                for (Measured &m : ms)
                    m.b = processSample(m.pid);
                const double secs = double(clock.nsecsElapsed()) / 1e9;
                loads.push_back(loadAverage());
                Rate appRate, tickRate, floorRate;
                for (const Measured &m : ms) {
                    Rate r;
                    if (!rateOf(m.a, m.b, secs, r)) {
                        state.SkipWithError((std::string(m.name) + " ended or its counters went backwards").c_str());
                        return;
                    }
                    const QString key = scenario + '_' + QLatin1String(m.name);
                    series[key + "_wakeups_per_s"].push_back(r.wakeups);
                    series[key + "_voluntary_per_s"].push_back(r.voluntary);
                    series[key + "_cpu_pct"].push_back(r.cpuPct);
                    if (qstrcmp(m.name, "app") == 0) {
                        appRate = r;
                        (withDevice ? threadsDevice : threadsNoDevice) = busiestThreads(m.a, m.b, secs);
                    } else if (qstrcmp(m.name, "tick20") == 0) {
                        tickRate = r;
                    } else if (qstrcmp(m.name, "pw_record") == 0 || qstrcmp(m.name, "bars_sw20") == 0) {
                        floorRate.wakeups += r.wakeups;
                        floorRate.cpuPct += r.cpuPct;
                    }
                }
                // The reference wakes about 20 times a second, or it is not one.
                if (std::abs(tickRate.voluntary - 20) > 6) {
                    state.SkipWithError("the 50 ms reference did not wake 20 times a second");
                    return;
                }
                if (withDevice) {
                    deviceCpuRatio.push_back(tickRate.cpuPct > 0 ? appRate.cpuPct / tickRate.cpuPct : std::nan(""));
                    floorWakeups.push_back(floorRate.wakeups);
                    floorCpu.push_back(floorRate.cpuPct);
                    floorWakeupRatio.push_back(appRate.wakeups / floorRate.wakeups);
                    floorCpuRatio.push_back(appRate.cpuPct / floorRate.cpuPct);
                }
                stop(app);
                if (withDevice) {
                    stop(record);
                    stop(bars);
                    stop(mic);
                }
            }
        }
    }
    stop(tick);
    stop(driver);
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        state.counters[it.key().toStdString()] = median(it.value());
    state.counters["device_app_cpu_ratio_vs_tick20"] = median(deviceCpuRatio);
    state.counters["goal_nodevice_app_wakeups_per_s"] = 5;
    state.counters["goal_device_app_wakeups_per_s"] = 30;
    state.counters["goal_device_app_cpu_ratio_vs_tick20"] = 1.5;
    state.counters["load_avg"] = median(loads);
    state.counters["rounds"] = rounds;

    // The same, as a table.
    const auto at = [&](const QString &key) { return median(series.value(key)); };
    std::printf("\nmedians of %d rounds, %d s windows, load average %.1f on %ld cores\n", rounds, windowMs / 1000,
                median(loads), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %-12s %12s %12s %9s\n", "scenario", "process", "wakeups/s", "voluntary/s", "% core");
    for (const QString scenario : {QStringLiteral("nodevice"), QStringLiteral("device")}) {
        for (const char *name : {"app", "driver", "pipewire", "wireplumber", "mic_source", "tick20", "pw_record",
                                 "bars_sw20"}) {
            const QString key = scenario + '_' + QLatin1String(name);
            if (!series.contains(key + "_wakeups_per_s"))
                continue;
            std::printf("%-10s %-12s %12.1f %12.1f %9.2f\n", qPrintable(scenario), name, at(key + "_wakeups_per_s"),
                        at(key + "_voluntary_per_s"), at(key + "_cpu_pct"));
        }
    }
    std::printf("goal nodevice app: %.1f wake-ups/s (goal <= 5)\n", at("nodevice_app_wakeups_per_s"));
    std::printf("goal device app:   %.1f wake-ups/s (goal <= 30), CPU %.2f x tick20 (goal <= 1.5)\n",
                at("device_app_wakeups_per_s"), median(deviceCpuRatio));
    state.counters["device_app_wakeups_ratio_vs_floor"] = median(floorWakeupRatio);
    state.counters["device_app_cpu_ratio_vs_floor"] = median(floorCpuRatio);
    std::printf("floor (pw-record at %s + %d bars in software at 20 Hz): %.1f wake-ups/s, %.2f%% of a core\n",
                appLatency.c_str(), kPageBars, median(floorWakeups), median(floorCpu));
    std::printf("goal device app against the floor: wake-ups %.2f x, CPU %.2f x (goal <= 1.0 each); "
                "driver %.1f/s %.2f%%, pipewire %.1f/s %.2f%% beside\n",
                median(floorWakeupRatio), median(floorCpuRatio), at("device_driver_wakeups_per_s"),
                at("device_driver_cpu_pct"), at("device_pipewire_wakeups_per_s"), at("device_pipewire_cpu_pct"));
    for (const char *scenario : {"nodevice", "device"}) {
        std::string rows;
        const std::vector<double> w = series.value(QLatin1String(scenario) + QLatin1String("_app_wakeups_per_s"));
        const std::vector<double> c = series.value(QLatin1String(scenario) + QLatin1String("_app_cpu_pct"));
        for (std::size_t i = 0; i < w.size() && i < c.size(); ++i) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "%s%.1f/s %.2f%%", i ? ", " : "", w[i], c[i]);
            rows += buf;
        }
        std::printf("app by round, %s: %s\n", scenario, rows.c_str());
    }
    std::printf("app threads, last round, wake-ups/s: nodevice: %s\n", threadsNoDevice.c_str());
    std::printf("app threads, last round, wake-ups/s: device:   %s\n\n", threadsDevice.c_str());
}
BENCHMARK(BM_IdleOnPipeWire)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
