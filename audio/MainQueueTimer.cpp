#include "MainQueueTimer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <mutex>

struct MainQueueTimer::State
{
    std::chrono::milliseconds interval;
    std::function<void()> handler;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};
    QTimer *timer = nullptr; // touched on the main thread only
    // Held across a tick, so cancel() on the main thread or a tick cannot
    // overlap; other threads only set the flag.
    std::recursive_mutex tickMutex;
};

namespace {

bool onMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

MainQueueTimer::MainQueueTimer(std::chrono::milliseconds interval, std::function<void()> handler)
    : m_state(std::make_shared<State>())
{
    m_state->interval = interval;
    m_state->handler = std::move(handler);
}

MainQueueTimer::~MainQueueTimer()
{
    cancel();
}

bool MainQueueTimer::start()
{
    auto *app = QCoreApplication::instance();
    if (!app || m_state->started.exchange(true))
        return app != nullptr;
    auto create = [s = m_state] {
        if (s->cancelled)
            return;
        s->timer = new QTimer(QCoreApplication::instance());
        s->timer->setTimerType(Qt::CoarseTimer);
        s->timer->setInterval(s->interval);
        QObject::connect(s->timer, &QTimer::timeout, [w = std::weak_ptr<State>(s)] {
            auto st = w.lock();
            if (!st)
                return;
            std::lock_guard<std::recursive_mutex> lock(st->tickMutex);
            if (!st->cancelled && st->handler)
                st->handler();
        });
        s->timer->start();
    };
    if (onMainThread())
        create();
    else
        QMetaObject::invokeMethod(app, create, Qt::QueuedConnection);
    return true;
}

void MainQueueTimer::cancel()
{
    if (m_state->cancelled.exchange(true))
        return;
    // Waits for a tick running on the main thread to finish.
    std::lock_guard<std::recursive_mutex> lock(m_state->tickMutex);
    // deleteLater: cancel may run inside the timer's own tick.
    auto destroy = [s = m_state] {
        if (!s->timer)
            return;
        s->timer->stop();
        s->timer->deleteLater();
        s->timer = nullptr;
    };
    if (onMainThread())
        destroy();
    else if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, destroy, Qt::QueuedConnection);
}

bool MainQueueTimer::isActive() const
{
    return m_state->started && !m_state->cancelled;
}
