#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// A serial queue: one worker thread with its own loop that runs the posted
// tasks one at a time, in the order they were posted, and delayed tasks once
// their time has come.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Returns false (and drops the task) once the queue is shut down.
    bool post(std::function<void()> task);
    // Runs the task on the queue after the delay; dropped if the queue shuts
    // down first.
    bool postAfter(int delayMs, std::function<void()> task);
    // Runs the task on the queue and waits for it; runs it at once when
    // called on the queue itself. Returns false when the queue is shut down.
    bool sync(const std::function<void()> &task);

    bool isCurrent() const;
    QString label() const { return m_label; }

    // Stops the worker: a task in progress finishes, tasks not yet started
    // are dropped, later posts are refused. Not to be called on the queue.
    void shutdown();

private:
    using Clock = std::chrono::steady_clock;
    void loop();

    const QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    // Delayed tasks by due time; the sequence keeps equal times in order.
    std::multimap<Clock::time_point, std::function<void()>> m_timed;
    bool m_closed = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};
