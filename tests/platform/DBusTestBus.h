/*
 * Starts a dbus-daemon with its socket in a temporary folder and hands out separate connections to
 * it. The constructor writes the configuration, launches the daemon and blocks until its address
 * can be read; a failure on the way leaves the address empty, which isRunning reports. The
 * destructor closes the connections handed out before it stops the daemon.
 */
#pragma once

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

// A private dbus-daemon for one test, with no service activation: names
// are owned only by the connections the test makes.
class DBusTestBus
{
public:
    DBusTestBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        // Without forking the daemon stays this object's child, so terminate reaches it; its
        // address goes to standard output, read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--config-file=") + config});
        if (!m_daemon.waitForStarted(5000))
            return;
        // Waits for a whole line, as the address may arrive in pieces; a time-out or the daemon's
        // exit ends the loop.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~DBusTestBus()
    {
        // Qt keeps named connections open until they are disconnected by name, even when every
        // copy is gone.
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    DBusTestBus(const DBusTestBus &) = delete;
    DBusTestBus &operator=(const DBusTestBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

    // A new connection of its own to the bus.
    QDBusConnection connect()
    {
        // Qt hands back the existing connection for a name already in use, so each call needs a
        // fresh one.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Declared before the daemon and so destroyed after it: the folder holds the configuration and
    // the socket.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
