/*
 * Queues settings contents by file and writes them on one background thread. write() and
 * takeResults() only touch the lists under m_mutex, which run() lets go of while it works on a
 * file, so neither waits for the disk. Destroying the writer first drains the queue.
 */
#include "SettingsWriter.h"

#include "PrivateFiles.h"
#include "SettingsFormat.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace velmora {

// m_thread is the last member, so all that run() uses exists before it starts.
SettingsWriter::SettingsWriter(std::function<void()> ready)
    : m_ready(std::move(ready))
    , m_thread([this] { run(); })
{
}

SettingsWriter::~SettingsWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // run() ends only once the queue is empty, so this waits for the remaining writes.
    m_thread.join();
}

void SettingsWriter::write(const QString &path, const QSettings::SettingsMap &contents)
{
    {
        std::lock_guard lock(m_mutex);
        bool replaced = false;
        // New contents take the old entry's place in the queue; a job already being written is no
        // longer there and gets a second write.
        for (auto &queued : m_queue) {
            if (queued.first == path) {
                queued.second = contents;
                replaced = true;
            }
        }
        if (!replaced)
            m_queue.emplace_back(path, contents);
    }
    m_wake.notify_one();
}

void SettingsWriter::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

QList<QPair<QString, bool>> SettingsWriter::takeResults()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void SettingsWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopped with nothing left
        auto job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        const bool written = writeFile(job.first, job.second);
        lock.lock();
        m_results.append({job.first, written});
        m_busy = false;
        if (m_ready) {
            // Unlocked, as the callback may call takeResults(), which locks m_mutex again.
            lock.unlock();
            m_ready();
            lock.lock();
        }
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

bool SettingsWriter::writeFile(const QString &path, const QSettings::SettingsMap &contents)
{
    // The lock QSettings takes for the same file, so writers of other
    // processes never interleave with this one.
    makePrivateFolder(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = writeTypedSettings(contents);
    // Until commit() renames the temporary file, the old file stays whole; a short write discards
    // the temporary one.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    makePrivateFile(path);
    return true;
}

} // namespace velmora
