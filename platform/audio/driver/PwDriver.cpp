#include "PwDriver.h"
#include "DriverWire.h"
#include "PwContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/result.h>

namespace veldrv {

using namespace pal;

namespace {
constexpr std::uint32_t kRate = 48000;
constexpr int kMonitorRetries = 5;
constexpr long kMonitorRetryNs = 500'000'000;
// A region being made (created, sized, its header written) is looked at
// again shortly, a bounded number of times.
constexpr long kAttachRetryNs = 20'000'000;
constexpr int kAttachRetries = 50;
constexpr const char *kShmFolder = "/dev/shm";
constexpr const char *kKeeperName = "velmora-driver.keeper";

void logLine(const char *fmt, const std::string &a = {}, const std::string &b = {})
{
    std::fprintf(stderr, "velmora-driver: ");
    std::fprintf(stderr, fmt, a.c_str(), b.c_str());
    std::fputc('\n', stderr);
}

const spa_pod *formatParam(spa_pod_builder *b)
{
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(b, SPA_PARAM_EnumFormat, &info);
}

std::string dictValue(const spa_dict *props, const char *key)
{
    const char *v = props ? spa_dict_lookup(props, key) : nullptr;
    return v ? std::string(v) : std::string();
}

// The properties that name a stream's application, from a node or a client.
PropertyMap identityProps(const spa_dict *props)
{
    PropertyMap out;
    for (const char *key : {PW_KEY_APP_ID, PW_KEY_APP_PROCESS_BINARY, PW_KEY_APP_NAME, PW_KEY_APP_ICON_NAME,
                            PW_KEY_APP_PROCESS_ID, "pipewire.access.portal.app_id", PW_KEY_SEC_PID}) {
        const char *v = props ? spa_dict_lookup(props, key) : nullptr;
        if (v && *v)
            out.insert(QString::fromLatin1(key), QString::fromUtf8(v));
    }
    return out;
}

bool isOurNodeName(const std::string &name)
{
    return name == kSinkName || name == kSourceName || name.rfind("velmora-driver", 0) == 0;
}

// ---- stream callbacks ----

struct StreamCtx
{
    Driver *driver;
    pw_stream **stream;
    int bus;   // -1 sink (drained), 0 monitor, 1 stream mix, 2 silence (keeper)
    spa_hook hook;
};

void onOutputProcess(void *data)
{
    auto *ctx = static_cast<StreamCtx *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(*ctx->stream);
    if (!b)
        return;
    spa_buffer *buf = b->buffer;
    if (ctx->bus < 0 || !buf->datas[0].data) {
        pw_stream_queue_buffer(*ctx->stream, b);
        return;
    }
    auto *dst = static_cast<float *>(buf->datas[0].data);
    std::uint32_t frames = buf->datas[0].maxsize / 8;
    if (b->requested)
        frames = std::min<std::uint32_t>(frames, std::uint32_t(b->requested));
    if (ctx->bus == 2)
        std::fill(dst, dst + 2 * std::size_t(frames), 0.0f);
    else
        ctx->driver->pull(ctx->bus, dst, frames);
    buf->datas[0].chunk->offset = 0;
    buf->datas[0].chunk->stride = 8;
    buf->datas[0].chunk->size = frames * 8;
    pw_stream_queue_buffer(*ctx->stream, b);
}

const pw_stream_events kOutputEvents = [] {
    pw_stream_events e {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = onOutputProcess;
    return e;
}();

struct AppCtx
{
    Driver *driver;
    AppInput *app;
    spa_hook hook;
};

void onAppProcess(void *data)
{
    auto *ctx = static_cast<AppCtx *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(ctx->app->stream);
    if (!b)
        return;
    const spa_data &d = b->buffer->datas[0];
    if (d.data && d.chunk) {
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        ctx->app->ring.write(reinterpret_cast<const float *>(static_cast<const char *>(d.data) + offset),
                             (size / 8) * 2);
    }
    pw_stream_queue_buffer(ctx->app->stream, b);
}

const pw_stream_events kAppEvents = [] {
    pw_stream_events e {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = onAppProcess;
    // Its node id is known from here on: time to link it.
    e.state_changed = [](void *data, pw_stream_state, pw_stream_state, const char *) {
        static_cast<AppCtx *>(data)->driver->scheduleWork();
    };
    return e;
}();

// ---- registry and metadata ----

void onRegistryGlobal(void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props)
{
    static_cast<Driver *>(data)->onGlobal(id, type, props);
}

void onRegistryRemove(void *data, uint32_t id)
{
    static_cast<Driver *>(data)->onGlobalRemoved(id);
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
    if (subject == PW_ID_CORE && key)
        static_cast<Driver *>(data)->onMetadataProperty(key, value);
    return 0;
}

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events e {};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = onMetadata;
    return e;
}();

void onWorkEvent(void *data, uint64_t)
{
    static_cast<Driver *>(data)->onWork();
}

void onMonitorTimer(void *data, uint64_t)
{
    static_cast<Driver *>(data)->onMonitorRetry();
}

void onAttachTimer(void *data, uint64_t)
{
    static_cast<Driver *>(data)->onAttachRetry();
}

void onShmIo(void *data, int fd, uint32_t)
{
    static_cast<Driver *>(data)->onShmEvent(fd);
}

void armOnce(pw_loop *loop, spa_source *timer, long ns)
{
    timespec first {ns / 1'000'000'000, ns % 1'000'000'000}, none {0, 0};
    pw_loop_update_timer(loop, timer, &first, &none, false);
}

bool dictBool(const spa_dict *props, const char *key)
{
    const char *v = props ? spa_dict_lookup(props, key) : nullptr;
    return v && (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0);
}

// Node proxies for the application properties, which the registry does not
// carry.
struct NodeWatch
{
    Driver *driver;
    std::uint32_t id;
    pw_proxy *proxy;
    spa_hook hook;
    spa_hook *proxyHook;
};

const pw_proxy_events kWatchProxyEvents = [] {
    pw_proxy_events e {};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = [](void *data) {
        auto *w = static_cast<NodeWatch *>(data);
        pw_proxy_destroy(w->proxy);
    };
    e.destroy = [](void *data) {
        auto *w = static_cast<NodeWatch *>(data);
        spa_hook_remove(&w->hook);
        spa_hook_remove(w->proxyHook);
        delete w->proxyHook;
        delete w;
    };
    return e;
}();
}

// ---- AppRing ----

void AppRing::write(const float *in, std::uint32_t samples)
{
    std::uint32_t w = m_write.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < samples; ++i)
        m_data[(w + i) & (kCapacity - 1)] = in[i];
    m_write.store(w + samples, std::memory_order_release);
}

bool AppRing::read(float *out, std::uint32_t samples, std::uint32_t kTarget)
{
    kTarget = std::min(kTarget, kCapacity / 2) & ~1u;
    const std::uint32_t w = m_write.load(std::memory_order_acquire);
    std::uint32_t r = m_read.load(std::memory_order_relaxed);
    std::uint32_t avail = w - r;
    if (avail > kCapacity - samples) {   // lapped: keep the latest
        r = w - kTarget;
        avail = kTarget;
    }
    if (!m_primed) {
        if (avail < kTarget) {
            m_read.store(r, std::memory_order_relaxed);
            return false;
        }
        m_primed = true;
    }
    const std::uint32_t take = std::min(avail, samples);
    for (std::uint32_t i = 0; i < take; ++i)
        out[i] = m_data[(r + i) & (kCapacity - 1)];
    std::fill(out + take, out + samples, 0.0f);
    if (take < samples)
        m_primed = false;
    m_read.store(r + take, std::memory_order_relaxed);
    return true;
}

// ---- Driver ----

namespace {
StreamCtx g_sinkCtx, g_sourceCtx, g_monitorCtx;
}

Driver::Driver(pw_main_loop *loop) : m_loop(loop), m_desktop(DesktopEntries::load()) {}

Driver::~Driver()
{
    stop();
}

std::uint32_t Driver::ourNodeId(pw_stream *s) const
{
    return s ? pw_stream_get_node_id(s) : SPA_ID_INVALID;
}

pw_loop *Driver::processLoop() const
{
    pw_data_loop *data = m_context ? pw_context_get_data_loop(m_context) : nullptr;
    return data ? pw_data_loop_get_loop(data) : nullptr;
}

bool Driver::start(std::string *error)
{
    pw_loop *loop = pw_main_loop_get_loop(m_loop);
    m_context = newAudioClientContext(loop);
    if (!m_context) {
        *error = "cannot create a PipeWire context";
        return false;
    }
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        *error = "no PipeWire server answers";
        return false;
    }

