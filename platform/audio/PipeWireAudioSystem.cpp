/*
 * Keeps a live model of a PipeWire server's audio nodes and offers it as devices with properties,
 * plus units that capture from or play to them. Server events arrive on the loop thread, update
 * the model under `mutex`, and end in commitLocked(), which tells the listeners and wakes waiting
 * API calls. A unit goes through new, configure, initialise and start; its stream's data thread
 * then calls the client directly, coordinated by atomics instead of locks. The loop lock is taken
 * before `mutex`, never while holding it. When the server goes away everything is torn down and a
 * timer tries to connect again.
 */
#include "PipeWireAudioSystem.h"
#include "DriverChannel.h"
#include "ForcedRateNote.h"
#include "ListenerHub.h"
#include "PwContext.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/raw.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>

#include <QDebug>
#include <QDir>
#include <QFile>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pal {

namespace {

const char *const kTag = "[PipeWire]";
constexpr const char *kDriverOutputUid = "fenro.output.audio";
constexpr const char *kStreamMixUid = "fenro.streammix.audio";
constexpr const char *kAppName = "VEXO Velmora";
constexpr const char *kDesktopId = "com.vexo.Velmora";
constexpr std::uint32_t kMaxCallbackFrames = 4096;   // frames handed to a callback at once

std::once_flag g_pwInit;

// A backward search starting at position 0 can match at the start of the string and nowhere else,
// so a long string is not scanned.
bool hasPrefix(const std::string &s, const char *p)
{
    return s.rfind(p, 0) == 0;
}

// Numbers of a settings value: "48000" or "[ 44100, 48000 ]".
std::vector<std::uint32_t> numbers(const char *s)
{
    // Anything that is not a digit separates numbers, so brackets, commas and blanks need no
    // parsing: "[ 44100, 48000 ]" gives {44100, 48000}. A null or digitless value gives an empty
    // list.
    std::vector<std::uint32_t> out;
    if (!s)
        return out;
    std::uint64_t v = 0;
    bool in = false;
    for (const char *p = s;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Clamping after each digit keeps v below 2^32, so the next multiplication by ten
            // cannot overflow 64 bits. An overlong number reads as 4294967295.
            v = std::min<std::uint64_t>(v * 10 + std::uint64_t(*p - '0'), 0xFFFFFFFFu);
            in = true;
        } else {
            // The terminating zero also lands in this branch, so a number at the very end of the
            // text is stored before the loop breaks.
            if (in)
                out.push_back(std::uint32_t(v));
            v = 0;
            in = false;
            if (!*p)
                break;
        }
    }
    return out;
}

// The "name" of a default metadata value: {"name":"alsa_output..."}.
std::string jsonName(const char *value)
{
    // A null value is how the metadata reports a removed key; it gives an empty name, which
    // byUid() turns into no device.
    if (!value)
        return {};
    spa_json it[2];
    spa_json_init(&it[0], value, strlen(value));
    if (spa_json_enter_object(&it[0], &it[1]) <= 0)
        return {};
    char key[64];
    while (spa_json_get_string(&it[1], key, sizeof(key)) > 0) {
        char buf[1024];
        if (strcmp(key, "name") == 0) {
            if (spa_json_get_string(&it[1], buf, sizeof(buf)) > 0)
                return buf;
            return {};
        }
        // The value of any other key has to be skipped, or the next round would read it as a key.
        const char *v;
        if (spa_json_next(&it[1], &v) <= 0)
            break;
    }
    return {};
}

