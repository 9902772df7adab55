/*
 * Turns a timer descriptor into a Qt signal: setting arms it, its notifier calls onReady on the
 * alarm's thread, and that emits fired. m_set tells a wanted expiry from a cancelled one and is
 * cleared before the signal goes out, so a slot may set the alarm again.
 */
#include "LinkAlarm.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

LinkAlarm::LinkAlarm(QObject *parent) : QObject(parent)
{
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LinkAlarm::onReady);
        return;
    }
    m_fallback = new QTimer(this);
    m_fallback->setSingleShot(true);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, [this] {
        m_set = false;
        emit fired();
    });
}

LinkAlarm::~LinkAlarm()
{
    if (m_fd >= 0) {
        // The notifier goes first, so that it never watches a closed descriptor.
        delete m_notifier;
        ::close(m_fd);
    }
}

qint64 LinkAlarm::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void LinkAlarm::setAt(qint64 at)
{
    m_set = true;
    if (m_fd < 0) {
        const qint64 delayNs = std::max<qint64>(0, at - monotonicNs());
        // Rounded up, so that rounding cannot fire it early: 1,500,000 ns becomes 2 ms.
        m_fallback->start(int(std::min<qint64>((delayNs + 999999) / 1000000, 3600000)));
        return;
    }
    arm(at);
}

void LinkAlarm::setAtFromAnyThread(qint64 at)
{
    if (m_fd < 0) {
        QMetaObject::invokeMethod(this, [this, at] { setAt(at); }, Qt::QueuedConnection);
        return;
    }
    // Set before arming: a past time expires at once, and onReady drops an expiry that finds m_set
    // false.
    m_set = true;
    arm(at);
}

void LinkAlarm::arm(qint64 at)
{
    itimerspec spec{};
    // A zero value would disarm the descriptor; a past time fires at once.
    at = std::max<qint64>(at, 1);
    spec.it_value.tv_sec = time_t(at / 1000000000);
    spec.it_value.tv_nsec = long(at % 1000000000);
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void LinkAlarm::cancel()
{
    m_set = false;
    if (m_fd < 0) {
        m_fallback->stop();
        return;
    }
    itimerspec spec{};
    // Setting the descriptor also drops an expiry not yet read.
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void LinkAlarm::onReady()
{
    std::uint64_t expirations = 0;
    // The read fails without blocking when cancelling or setting again dropped the expiry after
    // the notifier had woken.
    if (::read(m_fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations) || !m_set.exchange(false))
        return;
    emit fired();
}
