#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

// A serial queue: one worker thread with its own event loop that runs the
// posted tasks one at a time in the order they were posted.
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
    class Worker;
    void attach(QObject *context);

    const QString m_label;
    QThread *m_thread = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    QObject *m_context = nullptr; // lives on the worker thread while it runs
    bool m_started = false;
    std::atomic<bool> m_closed{false};
};
