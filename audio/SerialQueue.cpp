#include "SerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

class SerialQueue::Worker : public QThread
{
public:
    explicit Worker(SerialQueue *q) : m_q(q) {}
protected:
    void run() override
    {
        QObject context;
        m_q->attach(&context);
        exec();
        m_q->attach(nullptr);
        // Leaving this scope destroys the context and with it every task and
        // timer still pending on it.
    }
private:
    SerialQueue *m_q;
};

SerialQueue::SerialQueue(const QString &label) : m_label(label)
{
    m_thread = new Worker(this);
    m_thread->setObjectName(label);
    m_thread->start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return m_started; });
}

SerialQueue::~SerialQueue()
{
    shutdown();
    delete m_thread;
}

void SerialQueue::attach(QObject *context)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = context;
        m_started = true;
    }
    m_ready.notify_all();
}

bool SerialQueue::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || !m_context)
        return false;
    // The loop may deliver events already queued when it is told to quit;
    // the flag makes those tasks drop out.
    QMetaObject::invokeMethod(
        m_context,
        [this, task = std::move(task)]() mutable {
            if (!m_closed.load())
                task();
        },
        Qt::QueuedConnection);
    return true;
}

bool SerialQueue::postAfter(int delayMs, std::function<void()> task)
{
    return post([this, delayMs, task = std::move(task)]() mutable {
        QObject *ctx = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ctx = m_context;
        }
        QTimer::singleShot(delayMs, ctx, [this, task = std::move(task)]() mutable {
            if (!m_closed.load())
                task();
        });
    });
}

bool SerialQueue::sync(const std::function<void()> &task)
{
    if (isCurrent()) {
        task();
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    bool ran = false;
    // The waiter is released when the task has run or has been dropped.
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
    return QThread::currentThread() == m_thread;
}

void SerialQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed.exchange(true))
            return;
    }
    m_thread->quit();
    m_thread->wait();
}
