/*
 * Keeps a one-line note, "pid start-time rate", in a small file and tells whether its process
 * still runs. The writer records its own pid with the start time from /proc; notedProcessRuns
 * reads that time again, so a reused pid does not pass for the old process. With an empty path
 * nothing is written or read.
 */
#include "ForcedRateNote.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace pal {

namespace {

// The process's start time; empty when it is gone (or only its exit status is left).
QByteArray processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The process name may itself hold spaces and brackets, so only the last ')' marks its end.
    const int end = line.lastIndexOf(')');
    if (end < 0)
        return {};
    // After the name come the state (field 3) onwards; the start time is field 22.
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    // The list begins at field 3, so field 22 is at index 19. Z and X are zombie and dead
    // processes.
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return fields.at(19);
}

} // namespace

QString forcedRateNotePath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("velmora-forced-rate"));
}

void writeForcedRateNote(const QString &path, std::uint32_t rate)
{
    if (path.isEmpty())
        return;
    const qint64 pid = ::getpid();
    const QByteArray text =
        QByteArray::number(pid) + ' ' + processStartTime(pid) + ' ' + QByteArray::number(rate) + '\n';
    // O_NOFOLLOW refuses a symbolic link at the path, and O_NONBLOCK keeps the open from hanging
    // on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, text.constData(), size_t(text.size()));
    ::close(fd);
}

std::optional<ForcedRateNote> readForcedRateNote(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char buf[128] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    const QList<QByteArray> fields = QByteArray(buf, n > 0 ? int(n) : 0).trimmed().split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    ForcedRateNote note;
    bool ok = false;
    note.pid = fields.at(0).toLongLong(&ok);
    note.started = fields.at(1);
    note.rate = fields.at(2).toUInt();
    if (!ok || note.pid <= 0 || !note.rate)
        return std::nullopt;
    return note;
}

bool notedProcessRuns(const ForcedRateNote &note)
{
    // Signal 0 sends nothing and only tests the pid; EPERM means it exists under another user.
    const bool exists = ::kill(pid_t(note.pid), 0) == 0 || errno == EPERM;
    const QByteArray started = processStartTime(note.pid);
    return exists && !started.isEmpty() && started == note.started;
}

} // namespace pal
