#include "ShmRingReader.h"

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

std::uint32_t loadField(const void *base, int index)
{
    auto *p = reinterpret_cast<std::uint32_t *>(static_cast<char *>(const_cast<void *>(base)) + 4 * index);
    return std::atomic_ref<std::uint32_t>(*p).load(std::memory_order_acquire);
}

std::uint32_t loadCounter(const void *base)
{
    return loadField(base, 6);
}

// Resampling: a Kaiser-windowed sinc of 16 taps at 256 phases (and the
// 257th, one whole frame on), each phase summing to 1.
constexpr int kTaps = 16;
constexpr int kLookahead = kTaps / 2;   // frames past the read position
constexpr int kPhases = 256;
struct SincTable
{
    float h[kPhases + 1][kTaps];
};

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

const SincTable &sincTable()
{
    static const SincTable table = [] {
        SincTable t {};
        constexpr double kCutoff = 0.9;   // of the Nyquist frequency
        constexpr double kBeta = 7.0;
        for (int p = 0; p <= kPhases; ++p) {
            const double frac = double(p) / kPhases;
            double sum = 0;
            double h[kTaps];
            for (int k = 0; k < kTaps; ++k) {
                const double x = double(k - (kLookahead - 1)) - frac;
                const double r = x / kLookahead;
                const double w = std::fabs(r) < 1 ? besselI0(kBeta * std::sqrt(1 - r * r)) / besselI0(kBeta) : 0;
                const double a = std::numbers::pi * kCutoff * x;
                h[k] = kCutoff * (x == 0 ? 1 : std::sin(a) / a) * w;
                sum += h[k];
            }
            for (int k = 0; k < kTaps; ++k)
                t.h[p][k] = float(h[k] / sum);
        }
        return t;
    }();
    return table;
}

// Control of the read position (frames, per second).
constexpr std::uint32_t kRate = 48000;
constexpr double kGainP = 5e-6;            // ratio per frame of error
constexpr double kGainI = 5e-7;            // ratio per frame of error and second
constexpr double kMaxDrift = 0.0008;
constexpr double kMaxRatioOffset = 0.001;
constexpr double kTrimFrames = 240;        // standing excess skipped at once
constexpr double kAcquireSlack = 16;
constexpr std::uint32_t kUnderrunRaise = 128;
constexpr double kMarginDecay = 16;        // frames a second
constexpr std::uint32_t kTrackWindow = 12000;
constexpr std::uint32_t kAcquireWindow = 2048;
constexpr double kLagDecay = 2;            // frames a second (42 ppm)
constexpr double kDriftSeen = 60e-6;
constexpr int kStampSteps = 16;
constexpr std::uint32_t kLongStepUs = 1024 * 1'000'000u / kRate;
constexpr double kClockGain = 1.0 / 16;
constexpr double kClockResetUs = 25'000;
constexpr double kLateFrames = 64;
constexpr double kIntegrateFrames = 96;
constexpr int kSettleWindows = 4;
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

ShmRingReader::ShmRingReader(std::string name, std::uint32_t marginFrames)
    : m_name(std::move(name)),
      m_baseMargin(std::min(marginFrames, kMaxMarginFrames)),
      m_margin(m_baseMargin)
{
    sincTable();   // built here, not on the audio thread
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
    m_lastCounter = m_readIndex;
    m_reads = 0;
    m_chunk = 0;
    m_frac = 0;
    m_ratio = 1;
    m_integral = 0;
    m_margin = m_baseMargin;
    m_lagPeak = 0;
    m_lastStamp = 0;
    m_periodFloor = 0;
    m_stampSteps = 0;
    m_clockSet = false;
    m_stepFrames = 0;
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

double ShmRingReader::backlogFrames() const
{
    return m_backlog;
}

void ShmRingReader::reprime()
{
    m_tracked = 0;
    m_primed = false;
    m_acquiring = true;
    m_lowWater = 1e30;
    m_windowFrames = 0;
}

std::uint32_t ShmRingReader::read(float *out, std::uint32_t frames)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return read(out, frames, std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec));
}

