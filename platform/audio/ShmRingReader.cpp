#include "ShmRingReader.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pal {

static_assert(std::endian::native == std::endian::little, "ring headers are little-endian");

namespace {
constexpr std::size_t kHeaderBytes = 32;
constexpr std::uint32_t kMaxCapacity = 1u << 24;
constexpr const char *kRegionStem = "/drx_mic_";
constexpr const char *kShmFolder = "/dev/shm";
constexpr std::size_t kTokenDigits = 32;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// Parses "<uid>.<pid>.<32 hex>" at `p`; returns the position after it, or
// npos. The pid is stored in `pid`.
std::size_t parsePrefixTail(const std::string &s, std::size_t p, unsigned uid, long &pid)
{
    const std::string u = std::to_string(uid) + ".";
    if (s.compare(p, u.size(), u) != 0)
        return std::string::npos;
    p += u.size();
    const std::size_t digits = p;
    pid = 0;
    while (p < s.size() && isDigit(s[p]) && p - digits < 10)
        pid = pid * 10 + (s[p++] - '0');
    if (p == digits || p >= s.size() || s[p] != '.' || pid <= 0)
        return std::string::npos;
    ++p;
    for (std::size_t i = 0; i < kTokenDigits; ++i, ++p)
        if (p >= s.size() || !isHex(s[p]))
            return std::string::npos;
    return p;
}

std::uint32_t headerField(const void *base, int index)
{
    std::uint32_t v;
    std::memcpy(&v, static_cast<const char *>(base) + 4 * index, 4);
    return v;
}

std::uint32_t fnv1a(const std::string &s)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint32_t loadCounter(const void *base)
{
    auto *p = reinterpret_cast<std::uint32_t *>(static_cast<char *>(const_cast<void *>(base)) + 24);
    return std::atomic_ref<std::uint32_t>(*p).load(std::memory_order_acquire);
}
}

std::string driverRegionName(const std::string &bundleId)
{
    std::string out = "/drx_mic_";
    for (unsigned char c : bundleId) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        out.push_back(keep ? char(c) : '_');
    }
    if (out.size() > 31) {
        // Names that only differ past the cut must not meet: the tail becomes
        // a hash of the whole bundle ID.
        char tail[10];
        std::snprintf(tail, sizeof tail, "_%08x", fnv1a(bundleId));
        out.resize(31 - 9);
        out += tail;
    }
    return out;
}