// Quotes s for use inside a JSON value. Quotes and backslashes get a backslash in front, and
// control characters are dropped instead of being escaped, so a"b becomes "a\"b" and a tab
// vanishes.
std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (std::uint8_t(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

// Values of a format property: the value and, for a choice, its kind.
std::vector<std::int32_t> intValues(const spa_pod *pod, std::uint32_t &choice)
{
    // For a choice the first value is the default and the alternatives follow it; a plain value
    // gives one element with kind None. A pod that does not hold integers gives an empty list, so
    // callers test for that before using front().
    std::uint32_t n = 0;
    choice = SPA_CHOICE_None;
    const spa_pod *v = spa_pod_get_values(pod, &n, &choice);
    std::vector<std::int32_t> out;
    if (!v || v->type != SPA_TYPE_Int)
        return out;
    const auto *vals = static_cast<const std::int32_t *>(SPA_POD_BODY_CONST(v));
    out.assign(vals, vals + n);
    return out;
}

// A unit's cycle in frames: the power of two nearest 10 ms. PipeWire may run
// the graph in power-of-two quanta no longer than the shortest latency asked
// for, which would turn 441 frames into 256 and double the wake-ups.
std::uint32_t latencyFrames(std::uint32_t rate)
{
    // The floor of 64 frames applies to rates below 6400 and also guarantees that the loop below
    // starts at or under the wanted length.
    const std::uint32_t want = std::max<std::uint32_t>(64, rate / 100);
    std::uint32_t low = 64;
    while (low * 2 <= want)
        low *= 2;
    // low and 2 * low enclose the wanted length, and the nearer one wins, the shorter on a tie. At
    // 44100 want is 441: 256 is 185 away and 512 is 71 away, so 512. At 16000 want is 160: 128 is
    // 32 away and 256 is 96 away, so 128.
    return want - low <= 2 * low - want ? low : 2 * low;
}

// A capture's cycle while only the level meters read the microphone: the
// longest power of two that still gives one block per 50 ms level poll.
std::uint32_t idleLatencyFrames(std::uint32_t rate)
{
    // Doubling starts from the short cycle, so the result is never shorter than latencyFrames().
    // At 48000 the limit is 2400 frames: 512 grows to 1024 and 2048, and 4096 would exceed it. The
    // meters then get a block about every 43 ms.
    std::uint32_t frames = latencyFrames(rate);
    while (frames * 2 <= rate / 20)
        frames *= 2;
    return frames;
}

// Whether a routing table lets a microphone be heard on the monitor bus: a
// microphone entry enabled there, unmuted, above zero, and the bus's master
// not muted.
bool tableMonitorsMicrophone(const QVariant &table)
{
    // The master's mute is kept apart from `heard` and combined at the end, because the master
    // entry may stand before or after the microphones in the list.
    bool heard = false, masterMuted = false;
    for (const QVariant &e : table.toList()) {
        const QVariantMap entry = e.toMap();
        const QString id = entry.value(QStringLiteral("bundleID")).toString();
        const QVariantMap bus = entry.value(QStringLiteral("input1")).toMap();
        if (id == QLatin1String("__input1_device__")) {
            masterMuted = bus.value(QStringLiteral("muted")).toBool();
        } else if (id.startsWith(QLatin1String("%0%")) || id.startsWith(QLatin1String("%%"))) {
            // One audible microphone is enough; later entries that are silent do not take the
            // result back.
            heard = heard
                || (bus.value(QStringLiteral("enabled")).toBool() && !bus.value(QStringLiteral("muted")).toBool()
                    && bus.value(QStringLiteral("volume")).toDouble() > 0);
        }
    }
    return heard && !masterMuted;
}

// Accepts interleaved 32-bit float with 1 to 8 channels. The byte counts must agree with the
// channel count, since process() and unitRender() compute sizes as 4 bytes per channel: stereo
// needs 8 bytes per frame and per packet.
bool acceptableFormat(const StreamFormat &f)
{
    return f.formatID == kFormatLinearPCM && (f.formatFlags & kFormatFlagIsFloat)
        && !(f.formatFlags & kFormatFlagIsNonInterleaved) && f.bitsPerChannel == 32
        && f.channelsPerFrame >= 1 && f.channelsPerFrame <= 8 && f.framesPerPacket == 1
        && f.bytesPerFrame == 4 * f.channelsPerFrame && f.bytesPerPacket == f.bytesPerFrame
        && f.sampleRate > 0 && f.sampleRate <= 768000;
}

} // namespace

// ---------------------------------------------------------------------------

struct PwNode
{
    // Back pointer for the static event callbacks, which receive the node alone as their data.
    PipeWireAudioSystem::Impl *sys = nullptr;
    std::uint32_t globalId = 0;
    pw_proxy *proxy = nullptr;
    // The hook is linked into the proxy's listener list, so it must be removed before the node is
    // freed; destroyNodeProxy() does this.
    spa_hook nodeListener{};
    // Sequence number of the sync sent after subscribing to the formats. When the server answers
    // it, the formats known so far have arrived and the node can be published; 0 means nothing is
    // awaited.
    int readySeq = 0;

    // Given out by onDone() and distinct from globalId, which is the server's own number for the
    // node.
    ObjectID id = 0;              // 0 until published
    std::string name;             // description
    std::string uid;              // node.name
    bool input = false;
    bool output = false;
    // Stays 0 until a property or a format tells it. A node with 0 channels is not published as a
    // device.
    std::uint32_t channels = 0;
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> rates;   // discrete rates the node takes (empty: see range)
    // Used by takes() when `rates` is empty; a rateMax of 0 means that no range is known either.
    std::uint32_t rateMin = 0, rateMax = 0;
    std::uint32_t propRate = 0;   // audio.rate of the node's properties
};

// One of the server's metadata objects, "default" or "settings". The registered listener points at
// this object, so it must stay at its address until the hook is removed.
struct PwMetadata
{
    PipeWireAudioSystem::Impl *sys = nullptr;
    std::uint32_t globalId = 0;
    std::string name;
    pw_proxy *proxy = nullptr;
    spa_hook metadataListener{};
};

// A unit: a pw_stream created at start. Its process callback runs on the
// data thread; `running` and `busy` hand it over to unitStop without a lock.
struct PwUnit
{
    PipeWireAudioSystem::Impl *sys = nullptr;
    // These defaults make a fresh unit a playback unit; enabling input turns it into a capture,
    // whatever the output flag says.
    bool inputEnabled = false;
    bool outputEnabled = true;
    // 0 stands for the default device, which is looked up once, at initialise.
    ObjectID currentDevice = 0;
    StreamFormat captureFormat;
    StreamFormat playFormat;
    // While unset, unitInitialize() fills in a stereo format at the device's nominal rate.
    bool captureFormatSet = false;
    bool playFormatSet = false;
    RenderProc inputProc = nullptr;
    void *inputContext = nullptr;
    RenderProc renderProc = nullptr;
    void *renderContext = nullptr;
    bool initialized = false;

    // Fixed at initialise.
    bool capture = false;
    // The target is remembered by node name and not by id, so an initialised unit can be started
    // again after a reconnect, when the same node has a new id.
    std::string targetUid;
    std::string deviceName;
    // Channels a capture stream delivers. The client's own count is in `format`, and unitRender()
    // maps between the two.
    std::uint32_t deviceChannels = 0;
    std::vector<std::uint32_t> positions;
    StreamFormat format;          // the client's format

    pw_stream *stream = nullptr;
    spa_hook streamListener{};
    std::atomic<bool> running{false};
    std::atomic<bool> busy{false};
    // Thread of the latest client callback. quiesce(), unitDispose() and unitRender() compare it
    // with the current thread to recognise calls made from inside the callback.
    std::atomic<std::thread::id> processThread{};

    // Data thread only.
    const float *cycleData = nullptr;
    // Frames behind cycleData, the most unitRender() may hand out in this callback; 0 outside a
    // callback.
    std::uint32_t cycleFrames = 0;
    // Frames passed to the client so far. It runs on across stop and start, because nothing resets
    // it.
    std::uint64_t sampleTime = 0;
};

// Two groups of state with different guards. The PipeWire objects, nodes, metadata and links
// change on the loop thread or with the loop lock held. The published part is guarded by `mutex`,
// so API threads can read it without stopping the loop. `devices` points into `nodes`, so an entry
// has to leave `devices` before its node is freed.
struct PipeWireAudioSystem::Impl
{
    Options options;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    spa_hook coreListener{};
    pw_registry *registry = nullptr;
    spa_hook registryListener{};
    // Armed for a single shot by scheduleRetry(); firing runs connect(), which arms it again if
    // the server still does not answer.
    spa_source *retryTimer = nullptr;
    // Keeps the retries from repeating the same warning; cleared once a connection succeeds.
    bool loggedNoServer = false;
    // Sync sent right after asking for the registry; its answer means the server has announced the
    // objects that existed then.
    int initialSeq = -1;
    int lastDoneSeq = 0;
    bool initialDone = false;
    // The question serverAnswering() has out, and when it was asked.
    int probeSeq = -1;
    std::chrono::steady_clock::time_point probeSent;
    std::map<std::uint32_t, std::unique_ptr<PwNode>> nodes;          // by global id
    std::map<std::uint32_t, std::unique_ptr<PwMetadata>> metadata;   // by global id
    // Links by global id: output node, input node. With the stream mix's
    // node they tell whether anything reads the driver's stream bus.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> links;
    // Global id of the stream mix's node, 0 while it does not exist.
    std::uint32_t streamMixNode = 0;
    bool monitorHearsMicrophone = false;   // the last routing table written
    bool captureLowLatency = false;        // what the captures asked for last

    // The published state (mutex), read by the API threads.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool isConnected = false;
    bool ready = false;
    // Grows through reconnects as well, so a device that comes back gets a new id and an old id
    // held by a client does not come to mean another device.
    ObjectID nextId = 2;
    std::map<ObjectID, PwNode *> devices;   // ordered by id = system order
    std::string defaultSink, defaultSource;         // node names, effective
    std::uint32_t clockRate = 48000, forceRate = 0;
    // 0 when the forced rate is not ours to release. It is compared with forceRate before a
    // release, so that a rate somebody else set later is left alone.
    std::uint32_t ourForcedRate = 0;   // what setNominalSampleRate forced
    std::vector<std::uint32_t> allowedRates;
    DriverChannel *driverChannel = nullptr;
    // The live units. Being in this set is what makes a handle valid, and each unit is freed by
    // unitDispose().
    std::set<PwUnit *> units;

    // What the listeners last heard.
    std::vector<ObjectID> shownDevices;
    ObjectID shownDefaultOut = 0, shownDefaultIn = 0;
    std::map<ObjectID, double> shownRates;

    ListenerHub hub;

    // ---- state, mutex held ----

    PwNode *find(ObjectID id) const
    {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second;
    }

    // The first device, in id order, with this node name and direction; a duplex node answers for
    // both directions. Returns 0 for an empty name or when nothing matches, for example when the
    // default names a node that is not published yet.
    ObjectID byUid(const std::string &uid, bool output) const
    {
        if (uid.empty())
            return 0;
        for (const auto &[id, n] : devices)
            if (n->uid == uid && (output ? n->output : n->input))
                return id;
        return 0;
    }

    // Without a list of allowed rates the graph is taken to run at its clock rate alone.
    std::vector<std::uint32_t> graphRates() const
    {
        std::vector<std::uint32_t> r = allowedRates;
        if (r.empty())
            r.push_back(clockRate);
        return r;
    }

    // Discrete rates are tested first, then the range. A node that has told neither counts as
    // taking any rate.
    bool takes(const PwNode &n, std::uint32_t rate) const
    {
        if (!n.rates.empty())
            return std::find(n.rates.begin(), n.rates.end(), rate) != n.rates.end();
        if (n.rateMax > 0)
            return rate >= n.rateMin && rate <= n.rateMax;
        return true;
    }

    // Rates a client may choose for the device: the graph's rates that the node takes. A node with
    // {44100, 48000, 96000} in a graph allowing {48000, 192000} gives {48000}.
    std::vector<std::uint32_t> available(const PwNode &n) const
    {
        // A node with a single rate reports it even when the graph does not allow it, which
        // matches what nominal() says for such a node.
        if (n.rates.size() == 1)
            return n.rates;
        std::vector<std::uint32_t> out;
        for (std::uint32_t r : graphRates())
            if (takes(n, r))
                out.push_back(r);
        // With no rate in common, the node's first discrete rate stands in: {96000, 192000} in a
        // graph at 48000 gives {96000}. A node known by its range alone gets an empty list.
        if (out.empty() && !n.rates.empty())
            out.push_back(n.rates.front());
        return out;
    }

    // The order decides: the node's only rate, then a forced rate, then the rate in its
    // properties, then the graph's clock, each if the node takes it. With 96000 forced, a node
    // ranging from 44100 to 48000 skips that step and reports its own property rate or the clock.
    double nominal(const PwNode &n) const
    {
        if (n.rates.size() == 1)
            return n.rates.front();
        if (forceRate && takes(n, forceRate))
            return forceRate;
        if (n.propRate && takes(n, n.propRate))
            return n.propRate;
        if (takes(n, clockRate))
            return clockRate;
        const auto av = available(n);
        return av.empty() ? clockRate : av.front();
    }

    // Compares the state with what the listeners last heard and tells them.
    void commitLocked()
    {
        // Every handler that changes published state ends here with the mutex still held, so a
        // batch of changes yields at most one notification per property. A change that is undone
        // before the commit is not announced.
        std::vector<ObjectID> ids;
        for (const auto &[id, n] : devices)
            ids.push_back(id);
        if (ids != shownDevices) {
            shownDevices = ids;
            hub.notify(kSystemObject, prop::Devices);
        }
        // The defaults are compared as ids, not names. A default naming a missing node counts as
        // 0, and the listeners hear of it when the node is published.
        const ObjectID out = byUid(defaultSink, true), in = byUid(defaultSource, false);
        if (out != shownDefaultOut) {
            shownDefaultOut = out;
            hub.notify(kSystemObject, prop::DefaultOutputDevice);
        }
        if (in != shownDefaultIn) {
            shownDefaultIn = in;
            hub.notify(kSystemObject, prop::DefaultInputDevice);
        }
        std::map<ObjectID, double> rates;
        for (const auto &[id, n] : devices) {
            rates[id] = nominal(*n);
            auto it = shownRates.find(id);
            // A device seen for the first time gets no rate notification; the change of the device
            // list already covers it.
            if (it != shownRates.end() && it->second != rates[id])
                hub.notify(id, prop::NominalSampleRate);
        }
        shownRates = std::move(rates);
        // Wakes waitUntilReady(), setNominalSampleRate() and setDefaultDevice(), which wait for
        // the server's answer to show in the state. A change made without this call would leave
        // them waiting until their timeout.
        changed.notify_all();
    }

    // ---- loop thread ----

    void scheduleRetry()
    {
        // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns. The
        // null interval makes the timer fire once, and the final false makes the time relative to
        // now.
        timespec value{options.retryIntervalMs / 1000, long(options.retryIntervalMs % 1000) * 1000000L};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), retryTimer, &value, nullptr, false);
    }

    // Runs with the loop lock held, from the constructor or from the retry timer. On failure core
    // stays null, which makes createStream() refuse and leaves the device list empty until a retry
    // succeeds.
    void connect()
    {
        pw_properties *props = pw_properties_new(PW_KEY_APP_NAME, "velmora", nullptr);
        core = pw_context_connect(context, props, 0);
        if (!core) {
            if (!loggedNoServer)
                qWarning() << kTag << "no PipeWire server answers (" << strerror(errno)
                           << "): no audio devices until one starts";
            loggedNoServer = true;
            scheduleRetry();
            return;
        }
        // The table is static because the listener keeps a pointer to it for as long as the hook
        // is registered. The same holds for the other event tables here.
        static const pw_core_events coreEvents = {
            .version = PW_VERSION_CORE_EVENTS,
            .done = [](void *data, std::uint32_t id, int seq) { static_cast<Impl *>(data)->onDone(id, seq); },
            .error = [](void *data, std::uint32_t id, int seq, int res, const char *message) {
                static_cast<Impl *>(data)->onError(id, seq, res, message);
            },
        };
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = {
            .version = PW_VERSION_REGISTRY_EVENTS,
            .global = [](void *data, std::uint32_t id, std::uint32_t, const char *type, std::uint32_t,
                         const spa_dict *props) { static_cast<Impl *>(data)->onGlobal(id, type, props); },
            .global_remove = [](void *data, std::uint32_t id) { static_cast<Impl *>(data)->onGlobalRemove(id); },
        };
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        initialDone = false;
        // The server handles requests in order, so the answer to this sync comes after the
        // announcements of the objects it already has. It must therefore follow the registry
        // request.
        initialSeq = pw_core_sync(core, PW_ID_CORE, 0);
        qInfo() << kTag << "connected to the PipeWire server";
        loggedNoServer = false;
        std::lock_guard lk(mutex);
        isConnected = true;
    }

    // Takes down everything that belongs to the connection, on the loop thread or with its lock
    // held. Streams and proxies go first, because they hang on the core and must not outlive it.
    // Units stay registered and initialised, merely stopped, so that their owners can start them
    // again later.
    void disconnect()
    {
        for (PwUnit *u : snapshotUnits())
            destroyStream(u);
        {
            // Unpublished first: the API threads read the nodes through it.
            std::lock_guard lk(mutex);
            devices.clear();
        }
        for (auto &[gid, n] : nodes)
            destroyNodeProxy(*n);
        nodes.clear();
        for (auto &[gid, m] : metadata) {
            spa_hook_remove(&m->metadataListener);
            pw_proxy_destroy(m->proxy);
        }
        metadata.clear();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy *>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        // A question still open belonged to the old connection and will get no answer; keeping it
        // would make serverAnswering() report the next server as stuck.
        probeSeq = -1;
        links.clear();
        streamMixNode = 0;
        // With the links and the stream mix forgotten, the monitor bus is the one consumer left to
        // count, so this equals what microphoneConsumed() returns now. Streams created after a
        // reconnect start from it.
        captureLowLatency = monitorHearsMicrophone;
        // The clock rate and the allowed rates keep their last values until the next server
        // reports its own. The commit tells the listeners that the devices and defaults are gone.
        std::lock_guard lk(mutex);
        isConnected = false;
        ready = false;
        devices.clear();
        defaultSink.clear();
        defaultSource.clear();
        forceRate = 0;
        commitLocked();
    }

    // Copies the set so that the caller can work on the streams without holding the mutex. The
    // caller holds the loop lock.
    std::vector<PwUnit *> snapshotUnits()
    {
        std::lock_guard lk(mutex);
        return {units.begin(), units.end()};
    }

    void onError(std::uint32_t id, int, int res, const char *message)
    {
        // A broken pipe on the core object is how the loss of the connection shows; other errors
        // concern single requests and leave the connection up.
        if (id == PW_ID_CORE && res == -EPIPE) {
            qWarning() << kTag << "the PipeWire server went away; reconnecting";
            disconnect();
            scheduleRetry();
            return;
        }
        // An object's error (a stream's failure is reported by its state): mostly
        // a request that crossed the object's removal.
        qDebug() << kTag << "error on object" << id << ":" << (message ? message : "") << res;
    }

    void onDone(std::uint32_t id, int seq)
    {
        if (id != PW_ID_CORE)
            return;
        // Answers come in order, so any answer at or past the probe's number proves that the
        // server has got that far.
        if (probeSeq >= 0 && seq >= probeSeq)
            probeSeq = -1;
        lastDoneSeq = seq;
        if (seq == initialSeq)
            initialDone = true;
        std::lock_guard lk(mutex);
        // Publishes the nodes whose formats have arrived. Waiting for this answer means that a
        // listener told of a new device finds its channels and rates already filled in.
        for (auto &[gid, n] : nodes)
            if (n->readySeq && seq >= n->readySeq) {
                n->readySeq = 0;
                if (!n->id && (n->channels > 0)) {
                    n->id = nextId++;
                    devices[n->id] = n.get();
                    qInfo() << kTag << "device" << n->id << QString::fromStdString(n->name)
                            << QString::fromStdString(n->uid);
                }
            }
        // Nodes announced during the first pass sent their own syncs after initialSeq, so `ready`
        // usually comes with a later answer than the initial one. It then stays set until the
        // connection ends, even while new nodes are pending.
        if (initialDone && std::none_of(nodes.begin(), nodes.end(), [](const auto &e) { return e.second->readySeq != 0; }))
            ready = true;
        commitLocked();
    }

    // Sorts a new server object into one of three uses: the metadata carrying defaults and rates,
    // links that show who reads the stream mix, and audio nodes that may become devices. Anything
    // else is ignored.
    void onGlobal(std::uint32_t id, const char *type, const spa_dict *props)
    {
        if (!props)
            return;
        if (strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            const char *name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
            if (!name || (strcmp(name, "default") != 0 && strcmp(name, "settings") != 0))
                return;
            auto m = std::make_unique<PwMetadata>();
            m->sys = this;
            m->globalId = id;
            m->name = name;
            m->proxy = static_cast<pw_proxy *>(pw_registry_bind(registry, id, type, PW_VERSION_METADATA, 0));
            static const pw_metadata_events events = {
                .version = PW_VERSION_METADATA_EVENTS,
                .property = [](void *data, std::uint32_t subject, const char *key, const char *type,
                               const char *value) {
                    auto *m = static_cast<PwMetadata *>(data);
                    return m->sys->onProperty(*m, subject, key, type, value);
                },
            };
            // The listener gets the address of the object itself, which does not change when the
            // owning pointer moves into the map on the next line.
            pw_metadata_add_listener(reinterpret_cast<pw_metadata *>(m->proxy), &m->metadataListener, &events, m.get());
            metadata[id] = std::move(m);
            return;
        }
        if (strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
            const char *out = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
            const char *in = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
            if (out && in) {
                links[id] = {std::uint32_t(atoi(out)), std::uint32_t(atoi(in))};
                followConsumers();
            }
            return;
        }
        if (strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        // Looked at before the media class is checked, so the stream mix is noticed whatever its
        // class. The node then goes on through the same path as any other and may become a device
        // too.
        if (const char *nodeName = spa_dict_lookup(props, PW_KEY_NODE_NAME); nodeName && strcmp(nodeName, kStreamMixUid) == 0) {
            streamMixNode = id;
            followConsumers();
        }
        const char *cls = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (!cls)
            return;
        const std::string mc = cls;
        // A prefix match also takes subclasses such as "Audio/Source/Virtual".
        const bool source = hasPrefix(mc, "Audio/Source"), sink = hasPrefix(mc, "Audio/Sink"),
                   duplex = hasPrefix(mc, "Audio/Duplex");
        if (!source && !sink && !duplex)
            return;
        auto n = std::make_unique<PwNode>();
        n->sys = this;
        n->globalId = id;
        n->input = source || duplex;
        n->output = sink || duplex;
        const char *nodeName = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char *desc = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        const char *nick = spa_dict_lookup(props, PW_KEY_NODE_NICK);
        // A node without a name gets its global id as its uid, so the uid is not empty.
        n->uid = nodeName ? nodeName : std::to_string(id);
        // The description is preferred, then the nickname, then the uid; empty strings are passed
        // over like missing ones.
        n->name = desc && *desc ? desc : nick && *nick ? nick : n->uid;
        // The properties give a first value for the channels, which a format in onParam()
        // replaces. Negative or unreadable text reads as 0, meaning unknown.
        if (const char *ch = spa_dict_lookup(props, "audio.channels"))
            n->channels = std::uint32_t(std::max(0, atoi(ch)));
        if (const char *r = spa_dict_lookup(props, "audio.rate"))
            n->propRate = std::uint32_t(std::max(0, atoi(r)));
        n->proxy = static_cast<pw_proxy *>(pw_registry_bind(registry, id, type, PW_VERSION_NODE, 0));
        static const pw_node_events events = {
            .version = PW_VERSION_NODE_EVENTS,
            .param = [](void *data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod *param) {
                auto *n = static_cast<PwNode *>(data);
                n->sys->onParam(*n, id, param);
            },
        };
        pw_node_add_listener(reinterpret_cast<pw_node *>(n->proxy), &n->nodeListener, &events, n.get());
        // The subscription must come before the sync: only then does the answer to the sync follow
        // the formats. The other way round, onDone() could publish the device without its rates.
        std::uint32_t ids[] = {SPA_PARAM_EnumFormat};
        pw_node_subscribe_params(reinterpret_cast<pw_node *>(n->proxy), ids, 1);
        n->readySeq = pw_core_sync(core, PW_ID_CORE, 0);
        nodes[id] = std::move(n);
    }

    void destroyNodeProxy(PwNode &n)
    {
        // The hook goes before the proxy, so that no event reaches the node afterwards. The null
        // check makes a second call harmless.
        if (n.proxy) {
            spa_hook_remove(&n.nodeListener);
            pw_proxy_destroy(n.proxy);
            n.proxy = nullptr;
        }
    }

    void onGlobalRemove(std::uint32_t id)
    {
        // A removed link or stream mix may leave the microphone without a consumer, so the
        // captures' cycle is decided again.
        if (links.erase(id) || id == streamMixNode) {
            if (id == streamMixNode)
                streamMixNode = 0;
            followConsumers();
        }
        if (auto it = metadata.find(id); it != metadata.end()) {
            spa_hook_remove(&it->second->metadataListener);
            pw_proxy_destroy(it->second->proxy);
            metadata.erase(it);
            return;
        }
        auto it = nodes.find(id);
        if (it == nodes.end())
            return;
        destroyNodeProxy(*it->second);
        std::lock_guard lk(mutex);
        // A node that was never published has id 0 and no entry in `devices`. For a published one
        // the entry is erased before the node is freed below, all under one hold of the mutex, so
        // API threads find either both or neither.
        if (it->second->id) {
            qInfo() << kTag << "device" << it->second->id << "removed:" << QString::fromStdString(it->second->name);
            devices.erase(it->second->id);
        }
        nodes.erase(it);
        commitLocked();
    }

    // Called once for each format the node offers. A later format overwrites the channels,
    // positions and rates of an earlier one where it carries those properties, and leaves the
    // others as they were.
    void onParam(PwNode &n, std::uint32_t id, const spa_pod *param)
    {
        if (id != SPA_PARAM_EnumFormat || !param || !spa_pod_is_object(param))
            return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_audio
            || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        const auto *obj = reinterpret_cast<const spa_pod_object *>(param);
        std::lock_guard lk(mutex);
        if (const spa_pod_prop *p = spa_pod_object_find_prop(obj, nullptr, SPA_FORMAT_AUDIO_channels)) {
            std::uint32_t choice;
            const auto v = intValues(&p->value, choice);
            // For a choice the first value is the default, so that is the channel count the device
            // reports.
            if (!v.empty() && v.front() > 0)
                n.channels = std::uint32_t(v.front());
        }
        if (const spa_pod_prop *p = spa_pod_object_find_prop(obj, nullptr, SPA_FORMAT_AUDIO_position)) {
            std::uint32_t pos[SPA_AUDIO_MAX_CHANNELS];
            const std::uint32_t count = spa_pod_copy_array(&p->value, SPA_TYPE_Id, pos, SPA_AUDIO_MAX_CHANNELS);
            n.positions.assign(pos, pos + count);
        }
        if (const spa_pod_prop *p = spa_pod_object_find_prop(obj, nullptr, SPA_FORMAT_AUDIO_rate)) {
            std::uint32_t choice;
            const auto v = intValues(&p->value, choice);
            n.rates.clear();
            // Both forms are cleared first, so that a discrete list from one format is not mixed
            // with a range from another; takes() would let the list win.
            n.rateMin = n.rateMax = 0;
            if (choice == SPA_CHOICE_None && !v.empty()) {
                n.rates.push_back(std::uint32_t(v.front()));
            } else if ((choice == SPA_CHOICE_Range || choice == SPA_CHOICE_Step) && v.size() >= 3) {
                // A range lists default, minimum and maximum, so {48000, 44100, 192000} gives
                // 44100 to 192000. The floor of 1 keeps rateMax from being read as unknown.
                n.rateMin = std::uint32_t(std::max(1, v[1]));
                n.rateMax = std::uint32_t(std::max(1, v[2]));
            } else if (choice == SPA_CHOICE_Enum && v.size() >= 2) {
                // An enumeration repeats its default among the alternatives, so duplicates are
                // dropped: {48000, 44100, 48000} gives {48000, 44100}. The default stays in front,
                // where available() takes its fallback from.
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (v[i] > 0 && std::find(n.rates.begin(), n.rates.end(), std::uint32_t(v[i])) == n.rates.end())
                        n.rates.push_back(std::uint32_t(v[i]));
            }
        }
        // Before publication there is nobody to tell; onDone() commits when the device appears.
        if (n.id)
            commitLocked();
    }

    // Mirrors the server's defaults and clock settings. It also hears the changes this program
    // asks for, and that echo is what setNominalSampleRate(), releaseForcedRate() and
    // setDefaultDevice() wait for.
    int onProperty(PwMetadata &m, std::uint32_t subject, const char *key, const char *, const char *value)
    {
        if (subject != PW_ID_CORE)
            return 0;
        std::lock_guard lk(mutex);
        if (m.name == "default") {
            // A null key means that all keys of the subject were removed.
            if (!key) {
                defaultSink.clear();
                defaultSource.clear();
            } else if (strcmp(key, "default.audio.sink") == 0) {
                defaultSink = jsonName(value);
            } else if (strcmp(key, "default.audio.source") == 0) {
                defaultSource = jsonName(value);
            }
        } else if (m.name == "settings" && key) {
            // A removed setting has a null value and so an empty list: the clock rate keeps its
            // old value, the allowed rates become empty and graphRates() falls back to the clock,
            // and the forced rate becomes 0, which means none.
            const auto v = numbers(value);
            if (strcmp(key, "clock.rate") == 0 && !v.empty() && v.front() > 0)
                clockRate = v.front();
            else if (strcmp(key, "clock.allowed-rates") == 0)
                allowedRates = v;
            else if (strcmp(key, "clock.force-rate") == 0)
                forceRate = v.empty() ? 0 : v.front();
        }
        commitLocked();
        return 0;
    }

    // Null when the server has no such metadata. The result may be used only while the loop lock
    // is held, since the object can be removed by the next event.
    pw_metadata *metadataNamed(const char *name)
    {
        for (auto &[gid, m] : metadata)
            if (m->name == name)
                return reinterpret_cast<pw_metadata *>(m->proxy);
        return nullptr;
    }

    // ---- units (loop lock held) ----

    // Something besides the level meters takes the microphone: a reader of
    // the stream bus, or the monitor bus playing it.
    bool microphoneConsumed() const
    {
        if (monitorHearsMicrophone)
            return true;
        if (streamMixNode == 0)
            return false;
        // The link's first node is its output side, so this finds links leading out of the stream
        // mix, that is, its readers.
        return std::any_of(links.begin(), links.end(), [this](const auto &l) { return l.second.first == streamMixNode; });
    }

    // `low` picks the short cycle. For a client format at 48000 that is 512 frames, against 2048
    // when only the meters listen.
    static std::uint32_t captureLatency(const PwUnit &u, bool low)
    {
        const auto rate = std::uint32_t(std::lround(u.format.sampleRate));
        return low ? latencyFrames(rate) : idleLatencyFrames(rate);
    }

    static void askLatency(PwUnit &u, bool low)
    {
        // The property is a fraction of frames over rate, for example "512/48000". Updating it
        // changes the cycle of the connected stream without building a new one.
        char value[32];
        snprintf(value, sizeof value, "%u/%u", captureLatency(u, low), std::uint32_t(std::lround(u.format.sampleRate)));
        const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, value);
        const spa_dict dict = SPA_DICT_INIT(&item, 1);
        pw_stream_update_properties(u.stream, &dict);
    }

    // The captures run a long cycle while only the meters need them, and
    // their short one again as soon as a consumer is linked.
    void followConsumers()
    {
        const bool low = microphoneConsumed();
        // Links come and go often; stopping here when the answer is the same avoids asking the
        // graph for a new cycle each time.
        if (low == captureLowLatency)
            return;
        captureLowLatency = low;
        // A capture without a stream is passed over, since createStream() reads captureLowLatency
        // when it makes one.
        for (PwUnit *u : snapshotUnits())
            if (u->capture && u->stream)
                askLatency(*u, low);
    }

    static void onProcess(void *data)
    {
        auto *u = static_cast<PwUnit *>(data);
        u->sys->process(*u);
    }

    static void onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
    {
        auto *u = static_cast<PwUnit *>(data);
        if (state == PW_STREAM_STATE_ERROR)
            qWarning() << kTag << "stream of" << QString::fromStdString(u->deviceName) << "failed:"
                       << (error ? error : "");
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            qInfo() << kTag << "stream of" << QString::fromStdString(u->deviceName) << "disconnected";
    }

    // Runs once per graph cycle on the data thread. It takes one buffer, passes it to the client
    // in pieces while the unit is running, and puts it back whether or not the client was called,
    // so the stream does not run out of buffers.
    void process(PwUnit &u)
    {
        pw_buffer *b = pw_stream_dequeue_buffer(u.stream);
        if (!b)
            return;
        spa_data &sd = b->buffer->datas[0];
        // A capture is opened with the device's channels and mapped later in unitRender(), while
        // playback is opened with the client's. The stride follows, for example 8 bytes for
        // stereo.
        const std::uint32_t streamCh = u.capture ? u.deviceChannels : u.format.channelsPerFrame;
        const std::uint32_t stride = 4 * streamCh;
        // busy is raised before running is read, and quiesce() clears running before it reads
        // busy. With the default sequentially consistent order at least one side sees the other:
        // either this call skips the client, or the stop waits for it.
        u.busy.store(true);
        const bool run = u.running.load();
        if (u.capture) {
            std::uint32_t frames = 0;
            const float *src = nullptr;
            if (sd.data && sd.chunk) {
                // Offset and size are held within the mapped memory. With maxsize 8192, offset
                // 4096 and size 8192 in stereo, 4096 bytes remain, which is 512 frames.
                const std::uint32_t off = std::min(sd.chunk->offset, sd.maxsize);
                frames = std::min(sd.chunk->size, sd.maxsize - off) / stride;
                src = reinterpret_cast<const float *>(static_cast<const std::uint8_t *>(sd.data) + off);
            }
            if (run && u.inputProc && src) {
                // Stored before the callback, so that calls the client makes from inside it are
                // recognised by their thread.
                u.processThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
                // running is read again for each piece, so a stop made from inside the callback
                // takes effect before the next piece.
                while (frames > 0 && u.running.load(std::memory_order_relaxed)) {
                    // A client sees at most kMaxCallbackFrames at once: 10000 frames arrive as
                    // 4096, 4096 and 1808.
                    const std::uint32_t n = std::min(frames, kMaxCallbackFrames);
                    u.cycleData = src;
                    u.cycleFrames = n;
                    TimeStamp ts;
                    ts.sampleTime = double(u.sampleTime);
                    ts.hostTime = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count());
                    std::uint32_t flags = 0;
                    // No data is passed along. The client fetches it by calling unitRender() from
                    // within this callback, while cycleData points at the piece.
                    u.inputProc(u.inputContext, &flags, &ts, kInputBus, n, nullptr);
                    // Cleared as soon as the client returns, because the buffer goes back to the
                    // stream; a later unitRender() is refused instead of reading it.
                    u.cycleData = nullptr;
                    u.cycleFrames = 0;
                    u.sampleTime += n;
                    src += std::size_t(n) * streamCh;
                    frames -= n;
                }
            }
        } else if (sd.data) {
            std::uint32_t frames = sd.maxsize / stride;
            // A request of 0 means that the graph gave no hint, so the whole buffer is filled.
            if (b->requested)
                frames = std::min<std::uint32_t>(frames, std::uint32_t(b->requested));
            auto *dst = static_cast<float *>(sd.data);
            std::uint32_t done = 0;
            if (run && u.renderProc) {
                u.processThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
                while (done < frames && u.running.load(std::memory_order_relaxed)) {
                    const std::uint32_t n = std::min(frames - done, kMaxCallbackFrames);
                    // The client writes straight into the stream's buffer, offset by the frames
                    // already done, so no copy is needed.
                    BufferList list;
                    list.count = 1;
                    list.buffers[0].channels = streamCh;
                    list.buffers[0].byteSize = n * stride;
                    list.buffers[0].data = dst + std::size_t(done) * streamCh;
                    TimeStamp ts;
                    ts.sampleTime = double(u.sampleTime);
                    ts.hostTime = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count());
                    std::uint32_t flags = 0;
                    u.renderProc(u.renderContext, &flags, &ts, kOutputBus, n, &list);
                    // The client may flag silence without writing anything, so the memory is
                    // cleared here; it could still hold an earlier cycle's sound.
                    if (flags & kRenderOutputIsSilence)
                        std::memset(list.buffers[0].data, 0, list.buffers[0].byteSize);
                    u.sampleTime += n;
                    done += n;
                }
            }
            // Covers a stopped unit, a missing callback and a stop between two pieces. The stream
            // goes on and plays zeros for the remainder.
            if (done < frames)
                std::memset(dst + std::size_t(done) * streamCh, 0, std::size_t(frames - done) * stride);
            sd.chunk->offset = 0;
            sd.chunk->stride = std::int32_t(stride);
            sd.chunk->size = frames * stride;
        }
        u.busy.store(false);
        pw_stream_queue_buffer(u.stream, b);
    }

    // Builds and connects the unit's stream with the loop lock held. The unit must be initialised,
    // since the target, format and positions are read from it. On failure u.stream is null again,
    // so a later start makes a fresh attempt.
    Status createStream(PwUnit &u)
    {
        if (!core)
            return kErrBadDevice;
        static const pw_stream_events events = {
            .version = PW_VERSION_STREAM_EVENTS,
            .state_changed = &Impl::onStateChanged,
            .process = &Impl::onProcess,
        };
        const std::uint32_t ch = u.capture ? u.deviceChannels : u.format.channelsPerFrame;
        const std::uint32_t rate = std::uint32_t(std::lround(u.format.sampleRate));
        // No media role: the session manager restores volumes per role, and
        // another application's saved level would land on ours.
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, u.capture ? "Capture" : "Playback",
            PW_KEY_TARGET_OBJECT, u.targetUid.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
            PW_KEY_STREAM_DONT_REMIX, "true", "state.restore-props", "false", "state.restore-target", "false",
            nullptr);
        // Playing into the driver's own output keeps it open for the routing
        // without holding the graph awake: a passive stream runs only while
        // something else runs the graph. It is the application's presence on
        // the desktop, named as its desktop entry names it.
        const bool keepAlive = !u.capture && u.targetUid == kDriverOutputUid;
        // Such a stream is connected inactive as well, so it does not call the client.
        if (keepAlive) {
            pw_properties_set(props, PW_KEY_NODE_PASSIVE, "true");
            pw_properties_set(props, PW_KEY_APP_NAME, kAppName);
            pw_properties_set(props, PW_KEY_APP_ICON_NAME, kDesktopId);
            pw_properties_set(props, PW_KEY_APP_ID, kDesktopId);
        }
        // The keep-alive is never scheduled and asks for no cycle.
        if (!keepAlive)
            pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u",
                               u.capture ? captureLatency(u, captureLowLatency) : latencyFrames(rate), rate);
        pw_properties_setf(props, PW_KEY_NODE_NAME, "velmora.%s", u.capture ? "capture" : "playback");
        // The stream takes ownership of the properties, so they are not freed here, not even on
        // failure.
        u.stream = pw_stream_new(core, u.capture ? "velmora capture" : "velmora playback", props);
        if (!u.stream)
            return kErrUnspecified;
        pw_stream_add_listener(u.stream, &u.streamListener, &events, &u);

        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = rate;
        info.channels = ch;
        // The positions are the device's, while a playback's channel count is the client's, so
        // they can differ in number. A stereo client on an 8-channel device takes its first two
        // positions; channels without one are numbered AUX0 plus their index.
        for (std::uint32_t c = 0; c < ch && c < SPA_AUDIO_MAX_CHANNELS; ++c)
            info.position[c] = c < u.positions.size() ? u.positions[c] : SPA_AUDIO_CHANNEL_AUX0 + c;
        // Mono and stereo get their usual names when the device gives too few positions, so that
        // they can be matched to speakers; the numbered AUX channels stay for larger layouts.
        if (u.positions.size() < ch) {
            if (ch == 1)
                info.position[0] = SPA_AUDIO_CHANNEL_MONO;
            else if (ch == 2)
                info.position[0] = SPA_AUDIO_CHANNEL_FL, info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // Autoconnect lets the session manager link the stream to the target named above. Mapped
        // buffers give process() its data pointers, and real-time processing makes it run on the
        // data thread, not on the loop.
        const int res = pw_stream_connect(
            u.stream, u.capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS
                            | (keepAlive ? PW_STREAM_FLAG_INACTIVE : 0)),
            params, 1);
        if (res < 0) {
            qWarning() << kTag << "cannot connect a stream to" << QString::fromStdString(u.deviceName) << res;
            destroyStream(&u);
            return kErrUnspecified;
        }
        return kNoError;
    }

    // Does nothing without a stream, so callers need not check. It needs the loop lock. Clearing
    // running means that a unit stopped by a lost server can be started again, which then builds a
    // new stream.
    void destroyStream(PwUnit *u)
    {
        if (!u->stream)
            return;
        u->running.store(false);
        // Removed before the stream is destroyed, so the state changes caused by the destruction
        // are not logged as a disconnect.
        spa_hook_remove(&u->streamListener);
        pw_stream_destroy(u->stream);
        u->stream = nullptr;
    }

    // Needs the mutex. The handle is looked up by its address and not dereferenced, so a stale or
    // made-up handle can be tested.
    bool validUnit(UnitHandle h) const
    {
        return units.count(reinterpret_cast<PwUnit *>(h)) > 0;
    }

    // Ends the unit's callbacks: waits for a running one unless called from it.
    void quiesce(PwUnit &u)
    {
        // Stops new callbacks first; the wait below then has to outlast at most the one already
        // running.
        u.running.store(false);
        // Inside the callback busy is true until it returns, so waiting here would never end. The
        // loop in process() sees the cleared flag and ends after the current piece.
        if (u.processThread.load() == std::this_thread::get_id())
            return;
        while (u.busy.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

// ---------------------------------------------------------------------------

namespace {

QString forcedRateNotePath(const QString &configured)
{
    return configured.isEmpty() ? pal::forcedRateNotePath() : configured;
}

// The rate of a note whose process is gone; 0 when there is none or it still runs.
std::uint32_t abandonedForcedRate(const QString &path)
{
    const std::optional<ForcedRateNote> note = readForcedRateNote(path);
    return note && !notedProcessRuns(*note) ? note->rate : 0;
}

} // namespace

PipeWireAudioSystem::PipeWireAudioSystem() : PipeWireAudioSystem(Options{}) {}

PipeWireAudioSystem::PipeWireAudioSystem(const Options &options) : d(std::make_unique<Impl>())
{
    // The library is initialised once per process, however many systems are made.
    std::call_once(g_pwInit, [] { pw_init(nullptr, nullptr); });
    d->options = options;
    d->loop = pw_thread_loop_new("velmora-pw", nullptr);
    d->context = newAudioClientContext(pw_thread_loop_get_loop(d->loop));
    d->retryTimer = pw_loop_add_timer(
        pw_thread_loop_get_loop(d->loop),
        [](void *data, std::uint64_t) { static_cast<Impl *>(data)->connect(); }, d.get());
    // The lock is held before the loop thread starts, so no event or timer is handled until
    // connect() has set everything up.
    pw_thread_loop_lock(d->loop);
    pw_thread_loop_start(d->loop);
    d->connect();
    const bool connected = d->core != nullptr;
    pw_thread_loop_unlock(d->loop);
    // Lets a caller list devices right after construction. A timeout is not an error: the devices
    // then appear through notifications.
    if (connected)
        waitUntilReady(options.settleTimeoutMs);
    releaseAbandonedForcedRate();
}

void PipeWireAudioSystem::releaseAbandonedForcedRate()
{
    const QString note = forcedRateNotePath(d->options.forcedRateNote);
    const std::uint32_t rate = abandonedForcedRate(note);
    // The rate in force is known once the server's objects are seen.
    if (!rate || !waitUntilReady(0))
        return;
    QFile::remove(note);
    {
        std::lock_guard lk(d->mutex);
        // Somebody else's choice since then stays.
        if (d->forceRate != rate)
            return;
    }
    qInfo() << kTag << "the graph rate" << rate << "forced by an earlier run that ended without giving it back";
    {
        std::lock_guard lk(d->mutex);
        // Adopting the rate as ours lets releaseForcedRate() give it back by the same path as a
        // rate forced in this run.
        d->ourForcedRate = rate;
    }
    releaseForcedRate();
}

// The order matters: the forced rate is released while the connection still works, the units go
// before the connection, and the context is destroyed before the loop it runs on.
PipeWireAudioSystem::~PipeWireAudioSystem()
{
    releaseForcedRate();
    std::vector<PwUnit *> all;
    {
        std::lock_guard lk(d->mutex);
        // A copy, because unitDispose() erases from the set and takes the mutex itself.
        all.assign(d->units.begin(), d->units.end());
    }
    for (PwUnit *u : all)
        unitDispose(reinterpret_cast<UnitHandle>(u));
    pw_thread_loop_lock(d->loop);
    d->disconnect();
    // The lock has to be released before the loop is stopped: stopping waits for the loop thread,
    // which may need the lock to finish.
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_stop(d->loop);
    pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
}

PipeWireAudioSystem &PipeWireAudioSystem::instance()
{
    // Never destroyed: the engine's threads may use it until the process ends.
    static auto *system = new PipeWireAudioSystem;
    return *system;
}

bool PipeWireAudioSystem::connected() const
{
    std::lock_guard lk(d->mutex);
    return d->isConnected;
}

// Returns false on timeout; a timeout of 0 just tests the state. It must not be called with the
// loop lock held, since the loop thread is what makes the state ready.
bool PipeWireAudioSystem::waitUntilReady(int timeoutMs)
{
    std::unique_lock lk(d->mutex);
    return d->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return d->ready; });
}

