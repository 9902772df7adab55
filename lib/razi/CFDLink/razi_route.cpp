/*
 * Learns routes from incoming heartbeats and moves messages between I/O nodes, virtual devices and
 * the local handler. Received messages enter one ring through razi_ro_iomsg, and razi_ro_run takes
 * them out to join, deliver or forward them. Addressed outgoing messages go through razi_ro_in or
 * razi_async_send into a second ring, which razi_ro_run empties at the pace the route allows. The
 * same step ages the routes and sends the periodic heartbeat. razi_ro_init must come first, as it
 * sets up the route chain and registers the input.
 */
#include "razi_route.h"
#include "razi_io_device.h"
#include "razi_port.h"
#include "razi_ema.h"
#include "module/razi_login.h"
#include "module/razi_vitual_device.h"

#include <climits>
#include <cstdlib>
#include <cstring>

uint8_t razi_chid = 1;
uint16_t self_razi_qps;
// Template of this node's heartbeat: byte 0 state, 1 and 2 payload limit, 3 hops, 4 and 5 timing,
// 6 to 9 clock, 10 and 11 rate, 12 period code, with low bytes first. Clock, rate and period are
// filled in on a copy when one is built.
uint8_t heartbeat[RAZI_HEARTBEAT_LEN];
// Slot 0 is the head of the chain, not a route: its next holds the slot of the first route, and a
// next of 0 ends the chain.
razi_route_t ro_list[RAZI_RO_SLOTS];

// In both rings top is the next slot to write and bot the next to read. The size is kept
// separately because top equals bot when the ring is empty and also when it is full.
static razi_fifo_entry_t fifo_buff[RAZI_FIFO_SIZE];
static int fifo_top, fifo_bot;
int fifo_size;
static uint8_t fifo_mutex;
static razi_txfifo_entry_t txfifo_buff[RAZI_FIFO_SIZE];
static int txfifo_top, txfifo_bot;
int txfifo_size;
static uint8_t txfifo_mutex;

uint32_t heartbeat_time;
uint32_t check_heartbeat_time;
uint32_t check_txfifo_time;
// Ticks that must pass after check_txfifo_time before the next queued message may leave.
uint16_t check_delay_time;
uint8_t self_hartbeat_time;
uint16_t self_hartbeat_seq;

static bool ro_drain;
static razi_msg_cb_t razi_ro_msg_out;
static razi_msg_cb_t razi_ro_txDone_cb;

// One less than the slots because slot 0 is the head. It also bounds the chain walks, so that a
// chain looping back on itself cannot hang them.
static constexpr int kMaxRoutes = RAZI_RO_SLOTS - 1;
// ro_period decodes this code to 4 << 8 = 1024, the value of kOwnPeriodTicks, so the two must be
// changed together or peers will expire this node by the wrong period.
static constexpr uint8_t kOwnPeriod = 0x24;
static constexpr uint32_t kOwnPeriodTicks = 1024;
static constexpr int kMutexReads = 999999;
static constexpr int kChidTries = 1024;

static CFID ro_self()
{
    return CFID{razi_chid, RAZI_HOST_TYPE, RAZI_HOST_ID};
}

static bool ro_is_self(CFID a)
{
    return a.type == RAZI_HOST_TYPE && a.id == RAZI_HOST_ID && a.chid == razi_chid;
}

// The low nibble is the value and bits 4 to 6 say how many nibbles to shift it left. The largest
// result, 15 << 28, still fits in 32 bits.
static uint32_t ro_period(uint8_t code)
{
    return uint32_t(code & 0x0F) << (4 * ((code >> 4) & 7));
}

// Waits for the flag for a bounded number of reads. When they run out the flag is cleared and the
// call fails, so this caller goes without the queue and the next attempt can get in.
static bool ro_lock(uint8_t &m)
{
    for (int i = 0; i < kMutexReads; ++i) {
        if (!m) {
            m = 1;
            return true;
        }
    }
    m = 0;
    return false;
}

static void ro_clear_route(razi_route_t &r)
{
    std::memset(&r, 0, sizeof r);
}

static void ro_clear_queues()
{
    // Payloads belong to the arena, which razi_init empties first.
    std::memset(fifo_buff, 0, sizeof fifo_buff);
    std::memset(txfifo_buff, 0, sizeof txfifo_buff);
    fifo_top = fifo_bot = fifo_size = 0;
    txfifo_top = txfifo_bot = txfifo_size = 0;
    fifo_mutex = txfifo_mutex = 0;
}

