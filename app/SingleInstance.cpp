/*
 * Decides whether this start becomes the main instance, by trying to reach a listener on a socket
 * in a private folder. claim() holds a file lock from before the connection attempt until it
 * returns, so two simultaneous starts cannot both find nobody and both listen. It then either
 * sends "SHOW" to a listener of the same user, reports a lock that stayed taken, or returns a
 * server for the caller to use.
 */
#include "SingleInstance.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QThread>

#include "PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// Whether path is a folder of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    // No group or other permission bit may be set: 0700 passes, while 0750 leaves 050 under the
    // mask and fails.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

QString runtimeDir()
{
    // XDG_RUNTIME_DIR when it is the user's own; else a private folder in
    // the user's cache, never the shared temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty() && makePrivateFolder(cache))
        return cache;
    return {};
}

// The user id of the process at the other end of a connected local socket.
bool peerIsThisUser(const QLocalSocket &socket)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    const int fd = int(socket.socketDescriptor());
    // The kernel supplies these credentials, so the peer cannot simply claim another user id.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0
        && length == sizeof cred && cred.uid == ::geteuid();
}

class LockFile
{
public:
    // Waits at most waitMs for the lock; held() tells whether another
    // process kept it all that time.
    LockFile(const QString &path, int waitMs)
    {
        // O_NOFOLLOW refuses a symbolic link as the last path element, and O_NONBLOCK keeps open()
        // from hanging on a special file; what is not a regular file is dropped below.
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) {
            QDeadlineTimer deadline(waitMs);
            // flock() has no timeout of its own, so the lock is tried without blocking every 10 ms
            // until the deadline.
            while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                    // True just when another holder was the reason. Other failures leave held()
                    // false, and claim() goes on without the lock.
                    m_held = errno == EWOULDBLOCK;
                    ::close(m_fd);
                    m_fd = -1;
                    break;
                }
                QThread::msleep(10);
            }
        }
        if (m_fd < 0 && !m_held)
            qWarning() << "single-instance lock unavailable:" << path;
    }
    bool held() const { return m_held; }
    ~LockFile()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace

QString SingleInstance::serverName()
{
    return QStringLiteral("VEXO_Velmora_SingleInstance");
}

QString SingleInstance::serverPath()
{
    const QString dir = runtimeDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName());
}

QString SingleInstance::lockPath()
{
    // Useful only while serverPath() is not empty, which claim() checks first.
    return serverPath() + QStringLiteral(".lock");
}

SingleInstance::Result SingleInstance::claim(QObject *serverParent, int timeoutMs, int lockWaitMs)
{
    Result result;
    const QString path = serverPath();
    if (path.isEmpty()) {
        qWarning() << "单实例: 没有只属于当前用户的运行目录，不做单实例检查";
        // This server never listens here; it gives the caller an object to connect to.
        result.server = new QLocalServer(serverParent);
        return result;
    }
    // Must live to the end of the function, so that it also covers listen() below.
    LockFile lock(lockPath(), lockWaitMs);
    if (lock.held()) {
        // An instance stuck between its check and its listening.
        qWarning().noquote() << "单实例: 另一个实例占用单实例锁且没有响应，结束本次启动";
        result.notAnswering = true;
        return result;
    }

    {
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::ReadWrite);
        const bool connected = socket.waitForConnected(timeoutMs);
        if (connected && !peerIsThisUser(socket)) {
            qWarning().noquote() << "单实例: 监听者不是当前用户，不予理会:" << path;
            socket.abort();
        } else if (connected) {
            qInfo() << "检测到已有实例在运行，通知其显示窗口后退出本次启动";
            socket.write("SHOW");
            socket.flush();
            // The write is asynchronous and this process is about to end, so the bytes are waited
            // for.
            socket.waitForBytesWritten(timeoutMs);
            socket.disconnectFromServer();
            result.otherRunning = true;
            return result;
        }
    }

    auto *server = new QLocalServer(serverParent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would make listen() fail. Removal comes after the
    // connection attempt, so an instance of this user that answered keeps its socket.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning().noquote() << "单实例 QLocalServer 监听失败：" << server->errorString()
                             << "（不阻塞启动，继续以主实例运行）";
    }
    result.server = server;
    return result;
}

} // namespace velmora