std::uint32_t ShmRingReader::read(float *out, std::uint32_t frames, std::uint64_t nowNs)
{
    const std::uint32_t want = 2 * frames;
    if (!m_base || frames == 0) {
        std::memset(out, 0, sizeof(float) * want);
        return 0;
    }
    // The writer's time is taken only when it belongs to the counter read
    // between its two loads.
    const std::uint32_t t1 = loadField(m_base, 7);
    const std::uint32_t wc = loadCounter(m_base) & ~1u;
    const std::uint32_t t2 = loadField(m_base, 7);

    // The writer's largest step between two reads: a cycle's worth (not
    // counted before the first read, when it is whatever the writer had).
    // A cycle may be most of the ring (8192 frames of a 44.1 kHz graph are
    // 8916 here); a longer step is a pause, not a cycle.
    const std::uint32_t room = m_capacity / 2;   // frames the ring holds
    const std::uint32_t longest = room / 8 * 5;
    const std::uint32_t step = (wc - m_lastCounter) / 2;
    m_lastCounter = wc;
    if (m_reads++ > 0 && step <= longest) {
        m_chunk = std::max(m_chunk, step);
    }

    // Frames the writer would have written by now were it writing
    // continuously: the blocks' quantisation is no backlog. The writer's
    // time is a smoothed clock of its stamps, so that its scheduling jitter
    // (a block written late in its cycle, or a cycle late) does not show as
    // a backlog that comes and goes.
    double lag = 0;
    bool late = false;
    if (t1 != 0 && t1 == t2) {
        const auto nowUs32 = std::uint32_t(nowNs / 1000);
        const std::uint32_t sinceUs = nowUs32 - t1;
        const double nowUs = double(nowNs) / 1000;
        if (sinceUs < 1'000'000u) {
            const double stampUs = nowUs - double(sinceUs);
            if (t1 != m_lastStamp || !m_clockSet) {
                // The writer's clock runs at the nominal rate from its last
                // stamp to this one, then moves a little towards the stamp;
                // a stamp far off (a stall, a restart) sets it afresh.
                const double predicted = m_writerUs + double(std::uint32_t(wc - m_writerCounter) / 2) * 1e6 / kRate;
                const double error = stampUs - predicted;
                if (!m_clockSet || std::fabs(error) > kClockResetUs) {
                    m_writerUs = stampUs;
                } else {
                    m_writerUs = predicted + error * kClockGain;
                    // Its median, which a catch-up of two blocks does not move.
                    const double step = double(std::uint32_t(wc - m_writerCounter) / 2);
                    m_stepFrames = m_stepFrames > 0 ? m_stepFrames + std::copysign(m_stepFrames / 64, step - m_stepFrames)
                                                    : step;
                }
                m_writerCounter = wc;
                m_clockSet = true;
            }
            lag = std::clamp((nowUs - m_writerUs) * kRate / 1e6, 0.0, double(m_chunk));
            // Longer ago than the writer's step between the stamps seen: a
            // writer a cycle late, which the margin (raised by an underrun)
            // is for, not the phase of its blocks.
            late = m_stepFrames > 0 && lag > m_stepFrames + kLateFrames;
            // A little past it is the reader's own lateness in its cycle: the
            // writer's next block cannot have been missed by more than it.
            if (m_stepFrames > 0)
                lag = std::min(lag, m_stepFrames);
        } else {
            m_clockSet = false;
        }
        if (t1 != m_lastStamp) {
            // The first steps between the writer's stamps tell its block
            // period before the lag has shown it (or a multiple of it when it
            // writes more often than it is read). A long step is taken only
            // when the reads that saw it were less than half of it apart:
            // then it is one block, not the many of a long cycle.
            const std::uint32_t stepUs = t1 - m_lastStamp;
            const bool oneBlock = stepUs <= kLongStepUs || nowNs - m_lastReadNs < std::uint64_t(stepUs) * 500;
            if (m_lastStamp != 0 && stepUs < 1'000'000u && oneBlock && m_stampSteps < kStampSteps) {
                const double step = double(stepUs) * kRate / 1e6;
                m_periodFloor = m_stampSteps++ ? std::min(m_periodFloor, step) : step;
            }
            m_lastStamp = t1;
        }
    }
    m_lastReadNs = nowNs;
    // How long ago the newest block came, at its most. While the clocks
    // agree the phase stays where it is and the excess is given back
    // slowly; while they drift it sweeps every phase, and the peak is kept.
    const double decay = std::fabs(m_integral) < kDriftSeen ? kLagDecay * frames / kRate : 0.0;
    m_lagPeak = std::max(late ? 0.0 : lag, m_lagPeak - decay);
    if (m_stampSteps >= kStampSteps)
        m_periodFloor = std::max(0.0, m_periodFloor - decay);

    if (frames + 2 * (kLookahead + 1) > room) {
        std::memset(out, 0, sizeof(float) * want);
        return 0;
    }
    const std::uint32_t cycle = std::min(std::max(m_chunk, frames), longest);
    m_cycle = cycle;
    const std::uint32_t prime = std::min(frames + cycle + kLookahead + 1 + std::uint32_t(m_margin) + 1,
                                         room - frames - kLookahead - 1);
    std::uint32_t avail = (wc - m_readIndex) / 2;   // whole frames
    if (avail > room - frames - kLookahead - 1) {
        // Lapped by the writer (or the counter jumped): keep the latest data.
        ++m_overruns;
        m_readIndex = wc - 2 * prime;
        avail = prime;
        m_frac = 0;
        reprime();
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
        m_acquiring = true;
        m_lowWater = 1e30;
        m_windowFrames = 0;
    }

    const bool copy = m_ratio == 1.0 && m_frac == 0.0;
    const auto advance = std::uint32_t(copy ? frames : std::floor(m_frac + frames * m_ratio));
    const double headroom = double(avail) - m_frac + lag - double(advance) - (kLookahead + 1);
    m_backlog = double(avail) - m_frac + lag;
    if (!late)
        m_lowWater = std::min(m_lowWater, headroom);

    float *ring = const_cast<float *>(m_ring);
    auto load = [&](std::uint32_t index) {
        return std::atomic_ref<float>(ring[index & m_mask]).load(std::memory_order_relaxed);
    };
    std::uint32_t made = 0;
    const std::uint32_t end = m_readIndex + 2 * avail;   // the writer's counter
    if (copy) {
        // Clocks that agree: the ring as it is.
        made = std::min(frames, avail >= kLookahead + 1 ? avail - kLookahead - 1 : 0u);
        for (std::uint32_t j = 0; j < 2 * made; ++j)
            out[j] = load(m_readIndex + j);
        m_readIndex += 2 * made;
    } else {
        // The input of a few output frames at a time, copied out of the
        // shared ring once.
        const SincTable &t = sincTable();
        constexpr std::uint32_t kPart = 128;
        constexpr std::uint32_t kSpan = 2 * kPart + 2 * kLookahead + 2;   // frames, ratio < 2
        float in[2 * kSpan];
        while (made < frames) {
            const std::uint32_t first = m_readIndex - 2 * (kLookahead - 1);
            const std::uint32_t ready = std::min<std::uint32_t>((end - first) / 2, kSpan);
            // A non-finite sample would spread over the filter's reach.
            for (std::uint32_t j = 0; j < 2 * ready; ++j) {
                const float v = load(first + j);
                in[j] = std::isfinite(v) ? v : 0.0f;
            }
            std::uint32_t pos = 0;   // frames into `in`
            const std::uint32_t stop = std::min(frames, made + kPart);
            for (; made < stop; ++made) {
                if (pos + kTaps > ready)
                    break;
                const float *h = t.h[int(m_frac * kPhases + 0.5)];
                const float *x = in + 2 * pos;
                float l = 0, r = 0;
                for (int k = 0; k < kTaps; ++k) {
                    l += h[k] * x[2 * k];
                    r += h[k] * x[2 * k + 1];
                }
                out[2 * made] = l;
                out[2 * made + 1] = r;
                m_frac += m_ratio;
                const double whole = std::floor(m_frac);
                m_frac -= whole;
                pos += std::uint32_t(whole);
            }
            m_readIndex += 2 * pos;
            if (made < stop)
                break;   // the writer is late
        }
    }
    m_framesRead += made;
    if (made < frames) {
        std::memset(out + 2 * made, 0, sizeof(float) * 2 * (frames - made));
        ++m_underruns;
        // Raised by what was missing as well: a writer that missed a cycle
        // is not missed again while the margin decays.
        m_margin = std::min(m_margin + kUnderrunRaise + (frames - made), double(kMaxMarginFrames));
        reprime();
        return made;
    }
    m_windowFrames += frames;
    const std::uint32_t window = std::max(m_acquiring ? kAcquireWindow : kTrackWindow, 4 * cycle);
    if (m_windowFrames >= window)
        endWindow();
    return made;
}