    static const pw_core_events kCoreEvents = [] {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = [](void *data, uint32_t id, int, int res, const char *message) {
            static_cast<Driver *>(data)->onCoreError(id, res, message);
        };
        return e;
    }();
    auto *ch = new spa_hook {};
    m_coreHook = ch;
    pw_core_add_listener(m_core, ch, &kCoreEvents, this);

    {
        std::lock_guard lock(m_mutex);
        publishLocked();
    }

    auto makeDevice = [&](pw_stream *&s, StreamCtx &ctx, int bus, const char *name, const char *desc,
                          const char *mediaClass, spa_direction dir) {
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, dir == SPA_DIRECTION_INPUT ? "Capture" : "Playback",
            PW_KEY_MEDIA_CLASS, mediaClass, PW_KEY_NODE_NAME, name, PW_KEY_NODE_DESCRIPTION, desc,
            PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR", nullptr);
        s = pw_stream_new(m_core, name, props);
        ctx = {this, &s, bus, {}};
        pw_stream_add_listener(s, &ctx.hook, &kOutputEvents, &ctx);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[1] = {formatParam(&b)};
        return pw_stream_connect(s, dir, PW_ID_ANY,
                                 pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                                 params, 1) == 0;
    };
    if (!makeDevice(m_sink, g_sinkCtx, -1, kSinkName, kSinkDescription, "Audio/Sink", SPA_DIRECTION_INPUT)
        || !makeDevice(m_source, g_sourceCtx, 1, kSourceName, kSourceDescription, "Audio/Source",
                       SPA_DIRECTION_OUTPUT)) {
        *error = "cannot create the driver's nodes";
        return false;
    }

    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    auto *rh = new spa_hook {};
    m_registryHook = rh;
    pw_registry_add_listener(m_registry, rh, &kRegistryEvents, this);

    // Nothing here runs periodically: the main loop wakes for the graph's
    // changes, the channel's requests and the microphone regions' changes.
    m_work = pw_loop_add_event(loop, onWorkEvent, this);
    m_monitorTimer = pw_loop_add_timer(loop, onMonitorTimer, this);
    m_attachTimer = pw_loop_add_timer(loop, onAttachTimer, this);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0
        && inotify_add_watch(m_inotify, kShmFolder,
                             IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_ATTRIB)
            >= 0) {
        m_shmWatch = pw_loop_add_io(loop, m_inotify, SPA_IO_IN, false, onShmIo, this);
    } else {
        logLine("cannot watch %s for microphone regions (%s); they are looked at when the routing table changes",
                kShmFolder, std::strerror(errno));
        if (m_inotify >= 0)
            close(m_inotify);
        m_inotify = -1;
    }
    scheduleWork();
    return true;
}

void Driver::scheduleWork()
{
    if (m_work && !m_workPending.exchange(true))
        pw_loop_signal_event(pw_main_loop_get_loop(m_loop), m_work);
}

int Driver::run()
{
    pw_main_loop_run(m_loop);
    return m_exitCode;
}

void Driver::onCoreError(std::uint32_t id, int res, const char *message)
{
    if (id == PW_ID_CORE && res == -EPIPE) {
        logLine("the PipeWire server went away");
        m_exitCode = 1;
        pw_main_loop_quit(m_loop);
        return;
    }
    // Errors on our own objects (a capture whose application left) end
    // with that object; only the connection's errors matter here.
    if (id == PW_ID_CORE || std::getenv("VELMORA_DRIVER_DEBUG"))
        logLine("PipeWire error: %s", message ? message : "");
}