void PipeWireAudioSystem::waitForNotifications()
{
    d->hub.drain();
}

// The channel is not owned. Property calls copy the pointer and use it after the mutex is
// released, so it must outlive them. With null they return kErrNotRunning.
void PipeWireAudioSystem::setDriverChannel(DriverChannel *channel)
{
    std::lock_guard lk(d->mutex);
    d->driverChannel = channel;
}

// ---- objects ----------------------------------------------------------------

Status PipeWireAudioSystem::getDevices(std::vector<ObjectID> &devices)
{
    std::lock_guard lk(d->mutex);
    devices.clear();
    for (const auto &[id, n] : d->devices)
        devices.push_back(id);
    return kNoError;
}

bool PipeWireAudioSystem::hasProperty(ObjectID object, const PropertyAddress &a)
{
    std::lock_guard lk(d->mutex);
    // The system object has no node, so its three properties are answered before the lookup.
    if (object == kSystemObject)
        return a.selector == prop::Devices || a.selector == prop::DefaultOutputDevice
            || a.selector == prop::DefaultInputDevice;
    PwNode *n = d->find(object);
    if (!n)
        return false;
    switch (a.selector) {
    case prop::Name:
    case prop::DeviceUID:
    case prop::NominalSampleRate:
    case prop::AvailableNominalSampleRates:
        return true;
    case prop::StreamConfiguration:
    case prop::Streams:
        return a.scope == scope::Input || a.scope == scope::Output || a.scope == scope::Global;
    case prop::AppRouting:
    case prop::AppLevels:
        // Routing and levels exist on the virtual driver's output alone, recognised by its node
        // name.
        return n->uid == kDriverOutputUid;
    default:
        return false;
    }
}

