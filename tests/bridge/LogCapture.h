/*
 * Diverts Qt's process-wide message handler into a mutex-guarded list that tests can query. The
 * handler is a plain function pointer, so it finds the object through s_current, which has room
 * for one live instance at a time. Messages are not passed on to the previous handler, which
 * returns when the object is destroyed.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the messages written while it lives (any thread), with their type.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, so that the first message already finds its target.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const auto &m : m_messages)
            if (m.first == type)
                out << m.second;
        return out;
    }
    QStringList all() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const auto &m : m_messages)
            out << m.second;
        return out;
    }
    // Lines of the type that contain the text.
    int count(QtMsgType type, const QString &text) const
    {
        int n = 0;
        // lines() locks and returns a copy. Holding m_mutex here as well would deadlock, since
        // QMutex is not recursive.
        for (const QString &l : lines(type))
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (LogCapture *c = s_current) {
            QMutexLocker lock(&c->m_mutex);
            c->m_messages.append({type, msg});
        }
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_messages;
};