void razi_ro_init()
{
    ro_clear_queues();
    for (auto &r : ro_list)
        ro_clear_route(r);
    ro_list[0].inuse = 1;
    razi_chid = 1;
    self_razi_qps = 0;
    heartbeat_time = check_heartbeat_time = check_txfifo_time = 0;
    check_delay_time = 0;
    self_hartbeat_time = 1;
    self_hartbeat_seq = 0;
    std::memset(heartbeat, 0, sizeof heartbeat);
    // The limit of 500 is stored as 0xF4, 0x01.
    heartbeat[1] = uint8_t(RAZI_MAX_PAYLOAD);
    heartbeat[2] = uint8_t(RAZI_MAX_PAYLOAD >> 8);
    heartbeat[4] = 1;
    heartbeat[5] = 10;
    heartbeat[12] = kOwnPeriod;
    razi_ro_msg_out = nullptr;
    razi_ro_txDone_cb = nullptr;
    ro_drain = false;
    razi_io_msg_cb(razi_ro_iomsg);
}

void razi_ro_out(razi_msg_cb_t out)
{
    razi_ro_msg_out = out;
}

uint32_t razi_ro_get_self()
{
    return razi_cfid_to_u32(ro_self());
}

razi_route_t *razi_ro_get_rolist()
{
    return ro_list;
}

// Walks the chain; returns the slot of the route with that address, or 0.
static int ro_find(CFID a, int *prev = nullptr)
{
    int p = 0;
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s != 0; ++n) {
        if (s >= RAZI_RO_SLOTS)
            return 0;
        if (razi_cfid_equal(ro_list[s].address, a)) {
            if (prev)
                *prev = p;
            return s;
        }
        p = s;
        s = ro_list[s].next;
    }
    return 0;
}

// The pointer refers to the slot itself. Removing the route clears the slot, which a later route
// may reuse, so do not keep the pointer across calls that can change the table.
razi_route_t *razi_ro_get_port(uint32_t address)
{
    int s = ro_find(razi_u32_to_cfid(address));
    return s ? &ro_list[s] : nullptr;
}

void razi_ro_build_heartbeat(uint8_t *out, uint8_t period)
{
    std::memcpy(out, heartbeat, RAZI_HEARTBEAT_LEN);
    out[6] = uint8_t(razi_clock);
    out[7] = uint8_t(razi_clock >> 8);
    out[8] = uint8_t(razi_clock >> 16);
    out[9] = uint8_t(razi_clock >> 24);
    out[10] = uint8_t(self_razi_qps);
    out[11] = uint8_t(self_razi_qps >> 8);
    out[12] = period;
}

static void ro_hb_message(razi_message_t &m, uint8_t *payload, uint8_t type, CFID dst, uint16_t seq)
{
    std::memset(&m, 0, sizeof m);
    m.type = type;
    m.len = RAZI_HEARTBEAT_LEN;
    m.seq = seq;
    m.src = ro_self();
    m.dst = dst;
    m.msgid = 0;
    m.payload = payload;
}

// With addressed set, the heartbeat goes to one node. Otherwise node, address and type are
// ignored, and a notification to the zero address, which counts as broadcast, goes out on all
// nodes.
void razi_ro_send_heartbeat(int node, int addressed, CFID address, uint8_t type, uint8_t period)
{
    uint8_t hb[RAZI_HEARTBEAT_LEN];
    razi_ro_build_heartbeat(hb, period);
    razi_message_t m;
    if (addressed) {
        ro_hb_message(m, hb, type, address, ++self_hartbeat_seq);
        razi_io_msg_sen(node, &m);
    } else {
        ro_hb_message(m, hb, RAZI_TYPE_NOTIFY, CFID{}, ++self_hartbeat_seq);
        razi_io_msg_sen_all(0, 0, &m);
    }
}

uint32_t razi_ro_heartbeat(uint32_t address, uint8_t period)
{
    uint8_t hb[RAZI_HEARTBEAT_LEN];
    razi_ro_build_heartbeat(hb, period);
    razi_message_t m;
    ro_hb_message(m, hb, RAZI_TYPE_REQUEST, razi_u32_to_cfid(address), 0);
    razi_io_msg_sen_all(0, 0, &m);
    // Restarts the periodic interval, so the next automatic heartbeat is put off by a full period.
    heartbeat_time = razi_clock;
    return razi_clock;
}

