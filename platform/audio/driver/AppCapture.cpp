/*
 * Copies the sound of application streams playing into a given sink into one ring per application,
 * through a hidden PipeWire filter node. update() compares the graph with the known streams and
 * gives each newcomer a slot, a pair of input ports; link() connects the stream's ports to that
 * pair once the graph shows them. From then on onProcess() interleaves the samples, converts them
 * to kRate where needed and writes them to the stream's AppRing, whose reader keeps a small
 * backlog. The process thread sees the slots only through the list in m_rt, so publishRt() has to
 * follow a change of slots before anything the old list points to is freed.
 */
#include "AppCapture.h"
#include "DriverStreams.h"

#include <pipewire/filter.h>
#include <samplerate.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veldrv {

using namespace pal;

// ---- AppRing ----

void AppRing::write(const float *in, std::uint32_t samples)
{
    // Only the writer moves this index, so a relaxed load is enough. It counts samples without
    // ever being folded to the capacity; the mask does that, which needs a power of two.
    std::uint32_t w = m_write.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < samples; ++i)
        m_data[(w + i) & (kCapacity - 1)] = in[i];
    // The release makes the samples visible before the index that covers them. The read index is
    // not consulted: a full ring overwrites its oldest samples, and read() finds that out.
    m_write.store(w + samples, std::memory_order_release);
}

// Returns false, with `out` untouched, until `target` samples have gathered; after that it returns
// true and fills what is lacking with silence. `samples` must not exceed the capacity.
bool AppRing::read(float *out, std::uint32_t samples, std::uint32_t target)
{
    // At most half the ring, and even so that a jump back lands on a left sample: 513 becomes 512.
    target = std::min(target, kCapacity / 2) & ~1u;
    const std::uint32_t w = m_write.load(std::memory_order_acquire);
    std::uint32_t r = m_read.load(std::memory_order_relaxed);
    // Unsigned arithmetic keeps this right when the counters wrap: w = 0x100 and r = 0xFFFFFF00
    // give 512.
    std::uint32_t avail = w - r;
    // The limit lies one read below the capacity, which leaves the writer room to go on while this
    // read copies.
    if (avail > kCapacity - samples) {   // lapped: keep the latest
        r = w - target;
        avail = target;
    }
    if (!m_primed) {
        if (avail < target) {
            m_read.store(r, std::memory_order_relaxed);
            return false;
        }
        m_primed = true;
    } else if (avail > 2 * target + samples) {
        // Far more than the cycles need (the producer ran ahead of a stalled
        // consumer): back to the backlog.
        r = w - target;
        // With a target of 512 and reads of 256 the limit is 1280: at 1400 waiting, the oldest 888
        // are skipped, 256 are read and 256 stay.
        avail = target;
    }
    const std::uint32_t take = std::min(avail, samples);
    for (std::uint32_t i = 0; i < take; ++i)
        out[i] = m_data[(r + i) & (kCapacity - 1)];
    std::fill(out + take, out + samples, 0.0f);
    m_read.store(r + take, std::memory_order_relaxed);
    return true;
}

// Drops all that is waiting and asks for a new backlog. It moves the read index, so it belongs to
// the reader's side.
void AppRing::reset()
{
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_relaxed);
    m_primed = false;
}

// ---- the capture node ----

namespace {
constexpr const char *kCaptureName = "velmora-driver.capture";
constexpr const char *kChannels[2] = {"FL", "FR"};

struct LinkWatch;
}

// A pair of input ports, with the stream it captures (none: free).
struct AppCaptures::Slot
{
    void *port[2] = {nullptr, nullptr};
    // link() finds the ports in the graph by these names, since their global ids are not known
    // when they are made.
    std::string portName[2];
    SRC_STATE *src = nullptr;   // the graph's rate to the buses'
    std::shared_ptr<AppInput> app;
    // Destroying a link's proxy erases its entry here, so a loop that destroys them must walk a
    // copy.
    std::vector<LinkWatch *> links;
};

// What the process thread reads: the slots in use.
struct AppCaptures::RtList
{
    // Plain pointers that own nothing: the slot and its AppInput must outlive the list that names
    // them.
    struct Entry
    {
        void *port[2];
        SRC_STATE *src;
        AppInput *app;
    };
    std::vector<Entry> entries;
};

