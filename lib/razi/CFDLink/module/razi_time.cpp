/*
 * Works out how far this node's clock is from a peer's with one exchange of messages. The
 * requester notes its time when sending, the peer answers with twice its own time, and the
 * requester notes the time again on arrival and passes the offset to the result function. Clock
 * readings come from a source function, and count as zero when none is set. A request with mode 1
 * also makes the peer start an exchange of its own.
 */
#include "razi_time.h"
#include "../razi_response.h"

#include <cstring>
#include <limits>

static razi_time_source_t time_source;
static razi_time_result_t time_result;
static razi_time_cb_t time_cb;
// Send time of the latest request. There is one for all peers, so a new request replaces it and an
// answer is measured against the newest.
static int64_t time_t1;

void razi_time_init()
{
    time_source = nullptr;
    time_result = nullptr;
    time_cb = nullptr;
    time_t1 = 0;
    razi_module_register(RAZI_MSG_TIME, razi_time_msg_r, razi_time_ack_e);
}

void razi_time_set(razi_time_source_t source, razi_time_result_t result)
{
    time_source = source;
    time_result = result;
}

void razi_time_set_cb(razi_time_cb_t cb)
{
    time_cb = cb;
}

static razi_time_t time_now()
{
    razi_time_t t{0, 0};
    if (time_source)
        time_source(&t);
    return t;
}

static void time_put(uint8_t *p, uint8_t head, uint8_t tag, int64_t v)
{
    p[0] = head;
    p[1] = tag;
    // The value is sent low byte first, so 258 begins 02 01; shifting it as unsigned keeps
    // negative times well defined.
    const uint64_t u = uint64_t(v);
    for (int b = 0; b < 8; ++b)
        p[2 + b] = uint8_t(u >> (8 * b));
}

static int64_t time_get(const uint8_t *p)
{
    uint64_t u = 0;
    for (int b = 0; b < 8; ++b)
        u |= uint64_t(p[2 + b]) << (8 * b);
    return int64_t(u);
}

static int time_send(uint32_t address, uint8_t mode)
{
    const razi_time_t now = time_now();
    time_t1 = now.time;
    uint8_t req[RAZI_TIME_LEN];
    time_put(req, mode, now.tag, 0);
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_TIME;
    m.len = RAZI_TIME_LEN;
    m.payload = req;
    return razi_res_send(RAZI_RES_TRACK, &m);
}

int razi_time_sync(uint32_t address, uint8_t mode)
{
    return time_send(address, mode);
}

// ((t2 + t3) - (t1 + t4)) / 2 without overflow, truncated toward zero.
static int64_t time_offset(int64_t t23, int64_t t1, int64_t t4)
{
    // With t1 = 100, t4 = 110 and a peer clock of 205, t23 is 410 and the offset is (410 - 210) /
    // 2 = 100. The sums need more than 64 bits for extreme times.
    const __int128 d = (__int128(t23) - (__int128(t1) + __int128(t4))) / 2;
    if (d > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (d < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

void razi_time_msg_r(int, razi_message_t *msg)
{
    if (msg->len < RAZI_TIME_LEN || !msg->payload)
        return;
    const uint8_t *p = msg->payload;
    if (msg->type == RAZI_TYPE_ANSWER && p[0] != 0 && time_cb)
        time_cb(CFCBH{msg->type, msg->src, RAZI_MSG_TIME, 0, p[0]}, nullptr);
    if (time_cb)
        time_cb(CFCBH{msg->type, msg->src, RAZI_MSG_TIME, msg->len, p[0]}, msg->payload);
    if (msg->type == RAZI_TYPE_REQUEST) {
        const razi_time_t now = time_now();
        uint8_t ans[RAZI_TIME_LEN];
        // t2 + t3: the answer leaves in the same tick it arrived.
        time_put(ans, 0, now.tag, int64_t(uint64_t(now.time) * 2u));
        razi_res_acks(msg, RAZI_TIME_LEN, ans);
        // The request sent back uses mode 0, which stops the two nodes from triggering each other
        // endlessly.
        if (p[0] == 1)
            time_send(razi_cfid_to_u32(msg->src), 0);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || p[0] != 0)
        return;
    const razi_time_t t4 = time_now();
    // The tag passed on is the peer's, taken from its answer.
    if (time_result)
        time_result(razi_time_t{p[1], time_offset(time_get(p), time_t1, t4.time)});
}

void razi_time_ack_e(int, razi_message_t *msg)
{
    if (time_cb)
        time_cb(CFCBH{0, msg->dst, RAZI_MSG_TIME, 0, 1}, nullptr);
}
