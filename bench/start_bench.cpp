// Start of the application against a bare Qt Quick window of the same size:
// time from process start to the first frame on screen, and resident memory
// a few seconds later. The two are started in turns on one display, several
// pairs, and the medians compared ("ratio": application / bare window).
// Runs on $DISPLAY, or on an Xvfb of its own when none is set.
// Every run starts with empty caches (the first start after installation);
// the WarmCaches variant keeps each program's XDG cache folder across its
// runs, after one unmeasured run, as every later start finds it (compiled
// shaders of the OpenGL driver and of Qt).
// A second reference, the same window with the least content a page has
// (a rounded card, a rectangle, a line of text, a picture), shows what any
// drawn content costs over the empty window ("content_*").
#include "bench_proc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace benchproc;

struct Start {
    double firstFrameMs = -1;
    double residentKiB = 0;
};

Start measure(const QString &program, const QStringList &args, const QString &display,
              const QString &cacheDir = QString())
{
    Start s;
    Running r = launch(program, args, display, true, cacheDir);
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 30000 && r.process->state() == QProcess::Running) {
        r.process->waitForReadyRead(100);
        out += r.process->readAllStandardOutput();
        const int at = out.indexOf("first-frame ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            s.firstFrameMs = out.mid(at + 12, out.indexOf('\n', at) - at - 12).trimmed().toDouble();
            break;
        }
    }
    if (s.firstFrameMs >= 0) {
        QThread::msleep(3000);
        s.residentKiB = residentKiB(r.process->processId());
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
    const int pairs = int(state.range(0));
    const QStringList appArgs{QStringLiteral("--sim-model=k7"), QStringLiteral("--sim-report-first-frame")};
    const QString bare = QStringLiteral(VELMORA_BARE_WINDOW), app = QStringLiteral(VELMORA_SIM_APP);
    const QStringList contentArgs{QStringLiteral("--content")};
    QTemporaryDir bareCache, contentCache, appCache;
    const QString bareCacheDir = warmCaches ? bareCache.path() : QString();
    const QString contentCacheDir = warmCaches ? contentCache.path() : QString();
    const QString appCacheDir = warmCaches ? appCache.path() : QString();
    if (warmCaches) {
        const Start b = measure(bare, {}, display.name, bareCacheDir);
        const Start c = measure(bare, contentArgs, display.name, contentCacheDir);
        const Start a = measure(app, appArgs, display.name, appCacheDir);
        if (b.firstFrameMs < 0 || c.firstFrameMs < 0 || a.firstFrameMs < 0) {
            state.SkipWithError("no first frame seen");
            return;
        }
    }
    for (auto _ : state) {
        std::vector<double> bareMs, contentMs, appMs, bareKiB, contentKiB, appKiB;
        for (int i = 0; i < pairs; ++i) {
            const Start b = measure(bare, {}, display.name, bareCacheDir);
            const Start c = measure(bare, contentArgs, display.name, contentCacheDir);
            const Start a = measure(app, appArgs, display.name, appCacheDir);
            for (const Start *s : {&b, &c, &a}) {
                if (s->firstFrameMs < 0 || s->residentKiB <= 0) {
                    state.SkipWithError("no first frame seen");
                    return;
                }
            }
            bareMs.push_back(b.firstFrameMs);
            contentMs.push_back(c.firstFrameMs);
            appMs.push_back(a.firstFrameMs);
            bareKiB.push_back(b.residentKiB);
            contentKiB.push_back(c.residentKiB);
            appKiB.push_back(a.residentKiB);
        }
        state.counters["bare_first_frame_ms"] = median(bareMs);
        state.counters["app_first_frame_ms"] = median(appMs);
        state.counters["first_frame_ratio"] = median(appMs) / median(bareMs);
        state.counters["bare_rss_mib"] = median(bareKiB) / 1024;
        state.counters["app_rss_mib"] = median(appKiB) / 1024;
        state.counters["rss_ratio"] = median(appKiB) / median(bareKiB);
        state.counters["content_first_frame_ms"] = median(contentMs);
        state.counters["content_rss_mib"] = median(contentKiB) / 1024;
        state.counters["content_first_frame_ratio"] = median(contentMs) / median(bareMs);
        state.counters["content_rss_ratio"] = median(contentKiB) / median(bareKiB);
        state.counters["app_vs_content_first_frame_ratio"] = median(appMs) / median(contentMs);
        state.counters["app_vs_content_rss_ratio"] = median(appKiB) / median(contentKiB);
        state.counters["load_avg"] = loadAverage();
    }
}

void BM_StartVsBareWindow(benchmark::State &state)
{
    runPairs(state, false);
}
BENCHMARK(BM_StartVsBareWindow)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StartVsBareWindowWarmCaches(benchmark::State &state)
{
    runPairs(state, true);
}
BENCHMARK(BM_StartVsBareWindowWarmCaches)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
