/*
 * Routes the global operator new and delete to malloc and free, raising two process-wide totals on
 * threads whose own flag is set. A free counts for the thread that releases the memory, whichever
 * thread allocated it, so a block that changes threads can appear in one total and not the other.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

void countFree(void *p)
{
    if (p && t_armed)
        g_frees.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace alloccount {
void arm() { t_armed = true; }
void disarm() { t_armed = false; }
bool armed() { return t_armed; }
void reset()
{
    // Only the totals, shared by all threads, go back to zero; each thread's armed flag stays as
    // it was.
    g_allocations = 0;
    g_frees = 0;
}
long allocations() { return g_allocations.load(); }
long frees() { return g_frees.load(); }
} // namespace alloccount

// Every unaligned form, so that each allocation meets its own free.
namespace {
void *allocate(std::size_t n) noexcept
{
    if (t_armed)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would report as bad_alloc, so a zero-size
    // request asks for 1 byte.
    return std::malloc(n ? n : 1);
}
void release(void *p) noexcept
{
    countFree(p);
    std::free(p);
}
} // namespace

void *operator new(std::size_t n)
{
    if (void *p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    if (void *p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }
