/*
 * Hands out memory from one fixed arena, or from the system heap under RAZI_EMA_USE_MALLOC, and
 * tracks it in records kept apart from the data. In the arena build the records in use form a
 * chain from the highest block (head) down to the lowest. Each holds the free space above its
 * block, and razi_ema_dead_mem the space below the lowest, so sizes, gaps and dead memory add up
 * to RAZI_EMA_SIZE. razi_ema_init must run before the first allocation.
 */
#include "razi_ema.h"
#include "razi_port.h"

#include <cstdlib>
#include <cstring>

#ifndef RAZI_EMA_USE_MALLOC
static uint8_t ema_mem[RAZI_EMA_SIZE];
#endif

razi_ema_info_t razi_ema_info[RAZI_EMA_BLOCKS];
razi_ema_start_t razi_ema_start;
uint32_t razi_ema_dead_mem;
uint8_t ema_memlock;

static constexpr int kLockReads = 10002;
// An allocation needs one unused record, so at most 209 of the 210 can be in the chain it walks.
static constexpr int kChainMax = RAZI_EMA_BLOCKS - 1;

// Gives up after a bounded number of reads. razi_ema_malloc then returns null and razi_ema_free
// returns 0 with the block still held, both without an error report.
static bool ema_lock()
{
    for (int i = 0; i < kLockReads; ++i) {
        if (!ema_memlock) {
            ema_memlock = 1;
            return true;
        }
    }
    return false;
}

static void ema_clear_record(razi_ema_info_t &r)
{
    r.inuse = 0;
    r.next = RAZI_EMA_NONE;
    r.prev = RAZI_EMA_NONE;
    r.addr = nullptr;
    r.size = 0;
    r.gap = 0;
}

// Drops all blocks at once, so pointers handed out earlier must not be used afterwards.
void razi_ema_init()
{
    for (auto &r : razi_ema_info) {
#ifdef RAZI_EMA_USE_MALLOC
        if (r.inuse)
            std::free(r.addr);
#endif
        ema_clear_record(r);
    }
    razi_ema_start.lowest = RAZI_EMA_NONE;
    razi_ema_start.head = RAZI_EMA_NONE;
    razi_ema_start.maxuse = 0;
    razi_ema_start.inuse = 0;
    razi_ema_dead_mem = RAZI_EMA_SIZE;
    ema_memlock = 0;
}

int razi_ema_get_nullinfo()
{
    for (int i = 0; i < RAZI_EMA_BLOCKS; ++i)
        if (!razi_ema_info[i].inuse)
            return i;
    return -1;
}

// Index of the block containing addr, searched from the head down.
static int ema_find(const void *addr)
{
    auto p = static_cast<const uint8_t *>(addr);
    uint16_t b = razi_ema_start.head;
    for (int n = 0; n < RAZI_EMA_BLOCKS && b != RAZI_EMA_NONE; ++n) {
        if (b >= RAZI_EMA_BLOCKS)
            return -1;
        const razi_ema_info_t &r = razi_ema_info[b];
        if (r.inuse && p >= r.addr && p < r.addr + r.size)
            return b;
        b = r.next;
    }
    return -1;
}

int razi_ema_get_address(void *addr)
{
    return addr ? ema_find(addr) : -1;
}

int razi_ema_get_freemem(uint32_t size)
{
    uint16_t b = razi_ema_start.head;
    for (int n = 0; n < kChainMax && b != RAZI_EMA_NONE; ++n) {
        if (b >= RAZI_EMA_BLOCKS)
            return -1;
        if (razi_ema_info[b].gap >= size)
            return b;
        b = razi_ema_info[b].next;
    }
    return -1;
}

