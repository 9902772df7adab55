// System bridge costs, each checked before it is timed and timed beside a
// plain form of the same work in interleaved batches ("ratio": bridge /
// plain, medians of the batches, with the load beside):
//  - BM_SetAudioConfigs: the mixer's thread in one routing hand-over (the
//    write itself runs on the driver's queue; the driver must then hold the
//    table), beside the entries copied and posted to a worker thread;
//  - BM_RunningApplications: one pass of the application cache worker's
//    native part, icons already on disk (every application listed, sorted,
//    with its icon file), beside the same entries built straight from the
//    workspace's list;
//  - BM_HotkeyParse: one hotkey read (modifiers and key code checked),
//    beside a plain split and table look-up.
#include "HotkeyParser.h"
#include "MacOSBridge.h"
#include "VEXODriverInterface.h"
#include "Workspace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// `batch` calls of `bridge`, then of `plain`, per state iteration; the
// medians (us per call) and their ratio.
template <typename B, typename P>
void paired(benchmark::State &state, int batch, B bridge, P plain)
{
    std::vector<double> a, b;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i)
            bridge();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i)
            plain();
        auto t2 = std::chrono::steady_clock::now();
        a.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / batch);
        b.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / batch);
    }
    state.counters["us_per_call"] = median(a);
    state.counters["plain_us_per_call"] = median(b);
    state.counters["ratio"] = median(a) / median(b);
    state.counters["load_avg"] = loadAverage();
}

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

// The plain hand-over: each entry's fields copied into a table that a
// worker thread's queue takes.
class Worker : public QObject
{
public:
    QThread thread;
    Worker()
    {
        moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        thread.quit();
        thread.wait();
    }
};

void plainHandOver(Worker &worker, const QVariantList &configs)
{
    QVariantList table;
    table.reserve(configs.size());
    for (const QVariant &e : configs) {
        const QVariantMap in = e.toMap();
        QVariantMap out;
        out.insert(QStringLiteral("bundleID"), in.value(QStringLiteral("bundleID")).toString());
        out.insert(QStringLiteral("streamID"), QVariant::fromValue<quint64>(in.value(QStringLiteral("streamID")).toULongLong()));
        for (const char *bus : {"input1", "input2"}) {
            const QVariantMap b = in.value(QLatin1String(bus)).toMap();
            out.insert(QLatin1String(bus), QVariantMap{{"enabled", b.value("enabled").toBool()},
                                                       {"volume", b.value("volume").toDouble()},
                                                       {"muted", b.value("muted").toBool()}});
        }
        table.append(out);
    }
    QMetaObject::invokeMethod(&worker, [t = std::move(table)] { benchmark::DoNotOptimize(t.size()); },
                              Qt::QueuedConnection);
}