void Driver::stop()
{
    for (spa_source **s : {&m_monitorTimer, &m_attachTimer, &m_shmWatch}) {
        if (*s)
            pw_loop_destroy_source(pw_main_loop_get_loop(m_loop), *s);
        *s = nullptr;
    }
    if (m_inotify >= 0)
        close(m_inotify);
    m_inotify = -1;
    destroyMonitorStream();
    if (m_keeper)
        pw_stream_destroy(m_keeper);
    m_keeper = nullptr;

    {
        std::lock_guard lock(m_mutex);
        for (auto &[id, app] : m_apps) {
            if (app->stream)
                pw_stream_destroy(app->stream);
            app->stream = nullptr;
            delete static_cast<AppCtx *>(app->hook);
            app->hook = nullptr;
        }
    }
    for (pw_stream **s : {&m_sink, &m_source}) {
        if (*s)
            pw_stream_destroy(*s);
        *s = nullptr;
    }
    if (m_metadata) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_metadata));
        m_metadata = nullptr;
    }
    delete static_cast<spa_hook *>(m_metadataHook);
    m_metadataHook = nullptr;
    if (m_registry) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_registry));
        m_registry = nullptr;
    }
    delete static_cast<spa_hook *>(m_registryHook);
    m_registryHook = nullptr;
    if (m_coreHook) {
        spa_hook_remove(static_cast<spa_hook *>(m_coreHook));
        delete static_cast<spa_hook *>(m_coreHook);
        m_coreHook = nullptr;
    }
    if (m_core) {
        pw_core_disconnect(m_core);
        m_core = nullptr;
    }
    if (m_context) {
        pw_context_destroy(m_context);
        m_context = nullptr;
    }
    // The process thread, which may signal it, has ended with the context.
    if (m_work)
        pw_loop_destroy_source(pw_main_loop_get_loop(m_loop), m_work);
    m_work = nullptr;
    // No process callback runs any more. The newest plan is the pending or
    // the current one: free each snapshot once.
    std::lock_guard lock(m_mutex);
    std::set<Snapshot *> snapshots {m_retired.exchange(nullptr), m_pending.exchange(nullptr), m_current, m_latest};
    for (Snapshot *s : snapshots)
        delete s;
    m_current = nullptr;
    m_latest = nullptr;
    m_apps.clear();
    m_mics.clear();
}

// ---- control ----

Status Driver::handle(const PropertyAddress &address, bool set, QVariant &value)
{
    if (address.selector == wire::kRegionPrefix) {
        if (!set)
            return kErrIllegalOperation;
        const std::string prefix = value.toString().toStdString();
        if (value.metaType().id() != QMetaType::QString || !validRegionPrefix(prefix, geteuid()))
            return kErrIllegalOperation;
        std::lock_guard control(m_controlMutex);
        if (prefix == m_regionPrefix)
            return kNoError;
        auto mics = openMics(m_table, prefix);
        std::lock_guard lock(m_mutex);
        m_regionPrefix = prefix;
        m_mics = std::move(mics);
        publishLocked();
        return kNoError;
    }
    if (address.selector == wire::kPlayingApplications) {
        if (set)
            return kErrIllegalOperation;
        std::lock_guard lock(m_mutex);
        value = m_playing;
        return kNoError;
    }
    if (address.selector != prop::AppRouting && address.selector != prop::AppLevels)
        return kErrUnknownProperty;
    if (!set) {
        std::lock_guard lock(m_mutex);
        // Levels are gathered when asked for, over at least 40 ms, so that
        // readers close together see the same list; no timer runs meanwhile.
        const auto now = std::chrono::steady_clock::now();
        if (address.selector == prop::AppLevels && m_latest && now - m_levelsTaken >= std::chrono::milliseconds(40)) {
            m_levels = m_latest->plan->takeLevels();
            m_levelsTaken = now;
        }
        value = address.selector == prop::AppRouting ? QVariant(m_table) : QVariant(m_levels);
        return kNoError;
    }
    if (address.selector == prop::AppLevels)
        return kErrIllegalOperation;
    if (const Status st = mix::validateRoutingTable(value); st != kNoError)
        return st;
    QVariantList table = value.toList();
    std::lock_guard control(m_controlMutex);
    auto mics = openMics(table, m_regionPrefix);
    std::lock_guard lock(m_mutex);
    m_table = std::move(table);
    m_mics = std::move(mics);
    publishLocked();
    return kNoError;
}

std::map<QString, std::shared_ptr<ShmRingReader>> Driver::openMics(const QVariantList &table,
                                                                   const std::string &prefix)
{
    std::map<QString, std::shared_ptr<ShmRingReader>> out;
    if (prefix.empty())
        return out;   // no application has told its regions yet
    for (const QVariant &v : table) {
        const QString id = v.toMap().value(QStringLiteral("bundleID")).toString();
        if (!mix::isMicBundle(id) || out.count(id))
            continue;
        const std::string name = privateRegionName(prefix, id.toStdString());
        auto it = m_mics.find(id);
        if (it != m_mics.end() && it->second->name() == name) {
            out.emplace(id, it->second);
            continue;
        }
        auto r = std::make_shared<ShmRingReader>(name);
        r->attach();
        out.emplace(id, std::move(r));
    }
    return out;
}

void Driver::collectRetired()
{
    delete m_retired.exchange(nullptr, std::memory_order_acq_rel);
}

void Driver::publishLocked()
{
    auto *s = new Snapshot;
    s->plan = std::make_unique<mix::Plan>(m_table);
    const auto &entries = s->plan->entries();
    s->micFor.resize(entries.size());
    s->appsFor.resize(entries.size());
    bool live = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const mix::Entry &e = entries[i];
        if (!e.primary || e.kind != mix::Kind::Microphone)
            continue;
        // Readers come opened (openMics): no region I/O under the lock.
        auto it = m_mics.find(e.bundleId);
        if (it != m_mics.end()) {
            s->micFor[i] = it->second;
            live = live || it->second->attached();
        }
    }
    m_micLive = live;
    m_micStalled = false;
    for (auto &[id, app] : m_apps) {
        s->keep.push_back(app);
        const int i = s->plan->find(app->bundleId);
        if (i >= 0 && entries[std::size_t(i)].kind == mix::Kind::Application)
            s->appsFor[std::size_t(i)].push_back(app.get());
        else
            s->unrouted.push_back(app.get());
    }
    collectRetired();
    delete m_pending.exchange(s, std::memory_order_acq_rel);
    m_latest = s;
    scheduleWork();
}

