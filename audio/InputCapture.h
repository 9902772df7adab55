#pragma once

#include "AudioSystem.h"
#include "ShmWriter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

// Capture of one configured input into its shared-memory region.
//
// The engine owns its units and calls buildInputUnit / destroyInputUnit /
// installRateListener / removeRateListener only under its own lock. The
// capture callback runs on the unit's I/O thread and takes no lock.

// First-device callback: interleaved samples (changeable in place), channel
// count (2), frame count, sample rate (48000.0). Runs on the I/O thread.
using FirstDeviceCallback = void (*)(float *samples, int channels, unsigned long frames, double sampleRate);

// What a unit needs of the engine state that owns it. The engine state
// derives from it (or holds one) and passes it to buildInputUnit.
struct CaptureOwner
{
    // Read by the callbacks without a lock; set once before the engine starts.
    std::atomic<FirstDeviceCallback> firstDeviceCallback{nullptr};
    // Cycles of first-device inputs that rendered and (when converting)
    // produced frames.
    std::atomic<std::uint64_t> micCaptureTicks{0};
    // The engine's nominal-rate handler and its context, registered on each
    // running unit's device ('nsrt'); no listener when null.
    pal::PropertyListenerProc rateListener = nullptr;
    void *rateListenerContext = nullptr;

    // Region names held by built units. Two inputs whose bundle IDs derive
    // the same name must not share or unlink each other's region: the second
    // build is refused while the first holds the name.
    bool claimRegion(const std::string &name);
    void releaseRegion(const std::string &name);
    bool regionClaimed(const std::string &name) const;

private:
    mutable std::mutex m_regionMutex;
    std::set<std::string> m_regions;
};

constexpr std::uint32_t kCaptureBufferFrames = 8192;
constexpr std::uint32_t kResampleBufferFrames = 16384;
constexpr double kEngineRate = 48000.0;

// One configured input. A new unit is down; buildInputUnit makes it run.
struct InputUnit
{
    InputUnit() = default;
    InputUnit(std::string name, int requestedChannels, int index);
    // Tears the unit down (the owner must still exist).
    ~InputUnit();
    InputUnit(const InputUnit &) = delete;
    InputUnit &operator=(const InputUnit &) = delete;

    std::string name;               // device name or part of one, UTF-8
    int requestedChannels = 0;      // stored, not used
    int index = -1;                 // 0 or less: the first device
    pal::ObjectID deviceId = 0;     // 0 when down
    pal::UnitHandle unit = nullptr;
    int clientChannels = 2;
    int deviceChannels = 2;         // 1 for a mono device
    double deviceRate = 48000;
    bool needResample = false;
    std::vector<float> captureBuffer;    // 2 × 8192
    std::vector<float> resampleBuffer;   // 2 × max(16384, frames a full capture buffer converts to)
    SRC_STATE *resampler = nullptr;
    ShmWriter shm;
    std::string shmName;            // derived at the last build
    bool shmReady = false;
    bool running = false;
    bool rateListenerInstalled = false;
    std::uint32_t lastWriteCounter = 0;   // the engine's liveness check
    int stallTicks = 0;                   // the engine's liveness check
    // Counted by the callback, logged by reportCaptureEvents on another
    // thread: nothing logs on the audio thread.
    std::atomic<std::uint64_t> renderErrors{0};
    std::atomic<pal::Status> lastRenderError{0};
    std::atomic<std::uint32_t> firstRenderFrames{0};   // frames of the first good cycle; 0 before
    bool firstRenderLogged = false;
    std::uint64_t renderErrorsLogged = 0;   // warnings logged (one per 500 failures)
    CaptureOwner *owner = nullptr;
    bool regionClaimed = false;
    // Builds in a row whose region could not be made; the first logs it, the
    // engine retries the next ones with a growing wait.
    int regionFailures = 0;

    // "%0%" + name or "%%" + name.
    std::string bundleId() const { return makeMicBundleID(name, index); }
    // The region's write counter; 0 without a region.
    std::uint32_t regionWriteCounter() const { return shmReady ? shm.writeCounter() : 0; }
};

// Tears the unit down, then finds its device, sets up a capture unit on it
// (stereo float at the device's nominal rate), a converter to 48 kHz when
// the device runs more than 1 Hz away from it, and the region
// DraxelDeriveShmName(makeMicBundleID(name, index)); starts it and installs
// the rate listener. True when the unit runs (also without a region). On
// failure the unit is left down.
bool buildInputUnit(InputUnit &unit, CaptureOwner &owner);
// Stops and disposes the capture unit, closes and unlinks the region, frees
// the converter. Harmless on a unit that is down. Keeps the buffers, the
// render error count and the first-render flag.
void destroyInputUnit(InputUnit &unit);
void installRateListener(InputUnit &unit);
void removeRateListener(InputUnit &unit);
// Logs what the callback counted since the last call: the first good cycle
// once, and a warning at the 1st, 501st, 1001st ... failure with that count.
// Not on the audio thread (the engine calls it from its watch tick).
void reportCaptureEvents(InputUnit &unit);

// The unit's input callback (context: the InputUnit). Always returns 0.
pal::Status InputRenderCB(void *context, std::uint32_t *actionFlags, const pal::TimeStamp *timeStamp,
                          std::uint32_t bus, std::uint32_t frames, pal::BufferList *data);
