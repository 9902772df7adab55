/*
 * Follows the server's forced rate, the note file and the noted process, and resets the rate when
 * the note's process is gone. The registry leads to the metadata object named "settings", which
 * reports the rate; inotify reports the note, and a pidfd the end of the process. These events
 * meet in giveBackIfAbandoned, which reads the note afresh before it acts. The loop and the core
 * given to start must outlive stop, which destroys what was made on them.
 */
#include "ForcedRateWatch.h"

#include "ForcedRateNote.h"

#include <QFile>
#include <QFileInfo>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veldrv {

namespace {

void onRegistryGlobal(void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props)
{
    static_cast<ForcedRateWatch *>(data)->onGlobal(id, type, props);
}

void onRegistryRemove(void *data, uint32_t id)
{
    static_cast<ForcedRateWatch *>(data)->onGlobalRemoved(id);
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e {};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = onRegistryGlobal;
    e.global_remove = onRegistryRemove;
    return e;
}();

int onMetadata(void *data, uint32_t subject, const char *key, const char *, const char *value)
{
    // The server's settings are properties of the core's id; those of other subjects are passed
    // over.
    if (subject == PW_ID_CORE)
        static_cast<ForcedRateWatch *>(data)->onSetting(key, value);
    return 0;
}

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events e {};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = onMetadata;
    return e;
}();

} // namespace

ForcedRateWatch::~ForcedRateWatch()
{
    stop();
}

void ForcedRateWatch::start(pw_loop *loop, pw_core *core)
{
    m_loop = loop;
    m_notePath = pal::forcedRateNotePath();
    // Leaving here is harmless to stop: the handles still have their null or -1 defaults.
    if (m_notePath.isEmpty() || !core)
        return;
    m_registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    auto *rh = new spa_hook {};
    m_registryHook = rh;
    pw_registry_add_listener(m_registry, rh, &kRegistryEvents, this);

    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        // The folder is watched, not the file: the note may not exist yet, and one moved into
        // place would be a new file that a watch on the old one misses.
        const QByteArray folder = QFile::encodeName(QFileInfo(m_notePath).path());
        ::inotify_add_watch(m_inotify, folder.constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
        m_inotifySource = pw_loop_add_io(
            loop, m_inotify, SPA_IO_IN, false,
            [](void *data, int fd, uint32_t) {
                char buf[4096];
                // The events' content is not needed, but they must be read out or the loop would
                // call again at once. The descriptor is non-blocking, so the last read fails
                // instead of waiting.
                while (::read(fd, buf, sizeof buf) > 0) {
                }
                static_cast<ForcedRateWatch *>(data)->onNoteChanged();
            },
            this);
    }
    // inotify tells only of changes, so a note that was there before is read here, after the watch
    // is set so that none slips between.
    watchNotedProcess();
}

void ForcedRateWatch::stop()
{
    // Sources go before their descriptors are closed, so the loop never polls a closed number.
    // Handles are reset as they go, which lets the destructor call stop a second time.
    closeProcess();
    if (m_inotifySource)
        pw_loop_destroy_source(m_loop, m_inotifySource);
    m_inotifySource = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    if (m_settings) {
        spa_hook_remove(static_cast<spa_hook *>(m_settingsHook));
        delete static_cast<spa_hook *>(m_settingsHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_settings));
        m_settings = nullptr;
    }
    if (m_registry) {
        spa_hook_remove(static_cast<spa_hook *>(m_registryHook));
        delete static_cast<spa_hook *>(m_registryHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_registry));
        m_registry = nullptr;
    }
}

void ForcedRateWatch::onGlobal(std::uint32_t id, const char *type, const spa_dict *props)
{
    // The first settings object found is kept; others are ignored until onGlobalRemoved clears it.
    if (m_settings || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !props)
        return;
    const char *name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
    if (!name || std::strcmp(name, "settings") != 0)
        return;
    m_settings = static_cast<pw_metadata *>(
        pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
    if (!m_settings)
        return;
    m_settingsId = id;
    auto *h = new spa_hook {};
    m_settingsHook = h;
    pw_metadata_add_listener(m_settings, h, &kMetadataEvents, this);
}

void ForcedRateWatch::onGlobalRemoved(std::uint32_t id)
{
    if (!m_settings || id != m_settingsId)
        return;
    spa_hook_remove(static_cast<spa_hook *>(m_settingsHook));
    delete static_cast<spa_hook *>(m_settingsHook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_settings));
    m_settings = nullptr;
    m_forcedRate = 0;
}

void ForcedRateWatch::onSetting(const char *key, const char *value)
{
    // A null key means that all properties of the subject were cleared; a null value, that this
    // one was removed. Both count as 0, no forced rate.
    if (!key) {
        m_forcedRate = 0;
        return;
    }
    if (std::strcmp(key, "clock.force-rate") != 0)
        return;
    m_forcedRate = value ? std::uint32_t(std::strtoul(value, nullptr, 10)) : 0;
    // A rate noted by a process that has already gone.
    giveBackIfAbandoned();
}

void ForcedRateWatch::onNoteChanged()
{
    watchNotedProcess();
}

void ForcedRateWatch::onProcessEnded()
{
    // The pidfd of an ended process stays readable, so its source has to go or it would wake the
    // loop without end.
    closeProcess();
    giveBackIfAbandoned();
}

void ForcedRateWatch::watchNotedProcess()
{
    const std::optional<pal::ForcedRateNote> note = pal::readForcedRateNote(m_notePath);
    // A new rate from the same process needs no new watch, since the note is read again when the
    // process ends. If the note is gone, the old watch stays and finds nothing to give back.
    if (!note || note->pid == m_pid)
        return;
    closeProcess();
    if (!pal::notedProcessRuns(*note)) {
        giveBackIfAbandoned();
        return;
    }
    // A pidfd becomes readable when its process ends and stays tied to that process, even if the
    // number is used again.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(note->pid), 0));
    if (fd < 0)
        return;
    m_pidfd = fd;
    m_pid = note->pid;
    m_pidSource = pw_loop_add_io(
        m_loop, fd, SPA_IO_IN, false,
        [](void *data, int, uint32_t) { static_cast<ForcedRateWatch *>(data)->onProcessEnded(); }, this);
    // It may have ended between the check and the descriptor.
    if (!pal::notedProcessRuns(*note))
        onProcessEnded();
}

void ForcedRateWatch::closeProcess()
{
    if (m_pidSource)
        pw_loop_destroy_source(m_loop, m_pidSource);
    m_pidSource = nullptr;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    // With 0 here, a later note is compared with no old process and gets its own watch.
    m_pid = 0;
}

void ForcedRateWatch::giveBackIfAbandoned()
{
    const std::optional<pal::ForcedRateNote> note = pal::readForcedRateNote(m_notePath);
    // Without the settings object the note is kept, so that onSetting can try again once the rate
    // is known.
    if (!note || pal::notedProcessRuns(*note) || !m_settings)
        return;
    // The note is used up either way. If it says 96000 and 96000 is in force, the rate is set to
    // "0"; if 44100 is in force, it is left alone.
    QFile::remove(m_notePath);
    // Somebody else's choice since then stays.
    if (m_forcedRate != note->rate)
        return;
    pw_metadata_set_property(m_settings, PW_ID_CORE, "clock.force-rate", "", "0");
    std::fprintf(stderr, "velmora-driver: gave back the graph rate %u that an application which ended had forced\n",
                 note->rate);
}

} // namespace veldrv
