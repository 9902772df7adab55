// Wake-ups of the idle desktop audio: the application (real build, no
// microphone attached), the virtual driver and the PipeWire daemon, on a
// private PipeWire server (pw-fixture.sh) with nothing playing. Every thread
// of the three processes counts, voluntary and involuntary switches alike.
// The daemon is measured alone first, in the same run: the reference of what
// the server costs without us. Goal: the three together at most 10 a second.
// Runs the application on $DISPLAY, or on an Xvfb of its own.
#include "bench_proc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace benchproc;

int seconds(const char *var, int fallback)
{
    const int s = qEnvironmentVariableIntValue(var);
    return s > 0 ? s : fallback;
}

// Voluntary and involuntary switches of every thread of `pid`; -1 when the
// process is gone.
double allSwitches(qint64 pid)
{
    const QString base = QStringLiteral("/proc/%1/task/").arg(pid);
    if (!QDir(base).exists())
        return -1;
    double n = 0;
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(base + task + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return n;
}

QByteArray comm(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Wake-ups a second of each process over `window` seconds; empty when one ended.
QVector<double> rates(const QVector<qint64> &pids, int window)
{
    QVector<double> a, out;
    for (qint64 pid : pids)
        a << allSwitches(pid);
    QElapsedTimer t;
    t.start();
    QThread::sleep(unsigned(window));
    const double secs = double(t.nsecsElapsed()) / 1e9;
    for (int i = 0; i < pids.size(); ++i) {
        const double b = allSwitches(pids[i]);
        if (a[i] < 0 || b < a[i])
            return {};
        out << (b - a[i]) / secs;
    }
    return out;
}

struct Fixture
{
    // The server's folder, removed with its logs at the end.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/velmora-power-bench.XXXXXX")};
    QString dir = folder.path();
    bool ok = false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Fixture()
    {
        ok = folder.isValid() && QProcess::execute(QStringLiteral(VELMORA_PW_FIXTURE), {QStringLiteral("start"), dir, QStringLiteral(VELMORA_PW_TONE)}) == 0
            && QProcess::execute(QStringLiteral(VELMORA_PW_FIXTURE), {QStringLiteral("mic-remove"), dir}) == 0;
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("pipewire-0"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/runtime/bus").arg(dir));
    }
    ~Fixture() { QProcess::execute(QStringLiteral(VELMORA_PW_FIXTURE), {QStringLiteral("stop"), dir}); }
    QByteArray run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    qint64 daemon() const
    {
        QFile f(dir + QStringLiteral("/pids/pipewire"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
};

void BM_IdleWakeupsAppDriverDaemon(benchmark::State &state)
{
    Fixture fx;
    if (!fx.ok || comm(fx.daemon()) != "pipewire") {
        state.SkipWithError("the private PipeWire server did not start");
        return;
    }
    OwnDisplay display;
    const int settle = seconds("POWER_SETTLE_S", 15), window = seconds("POWER_WINDOW_S", 20);
    for (auto _ : state) {
        const QVector<double> alone = rates({fx.daemon()}, window);

        QTemporaryDir home;
        QProcessEnvironment env = fx.env;
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString d = home.filePath(QString::fromLatin1(var));
            QDir().mkpath(d);
            QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(var), d);
        }
        if (!display.name.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display.name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("0"));
        QProcess driver, app;
        for (QProcess *p : {&driver, &app}) {
            p->setProcessEnvironment(env);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        driver.start(QStringLiteral(VELMORA_DRIVER), {});
        app.start(QStringLiteral(VELMORA_APP), {});
        if (!driver.waitForStarted(5000) || !app.waitForStarted(5000)) {
            state.SkipWithError("the driver or the application did not start");
            return;
        }
        // The setting measured: the application runs its engine, made FENRO
        // Output the default and keeps its silent output into it.
        QElapsedTimer ready;
        ready.start();
        auto working = [&] {
            return fx.run(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("0"),
                                                         QStringLiteral("default.audio.sink")})
                       .contains("fenro.output.audio")
                && fx.run(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")})
                       .contains("node.name = \"velmora.playback\"");
        };
        while (!working() && ready.elapsed() < 60000)
            QThread::msleep(500);
        if (!working()) {
            state.SkipWithError("the application did not make FENRO Output the default with its silent output");
            return;
        }
        QThread::sleep(unsigned(settle));
        const QVector<double> r = rates({app.processId(), driver.processId(), fx.daemon()}, window);
        for (QProcess *p : {&app, &driver}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        if (alone.isEmpty() || r.isEmpty()) {
            state.SkipWithError("a process ended during the measurement");
            return;
        }
        const double total = r[0] + r[1] + r[2];
        if (!std::isfinite(total) || total < 0) {
            state.SkipWithError("counters went wrong");
            return;
        }
        state.counters["daemon_alone_wakeups_per_s"] = alone[0];
        state.counters["app_wakeups_per_s"] = r[0];
        state.counters["driver_wakeups_per_s"] = r[1];
        state.counters["daemon_wakeups_per_s"] = r[2];
        state.counters["together_wakeups_per_s"] = total;
        state.counters["goal_together_wakeups_per_s"] = 10;
        state.counters["ratio_to_goal"] = total / 10;
        state.counters["load_avg"] = loadAverage();
    }
}
BENCHMARK(BM_IdleWakeupsAppDriverDaemon)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