Status PipeWireAudioSystem::getName(ObjectID object, std::string &name)
{
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(object);
    if (!n)
        return kErrBadObject;
    name = n->name;
    return kNoError;
}

Status PipeWireAudioSystem::getDeviceUID(ObjectID device, std::string &uid)
{
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(device);
    if (!n)
        return kErrBadObject;
    uid = n->uid;
    return kNoError;
}

Status PipeWireAudioSystem::getStreamConfiguration(ObjectID device, std::uint32_t sc,
                                                   std::vector<std::uint32_t> &channelsPerBuffer)
{
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(device);
    if (!n)
        return kErrBadObject;
    if (sc != scope::Input && sc != scope::Output)
        return kErrUnknownProperty;
    channelsPerBuffer.clear();
    // One interleaved buffer per direction, so a stereo device gives {2}. A direction the device
    // does not have gives an empty list and no error.
    if ((sc == scope::Input ? n->input : n->output) && n->channels > 0)
        channelsPerBuffer.push_back(n->channels);
    return kNoError;
}

Status PipeWireAudioSystem::getStreams(ObjectID device, std::uint32_t sc, std::vector<ObjectID> &streams)
{
    // One stream per direction; its id is the device's own (streams are not objects here).
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(device);
    if (!n)
        return kErrBadObject;
    streams.clear();
    // A duplex node asked with the global scope adds its id twice, once for each direction.
    if ((sc == scope::Input || sc == scope::Global) && n->input)
        streams.push_back(device);
    if ((sc == scope::Output || sc == scope::Global) && n->output)
        streams.push_back(device);
    return kNoError;
}

