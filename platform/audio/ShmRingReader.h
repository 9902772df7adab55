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
// validated against the size reported by fstat. The reader keeps its own
// read index: it waits for a small backlog before it starts, skips ahead when
// the writer has lapped it, and fills zeros when the writer is late. A
// backlog that stays above the latency for a whole second (left by a late
// writer catching up) is skipped down to the latency, so the delay does not
// grow with every underrun.
class ShmRingReader
{
public:
    static constexpr std::uint32_t kMagic = 0x52494E47u;

    explicit ShmRingReader(std::string name, std::uint32_t latencyFrames = 1024);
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
    // rest are zeros). `tap`, when given, receives the ring samples only.
    std::uint32_t read(float *out, std::uint32_t frames);

    std::uint32_t writerId() const;
    std::uint32_t writeCounter() const;
    std::uint64_t framesRead() const { return m_framesRead; }
    std::uint64_t underruns() const { return m_underruns; }
    std::uint64_t overruns() const { return m_overruns; }
    std::uint64_t trims() const { return m_trims; }

private:
    std::string m_name;
    std::uint32_t m_latencySamples;
    int m_fd = -1;
    MappingGuard m_guard;
    void *m_base = nullptr;
    std::size_t m_length = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    const float *m_ring = nullptr;
    std::uint32_t m_mask = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_readIndex = 0;
    bool m_primed = false;
    std::uint64_t m_framesRead = 0;
    std::uint64_t m_underruns = 0;
    std::uint64_t m_overruns = 0;
    std::uint64_t m_trims = 0;
    // Smallest backlog (samples) seen at a read in the current window.
    std::uint32_t m_lowWater = ~0u;
    std::uint32_t m_windowSamples = 0;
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