static void ro_fill_route(razi_route_t &r, const uint8_t *hb)
{
    r.state = hb[0];
    r.limit = uint16_t(hb[1] | hb[2] << 8);
    r.hops = hb[3];
    r.timing[0] = hb[4];
    r.timing[1] = hb[5];
    r.clock = CF_UINT32(hb + 6);
    r.qps = uint16_t(hb[10] | hb[11] << 8);
}

// Returns 0 when the route was refreshed, 1 for this node's own address, 2 when the address is
// already known through another node, 3 for a new route and 4 when no slot is free or the chain is
// broken.
int razi_ro_rolist_add(int node, CFID address, const uint8_t *hb)
{
    int64_t life = RAZI_DEFAULT_TTL;
    // A route lives for three of the sender's periods: code 0x24 gives 3072 ticks. If either
    // timing byte is 0, the default of 3000 stays. Long periods times three exceed an int, hence
    // the 64-bit value and the clamp.
    if (hb[4] && hb[5])
        life = int64_t(ro_period(hb[12])) * 3;
    const int ttl = life > INT_MAX ? INT_MAX : int(life);
    if (ro_is_self(address))
        return 1;
    int last = 0;
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s != 0; ++n) {
        if (s >= RAZI_RO_SLOTS)
            return 4;
        razi_route_t &r = ro_list[s];
        if (razi_cfid_equal(r.address, address)) {
            // The second path is remembered but does not renew ttl. If the first path falls
            // silent, the route therefore still runs out, and razi_ro_rolist_check then switches
            // to the alternative.
            if (r.node != node) {
                r.alt_node = node;
                return 2;
            }
            // A heartbeat can raise the remaining life but not shorten it, unless the route has
            // already run out.
            if (ttl > r.ttl || r.ttl <= 0)
                r.ttl = ttl;
            ro_fill_route(r, hb);
            r.alt_node = 0;
            return 0;
        }
        last = s;
        s = r.next;
    }
    // The search starts after the last slot of the chain and wraps around: with last at 51 it
    // tries 52, skips the head at 0 and goes on with 1.
    int slot = 0;
    for (int k = 1; k < RAZI_RO_SLOTS; ++k) {
        int i = (last + k) % RAZI_RO_SLOTS;
        if (i != 0 && !ro_list[i].inuse) {
            slot = i;
            break;
        }
    }
    if (!slot) {
        __razi_err_(9, 0);
        return 4;
    }
    razi_route_t &r = ro_list[slot];
    ro_clear_route(r);
    r.inuse = 1;
    r.ttl = ttl;
    r.node = node;
    r.address = address;
    ro_fill_route(r, hb);
    // The route is linked before the calls below, so that they already find it. The cleared slot
    // has a next of 0 and so becomes the new end of the chain.
    ro_list[last].next = uint16_t(slot);
    // Introduces this node to the newcomer at once, without waiting for the next periodic
    // heartbeat.
    razi_ro_send_heartbeat(node, 1, address, RAZI_TYPE_NOTIFY, kOwnPeriod);
    __razi_login_(0, 0, address);
    razi_login_send(address);
    return 3;
}

int razi_ro_rolist_del(CFID address)
{
    int prev = 0;
    int s = ro_find(address, &prev);
    if (!s)
        return 1;
    // Unlinking has to come before clearing, which wipes next and would cut off the rest of the
    // chain.
    ro_list[prev].next = ro_list[s].next;
    ro_clear_route(ro_list[s]);
    __razi_login_(0, 1, address);
    return 0;
}

void razi_ro_set_chid(uint8_t chid)
{
    razi_chid = chid;
}

void razi_ro_set_qps(uint16_t qps)
{
    self_razi_qps = qps;
}

void razi_ro_set_state(uint8_t state)
{
    heartbeat[0] = state;
}

uint8_t razi_ro_state_read(uint32_t address)
{
    if (address == razi_ro_get_self())
        return heartbeat[0];
    razi_route_t *r = razi_ro_get_port(address);
    return r ? r->state : 0;
}

// The lower of the two rates wins, and 0 stands for no limit: 100 and 50 give 50, 0 and 50 give
// 50, and two zeros give 0.
static uint16_t ro_rate(const razi_route_t &r)
{
    if (self_razi_qps && r.qps)
        return self_razi_qps < r.qps ? self_razi_qps : r.qps;
    return self_razi_qps ? self_razi_qps : r.qps;
}

