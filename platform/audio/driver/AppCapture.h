#pragma once

// The captures of the applications playing into FENRO Output: one node of
// ours with a pair of input ports per application stream, linked by hand,
// each pair filling a ring the mixer reads.

#include "AppIdentity.h"
#include "GraphModel.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct pw_core;
struct pw_filter;
struct pw_loop;
struct pw_proxy;
struct spa_io_position;
typedef struct SRC_STATE_tag SRC_STATE;

namespace veldrv {

// Single-producer single-consumer ring of interleaved stereo floats. The
// consumer waits for a backlog before it starts, reads zeros for what the
// producer has not written yet (what comes late follows at once: a late
// cycle costs only what was missing), and goes back to the backlog when the
// producer ran far ahead.
class AppRing
{
public:
    static constexpr std::uint32_t kCapacity = 1u << 16;   // samples
    void write(const float *in, std::uint32_t samples);
    // Returns false (and fills nothing) when not primed; primes once
    // `primeSamples` are waiting.
    bool read(float *out, std::uint32_t samples, std::uint32_t primeSamples);
    // Consumer: drops what is waiting (sound from before a pause) and waits
    // for a backlog again.
    void reset();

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
    // The capture is linked by the driver, not by the session manager.
    bool linked = false;
    AppRing ring;
};

using AppInputs = std::map<std::uint32_t, std::shared_ptr<AppInput>>;   // by app node id

// Main loop only; the driver holds its state lock around each call.
class AppCaptures
{
public:
    // `wake(ctx)` has the main loop run soon (the capture node's id came).
    AppCaptures(void (*wake)(void *), void *ctx);
    ~AppCaptures();

    // Makes the capture node; `dataLoop` runs its process callback.
    bool start(pw_core *core, pw_loop *dataLoop);
    // Destroys the node (the inputs stay until `clear`).
    void stop();
    void clear() { m_apps.clear(); }

    const AppInputs &inputs() const { return m_apps; }
    const pal::DesktopEntries &desktop() const { return m_desktop; }

    // Captures every identified application stream linked into our sink
    // (`sinkId`), and drops those that went; true when the set changed.
    bool update(const GraphModel &graph, std::uint32_t sinkId);
    // Links the captures whose ports are all there.
    void link(const GraphModel &graph);

    struct Slot;
    struct RtList;

private:
    static void onProcess(void *data, spa_io_position *position);
    // Hands the slots in use to the process thread; returns once it took them.
    void publishRt();
    Slot *freeSlot();

    void (*m_wake)(void *);
    void *m_wakeCtx;
    pw_core *m_core = nullptr;
    pw_loop *m_dataLoop = nullptr;
    pw_filter *m_filter = nullptr;
    void *m_filterHook = nullptr;
    pal::DesktopEntries m_desktop;
    AppInputs m_apps;
    // Port pairs, kept for the node's life and given to the next stream
    // once their stream left.
    std::vector<std::unique_ptr<Slot>> m_slots;
    RtList *m_rt = nullptr;   // what the process thread reads
};

} // namespace veldrv
