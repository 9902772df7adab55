#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMutex>
#include <QObject>
#include <QThread>

// Pieces of a stand-in desktop portal on a test bus: requests answered with
// a Response signal after the reply, and sessions that record their closing
// and can be closed by "the desktop".
namespace PortalStandIn {

inline QString requestPath(const QDBusMessage &call, const QVariantMap &options)
{
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(sender, options.value(QStringLiteral("handle_token")).toString());
}

inline QString sessionPath(const QDBusMessage &call, const QVariantMap &options)
{
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
        .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
}

// Sends the Response of a request once the call's reply is out, as the
// portal does when the desktop has answered.
inline void respondLater(QObject *context, QDBusConnection bus, const QString &path, uint code,
                         const QVariantMap &results)
{
    QDBusMessage response =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response.setArguments({code, results});
    QMetaObject::invokeMethod(context, [bus, response]() mutable { bus.send(response); }, Qt::QueuedConnection);
}

class Session : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    Session(QDBusConnection bus, const QString &path, QObject *parent) : QObject(parent), m_bus(bus), m_path(path)
    {
        m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }
    ~Session() override { m_bus.unregisterObject(m_path); }
    QString path() const { return m_path; }
    bool closed = false;
    // The desktop ends the session (its Closed signal).
    void closeByDesktop()
    {
        closed = true;
        QDBusMessage m = QDBusMessage::createSignal(m_path, QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Closed"));
        m.setArguments({QVariantMap()});
        m_bus.send(m);
        emit closedByDesktop();
    }
signals:
    void closedByDesktop();
public slots:
    void Close() { closed = true; }

private:
    QDBusConnection m_bus;
    QString m_path;
};

// Runs a portal object on a thread of its own, so that the blocking calls of
// the code under test get their answers.
class Thread
{
public:
    Thread() { m_thread.start(); }
    ~Thread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QThread *get() { return &m_thread; }
    // Runs f on the portal's thread and waits for it.
    template<typename F>
    void run(QObject *onThread, F f)
    {
        QMetaObject::invokeMethod(onThread, f, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
};

} // namespace PortalStandIn