bool Driver::reopenMics()
{
    std::unique_lock control(m_controlMutex, std::try_to_lock);
    if (!control.owns_lock()) {
        // A change is under way (it opens what it needs); look again soon.
        if (m_attachTimer)
            armOnce(pw_main_loop_get_loop(m_loop), m_attachTimer, kAttachRetryNs);
        return false;
    }
    // Regions are opened here, under the control lock only: the state lock
    // is taken just to publish what was opened.
    auto mics = m_mics;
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
    if (changed) {
        std::lock_guard lock(m_mutex);
        m_mics = std::move(mics);
        publishLocked();
    }
    if (pending && m_attachRetries < kAttachRetries && m_attachTimer) {
        ++m_attachRetries;
        armOnce(pw_main_loop_get_loop(m_loop), m_attachTimer, kAttachRetryNs);
    } else if (!pending) {
        m_attachRetries = 0;
    }
    return changed;
}

void Driver::onShmEvent(int fd)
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
            off += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    if (!ours)
        return;
    m_attachRetries = 0;
    reopenMics();
}

void Driver::onAttachRetry()
{
    reopenMics();
}

void Driver::onMonitorRetry()
{
    m_monitorDirty = true;
    onWork();
}

void Driver::onWork()
{
    m_workPending = false;
    if (const std::uint64_t dry = m_micUnderruns.load(std::memory_order_relaxed); dry != m_micUnderrunsLogged) {
        logLine("a microphone ran dry: %s dropout(s), %s since start", std::to_string(dry - m_micUnderrunsLogged),
                std::to_string(dry));
        m_micUnderrunsLogged = dry;
    }
    if (m_monitorDirty) {
        m_monitorDirty = false;
        updateMonitorTarget();
    }
    updateKeeper();
    if (m_inotify < 0)
        reopenMics();
    std::lock_guard lock(m_mutex);
    collectRetired();
    updateAppsLocked();
    linkAppsLocked();
    updatePlayingLocked();
}

void Driver::updateKeeper()
{
    const bool want = m_micLive.load() && !m_micStalled.load() && m_core;
    if (want == (m_keeper != nullptr))
        return;
    if (!want) {
        pw_stream_destroy(m_keeper);
        m_keeper = nullptr;
        return;
    }
    static StreamCtx keeperCtx;
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_NAME, kKeeperName,
        PW_KEY_APP_NAME, "velmora-driver", PW_KEY_TARGET_OBJECT, kSinkName, PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR", "node.hidden", "true",
        "state.restore-props", "false", "state.restore-target", "false", nullptr);
    m_keeper = pw_stream_new(m_core, kKeeperName, props);
    keeperCtx = {this, &m_keeper, 2, {}};
    pw_stream_add_listener(m_keeper, &keeperCtx.hook, &kOutputEvents, &keeperCtx);
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[1] = {formatParam(&b)};
    if (pw_stream_connect(m_keeper, SPA_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS),
                          params, 1)
        != 0) {
        logLine("cannot keep the graph running for the microphone");
        pw_stream_destroy(m_keeper);
        m_keeper = nullptr;
    }
}

void Driver::updatePlayingLocked()
{
    if (!m_playingDirty)
        return;
    m_playingDirty = false;
    QVariantList out;
    QStringList seen;
    for (const auto &[id, n] : m_nodes) {
        if (n.ours || n.mediaClass != "Stream/Output/Audio" || !identified(n))
            continue;
        const DesktopEntry *entry = nullptr;
        const QString bundle = applicationBundleId(n.app, m_desktop, &entry);
        if (bundle.isEmpty() || seen.contains(bundle))
            continue;
        seen << bundle;
        QVariantMap m;
        m.insert(QStringLiteral("bundleID"), bundle);
        m.insert(QStringLiteral("name"), entry ? entry->name : (n.app.name.isEmpty() ? bundle : n.app.name));
        m.insert(QStringLiteral("icon"), entry ? entry->icon : n.app.iconName);
        m.insert(QStringLiteral("pid"), QVariant::fromValue<qlonglong>(n.app.pid));
        out.append(m);
    }
    m_playing = out;
}

// ---- process thread ----

namespace {
struct SnapInputs : mix::Inputs
{
    Snapshot &s;
    std::uint32_t prime;   // samples an application's ring waits for
    std::uint64_t dry = 0;   // microphone reads that ran dry
    SnapInputs(Snapshot &snap, std::uint32_t primeSamples) : s(snap), prime(primeSamples) {}

    bool addApps(const std::vector<AppInput *> &apps, float *out, std::uint32_t frames, bool any)
    {
        float tmp[2 * mix::kMaxBlockFrames];
        for (AppInput *a : apps) {
            if (!a->ring.read(any ? tmp : out, 2 * frames, prime))
                continue;
            if (any)
                for (std::uint32_t j = 0; j < 2 * frames; ++j)
                    out[j] += tmp[j];
            any = true;
        }
        return any;
    }

    bool fetch(std::size_t i, const mix::Entry &, float *out, std::uint32_t frames) override
    {
        bool any = false;
        if (s.micFor[i]) {
            ShmRingReader &r = *s.micFor[i];
            const std::uint64_t before = r.underruns();
            r.read(out, frames);
            dry += r.underruns() - before;
            any = true;
        }
        return addApps(s.appsFor[i], out, frames, any);
    }

    bool fetchUnrouted(float *out, std::uint32_t frames) override
    {
        return addApps(s.unrouted, out, frames, false);
    }
};
}

