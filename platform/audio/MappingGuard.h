#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <utility>

namespace pal {

// Guards a shared mapping of a shared-memory region against the region being
// cut short by another process (ftruncate) after it was mapped, or a page of
// it that cannot be had (a full /dev/shm): such an access raises SIGBUS, which the guard's handler turns into a
// private zero-filled mapping over the whole guarded range, so the process
// goes on reading zeros (and, for a writable mapping, writing into memory no
// one else sees) and the owner learns it through faulted(). Up to 128 mappings
// are guarded at a time; beyond that guarded() is false and the owner
// must not use the mapping.
class MappingGuard
{
public:
    MappingGuard() = default;
    MappingGuard(void *base, std::size_t length, bool writable);
    ~MappingGuard() { release(); }
    MappingGuard(MappingGuard &&other) noexcept;
    MappingGuard &operator=(MappingGuard &&other) noexcept;
    MappingGuard(const MappingGuard &) = delete;
    MappingGuard &operator=(const MappingGuard &) = delete;

    // Stops guarding; call before the range is unmapped.
    void release();
    bool guarded() const { return m_slot >= 0; }
    // True once the region was cut short under the mapping.
    bool faulted() const;

private:
    int m_slot = -1;
};

namespace mapping_guard_detail {
constexpr int kSlots = 128;
struct Slot
{
    std::atomic<std::uintptr_t> base{0}; // 1 while being claimed
    std::atomic<std::size_t> length{0};
    std::atomic<bool> writable{false};
    std::atomic<bool> faulted{false};
};
inline Slot g_slots[kSlots];
inline struct sigaction g_previousBus {};

inline void onBus(int sig, siginfo_t *info, void *context)
{
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot &s : g_slots) {
        const std::uintptr_t b = s.base.load(std::memory_order_acquire);
        const std::size_t len = s.length.load(std::memory_order_acquire);
        if (b > 1 && addr >= b && addr < b + len) {
            const int prot = PROT_READ | (s.writable.load(std::memory_order_relaxed) ? PROT_WRITE : 0);
            mmap(reinterpret_cast<void *>(b), len, prot, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            s.faulted.store(true, std::memory_order_release);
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

inline void installHandler()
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
} // namespace mapping_guard_detail

inline MappingGuard::MappingGuard(void *base, std::size_t length, bool writable)
{
    if (!base || length == 0)
        return;
    using namespace mapping_guard_detail;
    installHandler();
    for (int i = 0; i < kSlots; ++i) {
        std::uintptr_t expected = 0;
        if (g_slots[i].base.compare_exchange_strong(expected, 1)) {
            g_slots[i].faulted.store(false);
            g_slots[i].writable.store(writable);
            g_slots[i].length.store(length, std::memory_order_release);
            g_slots[i].base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
            m_slot = i;
            return;
        }
    }
}

inline MappingGuard::MappingGuard(MappingGuard &&other) noexcept
    : m_slot(std::exchange(other.m_slot, -1))
{
}

inline MappingGuard &MappingGuard::operator=(MappingGuard &&other) noexcept
{
    if (this != &other) {
        release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

inline void MappingGuard::release()
{
    using namespace mapping_guard_detail;
    if (m_slot < 0)
        return;
    g_slots[m_slot].length.store(0, std::memory_order_release);
    g_slots[m_slot].base.store(0, std::memory_order_release);
    m_slot = -1;
}

inline bool MappingGuard::faulted() const
{
    return m_slot >= 0 && mapping_guard_detail::g_slots[m_slot].faulted.load(std::memory_order_acquire);
}

} // namespace pal