// Returns 486 without a route and 487 for a payload limit of 0, leaving the outputs untouched in
// both cases. Null output pointers are skipped.
int razi_ro_get_sendInfo(uint32_t address, uint16_t *rate, uint16_t *chunk, int *node)
{
    razi_route_t *r = razi_ro_get_port(address);
    if (!r)
        return 486;
    if (!r->limit)
        return 487;
    if (rate)
        *rate = ro_rate(*r);
    if (chunk)
        *chunk = r->limit < RAZI_MAX_PAYLOAD ? r->limit : RAZI_MAX_PAYLOAD;
    if (node)
        *node = r->node;
    return 0;
}

// Routes with the host type and host id are the ones that count. Once one of them is known, this
// node's current channel id is refused too, so a change really yields a different id.
static bool ro_chid_taken(uint8_t cand)
{
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s > 0 && s < RAZI_RO_SLOTS; ++n) {
        const razi_route_t &r = ro_list[s];
        if (r.address.type == RAZI_HOST_TYPE && r.address.id == RAZI_HOST_ID
            && (r.address.chid == cand || cand == razi_chid))
            return true;
        s = r.next;
    }
    return false;
}

uint8_t razi_ro_get_chid()
{
    uint8_t cand = uint8_t(std::rand());
    for (int tries = 0; tries < kChidTries; ++tries) {
        if (!ro_chid_taken(cand))
            return cand;
        cand = uint8_t(unsigned(std::rand()) * razi_clock);
    }
    // The draw can cycle (a clock of 0 or a multiple of 256); take the first free id.
    for (int c = 1; c < 256; ++c)
        if (!ro_chid_taken(uint8_t(c)))
            return uint8_t(c);
    // At most 52 routes and the current id can be taken, so the loop over 255 ids finds a free one
    // before this.
    return razi_chid;
}

static bool ro_txfifo_push(int node, uint32_t interval, const razi_message_t &piece)
{
    if (!ro_lock(txfifo_mutex))
        return false;
    bool ok = false;
    if (txfifo_size < RAZI_FIFO_SIZE) {
        razi_txfifo_entry_t &e = txfifo_buff[txfifo_top];
        // The ring indices move only after the copy has succeeded, so a failed copy leaves no
        // half-filled entry.
        if (razi_io_msgcpy(&e.msg, &piece) == 0) {
            e.node = node;
            e.interval = interval;
            txfifo_top = (txfifo_top + 1) % RAZI_FIFO_SIZE;
            ++txfifo_size;
            ok = true;
        }
    }
    txfifo_mutex = 0;
    return ok;
}

// Splits a long message into type-3 fragments and a last piece of the original type. With a limit
// of 100, length 250 and seq 10, the fragments get seq 11 and 12, and the last 50 bytes get 10 +
// 11 + 12 = 33. ro_to_self uses that sum to check that the set is complete. A message that fits
// keeps its own seq.
void razi_ro_in(razi_message_t *msg)
{
    if (msg->len && !msg->payload)
        return;
    if (razi_cfid_is_broadcast(msg->dst)) {
        razi_io_msg_sen_all(0, 0, msg);
        return;
    }
    razi_route_t *r = razi_ro_get_port(razi_cfid_to_u32(msg->dst));
    if (!r || !r->limit)
        return;
    const uint16_t chunk = r->limit < RAZI_MAX_PAYLOAD ? r->limit : RAZI_MAX_PAYLOAD;
    const uint16_t rate = ro_rate(*r);
    // Ticks to wait after a piece: a rate of 50 gives 20, while no limit or a rate above 1000
    // gives 0.
    const uint32_t interval = rate ? 1000u / rate : 0u;
    const uint16_t s = msg->seq;
    uint16_t v = s;
    uint32_t left = msg->len;
    uint32_t off = 0;
    uint16_t k = 0;
    razi_message_t piece = *msg;
    // Strictly greater, so a length that is an exact multiple of chunk ends with a full last
    // piece, not an empty one.
    while (left > chunk) {
        ++k;
        piece.type = RAZI_TYPE_FRAGMENT;
        piece.len = chunk;
        piece.payload = msg->payload + off;
        piece.seq = uint16_t(s + k);
        ro_txfifo_push(r->node, interval, piece);
        v = uint16_t(v + s + k);
        off += chunk;
        left -= chunk;
    }
    piece.type = msg->type;
    piece.len = uint16_t(left);
    piece.payload = left ? msg->payload + off : nullptr;
    piece.seq = k ? v : s;
    ro_txfifo_push(r->node, interval, piece);
}

