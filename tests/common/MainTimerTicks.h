#pragma once
// Windows measured in the code's own periods: the ticks of a repeating timer
// the code runs on the main thread (a QTimer child of the application).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <chrono>

// The active main-thread timer of that interval; null when there is none
// or more than one.
inline QTimer *mainTimerOf(std::chrono::milliseconds interval)
{
    QTimer *found = nullptr;
    for (QTimer *t : QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
        if (!t->isActive() || t->interval() != int(interval.count()))
            continue;
        if (found)
            return nullptr;
        found = t;
    }
    return found;
}

// Waits until that timer has ticked `ticks` more times (each tick's handler
// has run by then), within a bound a busy machine needs.
inline bool waitMainTimerTicks(std::chrono::milliseconds interval, int ticks, int boundMs = 20000)
{
    QTimer *timer = mainTimerOf(interval);
    if (!timer)
        return false;
    QSignalSpy spy(timer, &QTimer::timeout);
    QDeadlineTimer deadline(boundMs);
    while (spy.count() < ticks && !deadline.hasExpired())
        spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return spy.count() >= ticks;
}