// Allocation with the lock held; returns an error code (0 success).
static int ema_alloc(uint32_t n, void **out)
{
    razi_ema_start_t &st = razi_ema_start;
    // Summed in 64 bits, because a huge n could wrap a 32-bit total and pass the test.
    if (uint64_t(st.inuse) + n > RAZI_EMA_SIZE)
        return 10;
    int idx = razi_ema_get_nullinfo();
    if (idx < 0)
        return 11;
    razi_ema_info_t &rec = razi_ema_info[idx];

#ifdef RAZI_EMA_USE_MALLOC
    // Same bookkeeping, memory from the system so that overruns show.
    auto p = static_cast<uint8_t *>(std::malloc(n));
    if (!p)
        return 12;
    if (st.head != RAZI_EMA_NONE)
        razi_ema_info[st.head].prev = uint16_t(idx);
    else
        st.lowest = uint16_t(idx);
    rec.next = st.head;
    rec.prev = RAZI_EMA_NONE;
    rec.gap = 0;
    st.head = uint16_t(idx);
    rec.addr = p;
#else
    uint8_t *addr = nullptr;
    // Space below the lowest block is used first: the new block goes to the arena start, and what
    // is left over becomes its gap. In an empty arena a request for 100 gets offset 0 and gap
    // 299900.
    if (razi_ema_dead_mem >= n) {
        addr = ema_mem;
        if (st.lowest != RAZI_EMA_NONE && st.lowest >= RAZI_EMA_BLOCKS)
            return 11;
        rec.next = RAZI_EMA_NONE;
        rec.prev = st.lowest;
        rec.gap = razi_ema_dead_mem - n;
        if (st.lowest != RAZI_EMA_NONE)
            razi_ema_info[st.lowest].next = uint16_t(idx);
        else
            st.head = uint16_t(idx);
        st.lowest = uint16_t(idx);
        razi_ema_dead_mem = 0;
    } else {
        uint16_t h = st.head;
        if (h >= RAZI_EMA_BLOCKS)
            return h == RAZI_EMA_NONE ? 12 : 11;
        // Next comes the room above the highest block. With that block at offset 0, size 100 and
        // gap 299900, a request for 50 lands at offset 100 with gap 299850, and the old head's gap
        // drops to 0.
        if (razi_ema_info[h].gap >= n) {
            razi_ema_info_t &hr = razi_ema_info[h];
            addr = hr.addr + hr.size;
            if (addr < ema_mem || addr + n > ema_mem + RAZI_EMA_SIZE)
                return 14;
            rec.next = h;
            rec.prev = RAZI_EMA_NONE;
            rec.gap = hr.gap - n;
            hr.gap = 0;
            hr.prev = uint16_t(idx);
            st.head = uint16_t(idx);
        } else {
            // The holes between blocks are searched last, from the top down, and the first that
            // fits is taken.
            uint16_t b = h;
            int found = -1;
            for (int k = 0; k < kChainMax && b != RAZI_EMA_NONE; ++k) {
                if (b >= RAZI_EMA_BLOCKS)
                    return 11;
                if (razi_ema_info[b].gap >= n) {
                    found = b;
                    break;
                }
                b = razi_ema_info[b].next;
            }
            if (found < 0)
                return 12;
            razi_ema_info_t &br = razi_ema_info[found];
            // Link and address are checked before anything is written, so a refused request leaves
            // the chain as it was.
            if (br.prev != RAZI_EMA_NONE && br.prev >= RAZI_EMA_BLOCKS)
                return 11;
            addr = br.addr + br.size;
            if (addr < ema_mem || addr + n > ema_mem + RAZI_EMA_SIZE)
                return 14;
            rec.next = uint16_t(found);
            rec.prev = br.prev;
            if (br.prev != RAZI_EMA_NONE)
                razi_ema_info[br.prev].next = uint16_t(idx);
            else
                st.head = uint16_t(idx);
            br.prev = uint16_t(idx);
            rec.gap = br.gap - n;
            br.gap = 0;
        }
    }
    rec.addr = addr;
#endif
    rec.inuse = 1;
    rec.size = n;
    st.inuse += n;
    if (st.inuse > st.maxuse)
        st.maxuse = st.inuse;
    *out = rec.addr;
    return 0;
}

void *razi_ema_malloc(uint32_t size)
{
    if (size == 0)
        return nullptr;
    if (!ema_lock())
        return nullptr;
    void *p = nullptr;
    int err = ema_alloc(size, &p);
    // Unlocked before reporting, so an error callback that allocates or frees does not meet a held
    // lock.
    ema_memlock = 0;
    if (err) {
        __razi_err_(err, 0);
        return nullptr;
    }
    return p;
}

