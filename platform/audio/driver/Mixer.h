#pragma once

// The driver's real-time mixing: the process thread mixes the microphone
// regions and the application captures by the newest routing plan, handed
// over from the main loop as a snapshot, and serves the two buses in
// whatever cycle the graph asks for.

#include "MixCore.h"
#include "ShmRingReader.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace veldrv {

struct AppInput;

using MicReaders = std::map<QString, std::shared_ptr<pal::ShmRingReader>>;

// What the process thread mixes with: a routing plan and its inputs.
struct Snapshot
{
    std::unique_ptr<pal::mix::Plan> plan;
    std::vector<std::shared_ptr<pal::ShmRingReader>> micFor;   // per entry
    std::vector<std::vector<AppInput *>> appsFor;              // per entry
    std::vector<AppInput *> unrouted;
    std::vector<std::shared_ptr<AppInput>> keep;
};

class Mixer
{
public:
    // `wake(ctx)` has the main loop run soon (any thread, the process
    // thread included).
    Mixer(void (*wake)(void *), void *ctx) : m_wake(wake), m_wakeCtx(ctx) {}

    // Main loop, under the driver's state lock: hands `s` to the process
    // thread. `micLive`: a microphone region is attached.
    void publish(Snapshot *s, bool micLive);
    // Frees the snapshot the process thread let go of; the peaks it gathered
    // go to the one mixed now (state lock).
    void collectRetired();
    // Process thread (or its loop while no callback runs): takes the pending
    // snapshot once the one retired before was collected, and wakes the main
    // loop to free the one it replaces. True when it took one.
    bool adoptPending();
    bool hasPending() const { return m_pending.load(std::memory_order_acquire) != nullptr; }
    // The newest snapshot published (state lock).
    Snapshot *latest() const { return m_latest; }
    // The snapshot the process thread mixes by, null before the first
    // (state lock: a snapshot it let go of is freed under that lock only).
    Snapshot *mixing() const { return m_mixing.load(std::memory_order_acquire); }
    // Once no process callback runs any more: frees every snapshot.
    void freeAll();

    // Process thread: fills `frames` frames of bus 0 (monitor) or 1 (stream).
    void pull(int bus, float *out, std::uint32_t frames);

    // FENRO Output's volume and mute as the session manager sets them.
    void setOutputGain(int channel, float gain) { m_outGain[channel].store(gain, std::memory_order_relaxed); }
    float outputGain(int channel) const { return m_outGain[channel].load(); }

    bool micLive() const { return m_micLive.load(); }
    bool micStalled() const { return m_micStalled.load(); }
    // Main loop, under the state lock: while the microphones are held
    // stalled, ends the stall and returns true once a region of the newest
    // snapshot was written since the previous call.
    bool micWrittenAgain();
    // Reads of a microphone region that ran dry, since start.
    std::uint64_t micUnderruns() const { return m_micUnderruns.load(std::memory_order_relaxed); }

private:
    void mixOne();
    // After a pause of the graph: what the inputs and the buses held is
    // dropped, so that nothing from before it is played.
    void restartInputs();
    void applyOutputGain(float *out, std::uint32_t frames);
    void wake() { m_wake(m_wakeCtx); }

    void (*m_wake)(void *);
    void *m_wakeCtx;

    Snapshot *m_latest = nullptr;
    // Hand-over to the process thread.
    std::atomic<Snapshot *> m_pending{nullptr};
    std::atomic<Snapshot *> m_retired{nullptr};
    Snapshot *m_current = nullptr;   // process thread only
    std::atomic<Snapshot *> m_mixing{nullptr};   // m_current, for the main loop

    std::atomic<bool> m_micLive{false};
    // No region was written for a while (a writer gone without removing it):
    // the microphone no longer holds the graph awake.
    std::atomic<bool> m_micStalled{false};
    std::uint32_t m_micCounters = 0;     // process thread
    std::atomic<std::uint64_t> m_micUnderruns{0};
    std::uint32_t m_micQuietFrames = 0;  // process thread
    // The regions' counters when the main loop saw the stall (state lock).
    std::uint32_t m_stallSum = 0;
    bool m_stallSumKnown = false;
    // When a bus, and any bus, was last pulled (process thread, ns).
    std::uint64_t m_lastPullNs[2] = {0, 0};
    std::uint64_t m_lastAnyPullNs = 0;

    std::atomic<float> m_outGain[2] {1.0f, 1.0f};
    float m_appliedGain[2] = {1.0f, 1.0f};   // process thread
    std::atomic<std::uint32_t> m_cycleFrames{0};

    // Process-thread output queues, per bus.
    // Room for the longest cycle: a quantum of 8192 at 44.1 kHz is 8917
    // frames at 48 kHz.
    static constexpr std::uint32_t kFifoFrames = 16384;
    static constexpr std::uint32_t kBlock = 256;
    struct Fifo
    {
        float data[2 * kFifoFrames];
        std::uint32_t head = 0, size = 0;   // in frames
    } m_fifo[2];
};

} // namespace veldrv
