#pragma once

// Where the monitor bus plays: the choice of the output (free of PipeWire),
// and the monitor stream that plays to it.

#include "DriverStreams.h"
#include "GraphModel.h"

#include <functional>
#include <string>

namespace veldrv {

struct MonitorChoice
{
    std::string target;    // empty: no output to play to
    std::string refused;   // the first output refused as closing a loop
    std::string path;      // the loop through `refused`
};

// The user's output first, then the others by priority; never one from
// which the monitor bus would come back into FENRO Output.
MonitorChoice chooseMonitorTarget(const GraphModel &graph);

class MonitorBus
{
public:
    // `retry()` runs on the main loop when the monitor is to be made again.
    MonitorBus(Mixer *mixer, std::function<void()> retry) : m_mixer(mixer), m_retry(std::move(retry)) {}

    void start(pw_core *core, pw_loop *loop);
    void stop();

    // Plays to the output chosen from `graph` (a new stream when it changed).
    void update(const GraphModel &graph);
    // A link of the graph appeared: the monitor linked into our own sink
    // (`sinkId`) is stopped, and made again a little later a few times.
    void onLink(const LinkInfo &link, std::uint32_t sinkId);

private:
    void create(const std::string &target);
    void destroy();

    Mixer *m_mixer;
    std::function<void()> m_retry;
    pw_core *m_core = nullptr;
    pw_loop *m_loop = nullptr;
    spa_source *m_timer = nullptr;
    pw_stream *m_stream = nullptr;
    StreamCtx m_ctx {};
    std::string m_target;
    std::string m_avoidLogged;   // last sink refused as closing a loop
    // A monitor stream the session manager linked into our own sink (its
    // target not known yet) is made again a little later, a few times.
    int m_retries = 0;
};

} // namespace veldrv