namespace {
// A link the driver made: freed once the server removed it (with one of its
// nodes), or dropped by the driver when its slot is given up.
struct LinkWatch
{
    pw_proxy *proxy;
    spa_hook hook;
    // Null once the slot is gone, so that a proxy destroyed later does not reach into it.
    AppCaptures::Slot *owner;
};

// Both ways a link can end meet in `destroy`, which alone frees the watch: `removed` only destroys
// the proxy, and that raises `destroy`.
const pw_proxy_events kLinkProxyEvents = [] {
    pw_proxy_events e {};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = [](void *data) { pw_proxy_destroy(static_cast<LinkWatch *>(data)->proxy); };
    e.destroy = [](void *data) {
        auto *w = static_cast<LinkWatch *>(data);
        spa_hook_remove(&w->hook);
        if (w->owner)
            std::erase(w->owner->links, w);
        delete w;
    };
    return e;
}();

// The samples of an input port in this cycle; null when it has none.
const float *portSamples(void *port, std::uint32_t *count)
{
    pw_buffer *b = pw_filter_dequeue_buffer(port);
    if (!b)
        return nullptr;
    const spa_data &d = b->buffer->datas[0];
    pw_filter_queue_buffer(port, b);   // still valid for this cycle
    if (!d.data || !d.chunk)
        return nullptr;
    // Offset and size are clamped to the mapped buffer: with maxsize 4096, offset 1024 and size
    // 4096, 3072 bytes remain, or 768 samples.
    const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    *count = std::min(d.chunk->size, d.maxsize - offset) / sizeof(float);
    return reinterpret_cast<const float *>(static_cast<const char *>(d.data) + offset);
}

// Lets m_filterHook hold the listener's hook as an untyped pointer; stop() casts it back to delete
// it.
struct FilterHook
{
    spa_hook hook;
};
}

AppCaptures::AppCaptures(void (*wake)(void *), void *ctx)
    : m_wake(wake), m_wakeCtx(ctx), m_desktop(DesktopEntries::load())
{
}

AppCaptures::~AppCaptures()
{
    stop();
}

void AppCaptures::onProcess(void *data, spa_io_position *position)
{
    const RtList *list = static_cast<AppCaptures *>(data)->m_rt;
    if (!list || !position)
        return;
    const std::uint32_t rate = position->clock.rate.denom;
    const double ratio = rate ? double(kRate) / double(rate) : 1.0;
    // A graph at twice kRate gives a ratio of 0.5. At the same rate, an unknown one or one beyond
    // a factor of 8, the samples are written as they came.
    const bool convert = rate && rate != kRate && ratio > 0.125 && ratio < 8.0;
    // A ratio below 8 makes at most 256 * 8 = 2048 frames of a chunk, so kOut holds them. Both
    // buffers sit on the stack, as this thread should not allocate.
    constexpr std::uint32_t kChunk = 256, kOut = 2048;
    for (const RtList::Entry &e : list->entries) {
        std::uint32_t have[2] = {0, 0};
        const float *in[2] = {portSamples(e.port[0], &have[0]), portSamples(e.port[1], &have[1])};
        if (!in[0] && !in[1])
            continue;
        // The longer port sets the length; a port that is missing or shorter is filled up with
        // silence, which keeps left and right in step.
        const std::uint32_t frames = std::max(have[0], have[1]);
        float chunk[2 * kChunk];
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t k = std::min(kChunk, frames - done);
            for (std::uint32_t j = 0; j < k; ++j)
                for (int c = 0; c < 2; ++c)
                    chunk[2 * j + c] = in[c] && done + j < have[c] ? in[c][done + j] : 0.0f;
            done += k;
            if (!convert || !e.src) {
                e.app->ring.write(chunk, 2 * k);
                continue;
            }
            float out[2 * kOut];
            SRC_DATA d {};
            d.data_in = chunk;
            d.input_frames = long(k);
            d.data_out = out;
            d.output_frames = long(kOut);
            d.src_ratio = ratio;
            // The converter may take only part of the chunk at a time. A pass that neither takes
            // nor gives anything ends the loop, which would otherwise spin.
            while (d.input_frames > 0) {
                if (src_process(e.src, &d) != 0 || (d.input_frames_used == 0 && d.output_frames_gen == 0))
                    break;
                e.app->ring.write(out, 2 * std::uint32_t(d.output_frames_gen));
                d.data_in += 2 * d.input_frames_used;
                d.input_frames -= d.input_frames_used;
            }
        }
    }
}