void Driver::mixOne()
{
    if (!m_retired.load(std::memory_order_acquire)) {
        if (Snapshot *p = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
            m_retired.store(m_current, std::memory_order_release);
            m_current = p;
            scheduleWork();   // the main loop frees the retired one
        }
    }
    float mon[2 * kBlock], str[2 * kBlock];
    if (m_current && !m_micStalled.load(std::memory_order_relaxed)) {
        // Two seconds without a write to any region: let the graph rest.
        std::uint32_t sum = 0;
        bool any = false;
        for (const auto &r : m_current->micFor)
            if (r && r->attached()) {
                sum += r->writeCounter();
                any = true;
            }
        if (any && sum == m_micCounters) {
            m_micQuietFrames += kBlock;
            if (m_micQuietFrames >= 2 * kRate) {
                m_micStalled = true;
                scheduleWork();
            }
        } else {
            m_micQuietFrames = 0;
        }
        m_micCounters = sum;
    }
    if (m_current) {
        // An application's capture and our buses run in one cycle in either
        // order: its ring holds a cycle and a block before it is read.
        const std::uint32_t cycle = m_cycleFrames.load(std::memory_order_relaxed);
        SnapInputs in(*m_current, 2 * std::max<std::uint32_t>(1024, cycle + kBlock));
        mix::mixBlock(*m_current->plan, in, mon, str, kBlock);
        if (in.dry) {
            m_micUnderruns.fetch_add(in.dry, std::memory_order_relaxed);
            scheduleWork();   // logged by the main loop
        }
    } else {
        std::fill(std::begin(mon), std::end(mon), 0.0f);
        std::fill(std::begin(str), std::end(str), 0.0f);
    }
    const float *blocks[2] = {mon, str};
    for (int bus = 0; bus < 2; ++bus) {
        Fifo &f = m_fifo[bus];
        if (f.size + kBlock > kFifoFrames) {   // nobody takes this bus: drop the oldest
            f.head = (f.head + kBlock) % kFifoFrames;
            f.size -= kBlock;
        }
        std::uint32_t pos = (f.head + f.size) % kFifoFrames;
        for (std::uint32_t j = 0; j < kBlock; ++j) {
            f.data[2 * pos] = blocks[bus][2 * j];
            f.data[2 * pos + 1] = blocks[bus][2 * j + 1];
            pos = (pos + 1) % kFifoFrames;
        }
        f.size += kBlock;
    }
}

void Driver::pull(int bus, float *out, std::uint32_t frames)
{
    Fifo &f = m_fifo[bus];
    constexpr std::uint32_t kMost = kFifoFrames - kBlock;
    if (frames > kMost) {   // longer than any cycle the graph allows
        std::fill(out + 2 * std::size_t(kMost), out + 2 * std::size_t(frames), 0.0f);
        frames = kMost;
    }
    m_cycleFrames.store(frames, std::memory_order_relaxed);
    // What piled up while this bus was not taken is stale: keep one block.
    if (f.size > frames + kBlock) {
        const std::uint32_t drop = f.size - frames;
        f.head = (f.head + drop) % kFifoFrames;
        f.size -= drop;
    }
    while (f.size < frames)
        mixOne();
    for (std::uint32_t j = 0; j < frames; ++j) {
        out[2 * j] = f.data[2 * f.head];
        out[2 * j + 1] = f.data[2 * f.head + 1];
        f.head = (f.head + 1) % kFifoFrames;
    }
    f.size -= frames;
    if (bus == 0)
        applyOutputGain(out, frames);
}

// FENRO Output's volume on what the user hears, ramped over the cycle in
// which it changes.
void Driver::applyOutputGain(float *out, std::uint32_t frames)
{
    for (int c = 0; c < 2; ++c) {
        const float target = m_outGain[c].load(std::memory_order_relaxed);
        const float from = m_appliedGain[c];
        if (from == target && target == 1.0f)
            continue;
        const float step = frames ? (target - from) / float(frames) : 0.0f;
        float g = from;
        for (std::uint32_t j = 0; j < frames; ++j) {
            g = from == target ? target : from + step * float(j + 1);
            out[2 * j + c] *= g;
        }
        m_appliedGain[c] = target;
    }
}

// ---- graph tracking (main loop) ----

