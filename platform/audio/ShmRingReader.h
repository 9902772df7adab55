#pragma once

#include "BacklogControl.h"
#include "MappingGuard.h"
#include "WriterClock.h"
#include "RegionFolder.h"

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
// clock of whoever pulls it: the reader follows the writer's time from the
// stamps of its blocks (ring::WriterClock), keeps its backlog at the
// writer's lag plus a margin (ring::BacklogControl) and resamples by the
// ratio that control steers (ring::SincResampler). It waits for a backlog
// before it starts (a read, the writer's largest step and the margin), keeps
// the newest data when the writer laps it, and fills zeros when the writer
// is late. A read that runs dry gives zeros, and so do the reads after it
// until the backlog holds the rest of the reader's cycle (its reads close
// together) and a reserve (the writer's lag or newest block, and the
// margin): a late writer or a longer cycle costs about one cycle of silence,
// in one gap. An underrun raises the margin until the reads have flowed for
// two seconds, then the backlog is brought back to the base margin at once;
// a writer a whole cycle late while the margin rests (a stall of the
// machine) leaves it as it is. After a pause of the whole graph, restart()
// drops what was left and waits for fresh data.
class ShmRingReader
{
public:
    static constexpr std::uint32_t kMagic = 0x52494E47u;

    // Margin kept beyond what the cycles need, in frames.
    static constexpr std::uint32_t kDefaultMarginFrames = 64;
    static constexpr std::uint32_t kMaxMarginFrames = ring::BacklogControl::kMaxMarginFrames;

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
    // Drops what is waiting (sound from before a pause): the next reads are
    // silent until the writer has written a fresh backlog.
    void restart();

    std::uint32_t writerId() const;
    std::uint32_t writeCounter() const;
    std::uint64_t framesRead() const { return m_framesRead; }
    std::uint64_t underruns() const { return m_underruns; }
    std::uint64_t overruns() const { return m_overruns; }
    std::uint64_t trims() const { return m_control.trims(); }
    // Input frames taken per output frame (1 when the clocks agree).
    double ratio() const { return m_control.ratio(); }
    // The margin now aimed at (raised after an underrun until the reads flow).
    double marginFrames() const { return m_control.margin(); }
    // Frames between the writer's newest frame and the next one read.
    double backlogFrames() const;

private:
    void reprime();
    std::uint32_t serve(float *out, std::uint32_t frames, std::uint32_t wc);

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
    bool m_primed = false;
    // A read ran dry and no full read has been served since.
    bool m_dry = false;
    std::uint64_t m_framesRead = 0;
    std::uint64_t m_underruns = 0;
    std::uint64_t m_overruns = 0;
    ring::WriterClock m_clock;
    ring::BacklogControl m_control;
    // The writer's counter at the last read, and its largest step between
    // two reads (frames; a catch-up's excess decays).
    std::uint32_t m_lastCounter = 0;
    std::uint64_t m_reads = 0;
    std::uint32_t m_chunk = 0;
    // The reader's cycle: the frames of the reads close together (the last
    // whole one, or the one under way when longer), and the time of the
    // last read.
    std::uint32_t m_readCycle = 0;
    std::uint32_t m_burst = 0;
    std::uint64_t m_lastReadNs = 0;
};

// "/drx_mic_" + the bundle ID with every byte other than A-Z, a-z, 0-9
// replaced by '_'; a name longer than 31 bytes keeps its first 22 bytes,
// then '_' and the FNV-1a hash of the whole ID in 8 lower-case hex digits
// (31 bytes). The tail of every private region name.
std::string driverRegionName(const std::string &bundleId);

// Regions live in the user's private region folder (RegionFolder.h). Each
// writing process names its regions under a prefix of its own: "/drx_mic_"
// + user id + "." + process id + "." + 32 random hex digits. The driver
// learns the prefix on the user-only channel, from that process only.
std::string regionPrefix();
// True for a prefix of that form whose user id is `uid`.
bool validRegionPrefix(const std::string &prefix, unsigned uid);
// The process id of a valid prefix of `uid`; 0 for anything else.
long regionPrefixPid(const std::string &prefix, unsigned uid);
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