// Queues a message without splitting it. Returns 0 when handed to the queue, 507 for a length
// without payload, 512 for a broadcast, which is sent at once and does not use done, 514 without a
// usable route and 515 when it exceeds the limit.
int razi_async_send(razi_message_t *msg, razi_msg_cb_t done)
{
    if (msg->len && !msg->payload)
        return 507;
    if (razi_cfid_is_broadcast(msg->dst)) {
        razi_io_msg_sen_all(0, 0, msg);
        return 512;
    }
    razi_route_t *r = razi_ro_get_port(razi_cfid_to_u32(msg->dst));
    if (!r || !r->limit)
        return 514;
    if (msg->len > r->limit || msg->len > RAZI_MAX_PAYLOAD)
        return 515;
    const uint16_t rate = ro_rate(*r);
    ro_txfifo_push(r->node, rate ? 1000u / rate : 0u, *msg);
    razi_ro_txDone_cb = done;
    return 0;
}

void razi_ro_iomsg(int node, razi_message_t *msg)
{
    if (!ro_lock(fifo_mutex) || fifo_size >= RAZI_FIFO_SIZE) {
        razi_io_free_payload(msg);
        __razi_err_(8, msg->msgid);
        return;
    }
    razi_fifo_entry_t &e = fifo_buff[fifo_top];
    e.node = node;
    e.msg = *msg;
    // The queue entry now owns the payload. Clearing the caller's pointer keeps a later free there
    // from releasing bytes still in the queue.
    msg->payload = nullptr;
    fifo_top = (fifo_top + 1) % RAZI_FIFO_SIZE;
    ++fifo_size;
    fifo_mutex = 0;
}

static void ro_deliver(int node, razi_message_t *m)
{
    if (razi_ro_msg_out)
        razi_ro_msg_out(node, m);
}

// Hands up held fragment bytes as one type-3 message.
static void ro_flush_fragments(int node, razi_route_t &r, const razi_message_t &hdr)
{
    // The bytes are copied out and fill is reset before the handler runs, because it may remove
    // the route and with it the buffer.
    uint8_t tmp[RAZI_MAX_PAYLOAD];
    const uint16_t fill = r.fill;
    std::memcpy(tmp, r.buff, fill);
    razi_message_t up = hdr;
    up.type = RAZI_TYPE_FRAGMENT;
    up.msgid = r.frag_id;
    up.seq = r.base_seq;
    up.len = fill;
    up.payload = fill ? tmp : nullptr;
    r.fill = 0;
    ro_deliver(node, &up);
}

// Joins fragments per source route. Messages from a source without a route are dropped, since
// there is no buffer to hold their parts.
static void ro_to_self(int node, razi_message_t &m)
{
    int s = ro_find(m.src);
    if (!s)
        return;
    razi_route_t &r = ro_list[s];
    if (m.type == RAZI_TYPE_FRAGMENT) {
        if (r.fill == 0) {
            // Fragments are numbered from the original seq plus one, so a first fragment with seq
            // 11 gives base 10. The sum then grows to 21 and, with seq 12, to 33, matching the
            // last piece from razi_ro_in.
            r.base_seq = uint16_t(m.seq - 1);
            r.seq_sum = r.base_seq;
        }
        r.seq_sum = uint16_t(r.seq_sum + m.seq);
        r.frag_id = m.msgid;
        // When the buffer would overflow, the held part goes up first as a type-3 message and
        // collecting goes on with this fragment.
        if (r.fill + m.len > RAZI_MAX_PAYLOAD) {
            ro_flush_fragments(node, r, m);
            // The handler may have removed the route.
            s = ro_find(m.src);
            if (!s)
                return;
        }
        razi_route_t &rr = ro_list[s];
        if (m.len)
            std::memcpy(rr.buff + rr.fill, m.payload, m.len);
        rr.fill = uint16_t(rr.fill + m.len);
        return;
    }
    if (r.fill == 0) {
        ro_deliver(node, &m);
        return;
    }
    // A wrong sum or message id means that a piece was lost or belongs to something else. Both the
    // held bytes and this message are dropped.
    if (m.seq != r.seq_sum || m.msgid != r.frag_id) {
        r.fill = 0;
        return;
    }
    // Saved before the flush, whose handler may clear the route. Both parts then carry the
    // original seq, which lets the receiver match them.
    const uint16_t base = r.base_seq;
    if (r.fill + m.len > RAZI_MAX_PAYLOAD) {
        ro_flush_fragments(node, r, m);
        m.seq = base;
        ro_deliver(node, &m);
        return;
    }
    uint8_t tmp[RAZI_MAX_PAYLOAD];
    const uint16_t total = uint16_t(r.fill + m.len);
    std::memcpy(tmp, r.buff, r.fill);
    if (m.len)
        std::memcpy(tmp + r.fill, m.payload, m.len);
    r.fill = 0;
    razi_message_t whole = m;
    whole.len = total;
    whole.seq = base;
    whole.payload = total ? tmp : nullptr;
    ro_deliver(node, &whole);
}

