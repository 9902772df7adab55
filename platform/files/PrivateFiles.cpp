/*
 * Restricts folders and files to the current user and opens files only when they are regular. The
 * two make functions clear the group and other permission bits of what the user owns. The two open
 * functions share openRegular(), which returns a descriptor for the caller to close, or -1 with
 * errno set for openErrorText().
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

bool makePrivateFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        // Only missing parents are created. For /a/b/c where just /a exists, b and then c are made
        // with 0700 and /a is left as it is.
        const QString parent = QFileInfo(path).absolutePath();
        if (parent != path && !QFileInfo::exists(parent) && !makePrivateFolder(parent))
            return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        // Read again even after EEXIST, so a folder that another process made meanwhile passes the
        // same checks below.
        if (::stat(native.constData(), &st) != 0)
            return false;
    }
    // A shared folder (sticky, as the temporary folder is) is never ours to close.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & S_ISVTX))
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), st.st_mode & 0700) != 0)
        return false;
    return true;
}

bool makePrivateFile(const QString &file)
{
    const QByteArray native = QFile::encodeName(file);
    struct stat st {};
    // True here means there was nothing of ours to tighten, not that the file is private. lstat
    // keeps a symbolic link from being followed.
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return true;
    if ((st.st_mode & 077) == 0)
        return true;
    // The mask only removes bits: 0644 becomes 0600, and 0500 would stay 0500.
    return ::chmod(native.constData(), st.st_mode & 0700) == 0;
}

namespace {

// O_NONBLOCK keeps a FIFO from holding the open; a regular file is then
// given back its blocking mode.
int openRegular(const QString &file, int flags, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(file).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        // A FIFO with no reader refuses a non-blocking writer with ENXIO.
        if (errno == ENXIO || errno == EISDIR)
            errno = ENOTREGULAR;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = ENOTREGULAR;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

int openPrivateAppend(const QString &file)
{
    // The mode applies only when the file is created; an existing file keeps its own.
    return openRegular(file, O_WRONLY | O_APPEND | O_CREAT, 0600);
}

int openRegularRead(const QString &file)
{
    return openRegular(file, O_RDONLY, 0);
}

QString openErrorText(int error)
{
    if (error == ENOTREGULAR)
        return QStringLiteral("not a regular file");
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace velmora
