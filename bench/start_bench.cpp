// Start of the application against the content window (a bare Qt Quick
// window of the application's size with the least a page shows: a rounded
// card, a rectangle, a line of text and a picture): time from process start
// to the first frame on screen, and resident memory a few seconds later.
// The application runs as the user's does: on a private PipeWire server with
// the virtual audio driver, a simulated K7 whose audio device is a silent
// PipeWire source of a process of its own, as the microphone's device is on
// the desktop (the unmeasured first run checks that it is the one audio
// device of the microphone the application lists). The two are started in
// turns on one display, 7 pairs, and the medians compared ("ratio":
// application / content window; goals at most 1.1 for both). The machine's
// load average is printed beside.
// A third program starts in the same rounds: the floor, the content window
// with the library work the application's start needs before and right
// after its first frame (Material controls, log file, settings file, single
// instance server, Qt's catalogue, PipeWire client with the devices listed
// and a silent stream, SQLite store, HTTPS requests to the application's
// server after the first frame; bench_floor_window). Its figures and the
// application's ratios to them are printed beside. START_FLOOR_WITHOUT
// (e.g. "pipewire,sql") leaves pieces of the floor out, to see what each
// costs.
// Cold: every run starts with empty caches (the first start after
// installation). Warm: each program keeps its XDG cache folder across its
// runs, after one unmeasured run, as every later start finds it (compiled
// shaders of the OpenGL driver and of Qt). The content window is drawn with
// the scene graph the application chooses on this display.
// A start counts only when its window shows drawn content: as soon as the
// first frame is reported, the window's pixels are read back from the
// display server and must hold more than one colour over a fair share of
// the window (text, pictures), else the run fails.
// Beside the times: the processor time each had spent when it reported its
// first frame (its main thread, and the whole process); on a loaded machine
// the time to the first frame follows the main thread's.
// Runs on $DISPLAY, or on an Xvfb of its own when none is set. START_PAIRS
// changes the number of pairs.
#include "bench_proc.h"
#include "window_grab.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace benchproc;

// What the display shows of a process's window (the largest viewable
// top-level window whose _NET_WM_PID is the process): its size, the number
// of distinct colours, and the share of pixels unlike the most common one.
struct Shown {
    int width = 0, height = 0, colours = 0;
    double drawnShare = 0;
    QString error;
    bool hasContent() const { return error.isEmpty() && colours >= 8 && drawnShare >= 0.01; }
};

Shown shownWindow(const QString &display, qint64 pid)
{
    Shown out;
    const QImage image = benchgrab::windowOf(display, pid, &out.error);
    if (image.isNull())
        return out;
    out.width = image.width();
    out.height = image.height();
    std::unordered_map<quint32, int> counts;
    for (int y = 0; y < out.height; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < out.width; ++x)
            ++counts[line[x] & 0xffffffu];
    }
    int most = 0;
    for (const auto &[colour, count] : counts)
        most = std::max(most, count);
    const int n = out.width * out.height;
    out.colours = int(counts.size());
    out.drawnShare = n > 0 ? double(n - most) / n : 0;
    return out;
}

struct Start {
    double firstFrameMs = -1;
    double residentKiB = 0;
    int llvmpipeThreads = 0;
    double mainCpuMs = 0, processCpuMs = 0; // spent when the first frame was reported
    QMap<QString, QString> sceneGraph; // the environment giving a window the same scene graph
    QStringList microphones; // node names of the audio devices it lists as the microphone, when asked
    QString error; // why there is no figure
};

// A first start on a loaded machine with empty caches compiles every shader
// and QML file; minutes are not unheard of.
constexpr int kFirstFrameTimeoutMs = 180000;

