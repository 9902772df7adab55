#pragma once

#include "MappingGuard.h"
#include "RegionFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Shared-memory audio region handed to the virtual driver.
//
// Layout: a 32-byte header of little-endian u32 fields, then `capacity`
// float samples (interleaved stereo). Sample k of the stream since creation
// sits at ring index k & (capacity - 1); the write counter counts samples
// modulo 2^32 and is stored after the samples of a block (release order).
struct ShmHeader
{
    std::uint32_t magic;         // 0x52494E47
    std::uint32_t version;       // 1
    std::uint32_t sampleRate;    // 48000
    std::uint32_t channels;      // 2
    std::uint32_t capacity;      // samples, a power of two
    std::uint32_t writerId;
    std::uint32_t writeCounter;
    // Monotonic time of the newest block (shmWriteTime); 0 when none.
    std::uint32_t reserved;
};
static_assert(sizeof(ShmHeader) == 32);

constexpr std::uint32_t kShmMagic = 0x52494E47u;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kShmSampleRate = 48000;
// 32768 frames: a writer's longest block and a reader's longest cycle (a quantum
// of 8192 at 44.1 kHz, 8917 frames here, on each side), the largest margin
// and the resampler's reach fit with room to spare.
constexpr std::uint32_t kShmCapacity = 65536;

// "%0%" + name for the first device (index <= 0), "%%" + name otherwise.
std::string makeMicBundleID(const std::string &name, int index);
// This process's region name for a bundle ID (pal::ownRegionName): the
// process's private prefix "/drx_mic_<uid>.<pid>.<random>", then the ID with
// every byte other than A-Z, a-z, 0-9 replaced by '_' (longer than 22 bytes,
// a hash of the whole ID replaces the tail).
std::string DraxelDeriveShmName(const std::string &bundleId);
// (pid * 0x9E3779B1) XOR (low 32 bits of the monotonic clock in ns), 1 if 0.
std::uint32_t makeShmWriterId(std::uint32_t pid, std::uint64_t monotonicNs);

// The header's write time: microseconds of the monotonic clock modulo 2^32,
// 1 in place of 0 (which means "not given").
inline std::uint32_t shmWriteTime(std::uint64_t monotonicNs)
{
    const auto us = std::uint32_t(monotonicNs / 1000);
    return us ? us : 1;
}

class ShmWriter
{
public:
    ShmWriter() = default;
    ~ShmWriter();
    ShmWriter(const ShmWriter &) = delete;
    ShmWriter &operator=(const ShmWriter &) = delete;

    // Closes what it holds, then creates the region `name` afresh in the
    // user's private region folder (pal::RegionFolder): created exclusively
    // with mode 0600 (the driver runs as the same user); a region of our own
    // user under the name (left by a crash) is replaced, anything else under
    // it is left alone and fails the open. Without a usable folder the open
    // fails. Sized to 32 + 4 * capacity bytes with every page reserved (a
    // full folder fails here,
    // not later under the mapping), mapped and given a fresh header. False
    // when capacity is 0 or not a power of two, the name is empty, or a
    // system call fails (nothing is left behind then). The first open of the
    // process removes the stale regions of our user (pal::removeStaleRegions).
    bool open(const std::string &name, std::uint32_t channels, std::uint32_t capacity);
    // Unmaps, closes and unlinks the region's name.
    void close();
    // Unlinks the names of every region this process holds, for a quit that
    // skips destructors; the mappings stay valid until the process ends.
    static void unlinkAll();
    bool isOpen() const { return header != nullptr; }
    // True once another process cut the region short under the mapping; the
    // writes since went nowhere and the region must be made afresh.
    bool faulted() const { return guard.faulted(); }

    // Stores `count` samples at the write counter, then the new counter.
    void write(const float *samples, std::uint32_t count);
    std::uint32_t writeCounter() const;

    std::string name;
    int fd = -1;
    void *base = nullptr;
    std::size_t length = 0;
    ShmHeader *header = nullptr;
    float *ring = nullptr;
    pal::MappingGuard guard;
    std::uint32_t mask = 0;
    std::uint32_t capacity = 0;
};