void Driver::onGlobal(std::uint32_t id, const char *type, const spa_dict *props)
{
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        NodeInfo n;
        n.mediaClass = dictValue(props, PW_KEY_MEDIA_CLASS);
        n.nodeName = dictValue(props, PW_KEY_NODE_NAME);
        n.serial = dictValue(props, PW_KEY_OBJECT_SERIAL);
        n.ours = isOurNodeName(n.nodeName);
        n.priority = std::atoi(dictValue(props, PW_KEY_PRIORITY_SESSION).c_str());
        n.clientId = std::uint32_t(std::atoi(dictValue(props, PW_KEY_CLIENT_ID).c_str()));
        // Every audio node is watched: the application's properties, link
        // groups and targets come with the node's info; FENRO Output's
        // volume with its parameters.
        const bool sink = n.nodeName == kSinkName;
        const bool watched = (!n.ours || sink)
            && (n.mediaClass.rfind("Audio/", 0) == 0 || n.mediaClass.rfind("Stream/", 0) == 0);
        m_nodes[id] = n;
        if (watched) {
            auto *w = new NodeWatch {this, id, nullptr, {}, nullptr};
            w->proxy = static_cast<pw_proxy *>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (!w->proxy) {
                delete w;
            } else {
                static const pw_node_events kNodeEvents = [] {
                    pw_node_events e {};
                    e.version = PW_VERSION_NODE_EVENTS;
                    e.info = [](void *data, const pw_node_info *info) {
                        auto *w = static_cast<NodeWatch *>(data);
                        if (!info->props || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS))
                            return;
                        w->driver->onNodeProps(w->id, info->props);
                    };
                    e.param = [](void *data, int, uint32_t id, uint32_t, uint32_t, const spa_pod *param) {
                        auto *w = static_cast<NodeWatch *>(data);
                        if (id == SPA_PARAM_Props)
                            w->driver->onSinkProps(param);
                    };
                    return e;
                }();
                pw_node_add_listener(reinterpret_cast<pw_node *>(w->proxy), &w->hook, &kNodeEvents, w);
                auto *ph = new spa_hook {};
                pw_proxy_add_listener(w->proxy, ph, &kWatchProxyEvents, w);
                w->proxyHook = ph;
                if (sink) {
                    std::uint32_t ids[1] = {SPA_PARAM_Props};
                    pw_node_subscribe_params(reinterpret_cast<pw_node *>(w->proxy), ids, 1);
                }
            }
        }
        if (n.mediaClass == "Audio/Sink")
            m_monitorDirty = true;
        scheduleWork();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        // A stream's application is often named on its client only.
        auto *w = new NodeWatch {this, id, nullptr, {}, nullptr};
        w->proxy = static_cast<pw_proxy *>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
        if (!w->proxy) {
            delete w;
        } else {
            static const pw_client_events kClientEvents = [] {
                pw_client_events e {};
                e.version = PW_VERSION_CLIENT_EVENTS;
                e.info = [](void *data, const pw_client_info *info) {
                    auto *w = static_cast<NodeWatch *>(data);
                    if (info->props && (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS))
                        w->driver->onClientProps(w->id, info->props);
                };
                return e;
            }();
            pw_client_add_listener(reinterpret_cast<pw_client *>(w->proxy), &w->hook, &kClientEvents, w);
            auto *ph = new spa_hook {};
            pw_proxy_add_listener(w->proxy, ph, &kWatchProxyEvents, w);
            w->proxyHook = ph;
            m_clientsWaiting.insert(id);
        }
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        LinkInfo l;
        l.outNode = std::uint32_t(std::atoi(dictValue(props, PW_KEY_LINK_OUTPUT_NODE).c_str()));
        l.inNode = std::uint32_t(std::atoi(dictValue(props, PW_KEY_LINK_INPUT_NODE).c_str()));
        m_links[id] = l;
        if (m_monitor && l.outNode == ourNodeId(m_monitor) && l.inNode == ourNodeId(m_sink)) {
            destroyMonitorStream();
            if (m_monitorRetries < kMonitorRetries) {
                ++m_monitorRetries;
                armOnce(pw_main_loop_get_loop(m_loop), m_monitorTimer, kMonitorRetryNs);
                logLine("the monitor bus was linked into FENRO Output itself; monitor stopped, made again shortly");
            } else {
                logLine("the monitor bus was linked into FENRO Output itself; monitor stopped");
            }
        } else if (m_monitor && l.outNode == ourNodeId(m_monitor)) {
            m_monitorRetries = 0;
        }
        m_appsDirty = true;
        m_monitorDirty = true;   // a new path back into FENRO Output?
        scheduleWork();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        PortInfo p;
        p.node = std::uint32_t(std::atoi(dictValue(props, PW_KEY_NODE_ID).c_str()));
        p.index = std::uint32_t(std::atoi(dictValue(props, PW_KEY_PORT_ID).c_str()));
        p.output = dictValue(props, PW_KEY_PORT_DIRECTION) == "out";
        p.monitor = dictBool(props, PW_KEY_PORT_MONITOR);
        p.channel = dictValue(props, PW_KEY_AUDIO_CHANNEL);
        m_ports[id] = p;
        scheduleWork();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !m_metadata
               && dictValue(props, PW_KEY_METADATA_NAME) == "default") {
        m_metadata = static_cast<pw_metadata *>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (m_metadata) {
            auto *h = new spa_hook {};
            m_metadataHook = h;
            pw_metadata_add_listener(m_metadata, h, &kMetadataEvents, this);
        }
    }
}

bool Driver::identified(const NodeInfo &n) const
{
    // A client that is bound but has not told its properties yet is waited for.
    return n.propsKnown && !m_clientsWaiting.count(n.clientId);
}

void Driver::identify(NodeInfo &n)
{
    const auto c = m_clients.find(n.clientId);
    n.app = streamApplication(n.props, c == m_clients.end() ? PropertyMap {} : c->second);
}

void Driver::onNodeProps(std::uint32_t id, const spa_dict *props)
{
    auto it = m_nodes.find(id);
    if (it == m_nodes.end())
        return;
    NodeInfo &n = it->second;
    n.props = identityProps(props);
    if (const std::string client = dictValue(props, PW_KEY_CLIENT_ID); !client.empty())
        n.clientId = std::uint32_t(std::atoi(client.c_str()));
    n.propsKnown = true;
    identify(n);
    it->second.linkGroup = dictValue(props, PW_KEY_NODE_LINK_GROUP);
    it->second.pinned = !dictValue(props, PW_KEY_TARGET_OBJECT).empty() || !dictValue(props, "node.target").empty();
    it->second.passive = dictBool(props, PW_KEY_NODE_PASSIVE);
    if (const std::string p = dictValue(props, PW_KEY_PRIORITY_SESSION); !p.empty())
        it->second.priority = std::atoi(p.c_str());
    m_monitorDirty = true;
    scheduleWork();
    m_playingDirty = true;
    m_appsDirty = true;
}

void Driver::onClientProps(std::uint32_t id, const spa_dict *props)
{
    m_clients[id] = identityProps(props);
    m_clientsWaiting.erase(id);
    for (auto &[nodeId, n] : m_nodes) {
        if (n.clientId == id && n.propsKnown) {
            identify(n);
            m_playingDirty = true;
            m_appsDirty = true;
        }
    }
    scheduleWork();
}

void Driver::onGlobalRemoved(std::uint32_t id)
{
    auto n = m_nodes.find(id);
    if (n != m_nodes.end()) {
        m_nodes.erase(n);
        m_appsDirty = true;
        m_playingDirty = true;
        m_monitorDirty = true;
        scheduleWork();
        return;
    }
    if (m_links.erase(id)) {
        m_appsDirty = true;
        m_monitorDirty = true;
        scheduleWork();
    }
    m_ports.erase(id);
    m_clients.erase(id);
    m_clientsWaiting.erase(id);
}