void ShmRingReader::endWindow()
{
    const double seconds = double(m_windowFrames) / kRate;
    // Long cycles are steered seldom: their margin grows with them.
    const double target = std::max(m_lagPeak, m_periodFloor) + std::max(m_margin, double(m_cycle) / 32);
    const double error = m_lowWater - target;
    const bool seen = m_lowWater < 1e29;   // some read found the writer in time
    m_lowWater = 1e30;
    m_windowFrames = 0;
    if (!seen)
        return;
    if (m_acquiring) {
        // The first window after a start shows where the cycles meet: go
        // straight to the target.
        m_acquiring = false;
        if (error > kAcquireSlack)
            m_readIndex += 2 * std::uint32_t(error);
        return;
    }
    if (error > kTrimFrames) {
        // A standing backlog (a late writer caught up): skipped, not slewed.
        m_readIndex += 2 * std::uint32_t(error);
        ++m_trims;
        return;
    }
    // The integral learns the clocks' drift: it is left alone while the
    // reader settles after a start and while a step of the target (an
    // underrun's, the writer's phase found) is slewed.
    if (std::fabs(error) < kIntegrateFrames && ++m_tracked > kSettleWindows)
        m_integral = std::clamp(m_integral + kGainI * error * seconds, -kMaxDrift, kMaxDrift);
    m_ratio = 1.0 + std::clamp(m_integral + kGainP * error, -kMaxRatioOffset, kMaxRatioOffset);
    m_margin = std::max(double(m_baseMargin), m_margin - kMarginDecay * seconds);
}

} // namespace pal
