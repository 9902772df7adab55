#include "ShmRingReader.h"

#include <atomic>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pal {

static_assert(std::endian::native == std::endian::little, "ring headers are little-endian");

namespace {
constexpr std::size_t kHeaderBytes = 32;
constexpr std::uint32_t kMaxCapacity = 1u << 24;

std::uint32_t headerField(const void *base, int index)
{
    std::uint32_t v;
    std::memcpy(&v, static_cast<const char *>(base) + 4 * index, 4);
    return v;
}

// A region cut short by its writer after it was mapped would raise SIGBUS on
// the next read. The handler maps zeros over the whole mapping of a guarded
// region instead, so the reader sees silence, and marks the slot faulted.
constexpr int kGuardSlots = 64;
struct Guard
{
    std::atomic<std::uintptr_t> base{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> faulted{false};
};
Guard g_guards[kGuardSlots];
struct sigaction g_previousBus {};

void onBus(int sig, siginfo_t *info, void *context)
{
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guard &g : g_guards) {
        const std::uintptr_t b = g.base.load(std::memory_order_acquire);
        const std::size_t len = g.length.load(std::memory_order_acquire);
        if (b && addr >= b && addr < b + len) {
            mmap(reinterpret_cast<void *>(b), len, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            g.faulted.store(true, std::memory_order_release);
            return;
        }
    }
    // Not ours: hand over to what was there before.
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        if (g_previousBus.sa_sigaction) {
            g_previousBus.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(sig);
        return;
    }
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}

void installBusHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &g_previousBus);
    });
}

int claimGuard(void *base, std::size_t length)
{
    for (int i = 0; i < kGuardSlots; ++i) {
        std::uintptr_t expected = 0;
        if (g_guards[i].base.compare_exchange_strong(expected, 1)) {
            g_guards[i].faulted.store(false);
            g_guards[i].length.store(length, std::memory_order_release);
            g_guards[i].base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void releaseGuard(int slot)
{
    if (slot < 0)
        return;
    g_guards[slot].length.store(0, std::memory_order_release);
    g_guards[slot].base.store(0, std::memory_order_release);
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
    const int fd = shm_open(m_name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    // Only a region of our own user: another user's object under the name
    // is never adopted.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)
        || st.st_size < off_t(kHeaderBytes)) {
        close(fd);
        return false;
    }
    const std::size_t length = std::size_t(st.st_size);
    void *base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return false;
    }
    const std::uint32_t capacity = headerField(base, 4);
    const bool valid = headerField(base, 0) == kMagic && headerField(base, 1) == 1
        && headerField(base, 2) == 48000 && headerField(base, 3) == 2 && capacity >= 2
        && capacity <= kMaxCapacity && std::has_single_bit(capacity)
        && kHeaderBytes + 4ull * capacity <= length;
    if (!valid) {
        munmap(base, length);
        close(fd);
        return false;
    }
    installBusHandler();
    m_guard = claimGuard(base, length);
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
    releaseGuard(m_guard);
    m_guard = -1;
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
    return m_guard >= 0 && g_guards[m_guard].faulted.load(std::memory_order_acquire);
}

bool ShmRingReader::replacedOrGone() const
{
    if (faulted())
        return true;
    const int fd = shm_open(m_name.c_str(), O_RDONLY, 0);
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
