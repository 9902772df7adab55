/*
 * Runs the driver as a PipeWire client: it offers a sink and a source, follows the graph, answers
 * property requests and gives the mixer its snapshots. Registry, node and metadata events update
 * m_graph on the main loop, set dirty flags and signal one work event, and onWork() then does what
 * the flags ask. A new routing table, changed microphone readers or changed application inputs
 * lead to publishLocked(), which needs the state lock m_mutex. Stopping ends the streams and the
 * context, and with it the process thread, before the snapshots are freed.
 */
#include "PwDriver.h"
#include "DriverStreams.h"
#include "DriverWire.h"
#include "PwContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
constexpr const char *kKeeperName = "velmora-driver.keeper";
// A tenth of a second between looks at the regions, rearmed by each onWork() that finds the
// microphones still resting.
constexpr long kStallPollNs = 100'000'000;

// A missing dictionary, a missing key and an empty value all give an empty string; callers that
// pass it to atoi then get 0.
std::string dictValue(const spa_dict *props, const char *key)
{
    const char *v = props ? spa_dict_lookup(props, key) : nullptr;
    return v ? std::string(v) : std::string();
}

// Accepts exactly "true" and "1"; other spellings, and a missing key, count as false.
bool dictBool(const spa_dict *props, const char *key)
{
    const char *v = props ? spa_dict_lookup(props, key) : nullptr;
    return v && (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0);
}

// The properties that name a stream's application, from a node or a client.
PropertyMap identityProps(const spa_dict *props)
{
    PropertyMap out;
    for (const char *key : {PW_KEY_APP_ID, PW_KEY_APP_PROCESS_BINARY, PW_KEY_APP_NAME, PW_KEY_APP_ICON_NAME,
                            PW_KEY_APP_PROCESS_ID, "pipewire.access.portal.app_id", PW_KEY_SEC_PID}) {
        const char *v = props ? spa_dict_lookup(props, key) : nullptr;
        // Empty values are left out, so that a key present in the map has something to say.
        if (v && *v)
            out.insert(QString::fromLatin1(key), QString::fromUtf8(v));
    }
    return out;
}

// The mixer calls this from the process thread too, so it may do no more than signal: the work
// itself takes locks and allocates.
void wakeDriver(void *driver)
{
    static_cast<Driver *>(driver)->scheduleWork();
}

void onWorkEvent(void *data, uint64_t)
{
    static_cast<Driver *>(data)->onWork();
}

// ---- registry and metadata ----

void onRegistryGlobal(void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props)
{
    static_cast<Driver *>(data)->onGlobal(id, type, props);
}

void onRegistryRemove(void *data, uint32_t id)
{
    static_cast<Driver *>(data)->onGlobalRemoved(id);
}

// Callbacks not set here stay null, and PipeWire skips them.
const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e {};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = onRegistryGlobal;
    e.global_remove = onRegistryRemove;
    return e;
}();

