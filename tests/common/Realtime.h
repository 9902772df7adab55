#pragma once

// Real-time scheduling checks for the tests: whether this machine
// lets a process raise a thread to SCHED_FIFO at all, and which threads of a
// process run under a real-time policy.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace realtime {

// True when a thread of this process may switch itself to SCHED_FIFO, as
// PipeWire's rt module does for a client's data thread.
inline bool allowed()
{
    bool ok = false;
    std::thread probe([&ok] {
        sched_param p{};
        p.sched_priority = 1;
        ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    });
    probe.join();
    return ok;
}

// Scheduling policy of a thread from /proc (field 41 of its stat line).
inline int policyOf(qint64 pid, qint64 tid)
{
    QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Fields after the command name start at field 3.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 38 ? fields.at(38).toInt() : -1;
}

// Names of the process's threads that run under SCHED_FIFO or SCHED_RR.
inline QStringList threads(qint64 pid)
{
    QStringList out;
    const QStringList tids = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        const int policy = policyOf(pid, tid.toLongLong());
        if (policy != SCHED_FIFO && policy != SCHED_RR)
            continue;
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
        comm.open(QIODevice::ReadOnly);
        out << QString::fromUtf8(comm.readAll().trimmed());
    }
    return out;
}

} // namespace realtime