// Handles a heartbeat; false when the message ends here.
static bool ro_heartbeat_in(int node, razi_message_t &m)
{
    if (m.len < RAZI_HEARTBEAT_LEN || !m.payload)
        return false;
    uint8_t *hb = m.payload;
    if (m.type == RAZI_TYPE_REQUEST && ro_is_self(m.dst))
        razi_ro_send_heartbeat(node, 1, m.src, RAZI_TYPE_ANSWER, kOwnPeriod);
    if (ro_is_self(m.src)) {
        // Another host uses this channel id; the one with the later clock moves.
        if (CF_UINT32(hb + 6) > razi_clock) {
            // Reached when the received clock is larger than this node's: 5000 against 3000 here
            // picks a new id, while 3000 against 5000 keeps the old one. The new id is announced
            // at once.
            razi_chid = razi_ro_get_chid();
            razi_ro_send_heartbeat(0, 0, CFID{}, RAZI_TYPE_NOTIFY, kOwnPeriod);
        }
        return false;
    }
    // Must run before the edits below, so that the route stores the values as received while the
    // heartbeat passed on carries the adjusted ones.
    const int added = razi_ro_rolist_add(node, m.src, hb);
    uint16_t limit = uint16_t(hb[1] | hb[2] << 8);
    if (limit > RAZI_MAX_PAYLOAD) {
        hb[1] = uint8_t(RAZI_MAX_PAYLOAD);
        hb[2] = uint8_t(RAZI_MAX_PAYLOAD >> 8);
    }
    uint16_t rate = uint16_t(hb[10] | hb[11] << 8);
    // Lowers the rate to this node's own for whoever receives the heartbeat next. A rate of 0
    // means no limit and is therefore replaced as well.
    if (self_razi_qps && (rate == 0 || rate > self_razi_qps)) {
        hb[10] = uint8_t(self_razi_qps);
        hb[11] = uint8_t(self_razi_qps >> 8);
    }
    hb[3] = uint8_t(hb[3] + 1);
    if (added == 2) {
        // For an address already known through another node, the clock is moved ten periods ahead,
        // 10240 ticks for code 0x24, and the heartbeat goes back out through the node it came
        // from. The changed clock stays in the message if it is then broadcast.
        uint32_t clk = CF_UINT32(hb + 6) + 10u * ro_period(hb[12]);
        hb[6] = uint8_t(clk);
        hb[7] = uint8_t(clk >> 8);
        hb[8] = uint8_t(clk >> 16);
        hb[9] = uint8_t(clk >> 24);
        if (node != 0)
            razi_io_msg_sen(node, &m);
    }
    return true;
}

static void ro_receive_one()
{
    if (fifo_size == 0)
        return;
    if (!ro_lock(fifo_mutex))
        return;
    // The entry is copied out and the lock released before handling, because the handling below
    // can put a message into this same queue.
    razi_fifo_entry_t e = fifo_buff[fifo_bot];
    std::memset(&fifo_buff[fifo_bot], 0, sizeof fifo_buff[fifo_bot]);
    fifo_bot = (fifo_bot + 1) % RAZI_FIFO_SIZE;
    --fifo_size;
    fifo_mutex = 0;

    razi_message_t &m = e.msg;
    const int node = e.node;
    if (m.len && !m.payload) {
        return;
    }
    if (m.msgid == 0 && !ro_heartbeat_in(node, m)) {
        razi_io_free_payload(&m);
        return;
    }
    if (ro_is_self(m.dst)) {
        ro_to_self(node, m);
    } else if (m.msgid != 0 && razi_vitual_device_rodata_in(node, &m)) {
        // taken by a virtual device
    } else if (razi_cfid_is_broadcast(m.dst)) {
        // A broadcast of this node that comes back is not sent out again, which would keep it
        // circulating.
        if (!ro_is_self(m.src)) {
            razi_io_msg_sen_all(1, uint8_t(node), &m);
            if (m.msgid == 0) {
                ro_deliver(node, &m);
            } else {
                // Delivered once, through the queue, as a message to this node.
                m.dst = ro_self();
                razi_ro_iomsg(node, &m);
            }
        }
    } else {
        int s = ro_find(m.dst);
        if (s)
            razi_io_msg_sen(ro_list[s].node, &m);
    }
    razi_io_free_payload(&m);
}