std::string regionPrefix()
{
    static const std::string prefix = [] {
        unsigned char random[kTokenDigits / 2] = {};
        std::size_t got = 0;
        while (got < sizeof random) {
            const ssize_t n = getrandom(random + got, sizeof random - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got < sizeof random)
            std::abort();   // no kernel randomness: names would be guessable
        std::string out = kRegionStem + std::to_string(geteuid()) + "." + std::to_string(getpid()) + ".";
        static const char hex[] = "0123456789abcdef";
        for (unsigned char c : random) {
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
        return out;
    }();
    return prefix;
}

bool validRegionPrefix(const std::string &prefix, unsigned uid)
{
    const std::string stem = kRegionStem;
    if (prefix.compare(0, stem.size(), stem) != 0)
        return false;
    long pid = 0;
    return parsePrefixTail(prefix, stem.size(), uid, pid) == prefix.size();
}

std::string privateRegionName(const std::string &prefix, const std::string &bundleId)
{
    return prefix + driverRegionName(bundleId).substr(std::strlen(kRegionStem));
}

std::string ownRegionName(const std::string &bundleId)
{
    return privateRegionName(regionPrefix(), bundleId);
}

int removeStaleRegions()
{
    DIR *dir = opendir(kShmFolder);
    if (!dir)
        return 0;
    const unsigned uid = geteuid();
    const std::string stem = kRegionStem + 1;   // entries have no leading '/'
    int removed = 0;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        long pid = 0;
        if (name.compare(0, stem.size(), stem) != 0
            || parsePrefixTail(name, stem.size(), uid, pid) == std::string::npos || pid == long(getpid()))
            continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;   // its writer still runs
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != uid)
            continue;
        if (shm_unlink(("/" + name).c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

int openOwnRegion(const std::string &name, struct stat *st)
{
    // A FIFO under the name must not block us, nor a link lead elsewhere.
    const int fd = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()
        || (st->st_mode & (S_IWGRP | S_IWOTH))) {
        close(fd);
        return -1;
    }
    return fd;
}

ShmRingReader::ShmRingReader(std::string name, std::uint32_t latencyFrames)
    : m_name(std::move(name)), m_latencySamples(2 * latencyFrames)
{
}

ShmRingReader::~ShmRingReader()
{
    detach();
}

bool ShmRingReader::attach()
{
    detach();
    // Only a region of our own user: another user's object under the name
    // is never adopted.
    struct stat st {};
    const int fd = openOwnRegion(m_name, &st);
    if (fd < 0)
        return false;
    if (st.st_size < off_t(kHeaderBytes) || st.st_size > off_t(kHeaderBytes + 4ull * kMaxCapacity)) {
        close(fd);
        return false;
    }
    const std::size_t length = std::size_t(st.st_size);
    void *base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return false;
    }
    // Guarded before the first byte is read: a page that cannot be had (a
    // full /dev/shm, a region cut short) reads as zeros instead of SIGBUS.
    MappingGuard guard(base, length, false);
    const std::uint32_t capacity = guard.guarded() ? headerField(base, 4) : 0;
    const bool valid = guard.guarded() && headerField(base, 0) == kMagic && headerField(base, 1) == 1
        && headerField(base, 2) == 48000 && headerField(base, 3) == 2 && capacity >= 2
        && capacity <= kMaxCapacity && std::has_single_bit(capacity)
        && kHeaderBytes + 4ull * capacity <= length && !guard.faulted();
    if (!valid) {
        guard.release();
        munmap(base, length);
        close(fd);
        return false;
    }
    m_guard = std::move(guard);
    m_fd = fd;
    m_base = base;
    m_length = length;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_capacity = capacity;
    m_mask = capacity - 1;
    m_ring = reinterpret_cast<const float *>(static_cast<const char *>(base) + kHeaderBytes);
    m_readIndex = loadCounter(base) & ~1u;
    m_primed = false;
    return true;
}

void ShmRingReader::detach()
{
    m_guard.release();
    if (m_base)
        munmap(m_base, m_length);
    if (m_fd >= 0)
        close(m_fd);
    m_base = nullptr;
    m_ring = nullptr;
    m_fd = -1;
    m_length = 0;
}

bool ShmRingReader::faulted() const
{
    return m_guard.faulted();
}

bool ShmRingReader::replacedOrGone() const
{
    if (faulted())
        return true;
    const int fd = shm_open(m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0)
        return m_base != nullptr;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok)
        return false;
    return !m_base || st.st_dev != m_dev || st.st_ino != m_ino;
}

std::uint32_t ShmRingReader::writerId() const
{
    return m_base ? headerField(m_base, 5) : 0;
}

std::uint32_t ShmRingReader::writeCounter() const
{
    return m_base ? loadCounter(m_base) : 0;
}

std::uint32_t ShmRingReader::read(float *out, std::uint32_t frames)
{
    const std::uint32_t want = 2 * frames;
    if (!m_base) {
        std::memset(out, 0, sizeof(float) * want);
        return 0;
    }
    const std::uint32_t wc = loadCounter(m_base) & ~1u;
    std::uint32_t avail = wc - m_readIndex;
    // Whole frames only: an odd index would swap the channels.
    const std::uint32_t target = std::min(m_latencySamples, m_capacity / 2) & ~1u;
    if (avail > m_capacity - want) {
        // Lapped by the writer (or the counter jumped): keep the latest data.
        ++m_overruns;
        m_readIndex = wc - target;
        avail = target;
        m_primed = true;
        m_lowWater = ~0u;
        m_windowSamples = 0;
    }
    if (!m_primed) {
        if (avail < target) {
            std::memset(out, 0, sizeof(float) * want);
            return 0;
        }
        m_primed = true;
        m_lowWater = ~0u;
        m_windowSamples = 0;
    }
    // A second of reads whose backlog never came down to the latency: the
    // excess is standing delay, skipped in one step.
    constexpr std::uint32_t kTrimWindow = 2 * 48000;
    constexpr std::uint32_t kTrimSlack = 2 * 256;
    m_lowWater = std::min(m_lowWater, avail);
    m_windowSamples += want;
    if (m_windowSamples >= kTrimWindow) {
        if (m_lowWater > target + kTrimSlack) {
            const std::uint32_t skip = std::min(m_lowWater - target, avail - std::min(avail, want)) & ~1u;
            m_readIndex += skip;
            avail -= skip;
            ++m_trims;
        }
        m_lowWater = ~0u;
        m_windowSamples = 0;
    }
    const std::uint32_t take = std::min(avail, want);
    float *ring = const_cast<float *>(m_ring);
    for (std::uint32_t j = 0; j < take; ++j)
        out[j] = std::atomic_ref<float>(ring[(m_readIndex + j) & m_mask]).load(std::memory_order_relaxed);
    if (take < want) {
        std::memset(out + take, 0, sizeof(float) * (want - take));
        ++m_underruns;
        m_primed = false;
    }
    m_readIndex += take;
    m_framesRead += take / 2;
    return take / 2;
}

} // namespace pal