void *razi_ema_calloc(uint32_t count, uint32_t size)
{
    // The product needs 64 bits: 65536 * 65536 would wrap to 0 in 32. A zero total ends in a null
    // result from razi_ema_malloc.
    uint64_t total = uint64_t(count) * size;
    if (total > RAZI_EMA_SIZE) {
        if (total)
            __razi_err_(10, 0);
        return nullptr;
    }
    void *p = razi_ema_malloc(uint32_t(total));
    if (p)
        std::memset(p, 0, size_t(total));
    return p;
}

// Returns 1 when a block was released, otherwise 0. An address anywhere inside a block releases
// the whole block.
int razi_ema_free(void *addr)
{
    if (!addr)
        return 0;
    if (!ema_lock())
        return 0;
    int idx = ema_find(addr);
    if (idx < 0) {
        ema_memlock = 0;
        __razi_err_(13, 0);
        return 0;
    }
    razi_ema_info_t &rec = razi_ema_info[idx];
    razi_ema_start_t &st = razi_ema_start;
    const uint16_t nx = rec.next, pv = rec.prev;
    if ((nx != RAZI_EMA_NONE && nx >= RAZI_EMA_BLOCKS) || (pv != RAZI_EMA_NONE && pv >= RAZI_EMA_BLOCKS)) {
        ema_memlock = 0;
        __razi_err_(11, 0);
        return 0;
    }
#ifdef RAZI_EMA_USE_MALLOC
    std::free(rec.addr);
#endif
    // The freed bytes and the gap above them join the gap of the block below, so neighbouring
    // holes merge at once. Freeing 50 bytes with gap 20 above a block with gap 0 leaves that block
    // with gap 70.
    const uint32_t freed = rec.size + rec.gap;
    if (nx == RAZI_EMA_NONE) {
        razi_ema_dead_mem += freed;
        st.lowest = pv;
    } else {
        razi_ema_info[nx].gap += freed;
        razi_ema_info[nx].prev = pv;
    }
    if (pv == RAZI_EMA_NONE)
        st.head = nx;
    else
        razi_ema_info[pv].next = nx;
    st.inuse -= rec.size;
    ema_clear_record(rec);
    // With the last block gone the totals start over, so maxuse is the peak since the arena was
    // last empty, not since init.
    if (st.head == RAZI_EMA_NONE) {
        st.lowest = RAZI_EMA_NONE;
        st.inuse = 0;
        st.maxuse = 0;
        razi_ema_dead_mem = RAZI_EMA_SIZE;
    }
    ema_memlock = 0;
    return 1;
}

uint32_t razi_ema_size(void *addr)
{
    int idx = addr ? ema_find(addr) : -1;
    if (idx < 0) {
        __razi_err_(13, 0);
        return 0;
    }
    return razi_ema_info[idx].size;
}

// Adds the base of the allocator's own codes: 3 is reported as 13, the code for an unknown
// address.
void razi_ema_error(int code)
{
    __razi_err_(code + 10, 0);
}

int CF_INT8(const void *p)
{
    return p ? int(*static_cast<const int8_t *>(p)) : 0;
}

unsigned CF_UINT8(const void *p)
{
    return p ? *static_cast<const uint8_t *>(p) : 0u;
}

// The cast to 16 bits restores the sign: bytes FE FF read as 0xFFFE and give -2.
int CF_INT16(const void *p)
{
    return int(int16_t(CF_UINT16(p)));
}

unsigned CF_UINT16(const void *p)
{
    if (!p)
        return 0;
    auto b = static_cast<const uint8_t *>(p);
    return unsigned(b[0]) | unsigned(b[1]) << 8;
}

int CF_INT32(const void *p)
{
    return int(CF_UINT32(p));
}

uint32_t CF_UINT32(const void *p)
{
    if (!p)
        return 0;
    auto b = static_cast<const uint8_t *>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The bits are copied, not converted: bytes 00 00 80 3F give 1.0.
float CF_FLOAT(const void *p)
{
    uint32_t v = CF_UINT32(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}