Status PipeWireAudioSystem::getNominalSampleRate(ObjectID device, double &rate)
{
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(device);
    if (!n)
        return kErrBadObject;
    rate = d->nominal(*n);
    return kNoError;
}

// A device has no rate of its own to set here: the rate is forced on the whole graph through the
// server's settings, so other devices may change theirs as well. Success is returned once the
// server has echoed the new value.
Status PipeWireAudioSystem::setNominalSampleRate(ObjectID device, double rate)
{
    std::uint32_t r = 0;
    {
        std::lock_guard lk(d->mutex);
        PwNode *n = d->find(device);
        if (!n)
            return kErrBadObject;
        // Written as a negation so that NaN is refused too. The rate must be a whole number:
        // 44100.5 is an illegal operation, while rounding noise below a millionth passes.
        if (!(rate > 0) || std::fabs(rate - std::round(rate)) > 1e-6)
            return kErrIllegalOperation;
        r = std::uint32_t(std::lround(rate));
        const auto av = d->available(*n);
        if (std::find(av.begin(), av.end(), r) == av.end())
            return kErrIllegalOperation;
        // Nothing is forced when the device already has the rate, and no claim is recorded, so a
        // rate that came from elsewhere is not released later.
        if (d->nominal(*n) == r)
            return kNoError;
        if (n->rates.size() == 1)
            return kErrIllegalOperation;
    }
    // The mutex was given up above. The loop thread takes it while holding the loop lock, so
    // keeping it here could deadlock.
    pw_thread_loop_lock(d->loop);
    pw_metadata *settings = d->metadataNamed("settings");
    if (settings)
        pw_metadata_set_property(settings, PW_ID_CORE, "clock.force-rate", "", std::to_string(r).c_str());
    pw_thread_loop_unlock(d->loop);
    if (!settings) {
        qWarning() << kTag << "cannot set the rate: the server has no settings metadata";
        return kErrUnspecified;
    }
    std::unique_lock lk(d->mutex);
    // The wait also ends when the device disappears. A timeout then returns kErrUnspecified, and a
    // vanished device kErrBadObject.
    const bool ok = d->changed.wait_for(lk, std::chrono::milliseconds(d->options.settleTimeoutMs), [&] {
        return d->forceRate == r || !d->find(device);
    });
    if (!ok || !d->find(device)) {
        qWarning() << kTag << "the server did not take the rate" << r;
        return ok ? kErrBadObject : kErrUnspecified;
    }
    // The rate counts as ours only after the server confirmed it. The note on disk lets a later
    // run release it if this process ends without doing so.
    d->ourForcedRate = r;
    writeForcedRateNote(forcedRateNotePath(d->options.forcedRateNote), r);
    qInfo() << kTag << "graph rate forced to" << r;
    return kNoError;
}