void Driver::onMetadataProperty(const char *key, const char *value)
{
    if (std::strcmp(key, "default.audio.sink") != 0)
        return;
    std::string name;
    if (value) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value));
        name = doc.object().value(QStringLiteral("name")).toString().toStdString();
    }
    // Following the user's choice of output, but never our own sink.
    m_currentDefault = name;
    if (!name.empty() && name != kSinkName)
        m_defaultSink = name;
    m_monitorDirty = true;
    scheduleWork();
}

void Driver::onSinkProps(const spa_pod *param)
{
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props))
        return;
    float volume = 1.0f, channels[2] = {1.0f, 1.0f};
    bool mute = false;
    const auto *obj = reinterpret_cast<const spa_pod_object *>(param);
    const spa_pod_prop *prop;
    SPA_POD_OBJECT_FOREACH(obj, prop)
    {
        switch (prop->key) {
        case SPA_PROP_volume:
            spa_pod_get_float(&prop->value, &volume);
            break;
        case SPA_PROP_mute: {
            bool m = false;
            if (spa_pod_get_bool(&prop->value, &m) == 0)
                mute = m;
            break;
        }
        case SPA_PROP_channelVolumes: {
            float v[SPA_AUDIO_MAX_CHANNELS];
            const std::uint32_t n = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, v, SPA_AUDIO_MAX_CHANNELS);
            if (n >= 1)
                channels[0] = channels[1] = v[0];
            if (n >= 2)
                channels[1] = v[1];
            break;
        }
        default:
            break;
        }
    }
    for (int c = 0; c < 2; ++c) {
        float g = mute ? 0.0f : volume * channels[c];
        if (!std::isfinite(g) || g < 0.0f)
            g = 0.0f;
        m_outGain[c].store(std::min(g, 16.0f), std::memory_order_relaxed);
    }
    if (std::getenv("VELMORA_DRIVER_DEBUG"))
        std::fprintf(stderr, "velmora-driver: FENRO Output gain %g %g\n", double(m_outGain[0].load()),
                     double(m_outGain[1].load()));
}

std::uint32_t Driver::nodeIdByName(const std::string &name) const
{
    for (const auto &[id, n] : m_nodes)
        if (n.nodeName == name)
            return id;
    return SPA_ID_INVALID;
}

bool Driver::leadsBackToSink(std::uint32_t start, std::string *path) const
{
    const std::uint32_t sink = nodeIdByName(kSinkName);
    const std::uint32_t byDefault = nodeIdByName(m_currentDefault);
    std::set<std::uint32_t> seen {start};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queue {{start, SPA_ID_INVALID}};   // node, reached from
    std::map<std::uint32_t, std::uint32_t> from;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::uint32_t id = queue[i].first;
        from[id] = queue[i].second;
        if (id == sink) {
            if (path) {
                std::vector<std::string> names;
                for (std::uint32_t k = id; k != SPA_ID_INVALID; k = from[k]) {
                    auto n = m_nodes.find(k);
                    names.push_back(n == m_nodes.end() ? std::to_string(k) : n->second.nodeName);
                }
                path->clear();
                for (auto it = names.rbegin(); it != names.rend(); ++it)
                    *path += (path->empty() ? "" : " -> ") + *it;
            }
            return true;
        }
        const auto n = m_nodes.find(id);
        if (n == m_nodes.end() || (n->second.ours && id != start))
            continue;
        auto visit = [&](std::uint32_t next) {
            if (next != SPA_ID_INVALID && seen.insert(next).second)
                queue.push_back({next, id});
        };
        for (const auto &[lid, l] : m_links)
            if (l.outNode == id)
                visit(l.inNode);
        // What enters a node of a link group leaves through the others.
        if (!n->second.linkGroup.empty())
            for (const auto &[oid, o] : m_nodes)
                if (o.linkGroup == n->second.linkGroup)
                    visit(oid);
        // A stream without a target of its own plays to the default output.
        if (n->second.mediaClass == "Stream/Output/Audio" && !n->second.pinned)
            visit(byDefault);
    }
    return false;
}

void Driver::updateMonitorTarget()
{
    // The user's output first, then the others by priority; never one from
    // which the monitor bus would come back into FENRO Output.
    std::vector<std::pair<int, std::uint32_t>> order;
    for (const auto &[id, n] : m_nodes) {
        if (n.mediaClass != "Audio/Sink" || n.ours)
            continue;
        order.push_back({n.nodeName == m_defaultSink ? INT32_MAX : n.priority, id});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string target, refused, path;
    for (const auto &[priority, id] : order) {
        std::string p;
        if (leadsBackToSink(id, &p)) {
            if (refused.empty()) {
                refused = m_nodes.at(id).nodeName;
                path = p;
            }
            continue;
        }
        target = m_nodes.at(id).nodeName;
        break;
    }
    if (!refused.empty() && refused + target != m_avoidLogged) {
        m_avoidLogged = refused + target;
        logLine("%s", "the monitor bus does not play to " + refused + ": it would come back into FENRO Output ("
                + path + "); plays to " + (target.empty() ? std::string("nothing") : target) + " instead");
    } else if (refused.empty()) {
        m_avoidLogged.clear();
    }
    if (target == m_monitorTarget && (m_monitor || target.empty()))
        return;
    destroyMonitorStream();
    if (!target.empty())
        createMonitorStream(target);
}

void Driver::createMonitorStream(const std::string &target)
{
    // No media role: the session manager would give it the volume saved for
    // other streams of that role. Passive: it plays while the graph runs for
    // an application playing into FENRO Output or a captured microphone,
    // and lets the output suspend otherwise.
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_NODE_NAME, "velmora-driver.monitor", PW_KEY_NODE_DESCRIPTION, "FENRO Monitor",
        PW_KEY_APP_NAME, "velmora-driver", PW_KEY_TARGET_OBJECT, target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR",
        "state.restore-props", "false", "state.restore-target", "false", nullptr);
    m_monitor = pw_stream_new(m_core, "velmora-driver.monitor", props);
    g_monitorCtx = {this, &m_monitor, 0, {}};
    pw_stream_add_listener(m_monitor, &g_monitorCtx.hook, &kOutputEvents, &g_monitorCtx);
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[1] = {formatParam(&b)};
    if (pw_stream_connect(m_monitor, SPA_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS),
                          params, 1)
        != 0) {
        logLine("cannot play the monitor bus to %s", target);
        pw_stream_destroy(m_monitor);
        m_monitor = nullptr;
        return;
    }
    m_monitorTarget = target;
    logLine("monitor bus plays to %s", target);
}