bool AppCaptures::start(pw_core *core, pw_loop *dataLoop)
{
    m_core = core;
    m_dataLoop = dataLoop;
    // No media class: not a recording stream as the desktop lists them.
    // Passive: it never holds the graph running by itself.
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_NODE_NAME, kCaptureName, PW_KEY_APP_NAME, "velmora-driver",
        PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_GROUP, "velmora-driver", "node.hidden", "true",
        "state.restore-props", "false", nullptr);
    m_filter = pw_filter_new(core, kCaptureName, props);
    if (!m_filter)
        return false;
    // Static, because the listener keeps a pointer to the table for as long as it is attached.
    static const pw_filter_events kEvents = [] {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = onProcess;
        // Its node id is known from here on: time to link.
        e.state_changed = [](void *data, pw_filter_state, pw_filter_state, const char *) {
            auto *self = static_cast<AppCaptures *>(data);
            self->m_wake(self->m_wakeCtx);
        };
        return e;
    }();
    auto *h = new FilterHook {};
    m_filterHook = h;
    // Attached before connecting, so that no state change is missed.
    pw_filter_add_listener(m_filter, &h->hook, &kEvents, this);
    if (pw_filter_connect(m_filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) != 0) {
        stop();
        return false;
    }
    return true;
}

// The filter goes first, because its process callback uses the slots, converters and list freed
// below. Calling it again does no harm: the destructor does so after an explicit stop.
void AppCaptures::stop()
{
    if (m_filter)
        pw_filter_destroy(m_filter);   // no process callback after this
    m_filter = nullptr;
    delete static_cast<FilterHook *>(m_filterHook);
    m_filterHook = nullptr;
    for (auto &s : m_slots) {
        for (LinkWatch *w : s->links)
            w->owner = nullptr;
        if (s->src)
            src_delete(s->src);
    }
    m_slots.clear();
    delete m_rt;
    m_rt = nullptr;
    m_core = nullptr;
}

void AppCaptures::publishRt()
{
    auto *list = new RtList;
    for (const auto &s : m_slots)
        if (s->app)
            list->entries.push_back({{s->port[0], s->port[1]}, s->src, s->app.get()});
    // The old list may be in use in a running cycle. The blocking invoke returns only after the
    // data loop has made the swap between cycles, and then the old one can be deleted.
    RtList *old = m_rt;
    if (m_dataLoop && m_filter) {
        pw_loop_invoke(
            m_dataLoop,
            [](spa_loop *, bool, uint32_t, const void *data, size_t, void *self) {
                static_cast<AppCaptures *>(self)->m_rt = *static_cast<RtList *const *>(data);
                return 0;
            },
            0, &list, sizeof list, true, this);
    } else {
        m_rt = list;
    }
    delete old;
}

// Reuses a slot without a stream, or adds one with two new ports; null when a port cannot be made.
// A reused converter is reset so that the last stream's tail does not sound in the next.
AppCaptures::Slot *AppCaptures::freeSlot()
{
    for (auto &s : m_slots)
        if (!s->app) {
            src_reset(s->src);
            return s.get();
        }
    auto s = std::make_unique<Slot>();
    const std::size_t index = m_slots.size();
    for (int c = 0; c < 2; ++c) {
        // Slots stay until stop(), so the index makes the names unique: the third slot has in_2_FL
        // and in_2_FR.
        s->portName[c] = "in_" + std::to_string(index) + "_" + kChannels[c];
        pw_properties *props = pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                                                 s->portName[c].c_str(), PW_KEY_AUDIO_CHANNEL, kChannels[c], nullptr);
        s->port[c] = pw_filter_add_port(m_filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(int),
                                        props, nullptr, 0);
        if (!s->port[c]) {
            if (c == 1)
                pw_filter_remove_port(s->port[0]);   // never seen by the process thread
            return nullptr;
        }
    }
    int err = 0;
    s->src = src_new(SRC_SINC_FASTEST, 2, &err);
    // The vector holds pointers, so a slot keeps its address as more are added, and
    // LinkWatch::owner stays valid.
    m_slots.push_back(std::move(s));
    return m_slots.back().get();
}