// Meant to be called repeatedly. One call sends a question and returns true, later calls compare
// its age with `patience`, and onDone() clears it when the answer comes. With a patience of 2 s
// and no answer, a call after 0.5 s still gives true and one after 3 s gives false. Without a
// connection nothing is asked and the result is true.
bool PipeWireAudioSystem::serverAnswering(std::chrono::milliseconds patience)
{
    const auto now = std::chrono::steady_clock::now();
    pw_thread_loop_lock(d->loop);
    bool answering = true;
    if (d->probeSeq >= 0) {
        answering = now - d->probeSent < patience;
    } else if (d->core) {
        d->probeSeq = pw_core_sync(d->core, PW_ID_CORE, 0);
        d->probeSent = now;
    }
    pw_thread_loop_unlock(d->loop);
    return answering;
}

// Gives the graph its free choice of rate back if the forced rate in effect is still the one set
// here. A negative settleMs waits for the configured timeout.
void PipeWireAudioSystem::releaseForcedRate(int settleMs)
{
    const QString note = forcedRateNotePath(d->options.forcedRateNote);
    {
        std::lock_guard lk(d->mutex);
        // If another program has changed the forced rate since, it is left as it is, and only our
        // claim and its note are dropped.
        if (!d->ourForcedRate || d->forceRate != d->ourForcedRate) {
            if (d->ourForcedRate)
                QFile::remove(note);
            d->ourForcedRate = 0;
            return;
        }
        // Dropped before the request is sent, so a second call, such as the destructor's, does not
        // send it again.
        d->ourForcedRate = 0;
    }
    pw_thread_loop_lock(d->loop);
    pw_metadata *settings = d->metadataNamed("settings");
    if (settings)
        pw_metadata_set_property(settings, PW_ID_CORE, "clock.force-rate", "", "0");
    pw_thread_loop_unlock(d->loop);
    if (!settings)
        return;
    std::unique_lock lk(d->mutex);
    const int wait = settleMs < 0 ? d->options.settleTimeoutMs : settleMs;
    if (d->changed.wait_for(lk, std::chrono::milliseconds(wait), [&] { return d->forceRate == 0; })) {
        QFile::remove(note);
        qInfo() << kTag << "forced graph rate released";
    } else {
        // The note stays for the next start.
        qWarning() << kTag << "the server did not confirm the release of the forced rate within" << wait << "ms";
    }
}