int onMetadata(void *data, uint32_t subject, const char *key, const char *, const char *value)
{
    // Settings of the whole session hang on the core's id. A null key, which reports that a
    // subject's entries were all cleared, is ignored.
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


// Node proxies for the application properties, which the registry does not
// carry.
struct NodeWatch
{
    Driver *driver;
    // The registry id, the key of the node or client in m_graph.
    std::uint32_t id;
    pw_proxy *proxy;
    spa_hook hook;
    // Allocated apart from the watch and null until the proxy listener is added; the destroy
    // handler frees it with the watch.
    spa_hook *proxyHook;
};

const pw_proxy_events kWatchProxyEvents = [] {
    pw_proxy_events e {};
    e.version = PW_VERSION_PROXY_EVENTS;
    // The server's object is gone. Destroying the proxy calls the destroy handler below, which
    // deletes the watch, so `w` must not be used after this.
    e.removed = [](void *data) {
        auto *w = static_cast<NodeWatch *>(data);
        pw_proxy_destroy(w->proxy);
    };
    // Once its listeners are added, a watch is freed here and nowhere else. Both hooks leave their
    // lists before their memory goes.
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


// ---- Driver ----

namespace {
// The listeners keep the addresses of these contexts, so they must outlive the streams. There is
// one pair per process, which allows one started Driver at a time.
StreamCtx g_sinkCtx, g_sourceCtx;
}

// The mixer, the monitor, the regions and the captures all hold `this`, so the object must not
// move once built.
Driver::Driver(pw_main_loop *loop)
    : m_loop(loop),
      m_mixer(wakeDriver, this),
      m_monitor(&m_mixer,
                [this] {
                    // The retry already runs on the main loop, so the work is done at once. The
                    // flag is what makes onWork() choose a target again.
                    m_monitorDirty = true;
                    onWork();
                }),
      m_regions([this](MicReaders mics) { installMics(std::move(mics)); }),
      m_apps(wakeDriver, this)
{
}

Driver::~Driver()
{
    // Harmless after an explicit stop(): each handle is checked and set to null there.
    stop();
}

// Without a stream the answer is the invalid id, which matches no node of the graph.
std::uint32_t Driver::ourNodeId(pw_stream *s) const
{
    return s ? pw_stream_get_node_id(s) : SPA_ID_INVALID;
}

// The loop on which the streams' process callbacks run; null before the context exists and after
// it was destroyed.
pw_loop *Driver::processLoop() const
{
    pw_data_loop *data = m_context ? pw_context_get_data_loop(m_context) : nullptr;
    return data ? pw_data_loop_get_loop(data) : nullptr;
}

// On failure `error` is set and what was made so far stays in the members, for stop() to release.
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
        e.done = [](void *data, uint32_t id, int seq) { static_cast<Driver *>(data)->onCoreDone(id, seq); };
        return e;
    }();
    auto *ch = new spa_hook {};
    m_coreHook = ch;
    pw_core_add_listener(m_core, ch, &kCoreEvents, this);

    {
        // The mixer gets a plan before any stream can call for sound. m_work does not exist yet,
        // so the wake this causes does nothing; the scheduleWork() at the end makes up for it.
        std::lock_guard lock(m_mutex);
        publishLocked();
    }

    // Makes one of the two visible nodes. They are connected without AUTOCONNECT, as others link
    // to them: applications play into the sink, which is why its stream is an input, and record
    // from the source.
    auto makeDevice = [&](pw_stream *&s, StreamCtx &ctx, int bus, const char *name, const char *desc,
                          const char *mediaClass, spa_direction dir) {
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, dir == SPA_DIRECTION_INPUT ? "Capture" : "Playback",
            PW_KEY_MEDIA_CLASS, mediaClass, PW_KEY_NODE_NAME, name, PW_KEY_NODE_DESCRIPTION, desc,
            PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR", nullptr);
        s = pw_stream_new(m_core, name, props);
        // The source serves mixer bus 1. The sink's -1 is no bus of the mixer.
        ctx = {&m_mixer, &s, bus, {}};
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
    // The server answers in order, so the reply to this sync follows the globals that already
    // existed. onCoreDone() moves the stage from 1 to 2 and then to 0.
    m_syncStage = 1;
    m_syncSeq = pw_core_sync(m_core, PW_ID_CORE, 0);

    // Nothing here runs periodically: the main loop wakes for the graph's
    // changes, the channel's requests and the microphone regions' changes.
    m_work = pw_loop_add_event(loop, onWorkEvent, this);
    // Created unarmed; onWork() arms it for a single shot while the microphones rest.
    m_stallTimer = pw_loop_add_timer(loop, [](void *data, uint64_t) { static_cast<Driver *>(data)->onWork(); }, this);
    m_monitor.start(m_core, loop);
    m_regions.start(loop);
    {
        // A failure here is logged and no more: the nodes, the microphones and the routing table
        // work without captures.
        std::lock_guard lock(m_mutex);
        if (!m_apps.start(m_core, processLoop()))
            logLine("cannot make the node that captures the applications");
    }
    scheduleWork();
    return true;
}

void Driver::scheduleWork()
{
    // Wakes are merged: of three graph events in a row the first sets the flag and signals, and
    // the other two find it set. Without m_work the flag is left alone, so that a wake before
    // start() finishes cannot block later ones.
    if (m_work && !m_workPending.exchange(true))
        pw_loop_signal_event(pw_main_loop_get_loop(m_loop), m_work);
}

int Driver::run()
{
    // Blocks until the loop is quit. The exit code is 1 when the server went away.
    pw_main_loop_run(m_loop);
    return m_exitCode;
}

void Driver::onCoreError(std::uint32_t id, int res, const char *message)
{
    // EPIPE on the core means that the connection itself broke; nothing can be rebuilt on it, so
    // the process ends its loop.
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

void Driver::onCoreDone(std::uint32_t id, int seq)
{
    // A reply to an older sync carries another number and is passed over.
    if (id != PW_ID_CORE || seq != m_syncSeq || !m_core)
        return;
    if (m_syncStage == 1) {
        // Every global of the start is known and bound: once what binding
        // brought (the default output among it) has come, choose.
        m_syncStage = 2;
        m_syncSeq = pw_core_sync(m_core, PW_ID_CORE, 0);
        return;
    }
    m_syncStage = 0;
    // Until now onWork() left the monitor alone, as a choice made without the default output could
    // land on the wrong sink.
    m_defaultsKnown = true;
    m_monitorDirty = true;
    scheduleWork();
}

// The order matters: timers and streams first, then the proxies, the core and the context, and
// last what the process thread was using. It may be called after a start() that failed halfway.
void Driver::stop()
{
    if (m_stallTimer)
        pw_loop_destroy_source(pw_main_loop_get_loop(m_loop), m_stallTimer);
    m_stallTimer = nullptr;
    m_monitor.stop();
    m_regions.stop();
    if (m_keeper)
        pw_stream_destroy(m_keeper);
    m_keeper = nullptr;

    {
        // The captures own objects on the core, so they go while it is still connected.
        std::lock_guard lock(m_mutex);
        m_apps.stop();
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
    // Freed after its proxy, which held the hook in its listener list until then.
    delete static_cast<spa_hook *>(m_metadataHook);
    m_metadataHook = nullptr;
    if (m_registry) {
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_registry));
        m_registry = nullptr;
    }
    delete static_cast<spa_hook *>(m_registryHook);
    m_registryHook = nullptr;
    if (m_coreHook) {
        // Taken off before the disconnect, so that nothing the disconnect reports reaches the
        // driver.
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
    // No process callback runs any more.
    std::lock_guard lock(m_mutex);
    m_mixer.freeAll();
    m_apps.clear();
    m_regions.setReaders({});
}

// ---- control ----

Status Driver::handle(const PropertyAddress &address, bool set, QVariant &value)
{
    // Requests from within the process share one peer, so its lock is held for the whole request.
    // The lock order is this one, then the regions' control(), then m_mutex.
    std::lock_guard own(m_ownPeerMutex);
    return handle(m_ownPeer, address, set, value);
}

// Reads take the state lock alone and never wait for a region to be opened; writing a table takes
// control() first. An error returns before any driver state has changed.
Status Driver::handle(ChannelPeer &peer, const PropertyAddress &address, bool set, QVariant &value)
{
    if (address.selector == wire::kRegionPrefix) {
        if (!set)
            return kErrIllegalOperation;
        // Only the prefix of the connection's own process, and only for the
        // tables it writes on this connection: announcing alone changes
        // nothing.
        const std::string prefix = value.toString().toStdString();
        // All of these must hold: a string value, the same user, a positive pid, and a prefix that
        // belongs to that pid. A peer with pid 4321 cannot announce the prefix of process 4322.
        if (value.metaType().id() != QMetaType::QString || peer.uid != geteuid() || peer.pid <= 0
            || regionPrefixPid(prefix, geteuid()) != peer.pid)
            return kErrIllegalOperation;
        peer.announced = prefix;
        return kNoError;
    }
    if (address.selector == wire::kPlayingApplications) {
        if (set)
            return kErrIllegalOperation;
        // onWork() replaces this list under the same lock.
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
        // They are the peaks of the plan being mixed (with those of the one
        // it replaced), listed by the newest table: one just written may
        // not be mixed yet.
        const auto now = std::chrono::steady_clock::now();
        // With reads at 0, 30 and 50 ms, the second gets the list of the first and the third
        // gathers a new one.
        if (address.selector == prop::AppLevels && m_mixer.latest()
            && now - m_levelsTaken >= std::chrono::milliseconds(40)) {
            // Frees the plan last let go of and moves its peaks to the mixed plan, so a peak from
            // just before a table change still shows.
            m_mixer.collectRetired();
            // Null until the process thread has taken its first snapshot; the newest plan then
            // stands in for it.
            Snapshot *mixed = m_mixer.mixing();
            m_levels = m_mixer.latest()->plan->takeLevels(mixed ? *mixed->plan : *m_mixer.latest()->plan);
            m_levelsTaken = now;
        }
        value = address.selector == prop::AppRouting ? QVariant(m_table) : QVariant(m_levels);
        return kNoError;
    }
    if (address.selector == prop::AppLevels)
        return kErrIllegalOperation;
    // Checked before any lock is taken; a refused table leaves the current one playing.
    if (const Status st = mix::validateRoutingTable(value); st != kNoError)
        return st;
    QVariantList table = value.toList();
    // The table's microphones are the regions of the process that wrote it.
    std::lock_guard control(m_regions.control());
    // Opening regions can be slow, so it happens before m_mutex is taken.
    auto mics = m_regions.open(table, peer.announced);
    std::lock_guard lock(m_mutex);
    // Table, prefix, readers and snapshot change within one hold of the lock, so a publish from
    // elsewhere cannot combine a new table with old readers.
    m_table = std::move(table);
    m_regions.setPrefix(peer.announced);
    m_regions.setReaders(std::move(mics));
    publishLocked();
    return kNoError;
}

// Takes the state lock itself, so no caller may hold it. Readers change under both locks, which
// leaves control() to the caller.
void Driver::installMics(MicReaders mics)
{
    std::lock_guard lock(m_mutex);
    m_regions.setReaders(std::move(mics));
    publishLocked();
}

// Builds a whole new snapshot from the table, the readers and the captures; a published one is not
// edited. The caller holds m_mutex.
void Driver::publishLocked()
{
    auto *s = new Snapshot;
    s->plan = std::make_unique<mix::Plan>(m_table);
    const auto &entries = s->plan->entries();
    // Both lists run parallel to the plan's entries, as the mixer looks them up by entry index. A
    // null reader means that the entry has no microphone.
    s->micFor.resize(entries.size());
    s->appsFor.resize(entries.size());
    bool live = false;
    const MicReaders &mics = m_regions.readers();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const mix::Entry &e = entries[i];
        if (!e.primary || e.kind != mix::Kind::Microphone)
            continue;
        // Readers come opened (MicRegions::open): no region I/O under the lock.
        auto it = mics.find(e.bundleId);
        if (it != mics.end()) {
            s->micFor[i] = it->second;
            // A reader can be there without its region attached; such a reader alone does not
            // count as a live microphone.
            live = live || it->second->attached();
        }
    }
    for (auto &[id, app] : m_apps.inputs()) {
        // The lists below hold bare pointers. This shared one keeps each input alive as long as
        // the snapshot, even after the application has left m_apps.
        s->keep.push_back(app);
        const int i = s->plan->find(app->bundleId);
        // An application without an entry, or whose id belongs to an entry of another kind, goes
        // to the unrouted inputs.
        if (i >= 0 && entries[std::size_t(i)].kind == mix::Kind::Application)
            s->appsFor[std::size_t(i)].push_back(app.get());
        else
            s->unrouted.push_back(app.get());
    }
    // The mixer owns the snapshot from here on and frees it under the state lock once it was
    // replaced.
    m_mixer.publish(s, live);
}

// Does all deferred work on the main loop, whether called by the work event, the stall timer or
// the monitor's retry. Each part checks its own condition, so an extra call costs little.
void Driver::onWork()
{
    // Cleared before the work, so that a wake arriving meanwhile signals another run and is not
    // lost.
    m_workPending = false;
    // The process thread only counts; logging is left to this loop. From 5 already logged to 7
    // now, the line reports 2 dropouts and 7 since start.
    if (const std::uint64_t dry = m_mixer.micUnderruns(); dry != m_micUnderrunsLogged) {
        logLine("a microphone ran dry: %s dropout(s), %s since start", std::to_string(dry - m_micUnderrunsLogged),
                std::to_string(dry));
        m_micUnderrunsLogged = dry;
    }
    // The flag stays set until the defaults are known, so an early request is served later.
    if (m_monitorDirty && m_defaultsKnown) {
        m_monitorDirty = false;
        m_monitor.update(m_graph);
    }
    bool resting = false;
    {
        std::lock_guard lock(m_mutex);
        // May end the stall, so it comes before `resting` is read and before the keeper is set to
        // match.
        m_mixer.micWrittenAgain();
        resting = m_mixer.micLive() && m_mixer.micStalled();
    }
    updateKeeper();
    // A writer may come back without a new table: its region is looked at
    // a few times a second while the microphones rest.
    if (resting && m_stallTimer)
        armOnce(pw_main_loop_get_loop(m_loop), m_stallTimer, kStallPollNs);
    // Without a folder watch every run tries the regions again. This has to stay ahead of the lock
    // below, which installMics() takes itself when a reader changed.
    if (!m_regions.watching())
        m_regions.reopen();
    std::lock_guard lock(m_mutex);
    m_mixer.collectRetired();
    // While nothing plays no process callback takes a new snapshot: it is
    // taken on the process thread's loop all the same, so that the readers
    // (and mappings) of the old one go now.
    if (m_mixer.hasPending()) {
        // Invoked without waiting. It runs on the thread of the process callbacks, so taking the
        // snapshot there cannot race with the mixing.
        if (pw_loop *l = processLoop())
            pw_loop_invoke(
                l,
                [](spa_loop *, bool, uint32_t, const void *, size_t, void *mixer) {
                    static_cast<Mixer *>(mixer)->adoptPending();
                    return 0;
                },
                SPA_ID_INVALID, nullptr, 0, false, &m_mixer);
    }
    if (m_appsDirty && m_core) {
        m_appsDirty = false;
        // True asks for a new snapshot, as the inputs it lists are no longer those published.
        if (m_apps.update(m_graph, ourNodeId(m_sink)))
            publishLocked();
    }
    // Runs every time and not by a flag: ports appear after their node, and a new port does no
    // more than schedule this work.
    m_apps.link(m_graph);
    updatePlayingLocked();
}

// The keeper is a hidden stream into our own sink that exists while a microphone is live: active
// when the regions are written, inactive when they have stalled, destroyed when no microphone is
// left.
void Driver::updateKeeper()
{
    // While the microphones rest the keeper stays linked but inactive, so
    // that a writer coming back runs the graph again at once.
    const bool want = m_mixer.micLive() && m_core;
    const bool run = want && !m_mixer.micStalled();
    if (!want) {
        if (m_keeper)
            pw_stream_destroy(m_keeper);
        m_keeper = nullptr;
        return;
    }
    if (m_keeper) {
        // Switched on a change only, as this runs with every onWork().
        if (run != m_keeperActive)
            pw_stream_set_active(m_keeper, run);
        m_keeperActive = run;
        return;
    }
    m_keeperActive = run;
    // Static because the listener keeps its address after this call returns.
    static StreamCtx keeperCtx;
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_NAME, kKeeperName,
        PW_KEY_APP_NAME, "velmora-driver", PW_KEY_TARGET_OBJECT, kSinkName, PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_GROUP, "velmora-driver", "audio.position", "FL,FR", "node.hidden", "true",
        "state.restore-props", "false", "state.restore-target", "false", nullptr);
    m_keeper = pw_stream_new(m_core, kKeeperName, props);
    // The mixer's buses are 0 and 1, so 2 names neither: the keeper takes no sound from them.
    keeperCtx = {&m_mixer, &m_keeper, 2, {}};
    pw_stream_add_listener(m_keeper, &keeperCtx.hook, &kOutputEvents, &keeperCtx);
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[1] = {formatParam(&b)};
    if (pw_stream_connect(m_keeper, SPA_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS | (run ? 0 : PW_STREAM_FLAG_INACTIVE)),
                          params, 1)
        != 0) {
        logLine("cannot keep the graph running for the microphone");
        pw_stream_destroy(m_keeper);
        // With the pointer null again, the next onWork() makes another attempt.
        m_keeper = nullptr;
    }
}

