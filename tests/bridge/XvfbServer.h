#pragma once

#include <QByteArray>
#include <QProcess>

// An Xvfb server of its own for one test; the server picks a free display
// number and writes it to our pipe (-displayfd).
class XvfbServer
{
public:
    XvfbServer()
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_process.readLine().trimmed();
        if (!number.isEmpty())
            m_display = ':' + number;
    }
    ~XvfbServer()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QByteArray display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};