Status PipeWireAudioSystem::getAvailableNominalSampleRates(ObjectID device, std::vector<RateRange> &ranges)
{
    std::lock_guard lk(d->mutex);
    PwNode *n = d->find(device);
    if (!n)
        return kErrBadObject;
    ranges.clear();
    // Each rate becomes a range of equal ends, for example 48000 to 48000, as the devices switch
    // between discrete graph rates.
    for (std::uint32_t r : d->available(*n))
        ranges.push_back({double(r), double(r)});
    return kNoError;
}

Status PipeWireAudioSystem::getDefaultDevice(bool output, ObjectID &device)
{
    std::lock_guard lk(d->mutex);
    // 0 with kNoError when there is no default or its node is not published, so callers must test
    // the id as well as the status.
    device = d->byUid(output ? d->defaultSink : d->defaultSource, output);
    return kNoError;
}

// Asks for a new default and waits until it is in effect. The key written is the configured
// default, while the state follows the effective one, so the wait covers the session manager's
// decision as well as the server's echo.
Status PipeWireAudioSystem::setDefaultDevice(bool output, ObjectID device)
{
    std::string uid;
    {
        std::lock_guard lk(d->mutex);
        PwNode *n = d->find(device);
        if (!n)
            return kErrBadDevice;
        if (!(output ? n->output : n->input))
            return kErrIllegalOperation;
        uid = n->uid;
        // Without this the wait below would still succeed, but the request would be sent for
        // nothing.
        if ((output ? d->defaultSink : d->defaultSource) == uid)
            return kNoError;
    }
    // The name is escaped because it is placed into JSON text, for example { "name":
    // "alsa_output.pci" }.
    const std::string value = "{ \"name\": " + jsonString(uid) + " }";
    pw_thread_loop_lock(d->loop);
    pw_metadata *meta = d->metadataNamed("default");
    if (meta)
        pw_metadata_set_property(meta, PW_ID_CORE,
                                 output ? "default.configured.audio.sink" : "default.configured.audio.source",
                                 "Spa:String:JSON", value.c_str());
    pw_thread_loop_unlock(d->loop);
    if (!meta) {
        qWarning() << kTag << "cannot set the default device: the server has no default metadata";
        return kErrUnspecified;
    }
    // The session manager turns the configured default into the default.
    std::unique_lock lk(d->mutex);
    if (!d->changed.wait_for(lk, std::chrono::milliseconds(d->options.settleTimeoutMs),
                             [&] { return (output ? d->defaultSink : d->defaultSource) == uid; })) {
        qWarning() << kTag << "the session manager did not make" << QString::fromStdString(uid) << "the default";
        return kErrUnspecified;
    }
    return kNoError;
}

// The channel that carries a custom property of the driver's output node.
static Status driverChannelFor(PipeWireAudioSystem::Impl &d, ObjectID device, const PropertyAddress &a,
                               const char *access, DriverChannel *&channel)
{
    {
        std::lock_guard lk(d.mutex);
        PwNode *n = d.find(device);
        if (!n)
            return kErrBadObject;
        // Refuses other devices and other selectors before the channel is looked at, so they get
        // kErrUnknownProperty even while no driver is attached.
        if (n->uid != kDriverOutputUid || (a.selector != prop::AppRouting && a.selector != prop::AppLevels))
            return kErrUnknownProperty;
        // Copied under the mutex and used after it is released, so a slow answer from the driver
        // does not hold up other API calls or the loop thread.
        channel = d.driverChannel;
    }
    if (!channel) {
        qWarning() << kTag << "no channel to the virtual driver: its properties cannot be" << access;
        return kErrNotRunning;
    }
    return kNoError;
}

Status PipeWireAudioSystem::getCustomProperty(ObjectID device, const PropertyAddress &a, QVariant &value)
{
    DriverChannel *channel = nullptr;
    const Status st = driverChannelFor(*d, device, a, "read", channel);
    return st != kNoError ? st : channel->getProperty(a, value);
}

Status PipeWireAudioSystem::pollCustomProperty(ObjectID device, const PropertyAddress &a, QVariant &value)
{
    DriverChannel *channel = nullptr;
    const Status st = driverChannelFor(*d, device, a, "read", channel);
    return st != kNoError ? st : channel->pollProperty(a, value);
}

Status PipeWireAudioSystem::setCustomProperty(ObjectID device, const PropertyAddress &a, const QVariant &value)
{
    DriverChannel *channel = nullptr;
    Status st = driverChannelFor(*d, device, a, "written", channel);
    if (st == kNoError)
        st = channel->setProperty(a, value);
    // Done only after the driver accepted the table, so the captures follow the routing in force.
    // The new table can make the monitor bus a consumer of the microphone or end that, which
    // switches the captures between short and long cycles.
    if (st == kNoError && a.selector == prop::AppRouting) {
        // monitorHearsMicrophone and the links belong to the loop side and are read by its event
        // handlers, so the loop lock is needed.
        pw_thread_loop_lock(d->loop);
        d->monitorHearsMicrophone = tableMonitorsMicrophone(value);
        d->followConsumers();
        pw_thread_loop_unlock(d->loop);
    }
    return st;
}

Status PipeWireAudioSystem::addPropertyListener(ObjectID object, const PropertyAddress &address,
                                                PropertyListenerProc proc, void *clientData)
{
    if (!proc)
        return kErrIllegalOperation;
    {
        std::lock_guard lk(d->mutex);
        // Listeners can be added to the system object or to a device that exists now.
        if (object != kSystemObject && !d->find(object))
            return kErrBadObject;
    }
    return d->hub.add(object, address, proc, clientData);
}

Status PipeWireAudioSystem::removePropertyListener(ObjectID object, const PropertyAddress &address,
                                                   PropertyListenerProc proc, void *clientData)
{
    return d->hub.remove(object, address, proc, clientData);
}

// ---- units ------------------------------------------------------------------

bool PipeWireAudioSystem::halOutputComponentAvailable()
{
    return true;
}

// The unit is registered before the handle is given out, so the handle is valid at once. It holds
// no PipeWire object until its first start.
Status PipeWireAudioSystem::newUnit(UnitHandle &unit)
{
    auto *u = new PwUnit;
    u->sys = d.get();
    std::lock_guard lk(d->mutex);
    d->units.insert(u);
    unit = reinterpret_cast<UnitHandle>(u);
    return kNoError;
}

