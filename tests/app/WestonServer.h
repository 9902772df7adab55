#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// A Wayland compositor of its own for one test: weston on its headless
// backend, without a graphics device of its own, its socket in a folder of
// its own. display() is the socket's path, for WAYLAND_DISPLAY.
class WestonServer
{
public:
    WestonServer()
    {
        if (!m_runtime.isValid())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("weston"),
                        {QStringLiteral("--no-config"), QStringLiteral("--backend=headless-backend.so"),
                         QStringLiteral("--socket=wayland-test"), QStringLiteral("--idle-time=0")});
        if (!m_process.waitForStarted(5000))
            return;
        const QString socket = m_runtime.filePath(QStringLiteral("wayland-test"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && m_process.state() == QProcess::Running && !QFileInfo::exists(socket))
            QThread::msleep(20);
        if (QFileInfo::exists(socket))
            m_display = socket;
    }
    ~WestonServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    WestonServer(const WestonServer &) = delete;
    WestonServer &operator=(const WestonServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_display;
};
