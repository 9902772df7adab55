// Helpers of the benchmarks that run the application as a process: a display
// of their own, private XDG folders, a private PipeWire server, and the
// process's counters from /proc.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>
#include <vector>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace benchproc {

// A positive integer from the environment, else `fallback`.
inline int envInt(const char *name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

// NaN for no values.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? std::nan("") : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Xvfb of our own, on a display number it picks itself. A server that ends
// before it tells its number (another one took the number first) is
// started again. `screen` is Xvfb's WxHxDepth.
struct OwnDisplay {
    pid_t pid = 0;
    QString name;
    std::string screen;
    explicit OwnDisplay(const char *screenSize = "1920x1080x24") : screen(screenSize)
    {
        if (qEnvironmentVariableIsSet("DISPLAY"))
            return;
        for (int attempt = 0; attempt < 5 && name.isEmpty(); ++attempt)
            start();
    }
    void start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n;
        do // a child of an earlier run ending (SIGCHLD) interrupts the read
            n = read(fds[0], buf, sizeof buf - 1);
        while (n < 0 && errno == EINTR);
        close(fds[0]);
        const QByteArray number = n > 0 ? QByteArray(buf, int(n)).trimmed() : QByteArray();
        bool ok = false;
        const int display = number.toInt(&ok);
        if (ok && display >= 0) {
            name = QStringLiteral(":%1").arg(display);
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }
    ~OwnDisplay()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct Running {
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
};

// A cacheDir given is the process's XDG_CACHE_HOME (kept by the caller across
// runs, e.g. compiled shaders); otherwise every folder is new.
// Variables in extraEnv are set last (e.g. a shared XDG_RUNTIME_DIR and the
// private PipeWire's address). Without forwardErrors, the error output (the
// application's log is also in its log file) is dropped.
inline Running launch(const QString &program, const QStringList &args, const QString &display,
                      bool readOutput = false, const QString &cacheDir = QString(),
                      const QMap<QString, QString> &extraEnv = {}, bool forwardErrors = true)
{
    Running r;
    r.home = std::make_unique<QTemporaryDir>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const bool kept = !cacheDir.isEmpty() && qstrcmp(var, "XDG_CACHE_HOME") == 0;
        const QString dir = kept ? cacheDir : r.home->filePath(QString::fromLatin1(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(var), dir);
    }
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    r.process = std::make_unique<QProcess>();
    r.process->setProcessEnvironment(env);
    r.process->setProcessChannelMode(forwardErrors ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    if (!forwardErrors)
        r.process->setStandardErrorFile(QProcess::nullDevice());
    if (!readOutput)
        r.process->setStandardOutputFile(QProcess::nullDevice());
    r.process->start(program, args);
    r.process->waitForStarted(5000);
    return r;
}

inline void stop(Running &r)
{
    if (r.process->state() != QProcess::NotRunning) {
        r.process->terminate();
        if (!r.process->waitForFinished(5000)) {
            r.process->kill();
            r.process->waitForFinished(2000);
        }
    }
}

// The machine's one-minute load average, printed beside figures that
// depend on it.
inline double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// Resident memory in KiB.
inline double residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// A whole process as the system accounts it: context switches of every
// thread, voluntary (it slept) and involuntary (it was preempted), and the
// CPU time of /proc/<pid>/stat (utime + stime: every thread, ended ones too,
// in clock ticks).
struct ProcessSample {
    bool valid = false;
    double cpuSec = 0;
    struct Thread {
        QByteArray name;
        double voluntary = 0;
        double involuntary = 0;
        double cpuNs = 0; // schedstat: time on a CPU, exact
    };
    QMap<qint64, Thread> threads;
};

inline ProcessSample processSample(qint64 pid)
{
    ProcessSample out;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return out;
    const QByteArray s = stat.readAll();
    // Fields after the command's closing parenthesis start at field 3 (state);
    // utime and stime are fields 14 and 15.
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return out;
    out.cpuSec = (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    const QString base = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(base + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        ProcessSample::Thread t;
        for (const QByteArray &line : status.readAll().split('\n')) {
            const double n = line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            if (line.startsWith("Name:"))
                t.name = line.mid(5).trimmed();
            else if (line.startsWith("voluntary_ctxt_switches:"))
                t.voluntary = n;
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                t.involuntary = n;
        }
        QFile sched(base + task + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            t.cpuNs = sched.readAll().split(' ').value(0).toDouble();
        out.threads.insert(task.toLongLong(), t);
    }
    out.valid = out.threads.contains(pid);
    return out;
}

// Threads of a process whose name starts with `prefix`.
inline int threadsNamed(qint64 pid, const char *prefix)
{
    int n = 0;
    const ProcessSample s = processSample(pid);
    for (const ProcessSample::Thread &t : s.threads)
        n += t.name.startsWith(prefix) ? 1 : 0;
    return n;
}

// A private PipeWire server: the tests' fixture script (dbus-daemon,
// pipewire, wireplumber with no device monitors) in a folder of its own,
// with the speakers (a null sink, the default output) as its only device:
// the fixture's test microphone is unplugged again.
struct PrivatePipeWire {
    QString script;
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/velmora-bench-pw.XXXXXX")};
    QString error;
    QMap<QString, QString> env; // what a client needs to join it
    qint64 pipewirePid = 0, wireplumberPid = 0;

    PrivatePipeWire(const QString &fixtureScript, const QString &toneProgram) : script(fixtureScript)
    {
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        if (!run({QStringLiteral("start"), dir.path(), toneProgram}) || !run({QStringLiteral("mic-remove"), dir.path()}))
            return;
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("pipewire-0"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("runtime/bus")));
        pipewirePid = pidOf(QStringLiteral("pipewire"));
        wireplumberPid = pidOf(QStringLiteral("wireplumber"));
        if (pipewirePid <= 0 || wireplumberPid <= 0)
            error = QStringLiteral("the fixture recorded no pipewire or wireplumber process");
    }
    ~PrivatePipeWire()
    {
        if (dir.isValid())
            run({QStringLiteral("stop"), dir.path()});
    }
    PrivatePipeWire(const PrivatePipeWire &) = delete;
    PrivatePipeWire &operator=(const PrivatePipeWire &) = delete;

    bool ok() const { return error.isEmpty(); }

    qint64 pidOf(const QString &name) const
    {
        QFile f(dir.filePath(QStringLiteral("pids/") + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }

    bool run(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(script, args);
        // The fixture waits up to 20 s for each daemon; a loaded machine is slow.
        if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error = QStringLiteral("pw-fixture.sh %1 failed: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }
};

// The output ports linked into a node's input ports, as PipeWire's links
// name them ("node:port"), on the server the environment given reaches.
inline QStringList linkedInto(const QMap<QString, QString> &env, const QString &nodeName)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("pw-link"), {QStringLiteral("-l")});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    QStringList from;
    QString port;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!line.startsWith(QLatin1Char(' ')))
            port = t;
        else if (t.startsWith(QLatin1String("|-> ")) && t.mid(4).startsWith(nodeName + QLatin1Char(':')))
            from << port;
    }
    return from;
}

// The node.latency a node of the private server asks for ("" when none).
inline QString nodeLatency(const QMap<QString, QString> &env, const QString &nodeName)
{
    QProcess dump;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        pe.insert(it.key(), it.value());
    dump.setProcessEnvironment(pe);
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(20000))
        return {};
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    for (const QJsonValue &o : objects) {
        const QJsonObject props = o.toObject().value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (props.value(QStringLiteral("node.name")).toString() == nodeName)
            return props.value(QStringLiteral("node.latency")).toString();
    }
    return {};
}

// The application's log in a process started by launch().
inline QString applicationLog(const Running &r)
{
    QFile f(r.home->filePath(QStringLiteral("XDG_DATA_HOME/VEXO/VEXO Velmora/vexo_velmora.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The environment that gives a reference window the scene graph the
// application chose, as its log says: software where it draws in software,
// else Qt's default (empty).
inline QMap<QString, QString> sameSceneGraph(const QString &log)
{
    if (log.contains(QLatin1String("using the software scene graph")))
        return {{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}};
    return {};
}

// Waits until the log shows every line given (true), the process ends or
// the time is up (false).
inline bool waitForLog(const Running &r, const QStringList &lines, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && r.process->state() == QProcess::Running) {
        const QString log = applicationLog(r);
        if (std::all_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return log.contains(l); }))
            return true;
        r.process->waitForFinished(200);
    }
    return false;
}

// Starts the virtual audio driver and waits until it answers on its channel
// (false: it did not within a minute).
inline bool startDriver(const QString &program, const QMap<QString, QString> &env, Running &out)
{
    out = launch(program, {}, QString(), false, QString(), env);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && out.process->state() == QProcess::Running) {
        QProcess check;
        check.setProcessEnvironment(out.process->processEnvironment());
        check.start(program, {QStringLiteral("--check")});
        if (check.waitForFinished(10000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
            return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace benchproc