Start measure(const QString &program, const QStringList &args, const QString &display, const QString &cacheDir,
              const QMap<QString, QString> &env = {}, const QMap<QString, QString> &more = {},
              bool findMicrophone = false)
{
    const QString shownOn = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    Start s;
    // The application's and the floor's output is in their logs; the content
    // window has none.
    const bool forwardErrors = program == QLatin1String(VELMORA_BARE_WINDOW);
    QMap<QString, QString> all = env;
    all.insert(more);
    Running r = launch(program, args, display, true, cacheDir, all, forwardErrors);
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < kFirstFrameTimeoutMs && r.process->state() == QProcess::Running) {
        r.process->waitForReadyRead(100);
        out += r.process->readAllStandardOutput();
        const int at = out.indexOf("first-frame ");
        const int end = at >= 0 ? out.indexOf('\n', at) : -1;
        if (end > at) {
            bool ok = false;
            s.firstFrameMs = out.mid(at + 12, end - at - 12).trimmed().toDouble(&ok);
            const ProcessSample cpu = processSample(r.process->processId());
            s.mainCpuMs = cpu.threads.value(r.process->processId()).cpuNs / 1e6;
            s.processCpuMs = cpu.cpuSec * 1e3;
            if (!ok || !std::isfinite(s.firstFrameMs) || s.firstFrameMs <= 0) {
                s.firstFrameMs = -1;
                s.error = QStringLiteral("unreadable first-frame line");
            }
            break;
        }
    }
    if (s.firstFrameMs < 0 && s.error.isEmpty()) {
        s.error = r.process->state() == QProcess::Running
            ? QStringLiteral("no first frame within %1 s").arg(kFirstFrameTimeoutMs / 1000)
            : QStringLiteral("ended (exit code %1) before its first frame").arg(r.process->exitCode());
    }
    if (s.firstFrameMs >= 0) {
        const Shown shown = shownWindow(shownOn, r.process->processId());
        if (!shown.hasContent()) {
            s.error = !shown.error.isEmpty()
                ? QStringLiteral("first frame reported, but ") + shown.error
                : QStringLiteral("first frame reported, but its %1x%2 window shows %3 colours, %4 % of it drawn")
                      .arg(shown.width).arg(shown.height).arg(shown.colours).arg(100 * shown.drawnShare, 0, 'f', 1);
            s.firstFrameMs = -1;
        }
    }
    if (s.firstFrameMs >= 0) {
        QThread::msleep(3000);
        if (r.process->state() == QProcess::Running) {
            s.residentKiB = residentKiB(r.process->processId());
            s.llvmpipeThreads = threadsNamed(r.process->processId(), "llvmpipe");
        }
        s.sceneGraph = sameSceneGraph(applicationLog(r));
        // The PipeWire devices the application lists under the microphone's name.
        if (findMicrophone) {
            const QRegularExpression listed(QStringLiteral("device \\d+ \"VEXO Rovent K7\" \"([^\"]*)\""));
            for (auto it = listed.globalMatch(applicationLog(r)); it.hasNext();)
                s.microphones << it.next().captured(1);
            if (s.microphones.isEmpty() && s.error.isEmpty())
                s.error = QStringLiteral("it lists no audio device of the microphone");
        }
        if (s.residentKiB <= 0)
            s.error = QStringLiteral("ended within 3 s of its first frame (exit code %1)").arg(r.process->exitCode());
    }
    if (!s.error.isEmpty() && r.process->exitStatus() == QProcess::CrashExit)
        s.error += QStringLiteral(" (crashed)");
    if (!s.error.isEmpty()) {
        QString log = applicationLog(r);
        if (QFile floorLog(r.home->filePath(QStringLiteral("XDG_DATA_HOME/VEXO/velmora-floor/floor.log")));
            log.isEmpty() && floorLog.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(floorLog.readAll());
        if (!log.isEmpty())
            s.error += QStringLiteral("; its log ends:\n") + log.right(3000);
    }
    stop(r);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

void runPairs(benchmark::State &state, bool warmCaches)
{
    OwnDisplay display;
    const int pairs = qEnvironmentVariableIntValue("START_PAIRS") > 0 ? qEnvironmentVariableIntValue("START_PAIRS")
                                                                      : int(state.range(0));
    PrivatePipeWire pw(QStringLiteral(VELMORA_PW_FIXTURE), QStringLiteral(VELMORA_PW_TONE));
    if (!pw.ok()) {
        state.SkipWithError(pw.error.toStdString().c_str());
        return;
    }
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QMap<QString, QString> env = pw.env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    Running driver;
    if (!startDriver(QStringLiteral(VELMORA_DRIVER), env, driver)) {
        state.SkipWithError("velmora-driver does not answer on its channel");
        return;
    }
    Running mic = launch(QStringLiteral(VELMORA_PW_TONE),
                         {"--name", "velmora.bench.k7", "--description", "VEXO Rovent K7", "--rate", "48000",
                          "--channels", "1", "--amplitude", "0", "--priority", "100"},
                         display.name, false, QString(), env, false);

    const QStringList appArgs{QStringLiteral("--sim-model=k7"), QStringLiteral("--sim-audio=pipewire"),
                              QStringLiteral("--sim-audio-source=external"), QStringLiteral("--sim-report-first-frame")};
    const QString bare = QStringLiteral(VELMORA_BARE_WINDOW), app = QStringLiteral(VELMORA_SIM_APP);
    const QStringList contentArgs{QStringLiteral("--content")};
    const QString floor = QStringLiteral(VELMORA_FLOOR_WINDOW);
    // The floor asks the server the application asks.
    QStringList floorArgs{QStringLiteral("--server=" VELMORA_SERVER_URL)};
    if (qEnvironmentVariableIsSet("START_FLOOR_WITHOUT"))
        floorArgs << QStringLiteral("--without=") + qEnvironmentVariable("START_FLOOR_WITHOUT");
    QTemporaryDir contentCache, appCache, floorCache;
    const QString contentCacheDir = warmCaches ? contentCache.path() : QString();
    const QString floorCacheDir = warmCaches ? floorCache.path() : QString();
    const QString appCacheDir = warmCaches ? appCache.path() : QString();
    const auto failed = [&](const char *who, const Start &s) {
        state.SkipWithError((std::string(who) + ": " + s.error.toStdString()).c_str());
    };
    // An unmeasured run of the application tells the scene graph it chooses
    // here; the content window is drawn the same way. With warm caches it
    // also fills the application's cache, and the window's own unmeasured
    // run fills the window's.
    const Start probe = measure(app, appArgs, display.name, appCacheDir, env, {}, true);
    if (!probe.error.isEmpty())
        return failed("application, unmeasured run", probe);
    std::printf("the application's microphone device: %s\n", qPrintable(probe.microphones.join(QStringLiteral(", "))));
    if (probe.microphones != QStringList{QStringLiteral("velmora.bench.k7")}) {
        state.SkipWithError("the application's microphone device is not the bench's source alone");
        return;
    }
    const QMap<QString, QString> drawing = probe.sceneGraph;
    if (warmCaches) {
        const Start c = measure(bare, contentArgs, display.name, contentCacheDir, {}, drawing);
        if (!c.error.isEmpty())
            return failed("content window, unmeasured run", c);
        const Start f = measure(floor, floorArgs, display.name, floorCacheDir, env, drawing);
        if (!f.error.isEmpty())
            return failed("floor, unmeasured run", f);
    }
    std::vector<double> loads{loadAverage()};
    for (auto _ : state) {
        std::vector<double> contentMs, appMs, contentKiB, appKiB, frameRatios, rssRatios, appThreads, contentThreads;
        std::vector<double> appMainCpu, contentMainCpu, appCpu, contentCpu;
        std::vector<double> floorMs, floorKiB, floorMainCpu, floorCpu, floorFrameRatios, floorRssRatios;
        for (int i = 0; i < pairs; ++i) {
            const Start c = measure(bare, contentArgs, display.name, contentCacheDir, {}, drawing);
            const Start f = measure(floor, floorArgs, display.name, floorCacheDir, env, drawing);
            const Start a = measure(app, appArgs, display.name, appCacheDir, env);
            appThreads.push_back(a.llvmpipeThreads);
            contentThreads.push_back(c.llvmpipeThreads);
            if (!c.error.isEmpty())
                return failed("content window", c);
            if (!a.error.isEmpty())
                return failed("application", a);
            if (!f.error.isEmpty())
                return failed("floor", f);
            floorMs.push_back(f.firstFrameMs);
            floorKiB.push_back(f.residentKiB);
            floorMainCpu.push_back(f.mainCpuMs);
            floorCpu.push_back(f.processCpuMs);
            floorFrameRatios.push_back(a.firstFrameMs / f.firstFrameMs);
            floorRssRatios.push_back(a.residentKiB / f.residentKiB);
            contentMs.push_back(c.firstFrameMs);
            appMainCpu.push_back(a.mainCpuMs);
            contentMainCpu.push_back(c.mainCpuMs);
            appCpu.push_back(a.processCpuMs);
            contentCpu.push_back(c.processCpuMs);
            appMs.push_back(a.firstFrameMs);
            contentKiB.push_back(c.residentKiB);
            appKiB.push_back(a.residentKiB);
            frameRatios.push_back(a.firstFrameMs / c.firstFrameMs);
            rssRatios.push_back(a.residentKiB / c.residentKiB);
            loads.push_back(loadAverage());
        }
        state.counters["content_first_frame_ms"] = median(contentMs);
        state.counters["app_first_frame_ms"] = median(appMs);
        state.counters["first_frame_ratio"] = median(appMs) / median(contentMs);
        state.counters["first_frame_ratio_of_pairs"] = median(frameRatios);
        state.counters["content_rss_mib"] = median(contentKiB) / 1024;
        state.counters["app_rss_mib"] = median(appKiB) / 1024;
        state.counters["rss_ratio"] = median(appKiB) / median(contentKiB);
        state.counters["rss_ratio_of_pairs"] = median(rssRatios);
        state.counters["goal_ratio"] = 1.1;
        state.counters["floor_first_frame_ms"] = median(floorMs);
        state.counters["floor_rss_mib"] = median(floorKiB) / 1024;
        state.counters["app_to_floor_first_frame"] = median(appMs) / median(floorMs);
        state.counters["app_to_floor_rss"] = median(appKiB) / median(floorKiB);
        state.counters["load_avg"] = median(loads);
        std::printf("\n%s caches, medians of %d pairs, load average %.1f on %ld cores\n", warmCaches ? "warm" : "cold",
                    pairs, median(loads), sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("first frame: application %.0f ms, content window %.0f ms: %.2f x (goal <= 1.1)\n", median(appMs),
                    median(contentMs), median(appMs) / median(contentMs));
        std::printf("processor time by the first frame: main thread: application %.0f ms, content window %.0f ms "
                    "(%.2f x); whole process: %.0f ms, %.0f ms (%.2f x)\n",
                    median(appMainCpu), median(contentMainCpu), median(appMainCpu) / median(contentMainCpu),
                    median(appCpu), median(contentCpu), median(appCpu) / median(contentCpu));
        std::printf("resident:    application %.1f MiB, content window %.1f MiB: %.2f x (goal <= 1.1)\n",
                    median(appKiB) / 1024, median(contentKiB) / 1024, median(appKiB) / median(contentKiB));
        std::printf("scene graph of both: %s; llvmpipe threads: application %.0f, content window %.0f\n",
                    drawing.isEmpty() ? "Qt's default" : "software", median(appThreads), median(contentThreads));
        std::printf("floor (content window with the libraries the start needs%s%s): first frame %.0f ms (%.2f x the "
                    "content window), main thread %.0f ms, whole process %.0f ms; resident %.1f MiB (%.2f x)\n",
                    floorArgs.size() > 1 ? ", " : "", floorArgs.size() > 1 ? qPrintable(floorArgs.last()) : "",
                    median(floorMs), median(floorMs) / median(contentMs), median(floorMainCpu), median(floorCpu),
                    median(floorKiB) / 1024, median(floorKiB) / median(contentKiB));
        std::printf("application / floor: first frame %.2f x (of pairs %.2f), resident %.2f x (of pairs %.2f)\n\n",
                    median(appMs) / median(floorMs), median(floorFrameRatios), median(appKiB) / median(floorKiB),
                    median(floorRssRatios));
    }
    stop(mic);
    stop(driver);
}

void BM_StartVsContentWindow(benchmark::State &state)
{
    runPairs(state, false);
}
BENCHMARK(BM_StartVsContentWindow)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StartVsContentWindowWarmCaches(benchmark::State &state)
{
    runPairs(state, true);
}
BENCHMARK(BM_StartVsContentWindowWarmCaches)->Arg(7)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