static void ro_send_one()
{
    // Unsigned subtraction keeps the elapsed time right when the clock wraps.
    if (razi_clock - check_txfifo_time < check_delay_time)
        return;
    check_txfifo_time = razi_clock;
    check_delay_time = 0;
    if (txfifo_size == 0)
        return;
    if (!ro_lock(txfifo_mutex))
        return;
    razi_txfifo_entry_t e = txfifo_buff[txfifo_bot];
    std::memset(&txfifo_buff[txfifo_bot], 0, sizeof txfifo_buff[txfifo_bot]);
    txfifo_bot = (txfifo_bot + 1) % RAZI_FIFO_SIZE;
    --txfifo_size;
    txfifo_mutex = 0;
    razi_io_msg_sen(e.node, &e.msg);
    // The gap follows the message just sent, so its route's rate decides when the next one may
    // leave, whichever route that one uses.
    check_delay_time = uint16_t(e.interval);
    if (razi_ro_txDone_cb) {
        razi_msg_cb_t cb = razi_ro_txDone_cb;
        // Cleared before the call, so that the callback can start another razi_async_send with a
        // new callback without losing it.
        razi_ro_txDone_cb = nullptr;
        cb(e.node, &e.msg);
    }
    razi_io_free_payload(&e.msg);
}

// Aging rounds to come that only count routes down (UINT32_MAX: all of them).
static uint32_t ro_quiet_checks()
{
    uint32_t quiet = UINT32_MAX;
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s != 0; ++n) {
        if (s >= RAZI_RO_SLOTS)
            break;
        const razi_route_t &r = ro_list[s];
        if (r.ttl <= 0)
            return 0;
        // Ends the walk where razi_ro_rolist_check does; the two must agree or the idle time comes
        // out wrong.
        if (r.inuse == 2)
            break;
        // Rounds up: a ttl of 3072 takes 62 rounds of 50 to reach 0 or less, and the round after
        // those acts on the route.
        const uint32_t rounds = uint32_t((int64_t(r.ttl) + RAZI_AGE_STEP - 1) / RAZI_AGE_STEP);
        if (rounds < quiet)
            quiet = rounds;
        s = r.next;
    }
    return quiet;
}

void razi_ro_rolist_check()
{
    CFID gone[kMaxRoutes];
    int ngone = 0;
    int prev = 0;
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s != 0; ++n) {
        if (s >= RAZI_RO_SLOTS)
            break;
        razi_route_t &r = ro_list[s];
        // Read before the slot can be cleared. On removal prev stays where it is, so that
        // neighbouring expired routes unlink correctly.
        const int next = r.next;
        if (r.ttl > 0) {
            if (r.inuse == 2)
                break;
            r.ttl -= RAZI_AGE_STEP;
        } else if (r.alt_node) {
            // The alternative gets a ttl of 0, so unless a heartbeat arrives through it first, the
            // next round removes the route.
            r.node = r.alt_node;
            r.alt_node = 0;
            r.ttl = 0;
        } else {
            gone[ngone++] = r.address;
            ro_list[prev].next = uint16_t(next);
            ro_clear_route(r);
            s = next;
            continue;
        }
        prev = s;
        s = next;
    }
    // Callbacks run after the walk so that they may change the table.
    for (int i = 0; i < ngone; ++i)
        __razi_login_(0, 1, gone[i]);
}

// For the routes using this node, op 1 pins them, op 2 unpins them with a fresh ttl and op 3
// removes them, reporting type 2 after the walk. Other values change nothing.
int razi_ro_port_control(int node, int op)
{
    CFID gone[kMaxRoutes];
    int ngone = 0;
    int prev = 0;
    int s = ro_list[0].next;
    for (int n = 0; n < kMaxRoutes && s > 0 && s < RAZI_RO_SLOTS; ++n) {
        razi_route_t &r = ro_list[s];
        const int next = r.next;
        if (r.node == node) {
            if (op == 1) {
                r.inuse = 2;
            } else if (op == 2) {
                r.inuse = 1;
                r.ttl = 3072;
            } else if (op == 3) {
                gone[ngone++] = r.address;
                ro_list[prev].next = uint16_t(next);
                ro_clear_route(r);
                s = next;
                continue;
            }
        }
        prev = s;
        s = next;
    }
    for (int i = 0; i < ngone; ++i)
        __razi_login_(0, 2, gone[i]);
    return 0;
}