void Driver::destroyMonitorStream()
{
    if (m_monitor)
        pw_stream_destroy(m_monitor);
    m_monitor = nullptr;
    m_monitorTarget.clear();
}

void Driver::updateAppsLocked()
{
    if (!m_appsDirty || !m_core)
        return;
    m_appsDirty = false;
    const std::uint32_t sinkId = ourNodeId(m_sink);
    std::map<std::uint32_t, bool> wanted;
    for (const auto &[id, l] : m_links) {
        if (l.inNode != sinkId)
            continue;
        auto n = m_nodes.find(l.outNode);
        if (n == m_nodes.end() || n->second.ours || n->second.mediaClass != "Stream/Output/Audio"
            || !identified(n->second))
            continue;
        wanted[l.outNode] = true;
    }
    bool changed = false;
    for (auto it = m_apps.begin(); it != m_apps.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        AppInput &a = *it->second;
        if (a.stream)
            pw_stream_destroy(a.stream);
        a.stream = nullptr;
        delete static_cast<AppCtx *>(a.hook);
        a.hook = nullptr;
        logLine("application stream left: %s", a.bundleId.toStdString());
        it = m_apps.erase(it);
        changed = true;
    }
    for (const auto &[id, yes] : wanted) {
        if (m_apps.count(id))
            continue;
        const NodeInfo &n = m_nodes[id];
        auto app = std::make_shared<AppInput>();
        app->nodeId = id;
        const DesktopEntry *entry = nullptr;
        app->bundleId = applicationBundleId(n.app, m_desktop, &entry);
        if (!entry && !n.app.binary.isEmpty()) {
            m_desktop = DesktopEntries::load();   // installed since start
            app->bundleId = applicationBundleId(n.app, m_desktop, &entry);
        }
        const std::string nodeName = "velmora-driver.capture." + std::to_string(id);
        // Not connected by the session manager: it would destroy the stream
        // under us when the application leaves (linkAppsLocked links it).
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME, nodeName.c_str(),
            PW_KEY_APP_NAME, "velmora-driver", PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_GROUP, "velmora-driver",
            "audio.position", "FL,FR", "node.hidden", "true", "state.restore-props", "false",
            "state.restore-target", "false", nullptr);
        app->stream = pw_stream_new(m_core, nodeName.c_str(), props);
        auto *ctx = new AppCtx {this, app.get(), {}};
        app->hook = ctx;
        pw_stream_add_listener(app->stream, &ctx->hook, &kAppEvents, ctx);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[1] = {formatParam(&b)};
        if (pw_stream_connect(app->stream, SPA_DIRECTION_INPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1)
            != 0) {
            pw_stream_destroy(app->stream);
            delete ctx;
            continue;
        }
        logLine("application stream joined: %s", app->bundleId.toStdString());
        m_apps[id] = app;
        changed = true;
    }
    if (changed)
        publishLocked();
}

namespace {
// A link the driver made: freed once the server removed it (with one of its
// nodes); never destroyed from here, so nothing is sent for an object the
// server already dropped.
struct LinkWatch
{
    pw_proxy *proxy;
    spa_hook hook;
};

const pw_proxy_events kLinkProxyEvents = [] {
    pw_proxy_events e {};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = [](void *data) { pw_proxy_destroy(static_cast<LinkWatch *>(data)->proxy); };
    e.destroy = [](void *data) {
        auto *w = static_cast<LinkWatch *>(data);
        spa_hook_remove(&w->hook);
        delete w;
    };
    return e;
}();
}

void Driver::linkAppsLocked()
{
    for (auto &[id, app] : m_apps) {
        if (app->linked || !app->stream)
            continue;
        const std::uint32_t capture = pw_stream_get_node_id(app->stream);
        if (capture == SPA_ID_INVALID)
            continue;
        std::vector<std::pair<std::uint32_t, const PortInfo *>> from;
        std::uint32_t to[2] = {SPA_ID_INVALID, SPA_ID_INVALID};
        for (const auto &[pid, p] : m_ports) {
            if (p.node == id && p.output && !p.monitor)
                from.push_back({pid, &p});
            else if (p.node == capture && !p.output)
                to[p.channel == "FR" ? 1 : 0] = pid;
        }
        if (from.empty() || to[0] == SPA_ID_INVALID || to[1] == SPA_ID_INVALID)
            continue;   // the ports are still being made
        std::sort(from.begin(), from.end(), [](const auto &a, const auto &b) { return a.second->index < b.second->index; });
        auto link = [&](std::uint32_t out, std::uint32_t in) {
            pw_properties *props = pw_properties_new(nullptr, nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", id);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", out);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", capture);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", in);
            pw_properties_set(props, PW_KEY_LINK_PASSIVE, "true");
            pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
            auto *proxy = static_cast<pw_proxy *>(pw_core_create_object(m_core, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                        PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            if (!proxy)
                return;
            auto *w = new LinkWatch {proxy, {}};
            pw_proxy_add_listener(proxy, &w->hook, &kLinkProxyEvents, w);
        };
        // Left to left, right to right, a mono stream to both; other
        // layouts alternate by port.
        for (std::size_t k = 0; k < from.size(); ++k) {
            const std::string &ch = from[k].second->channel;
            if (ch == "MONO" || from.size() == 1) {
                link(from[k].first, to[0]);
                link(from[k].first, to[1]);
            } else if (ch == "FL" || ch == "FR") {
                link(from[k].first, to[ch == "FR" ? 1 : 0]);
            } else {
                link(from[k].first, to[k % 2]);
            }
        }
        app->linked = true;
    }
}

} // namespace veldrv
