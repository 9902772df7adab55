#pragma once

#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

// Writes settings files on a thread of its own, so no flush to disk ever
// holds the caller. Each file is written whole: its contents go to a
// temporary file beside it, flushed to disk and renamed over it, under the
// file's lock that QSettings takes too. Of contents queued for one file
// only the latest is written.
class SettingsWriter
{
public:
    // ready runs on the writer thread after each write; results() then
    // holds its outcome.
    explicit SettingsWriter(std::function<void()> ready = {});
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter &) = delete;
    SettingsWriter &operator=(const SettingsWriter &) = delete;

    void write(const QString &path, const QSettings::SettingsMap &contents);
    // Returns once everything queued before the call is written.
    void waitIdle();
    // Outcomes since the last call, in order: file and whether it was written.
    QList<QPair<QString, bool>> takeResults();

    // The write itself, on the calling thread.
    static bool writeFile(const QString &path, const QSettings::SettingsMap &contents);

private:
    void run();

    std::function<void()> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<QPair<QString, QSettings::SettingsMap>> m_queue;
    QList<QPair<QString, bool>> m_results;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace velmora
