#include "ShmRingReader.h"
#include "SincResampler.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <numbers>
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

std::uint32_t loadField(const void *base, int index)
{
    auto *p = reinterpret_cast<std::uint32_t *>(static_cast<char *>(const_cast<void *>(base)) + 4 * index);
    return std::atomic_ref<std::uint32_t>(*p).load(std::memory_order_acquire);
}

std::uint32_t loadCounter(const void *base)
{
    return loadField(base, 6);
}

constexpr std::uint32_t kUnderrunRaise = 128;
// The learnt drift beyond which the writer's lag peak is kept.
constexpr double kDriftSeen = 60e-6;
// Frames a read needs past its position (the resampler's reach).
constexpr std::uint32_t kReach = ring::SincResampler::kLookahead + 1;
// Time constant (frames) of a writer's step past its usual one.
constexpr double kChunkDecayFrames = 2 * 48000;
// Reads less than this apart belong to the same cycle of the reader.
constexpr std::uint64_t kBurstNs = 300'000;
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
    return regionPrefixPid(prefix, uid) > 0;
}

long regionPrefixPid(const std::string &prefix, unsigned uid)
{
    const std::string stem = kRegionStem;
    if (prefix.compare(0, stem.size(), stem) != 0)
        return 0;
    long pid = 0;
    return parsePrefixTail(prefix, stem.size(), uid, pid) == prefix.size() ? pid : 0;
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
    RegionFolder folder;
    const int dfd = folder ? fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR *dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (!dir) {
        if (dfd >= 0)
            close(dfd);
        return 0;
    }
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
        if (unlinkat(dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

int openOwnRegion(const std::string &name, struct stat *st)
{
    // A FIFO under the name must not block us, nor a link lead elsewhere.
    const int fd = openRegionFile(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()
        || (st->st_mode & (S_IWGRP | S_IWOTH))) {
        close(fd);
        return -1;
    }
    return fd;
}

ShmRingReader::ShmRingReader(std::string name, std::uint32_t marginFrames)
    : m_name(std::move(name)),
      m_control(marginFrames)
{
    ring::SincResampler::prepare();   // built here, not on the audio thread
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
    // full region folder, a region cut short) reads as zeros instead of SIGBUS.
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
    m_lastCounter = m_readIndex;
    m_reads = 0;
    m_chunk = 0;
    m_frac = 0;
    m_dry = false;
    m_readCycle = m_burst = 0;
    m_lastReadNs = 0;
    m_control.reset();
    m_clock.reset();
    reprime();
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
    const int fd = openRegionFile(m_name, O_RDONLY | O_NONBLOCK);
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

double ShmRingReader::backlogFrames() const
{
    return m_backlog;
}

void ShmRingReader::reprime()
{
    m_primed = false;
    m_control.reacquire();
}

void ShmRingReader::restart()
{
    if (!m_base)
        return;
    m_readIndex = loadCounter(m_base) & ~1u;
    m_lastCounter = m_readIndex;
    m_reads = 0;
    m_frac = 0;
    m_dry = false;
    reprime();
}

std::uint32_t ShmRingReader::read(float *out, std::uint32_t frames)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return read(out, frames, std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec));
}

std::uint32_t ShmRingReader::serve(float *out, std::uint32_t frames, std::uint32_t wc)
{
    if (m_control.ratio() != 1.0 || m_frac != 0.0)
        return ring::SincResampler::run(m_ring, m_mask, wc, m_readIndex, m_frac, m_control.ratio(), out, frames);
    // Clocks that agree: the ring as it is.
    const std::uint32_t avail = (wc - m_readIndex) / 2;
    const std::uint32_t made = std::min(frames, avail >= kReach ? avail - kReach : 0u);
    float *ring = const_cast<float *>(m_ring);
    for (std::uint32_t j = 0; j < 2 * made; ++j)
        out[j] = std::atomic_ref<float>(ring[(m_readIndex + j) & m_mask]).load(std::memory_order_relaxed);
    m_readIndex += 2 * made;
    return made;
}

std::uint32_t ShmRingReader::read(float *out, std::uint32_t frames, std::uint64_t nowNs)
{
    const std::uint32_t want = 2 * frames;
    if (!m_base || frames == 0) {
        std::memset(out, 0, sizeof(float) * want);
        return 0;
    }
    // The writer's stamp counts only when it belongs to the counter loaded
    // between its two loads.
    const std::uint32_t t1 = loadField(m_base, 7);
    const std::uint32_t wc = loadCounter(m_base) & ~1u;
    const std::uint32_t t2 = loadField(m_base, 7);

    // The writer's largest step between two reads: a cycle's worth (not
    // counted at the first read, when it is whatever the writer had). A
    // longer step than most of the ring is a pause, not a cycle.
    const std::uint32_t room = m_capacity / 2;   // frames the ring holds
    const std::uint32_t longest = room / 8 * 5;
    const std::uint32_t step = (wc - m_lastCounter) / 2;
    m_lastCounter = wc;
    if (m_reads++ > 0 && step <= longest)
        m_chunk = std::max(m_chunk, step);
    // A catch-up after a stall is no block of the writer's: what it added
    // past the writer's usual step is given back within seconds.
    if (const double usual = m_clock.stepFrames(); usual > 0 && m_chunk > usual)
        m_chunk = std::uint32_t(usual + (m_chunk - usual) * std::exp(-double(frames) / kChunkDecayFrames));

    // Reads close together, with nothing written between them, are one
    // cycle of the reader (a driver pulls a cycle in blocks): their sum is
    // the reader's cycle.
    if (m_reads > 1 && nowNs - m_lastReadNs < kBurstNs && step == 0) {
        m_burst += frames;
    } else {
        m_readCycle = std::max(m_burst, frames);
        m_burst = frames;
    }
    m_readCycle = std::max(m_readCycle, m_burst);
    m_lastReadNs = nowNs;

    const ring::WriterClock::Reading w =
        m_clock.observe(t1, t2, wc, nowNs, m_chunk, frames, std::fabs(m_control.drift()) >= kDriftSeen);

    if (frames + 2 * kReach > room) {
        std::memset(out, 0, sizeof(float) * want);
        return 0;
    }
    const std::uint32_t cycle = std::min(std::max(m_chunk, m_readCycle), longest);
    const std::uint32_t most = room - frames - kReach;
    const std::uint32_t prime = std::min(frames + cycle + kReach + std::uint32_t(m_control.margin()) + 1, most);
    std::uint32_t avail = (wc - m_readIndex) / 2;   // whole frames
    if (avail > most) {
        // Lapped by the writer (or the counter jumped): keep the latest data.
        ++m_overruns;
        m_readIndex = wc - 2 * prime;
        avail = prime;
        m_frac = 0;
        m_dry = false;
        m_control.reacquire();
        m_primed = true;
    }
    if (!m_primed) {
        if (avail < prime) {
            std::memset(out, 0, sizeof(float) * want);
            return 0;
        }
        // Start a cycle's worth behind the writer; the first window aligns.
        m_readIndex = wc - 2 * prime;
        avail = prime;
        m_frac = 0;
        m_primed = true;
        m_control.reacquire();
    }

    const double ratio = m_control.ratio();
    const bool copy = ratio == 1.0 && m_frac == 0.0;
    const auto advance = std::uint32_t(copy ? frames : std::floor(m_frac + frames * ratio));
    const double headroom = double(avail) - m_frac + w.lag - double(advance) - kReach;
    m_backlog = double(avail) - m_frac + w.lag;
    const bool enough = avail >= advance + kReach;
    if (!enough || m_dry) {
        if (!m_dry) {
            // A writer in its cycle found short: raised by what was missing
            // as well (at most the writer's step), so that phase is not
            // missed again while the margin decays. A writer a whole cycle
            // late while the margin rests is a stall of the machine, which
            // only a cycle more of latency for good would cover: it costs
            // its gap, nothing after; late again before the margin is back
            // (a longer block not yet known), the base raise.
            ++m_underruns;
            const double missing = double(frames - std::min(frames, avail >= kReach ? avail - kReach : 0u));
            const double bound = m_clock.stepFrames() > 0 ? m_clock.stepFrames() : double(m_chunk);
            m_control.underrun(!w.late ? kUnderrunRaise + std::min(missing, bound)
                               : m_control.raised() ? double(kUnderrunRaise) : 0.0);
            m_dry = true;
        }
        // Played again once the backlog holds the rest of the reads' cycle
        // and a reserve (the writer's lag or its newest block, when longer,
        // and the margin); until then zeros and nothing taken: one gap, not
        // one each cycle.
        const double reserve = std::max(m_clock.lagPeak(), m_clock.lastBlock()) + m_control.margin();
        const std::uint32_t before = m_burst - frames;   // of this cycle, already asked for
        const double rest = double(std::max(frames, m_readCycle > before ? m_readCycle - before : 0u)) * ratio;
        if (enough && m_backlog - rest - kReach >= reserve) {
            m_dry = false;
        } else {
            std::memset(out, 0, sizeof(float) * want);
            return 0;
        }
    }

    const std::uint32_t made = serve(out, frames, wc);
    m_framesRead += made;
    if (made < frames) {
        std::memset(out + 2 * made, 0, sizeof(float) * 2 * (frames - made));
        ++m_underruns;
        m_control.underrun(kUnderrunRaise);
        m_dry = true;
        return made;
    }
    if (!w.late)
        m_control.note(headroom);
    if (std::uint32_t skip = m_control.served(frames, cycle, std::max(m_clock.lagPeak(), m_clock.periodFloor()))) {
        // Never past what the writer has written, less the reach and margin.
        const std::uint32_t left = (wc - m_readIndex) / 2;
        const auto keep = std::uint32_t(kReach + m_control.margin());
        skip = std::min(skip, left > keep ? left - keep : 0u);
        m_readIndex += 2 * skip;
    }
    return made;
}

} // namespace pal
