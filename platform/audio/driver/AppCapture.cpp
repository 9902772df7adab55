#include "AppCapture.h"
#include "DriverStreams.h"

#include <algorithm>
#include <vector>

namespace veldrv {

using namespace pal;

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

// ---- capture streams ----

namespace {
struct AppCtx
{
    void (*wake)(void *);
    void *wakeCtx;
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
        auto *ctx = static_cast<AppCtx *>(data);
        ctx->wake(ctx->wakeCtx);
    };
    return e;
}();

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

void destroyCapture(AppInput &a)
{
    if (a.stream)
        pw_stream_destroy(a.stream);
    a.stream = nullptr;
    delete static_cast<AppCtx *>(a.hook);
    a.hook = nullptr;
}
}

AppCaptures::AppCaptures(void (*wake)(void *), void *ctx)
    : m_wake(wake), m_wakeCtx(ctx), m_desktop(DesktopEntries::load())
{
}

void AppCaptures::destroyStreams()
{
    for (auto &[id, app] : m_apps)
        destroyCapture(*app);
}

bool AppCaptures::update(const GraphModel &graph, std::uint32_t sinkId)
{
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
    bool changed = false;
    for (auto it = m_apps.begin(); it != m_apps.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        AppInput &a = *it->second;
        destroyCapture(a);
        logLine("application stream left: %s", a.bundleId.toStdString());
        it = m_apps.erase(it);
        changed = true;
    }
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
        const std::string nodeName = "velmora-driver.capture." + std::to_string(id);
        // Not connected by the session manager: it would destroy the stream
        // under us when the application leaves (link() links it).
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME, nodeName.c_str(),
            PW_KEY_APP_NAME, "velmora-driver", PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_GROUP, "velmora-driver",
            "audio.position", "FL,FR", "node.hidden", "true", "state.restore-props", "false",
            "state.restore-target", "false", nullptr);
        app->stream = pw_stream_new(m_core, nodeName.c_str(), props);
        auto *ctx = new AppCtx {m_wake, m_wakeCtx, app.get(), {}};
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
    return changed;
}

void AppCaptures::link(const GraphModel &graph)
{
    for (auto &[id, app] : m_apps) {
        if (app->linked || !app->stream)
            continue;
        const std::uint32_t capture = pw_stream_get_node_id(app->stream);
        if (capture == SPA_ID_INVALID)
            continue;
        std::vector<std::pair<std::uint32_t, const PortInfo *>> from;
        std::uint32_t to[2] = {SPA_ID_INVALID, SPA_ID_INVALID};
        for (const auto &[pid, p] : graph.ports) {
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