// Lists each application once, however many streams it plays: with three streams, the first in the
// graph gives name, icon and pid. The caller holds m_mutex.
void Driver::updatePlayingLocked()
{
    if (!m_playingDirty)
        return;
    m_playingDirty = false;
    QVariantList out;
    QStringList seen;
    for (const auto &[id, n] : m_graph.nodes) {
        // Streams not identified yet are passed over; the flag is set again when their properties
        // or their client's arrive.
        if (n.ours || n.mediaClass != "Stream/Output/Audio" || !m_graph.identified(n))
            continue;
        const DesktopEntry *entry = nullptr;
        const QString bundle = applicationBundleId(n.app, m_apps.desktop(), &entry);
        if (bundle.isEmpty() || seen.contains(bundle))
            continue;
        seen << bundle;
        QVariantMap m;
        m.insert(QStringLiteral("bundleID"), bundle);
        // The desktop entry's name comes first, then the name the stream gives, then the bundle
        // id, so the name is not left empty.
        m.insert(QStringLiteral("name"), entry ? entry->name : (n.app.name.isEmpty() ? bundle : n.app.name));
        m.insert(QStringLiteral("icon"), entry ? entry->icon : n.app.iconName);
        m.insert(QStringLiteral("pid"), QVariant::fromValue<qlonglong>(n.app.pid));
        out.append(m);
    }
    m_playing = out;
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
        // Our own nodes need no watching except the sink, whose volume is applied in the mixer.
        // Nodes of other classes, such as "Video/Source", stay in the graph but are not bound.
        const bool watched = (!n.ours || sink)
            && (n.mediaClass.rfind("Audio/", 0) == 0 || n.mediaClass.rfind("Stream/", 0) == 0);
        // Stored with what the registry tells; onNodeProps() adds the rest once the node's info
        // arrives.
        m_graph.nodes[id] = n;
        if (watched) {
            auto *w = new NodeWatch {this, id, nullptr, {}, nullptr};
            w->proxy = static_cast<pw_proxy *>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (!w->proxy) {
                // No listener was added, so no destroy event would free the watch.
                delete w;
            } else {
                static const pw_node_events kNodeEvents = [] {
                    pw_node_events e {};
                    e.version = PW_VERSION_NODE_EVENTS;
                    e.info = [](void *data, const pw_node_info *info) {
                        auto *w = static_cast<NodeWatch *>(data);
                        // Info events also report changes of state or ports; without this test
                        // each would mark everything dirty.
                        if (!info->props || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS))
                            return;
                        w->driver->onNodeProps(w->id, info->props);
                    };
                    e.param = [](void *data, int, uint32_t id, uint32_t, uint32_t, const spa_pod *param) {
                        auto *w = static_cast<NodeWatch *>(data);
                        // Parameters are subscribed to for our sink alone, so what arrives here is
                        // its volume.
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
                    // Brings the current volume at once and then every change.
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
            // Marks the client's properties as on their way until onClientProps() runs. It is not
            // set when the bind failed, as nothing would ever clear it.
            m_graph.clientsWaiting.insert(id);
        }
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        LinkInfo l;
        l.outNode = std::uint32_t(std::atoi(dictValue(props, PW_KEY_LINK_OUTPUT_NODE).c_str()));
        l.inNode = std::uint32_t(std::atoi(dictValue(props, PW_KEY_LINK_INPUT_NODE).c_str()));
        m_graph.links[id] = l;
        // Called right here and not through a flag, so that a monitor feeding into our own sink is
        // stopped without delay.
        m_monitor.onLink(l, ourNodeId(m_sink));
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
        p.name = dictValue(props, PW_KEY_PORT_NAME);
        m_graph.ports[id] = p;
        scheduleWork();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !m_metadata
               && dictValue(props, PW_KEY_METADATA_NAME) == "default") {
        // The first metadata object named "default" is bound; it carries the default output.
        m_metadata = static_cast<pw_metadata *>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (m_metadata) {
            auto *h = new spa_hook {};
            m_metadataHook = h;
            pw_metadata_add_listener(m_metadata, h, &kMetadataEvents, this);
        }
    }
}

void Driver::onNodeProps(std::uint32_t id, const spa_dict *props)
{
    auto it = m_graph.nodes.find(id);
    // The info can arrive after the node was removed from the graph.
    if (it == m_graph.nodes.end())
        return;
    NodeInfo &n = it->second;
    n.props = identityProps(props);
    // The client id from the registry is kept when the info does not repeat it.
    if (const std::string client = dictValue(props, PW_KEY_CLIENT_ID); !client.empty())
        n.clientId = std::uint32_t(std::atoi(client.c_str()));
    n.propsKnown = true;
    // Comes after the properties and the client id, so that it works on the new values.
    m_graph.identify(n);
    it->second.linkGroup = dictValue(props, PW_KEY_NODE_LINK_GROUP);
    // Either key means that the stream asked for a certain target.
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
    m_graph.clients[id] = identityProps(props);
    m_graph.clientsWaiting.erase(id);
    for (auto &[nodeId, n] : m_graph.nodes) {
        // Nodes whose own properties are still to come are left to onNodeProps(), so the two may
        // arrive in either order.
        if (n.clientId == id && n.propsKnown) {
            m_graph.identify(n);
            m_playingDirty = true;
            m_appsDirty = true;
        }
    }
    scheduleWork();
}

// The removal gives an id without a type, so each table is tried. An id belongs to one object at a
// time, hence the early return for a node.
void Driver::onGlobalRemoved(std::uint32_t id)
{
    auto n = m_graph.nodes.find(id);
    if (n != m_graph.nodes.end()) {
        m_graph.nodes.erase(n);
        m_appsDirty = true;
        m_playingDirty = true;
        m_monitorDirty = true;
        scheduleWork();
        return;
    }
    if (m_graph.links.erase(id)) {
        m_appsDirty = true;
        m_monitorDirty = true;
        scheduleWork();
    }
    // Erasing an id that a table does not hold does nothing.
    m_graph.ports.erase(id);
    m_graph.clients.erase(id);
    m_graph.clientsWaiting.erase(id);
}

void Driver::onMetadataProperty(const char *key, const char *value)
{
    if (std::strcmp(key, "default.audio.sink") != 0)
        return;
    std::string name;
    // The value is JSON with a "name" member. A null value, which means the setting was cleared,
    // or text that does not parse leaves the name empty.
    if (value) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value));
        name = doc.object().value(QStringLiteral("name")).toString().toStdString();
    }
    // Following the user's choice of output, but never our own sink.
    m_graph.currentDefault = name;
    // When the user makes FENRO Output the default, defaultSink keeps the output chosen before,
    // and the monitor goes on playing there.
    if (!name.empty() && name != kSinkName)
        m_graph.defaultSink = name;
    m_monitorDirty = true;
    scheduleWork();
}

void Driver::onSinkProps(const spa_pod *param)
{
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Props))
        return;
    // A key missing from the object counts as full volume and not muted; earlier values are not
    // carried over.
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
            // A single value applies to both sides. Channels beyond the second are ignored.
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
        // Volume 0.5 with channels of 1.0 and 0.5 gives gains of 0.5 and 0.25; mute makes both 0.
        float g = mute ? 0.0f : volume * channels[c];
        // Infinite, undefined or negative results become silence. The cap of 16 below bounds the
        // rest before they reach the samples.
        if (!std::isfinite(g) || g < 0.0f)
            g = 0.0f;
        m_mixer.setOutputGain(c, std::min(g, 16.0f));
    }
    if (std::getenv("VELMORA_DRIVER_DEBUG"))
        std::fprintf(stderr, "velmora-driver: FENRO Output gain %g %g\n", double(m_mixer.outputGain(0)),
                     double(m_mixer.outputGain(1)));
}

} // namespace veldrv
