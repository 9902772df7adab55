#include "ThreadLatency.h"

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {
// The kernel's struct sched_attr (first version, 48 bytes).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // the fair scheduler's requested slice, in ns
    std::uint64_t deadline;
    std::uint64_t period;
};
} // namespace

bool threadlatency::setSlice(int microseconds)
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) != 0)
        return false;
    // Only the fair policies take a slice; real-time and idle threads are left alone.
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)
        return false;
    attr.size = sizeof attr;
    attr.flags &= 0x01; // SCHED_FLAG_RESET_ON_FORK stays as it was
    attr.runtime = microseconds > 0 ? std::uint64_t(microseconds) * 1000 : 0;
    return syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
#else
    (void)microseconds;
    return false;
#endif
}

#else

bool threadlatency::setSlice(int)
{
    return false;
}

#endif
