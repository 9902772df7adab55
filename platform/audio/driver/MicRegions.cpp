#include "MicRegions.h"
#include "DriverStreams.h"
#include "DriverWire.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace veldrv {

using namespace pal;

namespace {
// A region being made (created, sized, its header written) is looked at
// again shortly, a bounded number of times.
constexpr long kAttachRetryNs = 20'000'000;
constexpr int kAttachRetries = 50;

// Watches the user's own region folder (made when missing), where no other
// user can create anything.
bool watchFolder(int inotify)
{
    RegionFolder folder;
    return folder
        && inotify_add_watch(inotify, regionFolderPath().c_str(),
                             IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR
                                 | IN_DONT_FOLLOW)
            >= 0;
}
}

bool MicRegions::start(pw_loop *loop)
{
    m_loop = loop;
    m_attachTimer = pw_loop_add_timer(
        loop, [](void *data, uint64_t) { static_cast<MicRegions *>(data)->reopen(); }, this);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0 && watchFolder(m_inotify)) {
        m_shmWatch = pw_loop_add_io(
            loop, m_inotify, SPA_IO_IN, false,
            [](void *data, int fd, uint32_t) { static_cast<MicRegions *>(data)->onShmEvent(fd); }, this);
        return true;
    }
    logLine("cannot watch the region folder %s for microphone regions (%s); they are looked at when the routing "
            "table changes",
            regionFolderPath(), std::strerror(errno));
    if (m_inotify >= 0)
        close(m_inotify);
    m_inotify = -1;
    return false;
}

void MicRegions::stop()
{
    for (spa_source **s : {&m_attachTimer, &m_shmWatch}) {
        if (*s)
            pw_loop_destroy_source(m_loop, *s);
        *s = nullptr;
    }
    if (m_inotify >= 0)
        close(m_inotify);
    m_inotify = -1;
}

MicReaders MicRegions::open(const QVariantList &table, const std::string &prefix) const
{
    MicReaders out;
    if (prefix.empty())
        return out;   // no application has told its regions yet
    for (const QVariant &v : table) {
        const QString id = v.toMap().value(QStringLiteral("bundleID")).toString();
        if (!mix::isMicBundle(id) || out.count(id))
            continue;
        const std::string name = privateRegionName(prefix, id.toStdString());
        auto it = m_readers.find(id);
        if (it != m_readers.end() && it->second->name() == name) {
            out.emplace(id, it->second);
            continue;
        }
        auto r = std::make_shared<ShmRingReader>(name);
        r->attach();
        out.emplace(id, std::move(r));
    }
    return out;
}

bool MicRegions::reopen()
{
    std::unique_lock control(m_controlMutex, std::try_to_lock);
    if (!control.owns_lock()) {
        // A change is under way (it opens what it needs); look again soon.
        if (m_attachTimer)
            armOnce(m_loop, m_attachTimer, kAttachRetryNs);
        return false;
    }
    // Regions are opened here, under the control lock only: the state lock
    // is taken just to publish what was opened.
    auto mics = m_readers;
    bool changed = false, pending = false;
    for (auto &[id, r] : mics) {
        if (r->attached() && !r->replacedOrGone())
            continue;
        if (!r->attached() && !r->replacedOrGone())
            continue;   // still no region of that name
        auto fresh = std::make_shared<ShmRingReader>(r->name());
        if (fresh->attach()) {
            r = fresh;
            changed = true;
        } else {
            // Gone, or being made: its header may not be written yet.
            if (r->attached()) {
                r = fresh;
                changed = true;
            }
            pending = true;
        }
    }
    if (changed)
        m_install(std::move(mics));
    if (pending && m_attachRetries < kAttachRetries && m_attachTimer) {
        ++m_attachRetries;
        armOnce(m_loop, m_attachTimer, kAttachRetryNs);
    } else if (!pending) {
        m_attachRetries = 0;
    }
    return changed;
}

void MicRegions::onShmEvent(int fd)
{
    alignas(inotify_event) char buf[4096];
    bool ours = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
            if (ev->len > 0 && std::strncmp(ev->name, "drx_mic_", 8) == 0)
                ours = true;
            if (ev->mask & IN_Q_OVERFLOW)
                ours = true;
            // The folder went (removed, or moved away): watch the one made
            // in its place, and look at every region again.
            if (ev->mask & IN_IGNORED) {
                ours = true;
                watchFolder(fd);
            }
            off += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    if (!ours)
        return;
    m_attachRetries = 0;
    reopen();
}

} // namespace veldrv
