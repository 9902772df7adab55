#include "HotkeyParser.h"
#include "MacOSBridge.h"
#include "Workspace.h"

#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

QVariantList routingList(int entries)
{
    QVariantList list;
    for (int i = 0; i < entries; ++i) {
        list.append(QVariantMap{{"bundleID", QStringLiteral("com.app.%1").arg(i)},
                                {"processID", i},
                                {"streamID", i},
                                {"input1", QVariantMap{{"enabled", true}, {"volume", 0.5}, {"muted", false}}},
                                {"input2", QVariantMap{{"enabled", true}, {"volume", 0.5}, {"muted", false}}}});
    }
    return list;
}

// Time the mixer's thread spends in one hand-over; the write itself runs on
// the driver's queue.
void BM_SetAudioConfigs(benchmark::State &state)
{
    const QVariantList list = routingList(int(state.range(0)));
    for (auto _ : state)
        MacOSBridge::instance()->setAudioConfigs(list);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetAudioConfigs)->Arg(4)->Arg(16)->Arg(64);

// One pass of the application cache worker's native part, icons already on
// disk.
void BM_RunningApplications(benchmark::State &state)
{
    QList<Workspace::RunningApplication> apps;
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::green);
    for (int i = 0; i < state.range(0); ++i) {
        Workspace::RunningApplication a;
        a.localizedName = QStringLiteral("Application %1").arg(i);
        a.bundleIdentifier = QStringLiteral("org.bench.app%1").arg(i);
        a.bundlePath = QStringLiteral("/Applications/App%1.app").arg(i);
        a.processIdentifier = 1000 + i;
        a.launchDate = 1.7e9;
        a.icon = Workspace::Icon{{128, 128}, {image}};
        apps << a;
    }
    Workspace::setRunningApplications(apps);
    MacOSBridge::instance()->getRunningApplications();
    QThreadPool::globalInstance()->waitForDone();
    for (auto _ : state)
        benchmark::DoNotOptimize(MacOSBridge::instance()->getRunningApplications());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunningApplications)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_HotkeyParse(benchmark::State &state)
{
    const QString hotkey = QStringLiteral("Command+Option+Shift+PageDown");
    for (auto _ : state)
        benchmark::DoNotOptimize(Hotkey::parse(hotkey));
}
BENCHMARK(BM_HotkeyParse);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    MacOSBridge::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