// True once the driver holds a table of the entries' bundle IDs, in order.
bool driverHolds(const QVariantList &configs)
{
    VEXODriverInterface driver;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (const auto table = driver.readConfig(); table && table->size() == configs.size()) {
            bool same = true;
            for (qsizetype i = 0; i < configs.size() && same; ++i)
                same = table->at(i).toMap().value("bundleID") == configs.at(i).toMap().value("bundleID");
            if (same)
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

void BM_SetAudioConfigs(benchmark::State &state)
{
    const QVariantList list = routingList(int(state.range(0)));
    MacOSBridge::instance()->setAudioConfigs(list);
    if (!driverHolds(list)) {
        state.SkipWithError("the driver did not get the routing table");
        return;
    }
    Worker worker;
    paired(state, 200, [&] { MacOSBridge::instance()->setAudioConfigs(list); },
           [&] { plainHandOver(worker, list); });
    state.SetItemsProcessed(state.iterations() * 200 * state.range(0));
}
BENCHMARK(BM_SetAudioConfigs)->Arg(4)->Arg(16)->Arg(64)->Iterations(15);

// The plain form of the cache worker's pass: the entries built straight
// from the workspace's list, icon file looked up, sorted by name.
QVariantList plainRunningApplications(const QString &iconFolder)
{
    QVariantList list;
    const QList<Workspace::RunningApplication> apps = Workspace::runningApplications();
    list.reserve(apps.size());
    for (const Workspace::RunningApplication &app : apps) {
        const QString icon = QStringLiteral("%1/%2_%3.png").arg(iconFolder, app.bundleIdentifier).arg(app.processIdentifier);
        QVariantMap e;
        e.insert(QStringLiteral("name"), app.localizedName);
        e.insert(QStringLiteral("bundleIdentifier"), app.bundleIdentifier);
        e.insert(QStringLiteral("bundlePath"), QStringLiteral("file://") + app.bundlePath);
        e.insert(QStringLiteral("processIdentifier"), int(app.processIdentifier));
        e.insert(QStringLiteral("isActive"), int(app.active));
        e.insert(QStringLiteral("isHidden"), int(app.hidden));
        e.insert(QStringLiteral("launchDate"), QDateTime::fromSecsSinceEpoch(qint64(app.launchDate.value_or(0))));
        if (app.icon) {
            e.insert(QStringLiteral("iconWidth"), int(app.icon->size.width()));
            e.insert(QStringLiteral("iconHeight"), int(app.icon->size.height()));
        }
        e.insert(QStringLiteral("iconFilePath"), QStringLiteral("file://") + icon);
        benchmark::DoNotOptimize(QFileInfo::exists(icon));
        list.append(e);
    }
    std::stable_sort(list.begin(), list.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(QStringLiteral("name")).toString().compare(b.toMap().value(QStringLiteral("name")).toString()) < 0;
    });
    return list;
}

void BM_RunningApplications(benchmark::State &state)
{
    const int n = int(state.range(0));
    QList<Workspace::RunningApplication> apps;
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::green);
    for (int i = 0; i < n; ++i) {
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
    // Every application listed once, sorted by name, with its process and
    // an icon file on disk.
    const QVariantList got = MacOSBridge::instance()->getRunningApplications();
    QStringList names, ids;
    bool ok = got.size() == n;
    for (const QVariant &v : got) {
        const QVariantMap e = v.toMap();
        names << e.value("name").toString();
        ids << e.value("bundleIdentifier").toString();
        const int pid = e.value("processIdentifier").toInt();
        ok = ok && e.value("bundleIdentifier").toString() == QStringLiteral("org.bench.app%1").arg(pid - 1000)
            && QFileInfo::exists(QUrl(e.value("iconFilePath").toString()).toLocalFile());
    }
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    ids.removeDuplicates();
    if (!ok || names != sorted || ids.size() != n) {
        state.SkipWithError("the running applications came out wrong");
        return;
    }
    const QString iconFolder = QFileInfo(QUrl(got.first().toMap().value("iconFilePath").toString()).toLocalFile()).path();
    if (plainRunningApplications(iconFolder).size() != n) {
        state.SkipWithError("the plain list came out wrong");
        return;
    }
    paired(state, 20, [&] { benchmark::DoNotOptimize(MacOSBridge::instance()->getRunningApplications()); },
           [&] { benchmark::DoNotOptimize(plainRunningApplications(iconFolder)); });
    state.SetItemsProcessed(state.iterations() * 20 * n);
}
BENCHMARK(BM_RunningApplications)->Arg(10)->Arg(60)->Iterations(15)->Unit(benchmark::kMillisecond);

// The plain reader: split on "+", modifiers by name in any case, the key
// from one table.
struct PlainHotkey
{
    std::uint64_t flags = 0;
    std::uint16_t keyCode = 0;
    bool ok = false;
};

PlainHotkey plainParse(const QString &hotkey)
{
    static const QHash<QString, std::uint64_t> modifiers = {
        {"ctrl", 0x40000}, {"control", 0x40000}, {"alt", 0x80000},    {"option", 0x80000},
        {"shift", 0x20000}, {"meta", 0x100000},  {"cmd", 0x100000},   {"command", 0x100000}};
    static const QHash<QString, std::uint16_t> keys = {{"A", 0}, {"PageDown", 121}, {"PageUp", 116}, {"F1", 122}};
    PlainHotkey r;
    QString key;
    for (const QString &raw : hotkey.split(QLatin1Char('+'))) {
        const QString part = raw.trimmed();
        if (const auto it = modifiers.constFind(part.toLower()); it != modifiers.constEnd())
            r.flags |= it.value();
        else
            key = part;
    }
    if (const auto it = keys.constFind(key); it != keys.constEnd()) {
        r.keyCode = it.value();
        r.ok = true;
    }
    return r;
}

void BM_HotkeyParse(benchmark::State &state)
{
    const QString hotkey = QStringLiteral("Command+Option+Shift+PageDown");
    const Hotkey h = Hotkey::parse(hotkey);
    const PlainHotkey p = plainParse(hotkey);
    if (h.error != Hotkey::Error::None || h.flags != (0x100000u | 0x80000u | 0x20000u) || h.keyCode != 121
        || h.keyName != QLatin1String("PageDown") || Hotkey::parse(QStringLiteral("Command+Nope")).error
            != Hotkey::Error::UnsupportedKey || Hotkey::parse(QStringLiteral("Shift+")).error != Hotkey::Error::NoKey
        || !p.ok || p.flags != h.flags || p.keyCode != h.keyCode) {
        state.SkipWithError("the hotkey was read wrong");
        return;
    }
    paired(state, 10000, [&] { benchmark::DoNotOptimize(Hotkey::parse(hotkey)); },
           [&] { benchmark::DoNotOptimize(plainParse(hotkey)); });
}
BENCHMARK(BM_HotkeyParse)->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    // Settings and the icon cache go to folders of the run's own.
    QTemporaryDir home;
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(home.filePath(QString::fromLatin1(var))));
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
