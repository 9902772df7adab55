/*
 * One worker thread serves two containers under a single mutex: a FIFO of plain tasks and a map of
 * delayed tasks sorted by due time. Posting inserts under the mutex and wakes the worker, which
 * takes one task, releases the mutex and runs it, so a task may itself post more. A synchronous
 * call is a post whose completion is signalled back to the blocked caller. Shutdown sets the
 * closed flag, wakes the worker and joins it.
 */
#include "SerialQueue.h"

#include <memory>

SerialQueue::SerialQueue(const QString &label) : m_label(label)
{
    // loop() starts by taking this mutex, so no task can run before m_threadId is set and
    // isCurrent() works inside tasks.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thread = std::thread([this] { loop(); });
    m_threadId = m_thread.get_id();
}

SerialQueue::~SerialQueue()
{
    shutdown();
}

void SerialQueue::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_closed)
            break;
        std::function<void()> task;
        const auto now = Clock::now();
        // A due delayed task goes ahead of plain ones: due at 100 ms with the clock at 105 ms, it
        // runs before anything in m_tasks.
        if (!m_timed.empty() && m_timed.begin()->first <= now) {
            task = std::move(m_timed.begin()->second);
            m_timed.erase(m_timed.begin());
        } else if (!m_tasks.empty()) {
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        } else if (!m_timed.empty()) {
            // A post also ends this wait; looping again picks up a new plain task or an earlier
            // due time.
            m_wake.wait_until(lock, m_timed.begin()->first);
            continue;
        } else {
            m_wake.wait(lock);
            continue;
        }
        lock.unlock();
        task();
        task = nullptr; // captures go away on this thread, outside the lock
        lock.lock();
    }
    // Whatever is left is dropped; destroy it outside the lock.
    auto tasks = std::move(m_tasks);
    auto timed = std::move(m_timed);
    lock.unlock();
}

bool SerialQueue::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

bool SerialQueue::postAfter(int delayMs, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        m_timed.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    }
    m_wake.notify_one();
    return true;
}

bool SerialQueue::sync(const std::function<void()> &task)
{
    // Waiting here for the worker's own thread would never end.
    if (isCurrent()) {
        task();
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    bool ran = false;
    // Released when the task has run or has been dropped unrun.
    struct Signal
    {
        std::mutex &m;
        std::condition_variable &cv;
        bool &flag;
        ~Signal()
        {
            std::lock_guard<std::mutex> l(m);
            flag = true;
            cv.notify_all();
        }
    };
    // The posted closure ends up with the last reference, so a dropped task still wakes the
    // caller, with ran left false.
    auto signal = std::make_shared<Signal>(doneMutex, doneCv, done);
    const bool posted = post([signal, &task, &ran]() mutable {
        task();
        ran = true;
        signal.reset();
    });
    signal.reset();
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
    return ran;
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_threadId;
}

void SerialQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}
