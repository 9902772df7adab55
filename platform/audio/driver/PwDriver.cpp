#include "PwDriver.h"
#include "DriverWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

namespace veldrv {

using namespace pal;

namespace {
constexpr std::uint32_t kRate = 48000;
constexpr int kLevelTicks = 5;    // 10 ms ticks: 50 ms
constexpr int kReopenTicks = 4;
constexpr int kMonitorRetries = 5;
constexpr int kMonitorRetryTicks = 50; // 500 ms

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
    int bus;   // -1 sink (drained), 0 monitor, 1 stream mix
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

void onTimerEvent(void *data, uint64_t)
{
    static_cast<Driver *>(data)->onTimer();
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

bool AppRing::read(float *out, std::uint32_t samples)
{
    constexpr std::uint32_t kTarget = 2 * 1024;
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
    m_context = pw_context_new(loop, nullptr, 0);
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

    m_timer = pw_loop_add_timer(loop, onTimerEvent, this);
    timespec first {0, 10'000'000}, every {0, 10'000'000};
    pw_loop_update_timer(loop, m_timer, &first, &every, false);
    return true;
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
    if (id == PW_ID_CORE)
        logLine("PipeWire error: %s", message ? message : "");
}

void Driver::stop()
{
    if (m_timer) {
        pw_loop_destroy_source(pw_main_loop_get_loop(m_loop), m_timer);
        m_timer = nullptr;
    }
    destroyMonitorStream();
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

void Driver::reopenMics()
{
    std::unique_lock control(m_controlMutex, std::try_to_lock);
    if (!control.owns_lock())
        return;   // a change is under way; the next tick looks again
    auto mics = m_mics;
    bool changed = false;
    for (auto &[id, r] : mics) {
        if (r->replacedOrGone()) {
            auto fresh = std::make_shared<ShmRingReader>(r->name());
            fresh->attach();
            r = std::move(fresh);
            changed = true;
        }
    }
    if (!changed)
        return;
    std::lock_guard lock(m_mutex);
    m_mics = std::move(mics);
    publishLocked();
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
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const mix::Entry &e = entries[i];
        if (!e.primary || e.kind != mix::Kind::Microphone)
            continue;
        // Readers come opened (openMics): no region I/O under the lock.
        auto it = m_mics.find(e.bundleId);
        if (it != m_mics.end())
            s->micFor[i] = it->second;
    }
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
}

void Driver::onTimer()
{
    if (m_monitorRetryTick >= 0 && m_tick >= m_monitorRetryTick) {
        m_monitorRetryTick = -1;
        updateMonitorTarget();
    }
    if ((m_tick + 1) % kReopenTicks == 0)
        reopenMics();
    std::lock_guard lock(m_mutex);
    collectRetired();
    ++m_tick;
    if (m_tick % kLevelTicks == 0 && m_latest)
        m_levels = m_latest->plan->takeLevels();
    updateAppsLocked();
    updatePlayingLocked();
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
    explicit SnapInputs(Snapshot &snap) : s(snap) {}

    bool addApps(const std::vector<AppInput *> &apps, float *out, std::uint32_t frames, bool any)
    {
        float tmp[2 * mix::kMaxBlockFrames];
        for (AppInput *a : apps) {
            if (!a->ring.read(any ? tmp : out, 2 * frames))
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
            s.micFor[i]->read(out, frames);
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
        }
    }
    float mon[2 * kBlock], str[2 * kBlock];
    if (m_current) {
        SnapInputs in(*m_current);
        mix::mixBlock(*m_current->plan, in, mon, str, kBlock);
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
    if (frames > kFifoFrames / 2) {
        std::fill(out + 2 * (kFifoFrames / 2), out + 2 * frames, 0.0f);
        frames = kFifoFrames / 2;
    }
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
        const bool appStream = n.mediaClass == "Stream/Output/Audio" && !n.ours;
        m_nodes[id] = n;
        if (appStream) {
            // The application's properties come with the node's info.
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
                    return e;
                }();
                pw_node_add_listener(reinterpret_cast<pw_node *>(w->proxy), &w->hook, &kNodeEvents, w);
                auto *ph = new spa_hook {};
                pw_proxy_add_listener(w->proxy, ph, &kWatchProxyEvents, w);
                w->proxyHook = ph;
            }
        }
        if (n.mediaClass == "Audio/Sink")
            updateMonitorTarget();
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
                m_monitorRetryTick = m_tick + kMonitorRetryTicks;
                logLine("the monitor bus was linked into FENRO Output itself; monitor stopped, made again shortly");
            } else {
                logLine("the monitor bus was linked into FENRO Output itself; monitor stopped");
            }
        } else if (m_monitor && l.outNode == ourNodeId(m_monitor)) {
            m_monitorRetries = 0;
        }
        m_appsDirty = true;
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
}

void Driver::onGlobalRemoved(std::uint32_t id)
{
    auto n = m_nodes.find(id);
    if (n != m_nodes.end()) {
        const bool sink = n->second.mediaClass == "Audio/Sink";
        m_nodes.erase(n);
        m_appsDirty = true;
        m_playingDirty = true;
        if (sink)
            updateMonitorTarget();
        return;
    }
    if (m_links.erase(id))
        m_appsDirty = true;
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
    if (!name.empty() && name != kSinkName) {
        m_defaultSink = name;
        updateMonitorTarget();
    }
}

void Driver::updateMonitorTarget()
{
    std::string target;
    int best = -1;
    for (const auto &[id, n] : m_nodes) {
        if (n.mediaClass != "Audio/Sink" || n.ours)
            continue;
        if (n.nodeName == m_defaultSink) {
            target = n.nodeName;
            break;
        }
        if (n.priority > best) {
            best = n.priority;
            target = n.nodeName;
        }
    }
    if (target == m_monitorTarget && (m_monitor || target.empty()))
        return;
    destroyMonitorStream();
    if (!target.empty())
        createMonitorStream(target);
}

void Driver::createMonitorStream(const std::string &target)
{
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_NODE_NAME, "velmora-driver.monitor", PW_KEY_NODE_DESCRIPTION, "FENRO Monitor",
        PW_KEY_APP_NAME, "velmora-driver", PW_KEY_TARGET_OBJECT, target.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR", nullptr);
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
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME, nodeName.c_str(),
            PW_KEY_APP_NAME, "velmora-driver", PW_KEY_TARGET_OBJECT, n.serial.c_str(), PW_KEY_NODE_DONT_RECONNECT,
            "true", PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR",
            "node.hidden", "true", nullptr);
        app->stream = pw_stream_new(m_core, nodeName.c_str(), props);
        auto *ctx = new AppCtx {this, app.get(), {}};
        app->hook = ctx;
        pw_stream_add_listener(app->stream, &ctx->hook, &kAppEvents, ctx);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[1] = {formatParam(&b)};
        if (pw_stream_connect(app->stream, SPA_DIRECTION_INPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                              | PW_STREAM_FLAG_RT_PROCESS),
                              params, 1)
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

} // namespace veldrv
