/*
 * Picks the sink the monitor bus plays to and keeps one PipeWire stream playing there. An update
 * ranks the graph's sinks, skips those whose sound would come back into the driver's own sink, and
 * rebuilds the stream when the chosen name changes. A link that still leads into that sink tears
 * the stream down and arms a timer, whose callback asks the owner for another update. Start has to
 * come before the first update, which needs the core.
 */
#include "MonitorTarget.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace veldrv {

namespace {
constexpr int kMonitorRetries = 5;
constexpr long kMonitorRetryNs = 500'000'000;
}

MonitorChoice chooseMonitorTarget(const GraphModel &graph)
{
    std::vector<std::pair<int, std::uint32_t>> order;
    for (const auto &[id, n] : graph.nodes) {
        if (n.mediaClass != "Audio/Sink" || n.ours)
            continue;
        // The default sink ranks as INT32_MAX, so with priority 900 it still comes before another
        // sink of priority 1000.
        order.push_back({n.nodeName == graph.defaultSink ? INT32_MAX : n.priority, id});
    }
    // Stable, so sinks of equal priority keep the graph's order and the same graph gives the same
    // choice.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    MonitorChoice c;
    for (const auto &[priority, id] : order) {
        std::string p;
        if (graph.leadsBackToSink(id, &p)) {
            if (c.refused.empty()) {
                c.refused = graph.nodes.at(id).nodeName;
                c.path = p;
            }
            continue;
        }
        c.target = graph.nodes.at(id).nodeName;
        break;
    }
    return c;
}

void MonitorBus::start(pw_core *core, pw_loop *loop)
{
    m_core = core;
    m_loop = loop;
    m_timer = pw_loop_add_timer(
        loop, [](void *data, uint64_t) { static_cast<MonitorBus *>(data)->m_retry(); }, this);
}

void MonitorBus::stop()
{
    if (m_timer)
        pw_loop_destroy_source(m_loop, m_timer);
    m_timer = nullptr;
    destroy();
}

void MonitorBus::update(const GraphModel &graph)
{
    const MonitorChoice c = chooseMonitorTarget(graph);
    // The pair of refused and chosen sink is remembered, so a run of graph changes with the same
    // outcome logs one line.
    if (!c.refused.empty() && c.refused + c.target != m_avoidLogged) {
        m_avoidLogged = c.refused + c.target;
        logLine("%s", "the monitor bus does not play to " + c.refused + ": it would come back into FENRO Output ("
                + c.path + "); plays to " + (c.target.empty() ? std::string("nothing") : c.target) + " instead");
    } else if (c.refused.empty()) {
        m_avoidLogged.clear();
    }
    // After a failed create or a destroy m_target is empty, so a chosen sink differs from it and
    // the stream is made again here.
    if (c.target == m_target && (m_stream || c.target.empty()))
        return;
    destroy();
    if (!c.target.empty())
        create(c.target);
}

void MonitorBus::onLink(const LinkInfo &l, std::uint32_t sinkId)
{
    if (!m_stream || l.outNode != pw_stream_get_node_id(m_stream))
        return;
    // A link to some other node means the session manager placed the stream well, so the retry
    // count starts afresh.
    if (l.inNode != sinkId) {
        m_retries = 0;
        return;
    }
    destroy();
    // With five retries, the sixth bad link in a row arms no timer.
    if (m_retries < kMonitorRetries) {
        ++m_retries;
        armOnce(m_loop, m_timer, kMonitorRetryNs);
        logLine("the monitor bus was linked into FENRO Output itself; monitor stopped, made again shortly");
    } else {
        logLine("the monitor bus was linked into FENRO Output itself; monitor stopped");
    }
}

void MonitorBus::create(const std::string &target)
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
    m_stream = pw_stream_new(m_core, "velmora-driver.monitor", props);
    // The context keeps the address of m_stream, so this object must stay where it is while the
    // stream lives.
    m_ctx = {m_mixer, &m_stream, 0, {}};
    pw_stream_add_listener(m_stream, &m_ctx.hook, &kOutputEvents, &m_ctx);
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[1] = {formatParam(&b)};
    if (pw_stream_connect(m_stream, SPA_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS),
                          params, 1)
        != 0) {
        logLine("cannot play the monitor bus to %s", target);
        pw_stream_destroy(m_stream);
        m_stream = nullptr;
        return;
    }
    // Set after the connection succeeded, so that a failure leaves it empty.
    m_target = target;
    logLine("monitor bus plays to %s", target);
}

void MonitorBus::destroy()
{
    if (m_stream)
        pw_stream_destroy(m_stream);
    m_stream = nullptr;
    m_target.clear();
}

} // namespace veldrv
