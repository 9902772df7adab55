// Helpers of the benchmarks that run the application as a process: a display
// of their own, private XDG folders, and the process's counters from /proc.
#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace benchproc {

// Voluntary context switches: each is a sleep, so one wake-up. Preemptions
// (the involuntary ones) come from the machine's load, not from the program.
inline double switchesOf(const QString &statusPath)
{
    QFile f(statusPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    double n = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            n += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    return n;
}

// One thread of a process: its name, wake-ups
// and time on a CPU in nanoseconds (schedstat: exact, not in clock ticks).
struct ThreadSample {
    QByteArray name;
    double switches = 0;
    double cpuNs = 0;
};

inline QMap<qint64, ThreadSample> threadSamples(qint64 pid)
{
    QMap<qint64, ThreadSample> out;
    const QString base = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadSample t;
        QFile comm(base + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            t.name = comm.readAll().trimmed();
        t.switches = switchesOf(base + task + "/status");
        QFile sched(base + task + "/schedstat");
        if (sched.open(QIODevice::ReadOnly))
            t.cpuNs = sched.readAll().split(' ').value(0).toDouble();
        out.insert(task.toLongLong(), t);
    }
    return out;
}

// Xvfb of our own, on a display number it picks itself.
struct OwnDisplay {
    pid_t pid = 0;
    QString name;
    OwnDisplay()
    {
        if (qEnvironmentVariableIsSet("DISPLAY"))
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0)
            name = QStringLiteral(":%1").arg(QByteArray(buf, int(n)).trimmed().toInt());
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
inline Running launch(const QString &program, const QStringList &args, const QString &display,
                      bool readOutput = false, const QString &cacheDir = QString())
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
    r.process = std::make_unique<QProcess>();
    r.process->setProcessEnvironment(env);
    r.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

} // namespace benchproc
