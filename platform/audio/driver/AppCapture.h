#pragma once

// The captures of the applications playing into FENRO Output: one stream of
// ours per application stream, linked by hand, each filling a ring the
// mixer reads.

#include "AppIdentity.h"
#include "GraphModel.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

struct pw_core;
struct pw_stream;

namespace veldrv {

// Single-producer single-consumer ring of interleaved stereo floats. The
// consumer waits for a backlog before it starts, and reads zeros when the
// producer is late.
class AppRing
{
public:
    static constexpr std::uint32_t kCapacity = 1u << 16;   // samples
    void write(const float *in, std::uint32_t samples);
    // Returns false (and fills nothing) when not primed; primes once
    // `primeSamples` are waiting.
    bool read(float *out, std::uint32_t samples, std::uint32_t primeSamples);

private:
    float m_data[kCapacity] = {};
    std::atomic<std::uint32_t> m_write{0};
    std::atomic<std::uint32_t> m_read{0};
    bool m_primed = false;
};

struct AppInput
{
    std::uint32_t nodeId = 0;
    QString bundleId;
    QString name;
    pw_stream *stream = nullptr;
    void *hook = nullptr;
    // The capture is linked by the driver, not by the session manager,
    // which would destroy it when the application leaves.
    bool linked = false;
    AppRing ring;
};

using AppInputs = std::map<std::uint32_t, std::shared_ptr<AppInput>>;   // by app node id

// Main loop only; the driver holds its state lock around each call.
class AppCaptures
{
public:
    // `wake(ctx)` has the main loop run soon (a capture's node id came).
    AppCaptures(void (*wake)(void *), void *ctx);

    void setCore(pw_core *core) { m_core = core; }
    const AppInputs &inputs() const { return m_apps; }
    const pal::DesktopEntries &desktop() const { return m_desktop; }

    // Captures every identified application stream linked into our sink
    // (`sinkId`), and drops those that went; true when the set changed.
    bool update(const GraphModel &graph, std::uint32_t sinkId);
    // Links the captures whose ports are all there.
    void link(const GraphModel &graph);
    // Destroys every capture stream (the inputs stay until `clear`).
    void destroyStreams();
    void clear() { m_apps.clear(); }

private:
    void (*m_wake)(void *);
    void *m_wakeCtx;
    pw_core *m_core = nullptr;
    pal::DesktopEntries m_desktop;
    AppInputs m_apps;
};

} // namespace veldrv
