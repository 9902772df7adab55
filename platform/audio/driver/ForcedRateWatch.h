#pragma once

#include <QString>

#include <cstdint>

struct pw_core;
struct pw_loop;
struct pw_registry;
struct pw_metadata;
struct spa_source;
struct spa_dict;

namespace veldrv {

// Gives back the graph rate the application forced when the application
// ends without doing so (a crash, a kill): the application notes which
// process forced which rate; this watches the note (inotify) and the noted
// process (pidfd), and when the process is gone with the note still there
// and that rate still in force, sets the server's forced rate back to none.
// Runs on the driver's main loop; wakes only for those events.
class ForcedRateWatch
{
public:
    ForcedRateWatch() = default;
    ~ForcedRateWatch();
    ForcedRateWatch(const ForcedRateWatch &) = delete;
    ForcedRateWatch &operator=(const ForcedRateWatch &) = delete;

    void start(pw_loop *loop, pw_core *core);
    void stop();

    // Loop callbacks.
    void onGlobal(std::uint32_t id, const char *type, const spa_dict *props);
    void onGlobalRemoved(std::uint32_t id);
    void onSetting(const char *key, const char *value);
    void onNoteChanged();
    void onProcessEnded();

private:
    void watchNotedProcess();
    void giveBackIfAbandoned();
    void closeProcess();

    pw_loop *m_loop = nullptr;
    pw_registry *m_registry = nullptr;
    void *m_registryHook = nullptr;
    pw_metadata *m_settings = nullptr;
    std::uint32_t m_settingsId = 0;
    void *m_settingsHook = nullptr;
    std::uint32_t m_forcedRate = 0;
    QString m_notePath;
    int m_inotify = -1;
    spa_source *m_inotifySource = nullptr;
    int m_pidfd = -1;
    qint64 m_pid = 0;
    spa_source *m_pidSource = nullptr;
};

} // namespace veldrv