// Ticks from now to the first of the router's steps with work, when nothing
// comes in; aging rounds that only count routes down are not work.
uint32_t razi_ro_idle_ticks()
{
    if (fifo_size > 0)
        return 0;
    uint32_t idle = UINT32_MAX;
    if (txfifo_size > 0) {
        const uint32_t waited = razi_clock - check_txfifo_time;
        if (waited >= check_delay_time)
            return 0;
        idle = check_delay_time - waited;
    }
    const uint32_t sinceAge = razi_clock - check_heartbeat_time;
    const uint32_t firstAge = sinceAge >= RAZI_AGE_INTERVAL ? 0 : RAZI_AGE_INTERVAL - sinceAge;
    const uint32_t quiet = ro_quiet_checks();
    if (quiet != UINT32_MAX) {
        // With a round just done and a shortest ttl of 3072, this is 51 + 62 * 51 = 3213 ticks.
        const uint64_t at = uint64_t(firstAge) + uint64_t(quiet) * RAZI_AGE_INTERVAL;
        if (at < idle)
            idle = uint32_t(at);
    }
    const uint32_t period = uint32_t(self_hartbeat_time) * kOwnPeriodTicks;
    const uint32_t sinceBeat = razi_clock - heartbeat_time;
    // The heartbeat is sent when more than a full period has passed, hence the extra tick: 1000 of
    // 1024 ticks gone leaves 25.
    const uint32_t beat = sinceBeat > period ? 0 : period - sinceBeat + 1;
    return beat < idle ? beat : idle;
}

// Must not be given more than razi_ro_idle_ticks returned. It only counts down, so removals,
// switches of node, sends and heartbeats that fell due in the span would be missed.
void razi_ro_skip(uint32_t n)
{
    if (n == 0)
        return;
    const uint32_t last = razi_clock + n - 1;
    // Repeats what ro_send_one does on an empty queue: once the gap is over, each step moves the
    // time forward and leaves no delay.
    if (txfifo_size == 0 && last - check_txfifo_time >= check_delay_time) {
        check_txfifo_time = last;
        check_delay_time = 0;
    }
    const uint32_t sinceAge = razi_clock - check_heartbeat_time;
    const uint32_t firstAge = sinceAge >= RAZI_AGE_INTERVAL ? 0 : RAZI_AGE_INTERVAL - sinceAge;
    if (firstAge >= n)
        return;
    // With n = 200 and a round just done, firstAge is 51 and rounds fall at 51, 102 and 153. That
    // makes 3 checks, takes 150 off each ttl and sets the last round to 153 ticks from now.
    const uint32_t checks = (n - 1 - firstAge) / RAZI_AGE_INTERVAL + 1;
    check_heartbeat_time = razi_clock + firstAge + (checks - 1) * RAZI_AGE_INTERVAL;
    const int64_t drop = int64_t(checks) * RAZI_AGE_STEP;
    int s = ro_list[0].next;
    for (int k = 0; k < kMaxRoutes && s != 0 && s < RAZI_RO_SLOTS; ++k) {
        razi_route_t &r = ro_list[s];
        if (r.ttl > 0 && r.inuse == 2)
            break;
        r.ttl = int(r.ttl - drop < INT_MIN ? INT_MIN : r.ttl - drop);
        s = r.next;
    }
}

void razi_ro_set_drain(bool on)
{
    ro_drain = on;
}

void razi_ro_run()
{
    if (ro_drain) {
        // Every message queued before this step; those queued by its
        // handlers wait for the next one.
        for (int n = fifo_size; n > 0 && fifo_size > 0; --n)
            ro_receive_one();
    } else {
        ro_receive_one();
    }
    ro_send_one();
    if (razi_clock - check_heartbeat_time >= RAZI_AGE_INTERVAL) {
        check_heartbeat_time = razi_clock;
        razi_ro_rolist_check();
    }
    // Strictly greater, unlike the aging test above; razi_ro_idle_ticks relies on both comparisons
    // as they stand.
    if (razi_clock - heartbeat_time > uint32_t(self_hartbeat_time) * kOwnPeriodTicks) {
        heartbeat_time = razi_clock;
        razi_ro_send_heartbeat(0, 0, CFID{}, RAZI_TYPE_NOTIFY, kOwnPeriod);
        razi_vitual_device_heartbeat();
    }
}