// Returns true when a stream joined or left. Streams already known keep their slot, ring and
// links.
bool AppCaptures::update(const GraphModel &graph, std::uint32_t sinkId)
{
    if (!m_filter)
        return false;
    // A stereo stream has a link for each channel; the map counts it once.
    std::map<std::uint32_t, bool> wanted;
    for (const auto &[id, l] : graph.links) {
        if (l.inNode != sinkId)
            continue;
        auto n = graph.nodes.find(l.outNode);
        if (n == graph.nodes.end() || n->second.ours || n->second.mediaClass != "Stream/Output/Audio"
            || !graph.identified(n->second))
            continue;
        wanted[l.outNode] = true;
    }
    // Keeps the departed inputs alive until publishRt() has returned, since the process thread may
    // still be writing to their rings.
    std::vector<std::shared_ptr<AppInput>> left;
    for (auto it = m_apps.begin(); it != m_apps.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        for (auto &s : m_slots) {
            if (s->app != it->second)
                continue;
            // Its links go with it: the slot serves the next stream.
            for (LinkWatch *w : std::vector<LinkWatch *>(s->links))
                pw_proxy_destroy(w->proxy);
            s->app.reset();
        }
        logLine("application stream left: %s", it->second->bundleId.toStdString());
        left.push_back(it->second);
        it = m_apps.erase(it);
    }
    if (!left.empty())
        publishRt();   // the process thread lets go of them before a slot is taken again
    bool joined = false;
    for (const auto &[id, yes] : wanted) {
        if (m_apps.count(id))
            continue;
        const NodeInfo &n = graph.nodes.at(id);
        auto app = std::make_shared<AppInput>();
        app->nodeId = id;
        const DesktopEntry *entry = nullptr;
        app->bundleId = applicationBundleId(n.app, m_desktop, &entry);
        if (!entry && !n.app.binary.isEmpty()) {
            m_desktop = DesktopEntries::load();   // installed since start
            app->bundleId = applicationBundleId(n.app, m_desktop, &entry);
        }
        Slot *slot = freeSlot();
        // Without a slot the stream is not entered in m_apps, so the next update tries it again.
        if (!slot)
            continue;
        slot->app = app;
        logLine("application stream joined: %s", app->bundleId.toStdString());
        m_apps[id] = app;
        joined = true;
    }
    if (joined)
        publishRt();
    return joined || !left.empty();
}

// May be called at every change of the graph: a stream whose ports, or ours, are not there yet is
// passed over and taken up by a later call.
void AppCaptures::link(const GraphModel &graph)
{
    const std::uint32_t capture = m_filter ? pw_filter_get_node_id(m_filter) : SPA_ID_INVALID;
    if (capture == SPA_ID_INVALID)
        return;
    for (auto &s : m_slots) {
        if (!s->app || s->app->linked)
            continue;
        const std::uint32_t id = s->app->nodeId;
        std::vector<std::pair<std::uint32_t, const PortInfo *>> from;
        std::uint32_t to[2] = {SPA_ID_INVALID, SPA_ID_INVALID};
        for (const auto &[pid, p] : graph.ports) {
            if (p.node == id && p.output && !p.monitor)
                from.push_back({pid, &p});
            else if (p.node == capture && !p.output)
                for (int c = 0; c < 2; ++c)
                    if (p.name == s->portName[c])
                        to[c] = pid;
        }
        if (from.empty() || to[0] == SPA_ID_INVALID || to[1] == SPA_ID_INVALID)
            continue;   // the ports are still being made
        // By port index, as the map's order by global id says nothing of the channel layout the
        // alternation below relies on.
        std::sort(from.begin(), from.end(), [](const auto &a, const auto &b) { return a.second->index < b.second->index; });
        auto link = [&](std::uint32_t out, std::uint32_t in) {
            pw_properties *props = pw_properties_new(nullptr, nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", id);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", out);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", capture);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", in);
            pw_properties_set(props, PW_KEY_LINK_PASSIVE, "true");
            // The server removes the link when the driver's connection ends.
            pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
            auto *proxy = static_cast<pw_proxy *>(pw_core_create_object(m_core, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                        PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            if (!proxy)
                return;
            auto *w = new LinkWatch {proxy, {}, s.get()};
            pw_proxy_add_listener(proxy, &w->hook, &kLinkProxyEvents, w);
            s->links.push_back(w);
        };
        // Left to left, right to right, a mono stream to both; other
        // layouts alternate by port.
        for (std::size_t k = 0; k < from.size(); ++k) {
            // For FL, FR, FC, LFE, RL, RR the first two go by name and the rest by position: FC
            // (2) and RL (4) to the left, LFE (3) and RR (5) to the right. PipeWire mixes the
            // links that meet at one input port.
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
        s->app->linked = true;
    }
}

} // namespace veldrv
