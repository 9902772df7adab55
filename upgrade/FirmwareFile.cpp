/*
 * Loads a whole file into memory after checking its kind and size, reporting the outcome as a
 * status. The checks and the reading use one descriptor, so they concern the same file even if the
 * path is replaced meanwhile.
 */
#include "FirmwareFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FirmwareFile FirmwareFile::read(const QString &path, qint64 minSize, qint64 maxSize, QByteArray &bytes)
{
    FirmwareFile result;
    if (path.isEmpty())
        return result;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type is
    // checked.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return result;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = NotRegular;
        return result;
    }
    result.size = qint64(st.st_size);
    // Checked before the buffer is allocated, so maxSize also bounds the memory used.
    if (result.size < minSize || result.size > maxSize) {
        ::close(fd);
        result.status = BadSize;
        return result;
    }
    // One byte more than the size is asked for, so a file that grew since is
    // seen as well as one that shrank.
    QByteArray data(result.size + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // For a size of 100, got is 101 if the file grew and below 100 if it shrank.
    if (got != result.size) {
        result.status = ReadFailed;
        return result;
    }
    data.truncate(got);
    // The caller's bytes change only on success.
    bytes = std::move(data);
    result.status = Ok;
    return result;
}
