#pragma once

#include "MappingGuard.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace pal {

// Reads one captured input's shared-memory ring (32-byte header of
// little-endian u32: magic 0x52494E47, version 1, rate 48000, channels 2,
// capacity (power of two), writer id, write counter, reserved; then
// `capacity` float samples, interleaved stereo). Opened read-only, without
// blocking and without following a link; only a regular file of the
// reader's own user that no one else may write is mapped, and the mapping is
// guarded against truncation before its first byte is read. The header is
// validated against the size reported by fstat.
//
// The writer runs on its own clock (the microphone's) and the reader on the
// clock of whoever pulls it, so the reader matches the rates: it resamples by
// a ratio steered by its backlog. At every read it notes the headroom, the
// frames left beyond what the read needed; a window's lowest headroom is what
// the cycles really had to spare, whatever the writer's and the reader's cycle
// sizes and phases. Each window steers the lowest headroom to a margin (a
// proportional-integral control of the ratio, which also learns the clocks'
// drift); a standing excess beyond a few milliseconds is skipped at once.
// The writer's time comes from a clock smoothed over its stamps, so that its
// scheduling jitter is no backlog; a read that finds the writer a whole step
// late does not steer (the margin is for that). The reader waits for a
// backlog before it starts (a cycle's worth, as large as the writer's largest
// chunk), keeps the newest data when the writer laps it, and fills zeros when
// the writer is late: each such underrun raises the margin, which then
// decays back.
class ShmRingReader
{
public:
    static constexpr std::uint32_t kMagic = 0x52494E47u;

    // Margin kept beyond what the cycles need, in frames.
    static constexpr std::uint32_t kDefaultMarginFrames = 64;
    static constexpr std::uint32_t kMaxMarginFrames = 2048;

    explicit ShmRingReader(std::string name, std::uint32_t marginFrames = kDefaultMarginFrames);
    ~ShmRingReader();
    ShmRingReader(const ShmRingReader &) = delete;
    ShmRingReader &operator=(const ShmRingReader &) = delete;

    const std::string &name() const { return m_name; }
    bool attached() const { return m_base != nullptr; }
    // Opens and validates the region; false (and detached) when it is
    // missing or its header is not acceptable.
    bool attach();
    void detach();
    // True when the name now refers to another region than the mapped one
    // (recreated by the writer), to none while one is mapped, or when the
    // mapped region was cut short under the reader (it then reads zeros).
    bool replacedOrGone() const;
    bool faulted() const;

    // Fills `frames` stereo frames; returns how many came from the ring (the
    // rest are zeros).
    std::uint32_t read(float *out, std::uint32_t frames);
    // The same at a given time of the monotonic clock (ns).
    std::uint32_t read(float *out, std::uint32_t frames, std::uint64_t nowNs);

    std::uint32_t writerId() const;
    std::uint32_t writeCounter() const;
    std::uint64_t framesRead() const { return m_framesRead; }
    std::uint64_t underruns() const { return m_underruns; }
    std::uint64_t overruns() const { return m_overruns; }
    std::uint64_t trims() const { return m_trims; }
    // Input frames taken per output frame (1 when the clocks agree).
    double ratio() const { return m_ratio; }
    // The margin now aimed at (raised after an underrun, then decaying).
    double marginFrames() const { return m_margin; }
    // Frames between the writer's newest frame and the next one read.
    double backlogFrames() const;

private:
    void reprime();
    void endWindow();

    std::string m_name;
    int m_fd = -1;
    MappingGuard m_guard;
    void *m_base = nullptr;
    std::size_t m_length = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    const float *m_ring = nullptr;
    std::uint32_t m_mask = 0;
    std::uint32_t m_capacity = 0;
    // Read position: m_readIndex (samples, whole frames) plus m_frac frames.
    std::uint32_t m_readIndex = 0;
    double m_frac = 0;
    double m_backlog = 0;
    double m_ratio = 1;
    double m_integral = 0;
    bool m_primed = false;
    bool m_acquiring = true;
    std::uint64_t m_framesRead = 0;
    std::uint64_t m_underruns = 0;
    std::uint64_t m_overruns = 0;
    std::uint64_t m_trims = 0;
    const std::uint32_t m_baseMargin;
    double m_margin;
    // How long ago the writer's newest block came, at its most (frames),
    // and the writer's block period (frames) from its first stamps.
    double m_lagPeak = 0;
    std::uint32_t m_lastStamp = 0;
    double m_periodFloor = 0;
    int m_stampSteps = 0;
    std::uint64_t m_lastReadNs = 0;
    // The writer's smoothed clock: the time (us) its frame at
    // m_writerCounter was written.
    double m_writerUs = 0;
    std::uint32_t m_writerCounter = 0;
    bool m_clockSet = false;
    double m_stepFrames = 0;   // the writer's usual step between the stamps seen
    // The writer's largest step between two reads (frames).
    std::uint32_t m_lastCounter = 0;
    std::uint64_t m_reads = 0;
    std::uint32_t m_chunk = 0;
    // Lowest headroom (frames) seen in the current window, and its length.
    double m_lowWater = 1e30;
    std::uint32_t m_windowFrames = 0;
    int m_tracked = 0;
    std::uint32_t m_cycle = 0;   // the reads' cycle, as the last read saw it   // windows steered since the last start
};

// "/drx_mic_" + the bundle ID with every byte other than A-Z, a-z, 0-9
// replaced by '_'; a name longer than 31 bytes keeps its first 22 bytes,
// then '_' and the FNV-1a hash of the whole ID in 8 lower-case hex digits
// (31 bytes). The tail of every private region name.
std::string driverRegionName(const std::string &bundleId);

// Regions live in /dev/shm, which every local user shares. So that no one
// can take a name first, each writing process names its regions under a
// prefix of its own: "/drx_mic_" + user id + "." + process id + "." + 32
// random hex digits. The driver learns the prefix on the user-only channel.
std::string regionPrefix();
// True for a prefix of that form whose user id is `uid`.
bool validRegionPrefix(const std::string &prefix, unsigned uid);
// prefix + the bundle ID's part of driverRegionName (after "/drx_mic_").
std::string privateRegionName(const std::string &prefix, const std::string &bundleId);
// privateRegionName(regionPrefix(), bundleId): this process's region.
std::string ownRegionName(const std::string &bundleId);
// Removes regions of our user whose writing process is gone (left by a
// crash or a quick exit). Returns how many were removed.
int removeStaleRegions();
// Opens a region read-only without blocking or following a link; -1 unless
// it is a regular file of our own user that no other user may write, with
// `st` filled in.
int openOwnRegion(const std::string &name, struct stat *st);

} // namespace pal
