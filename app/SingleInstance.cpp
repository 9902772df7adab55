#include "SingleInstance.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {
namespace {

QString runtimeDir()
{
    // XDG_RUNTIME_DIR, or a 0700 folder of the user's that Qt creates and checks.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

class LockFile
{
public:
    explicit LockFile(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            qWarning() << "single-instance lock unavailable:" << path;
    }
    ~LockFile()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

private:
    int m_fd = -1;
};

} // namespace

QString SingleInstance::serverName()
{
    return QStringLiteral("VEXO_Velmora_SingleInstance");
}

QString SingleInstance::serverPath()
{
    return QDir(runtimeDir()).filePath(serverName());
}

QString SingleInstance::lockPath()
{
    return serverPath() + QStringLiteral(".lock");
}

SingleInstance::Result SingleInstance::claim(QObject *serverParent, int timeoutMs)
{
    Result result;
    const QString path = serverPath();
    LockFile lock(lockPath());

    {
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(timeoutMs)) {
            qInfo() << "检测到已有实例在运行，通知其显示窗口后退出本次启动";
            socket.write("SHOW");
            socket.flush();
            socket.waitForBytesWritten(timeoutMs);
            socket.disconnectFromServer();
            result.otherRunning = true;
            return result;
        }
    }

    auto *server = new QLocalServer(serverParent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning().noquote() << "单实例 QLocalServer 监听失败：" << server->errorString()
                             << "（不阻塞启动，继续以主实例运行）";
    }
    result.server = server;
    return result;
}

} // namespace velmora
