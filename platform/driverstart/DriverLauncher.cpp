#include "DriverLauncher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pal {

namespace {

const char *const kTag = "[Driver]";
constexpr qint64 kMaxLogSize = 1 << 20;

struct Run
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

Run run(const QString &program, const QStringList &args, int timeoutMs)
{
    Run r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return r;
    r.started = true;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.output = p.readAll().trimmed();
    return r;
}

// The program's log: created 0600, started afresh once it has grown large.
// The driver's log opened for appending; -1 when it cannot be, or is not a
// regular file (a FIFO in its place never holds the start).
int openLog(const QString &path)
{
    if (QFileInfo(path).size() > kMaxLogSize)
        QFile::remove(path);
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

DriverLauncher::DriverLauncher()
    : DriverLauncher(Options {})
{
}

DriverLauncher::DriverLauncher(Options options)
    : m_options(std::move(options))
{
}

QString DriverLauncher::program() const
{
    if (!m_options.program.isEmpty())
        return m_options.program;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora-driver"));
}

bool DriverLauncher::launch()
{
    m_how = How::None;
    switch (unitState()) {
    case Unit::Loaded:
        if (!startService())
            return false;
        m_how = How::Service;
        return true;
    case Unit::NoAnswer:
        qWarning() << kTag << "systemctl --user did not answer; the virtual driver is not started this time";
        return false;
    case Unit::NoManager:
        if (!m_saidNoManager) {
            m_saidNoManager = true;
            qInfo() << kTag << "no systemd user manager: the application runs the program" << program()
                    << "itself";
        }
        break;
    case Unit::NotFound:
        break;
    }
    if (startProgram()) {
        m_how = How::Program;
        return true;
    }
    return false;
}

DriverLauncher::Unit DriverLauncher::unitState()
{
    // "loaded" when the unit file is installed; "not-found" otherwise. No
    // user manager (no systemctl, no session bus) fails the call.
    const Run r = run(m_options.systemctl,
                      {QStringLiteral("--user"), QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                       QStringLiteral("--value"), m_options.unit},
                      m_options.timeoutMs);
    if (!r.started || (r.finished && r.exitCode != 0))
        return Unit::NoManager;
    if (!r.finished)
        return Unit::NoAnswer;
    return r.output == "loaded" ? Unit::Loaded : Unit::NotFound;
}

bool DriverLauncher::startService()
{
    const QStringList start {QStringLiteral("--user"), QStringLiteral("start"), m_options.unit};
    Run r = run(m_options.systemctl, start, m_options.timeoutMs);
    if (r.finished && r.exitCode == 0) {
        qInfo() << kTag << "started the user service" << m_options.unit;
        return true;
    }
    // A service that failed too often in a row is held back by its start
    // limit until its failed state is reset: once per run of the
    // application, so that a driver that keeps failing stays stopped.
    if (!m_limitReset && r.finished) {
        m_limitReset = true;
        run(m_options.systemctl, {QStringLiteral("--user"), QStringLiteral("reset-failed"), m_options.unit},
            m_options.timeoutMs);
        r = run(m_options.systemctl, start, m_options.timeoutMs);
        if (r.finished && r.exitCode == 0) {
            qInfo() << kTag << "started the user service" << m_options.unit << "after resetting its failed state";
            return true;
        }
    }
    qWarning() << kTag << "systemctl --user start" << m_options.unit << "failed:"
               << (r.finished ? QString::fromLocal8Bit(r.output) : QStringLiteral("no answer"));
    return false;
}

bool DriverLauncher::startProgram()
{
    const QString path = program();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        qWarning() << kTag << "cannot start the virtual driver: no user service" << m_options.unit
                   << "and no program" << path;
        return false;
    }
    const QByteArray file = QFile::encodeName(path);
    const int log = m_options.logFile.isEmpty() ? -1 : openLog(m_options.logFile);
    if (log < 0 && !m_options.logFile.isEmpty())
        qWarning() << kTag << "the driver's log cannot be opened; it logs nowhere:" << m_options.logFile;
    // In a session of its own (a terminal's Ctrl+C for the application does
    // not reach it), with none of the application's descriptors and the
    // default signal handling; it outlives the application.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log >= 0)
        posix_spawn_file_actions_adddup2(&actions, log, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *const argv[] = {const_cast<char *>(file.constData()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, file.constData(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (log >= 0)
        ::close(log);
    if (rc != 0) {
        qWarning() << kTag << "cannot start" << path << ":" << strerror(rc);
        return false;
    }
    // Collected when it ends while the application runs.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    qInfo() << kTag << "started" << path << "pid" << pid;
    return true;
}

} // namespace pal
