// Cost of one level list in the interface, against the same list handed to
// an empty handler in the same engine, in alternating batches:
//  - "reference": a Connections handler that takes the list and does nothing
//    (what the signal and the conversion of the list cost alone);
//  - "mixer": the routing mixer with its strips, which maps each entry to its
//    strip, publishes it on the bus and feeds the strip's meters.
// The list is the one a connected microphone sends at rest every 50 ms: the
// two masters and the microphone, all at 0, handed on as the bridge does
// (natively, then to the script). Before timing, a list of other levels is
// checked to reach the three strips' meters.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "MixerFakes.h"
#include "bench_proc.h"
#include "UiEngineFakes.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

namespace {

constexpr int kListsPerBatch = 2000;
constexpr int kBatches = 15;

// Source of the reference handler's lists, so that the mixer does not see them.
class ReferenceSource : public QObject
{
    Q_OBJECT
signals:
    void audioInputLevelChanged(QVariantList levels);
};

QVariantMap entry(const QString &id, double left, double right)
{
    return {{QStringLiteral("bundleID"), id}, {QStringLiteral("levelLeft"), left},
            {QStringLiteral("levelRight"), right}};
}

QVariantList restingList()
{
    return {entry(QStringLiteral("__input2_device__"), 0, 0), entry(QStringLiteral("__input1_device__"), 0, 0),
            entry(QStringLiteral("%0%VEXO Rovent K7"), 0, 0)};
}

std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &body)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport VEXOVelmora\n"
                      "Window { width: 1400; height: 600; visible: true\n" + body + "\n}",
                      QUrl(QStringLiteral("qrc:/bench_levels.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    // Laid out and shown, so that the meters have their height.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return window;
}

// Time of one batch of lists sent by `emitList`, in microseconds per list.
template <typename Emit>
double batch(Emit emitList)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kListsPerBatch; ++i)
        emitList();
    const double us = double(timer.nsecsElapsed()) / 1000.0 / kListsPerBatch;
    QCoreApplication::processEvents();
    return us;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double meterLevel(QObject *window, const char *strip, const char *side)
{
    QObject *s = window->findChild<QObject *>(QLatin1String(strip));
    QObject *meter = s ? s->findChild<QObject *>(QStringLiteral("meter")) : nullptr;
    return meter ? meter->property(side).toDouble() : std::nan("");
}

void BM_LevelListToMeters(benchmark::State &state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    ReferenceSource source;
    engine.rootContext()->setContextProperty(QStringLiteral("referenceSource"), &source);
    auto *bridge = MixerBridge::instance();
    double reference = 0, mixer = 0;
    for (auto _ : state) {
        auto window = create(engine, "Connections { target: referenceSource; "
                                     "function onAudioInputLevelChanged(levels) {} }\n"
                                     "MainSettings { anchors.fill: parent }");
        bridge->emitLevels(
            {entry(QStringLiteral("__input2_device__"), 0.25, 0.125),
             entry(QStringLiteral("__input1_device__"), 0.5, 0.375),
             entry(QStringLiteral("%0%VEXO Rovent K7"), 0.75, 0.625)});
        const struct {
            const char *strip;
            double left, right;
        } expected[] = {{"streamMixStrip", 0.25, 0.125}, {"monitorMixStrip", 0.5, 0.375},
                        {"microphoneStrip", 0.75, 0.625}};
        for (const auto &e : expected) {
            if (meterLevel(window.get(), e.strip, "leftLevel") != e.left
                || meterLevel(window.get(), e.strip, "rightLevel") != e.right) {
                state.SkipWithError("the levels did not reach the meters");
                return;
            }
        }
        const QVariantList list = restingList();
        std::vector<double> referenceBatches, mixerBatches;
        for (int b = 0; b < kBatches; ++b) {
            referenceBatches.push_back(batch([&] { emit source.audioInputLevelChanged(list); }));
            mixerBatches.push_back(batch([&] { bridge->emitLevels(list); }));
        }
        reference = median(referenceBatches);
        mixer = median(mixerBatches);
    }
    if (!std::isfinite(reference) || !std::isfinite(mixer) || reference <= 0) {
        state.SkipWithError("no finite timing");
        return;
    }
    state.counters["reference_us_per_list"] = reference;
    state.counters["mixer_us_per_list"] = mixer;
    state.counters["mixer_vs_reference"] = mixer / reference;
    state.counters["load_avg"] = benchproc::loadAverage();
}
BENCHMARK(BM_LevelListToMeters)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Settings go to a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
    QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora bench"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerMixerServices<MixerBridge>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "levels_bench.moc"
