#pragma once

// The microphone regions the application writes: which region each
// microphone entry of the routing table reads, watched in the user's region
// folder (pal::RegionFolder) so that a region made afresh or gone is opened
// again, and the one it replaces is let go.

#include "Mixer.h"

#include <QVariantList>
#include <functional>
#include <mutex>
#include <string>

struct pw_loop;
struct spa_source;

namespace veldrv {

class MicRegions
{
public:
    // `install(readers)` runs on the main loop when a reader changed: it
    // takes the state lock, calls setReaders and publishes.
    explicit MicRegions(std::function<void(MicReaders)> install) : m_install(std::move(install)) {}

    // Watches the folder (false: not watched, see `reopen`).
    bool start(pw_loop *loop);
    void stop();
    bool watching() const { return m_inotify >= 0; }

    // Serialises the changes of the table, the prefix and the readers, and
    // the region opening they need, apart from the driver's state lock: a
    // reader of levels never waits for a region. Those three change under
    // both locks.
    std::mutex &control() { return m_controlMutex; }
    const std::string &prefix() const { return m_prefix; }
    void setPrefix(const std::string &prefix) { m_prefix = prefix; }

    // Readers for the microphone entries of `table` under `prefix`, the
    // current ones kept. Opens regions: call under control() only, never
    // under the state lock.
    MicReaders open(const QVariantList &table, const std::string &prefix) const;
    // The current readers (under either lock); replaced under both.
    const MicReaders &readers() const { return m_readers; }
    void setReaders(MicReaders readers) { m_readers = std::move(readers); }
    // Opens again the regions that were made afresh or went (inotify, or a
    // retry). Opens regions under control() only; true when a reader
    // changed.
    bool reopen();

private:
    void onShmEvent(int fd);

    std::function<void(MicReaders)> m_install;
    pw_loop *m_loop = nullptr;
    spa_source *m_attachTimer = nullptr;
    spa_source *m_shmWatch = nullptr;
    int m_inotify = -1;
    int m_attachRetries = 0;
    std::mutex m_controlMutex;
    std::string m_prefix;
    MicReaders m_readers;
};

} // namespace veldrv