Status PipeWireAudioSystem::unitEnableIO(UnitHandle h, UnitScope sc, std::uint32_t element, bool enable)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    // Settings are fixed once initialised, because unitInitialize() copies them into what the
    // stream uses. unitUninitialize() opens them for change again.
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    // Each bus can be switched on its device side only: the input bus on the input scope, the
    // output bus on the output scope.
    if (sc == UnitScope::Input && element == kInputBus)
        u->inputEnabled = enable;
    else if (sc == UnitScope::Output && element == kOutputBus)
        u->outputEnabled = enable;
    else
        return kUnitErrInvalidElement;
    return kNoError;
}

Status PipeWireAudioSystem::unitSetCurrentDevice(UnitHandle h, ObjectID device)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    if (!d->find(device))
        return kErrBadDevice;
    u->currentDevice = device;
    return kNoError;
}

Status PipeWireAudioSystem::unitSetStreamFormat(UnitHandle h, UnitScope sc, std::uint32_t element,
                                                const StreamFormat &format)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    if (!acceptableFormat(format))
        return kUnitErrFormatNotSupported;
    // Formats are set on the client's side of a bus, the opposite of unitEnableIO(): captured data
    // leaves through the output scope of the input bus, and sound to play enters through the input
    // scope of the output bus.
    if (sc == UnitScope::Output && element == kInputBus) {
        PwNode *n = d->find(u->currentDevice);
        // A capture must use the device's own rate. If no device has been chosen yet this check is
        // skipped, and unitInitialize() makes it for the default device.
        if (n && std::fabs(format.sampleRate - d->nominal(*n)) > 1e-9)
            return kUnitErrFormatNotSupported;
        u->captureFormat = format;
        u->captureFormatSet = true;
    } else if (sc == UnitScope::Input && element == kOutputBus) {
        u->playFormat = format;
        u->playFormatSet = true;
    } else {
        return kUnitErrInvalidElement;
    }
    return kNoError;
}

Status PipeWireAudioSystem::unitSetInputCallback(UnitHandle h, RenderProc proc, void *context)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    // The data thread reads the callback and its context without a lock, so they may change only
    // while the unit is stopped; otherwise it could pair the new function with the old context.
    if (u->running)
        return kUnitErrCannotDoInCurrentContext;
    u->inputProc = proc;
    u->inputContext = context;
    return kNoError;
}

Status PipeWireAudioSystem::unitSetRenderCallback(UnitHandle h, RenderProc proc, void *context)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    if (u->running)
        return kUnitErrCannotDoInCurrentContext;
    u->renderProc = proc;
    u->renderContext = context;
    return kNoError;
}

// Resolves the device and format once and copies what the stream needs into the unit. The data
// thread can then work without the mutex, and later changes of the default device do not move the
// unit. Calling it again has no effect.
Status PipeWireAudioSystem::unitInitialize(UnitHandle h)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(h))
        return kUnitErrInvalidHandle;
    auto *u = reinterpret_cast<PwUnit *>(h);
    if (u->initialized)
        return kNoError;
    const bool capture = u->inputEnabled;
    if (!capture && !u->outputEnabled)
        return kUnitErrNoConnection;
    // The default source serves a capture and the default sink a playback. Without a default the
    // id is 0, which matches no device and ends in kErrBadDevice.
    const ObjectID id = u->currentDevice ? u->currentDevice
                                         : d->byUid(capture ? d->defaultSource : d->defaultSink, !capture);
    PwNode *n = d->find(id);
    if (!n)
        return kErrBadDevice;
    if (!(capture ? n->input : n->output) || n->channels == 0)
        return kUnitErrNoConnection;
    const double rate = d->nominal(*n);
    if (capture) {
        if (!u->captureFormatSet)
            u->captureFormat = StreamFormat::floatInterleaved(rate, 2);
        // Checked again because the device's rate may have changed since the format was set, or no
        // device was chosen then.
        if (std::fabs(u->captureFormat.sampleRate - rate) > 1e-9)
            return kUnitErrFormatNotSupported;
        u->format = u->captureFormat;
    } else {
        if (!u->playFormatSet)
            u->playFormat = StreamFormat::floatInterleaved(rate, 2);
        u->format = u->playFormat;
    }
    u->capture = capture;
    u->targetUid = n->uid;
    u->deviceName = n->name;
    // Bounded by the number of positions a PipeWire format can describe.
    u->deviceChannels = std::min<std::uint32_t>(n->channels, SPA_AUDIO_MAX_CHANNELS);
    u->positions = n->positions;
    u->initialized = true;
    return kNoError;
}

// Stops the callbacks before the stream is destroyed. The mutex is released in between, because
// unitStop() takes it and the loop lock must not be taken inside it.
Status PipeWireAudioSystem::unitUninitialize(UnitHandle h)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(h))
            return kUnitErrInvalidHandle;
    }
    auto *u = reinterpret_cast<PwUnit *>(h);
    unitStop(h);
    pw_thread_loop_lock(d->loop);
    d->destroyStream(u);
    pw_thread_loop_unlock(d->loop);
    std::lock_guard lk(d->mutex);
    u->initialized = false;
    return kNoError;
}

Status PipeWireAudioSystem::unitStart(UnitHandle h)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(h))
            return kUnitErrInvalidHandle;
        auto *u = reinterpret_cast<PwUnit *>(h);
        if (!u->initialized)
            return kUnitErrUninitialized;
        if (u->running)
            return kNoError;
        // The device may have left since initialise. It is looked up by name and direction, so a
        // node that returned under a new id is found.
        if (!d->byUid(u->targetUid, !u->capture))
            return kErrBadDevice;
    }
    auto *u = reinterpret_cast<PwUnit *>(h);
    pw_thread_loop_lock(d->loop);
    Status st = kNoError;
    // A stream left from an earlier start is used again, so restarting after a stop does not
    // reconnect. After a server loss it is null and gets built anew.
    if (!u->stream)
        st = d->createStream(*u);
    // Set last, so that the client is called only for a stream that was connected successfully.
    // Until then process() delivers silence.
    if (st == kNoError)
        u->running.store(true);
    pw_thread_loop_unlock(d->loop);
    return st;
}

Status PipeWireAudioSystem::unitStop(UnitHandle h)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(h))
            return kUnitErrInvalidHandle;
    }
    // The stream stays connected: a playback goes on with zeros and a capture discards its blocks
    // until the next start. When this returns no client callback is running, unless the caller is
    // that callback.
    d->quiesce(*reinterpret_cast<PwUnit *>(h));
    return kNoError;
}

Status PipeWireAudioSystem::unitDispose(UnitHandle h)
{
    auto *u = reinterpret_cast<PwUnit *>(h);
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(h))
            return kUnitErrInvalidHandle;
        // The stream cannot be destroyed, nor the unit freed, beneath its own running callback, so
        // such a call is refused.
        if (u->processThread.load() == std::this_thread::get_id())
            return kUnitErrCannotDoInCurrentContext;
    }
    // Callbacks end first, then the stream, then the registration, and the memory last. Once the
    // handle has left the set, calls that check it return kUnitErrInvalidHandle.
    d->quiesce(*u);
    pw_thread_loop_lock(d->loop);
    d->destroyStream(u);
    pw_thread_loop_unlock(d->loop);
    {
        std::lock_guard lk(d->mutex);
        d->units.erase(u);
    }
    delete u;
    return kNoError;
}

Status PipeWireAudioSystem::unitRender(UnitHandle h, std::uint32_t *, const TimeStamp *, std::uint32_t bus,
                                       std::uint32_t frames, BufferList *data)
{
    // Data thread, inside the unit's input callback: no lock, no allocation.
    auto *u = reinterpret_cast<PwUnit *>(h);
    // The handle is not looked up in the set, because that would need the mutex. The caller must
    // pass the unit whose callback is running.
    if (!u || !u->initialized || !u->capture)
        return kUnitErrUninitialized;
    if (bus != kInputBus)
        return kUnitErrInvalidElement;
    // cycleData is set only while the input callback runs, and the thread check refuses calls from
    // other threads during that time.
    if (!u->cycleData || u->processThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return kUnitErrCannotDoInCurrentContext;
    if (!data || data->count < 1 || !data->buffers[0].data)
        return kErrBadPropertySize;
    const std::uint32_t outCh = u->format.channelsPerFrame;
    // The size is computed in 64 bits so that a huge frame count cannot wrap around and pass. 512
    // stereo frames need 4096 bytes. Asking for fewer frames than the piece holds is allowed and
    // copies from its start.
    if (frames > u->cycleFrames
        || std::uint64_t(data->buffers[0].byteSize) < std::uint64_t(frames) * 4 * outCh)
        return kUnitErrTooManyFrames;
    const std::uint32_t inCh = u->deviceChannels;
    const float *src = u->cycleData;
    auto *dst = static_cast<float *>(data->buffers[0].data);
    if (inCh == outCh) {
        std::memcpy(dst, src, std::size_t(frames) * 4 * outCh);
        return kNoError;
    }
    // Channels are matched by index without mixing: a mono microphone read as stereo fills the
    // left channel and leaves the right at 0, and device channels beyond the client's count are
    // dropped.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < outCh; ++c)
            dst[std::size_t(i) * outCh + c] = c < inCh ? src[std::size_t(i) * inCh + c] : 0.0f;
    return kNoError;
}

} // namespace pal
