/*
 * Reads, writes and watches small values on a peer, each named by a one-byte id, and serves the
 * same requests locally through a set handler and a get handler. Outgoing calls pack a request and
 * send it tracked; the answer is unpacked later and reported through one callback. Incoming
 * requests are served by the handlers and answered in the same call. Peers that subscribe are kept
 * in a small table, and a local change is sent to each of them. Init clears handlers, callback and
 * subscribers, so they are set after it.
 */
#include "razi_sattribute.h"
#include "../razi_io_device.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

// A slot whose type is 0 is free, so zeroing the table in init empties it.
CFID razi_sattribute_subscriber[RAZI_SATT_SUBSCRIBERS];
static razi_sattribute_cb_t satt_cb;
static razi_sattribute_set_t satt_set_handler;
static razi_sattribute_get_t satt_get_handler;

// A request for all values tries ids 0 to 126.
static constexpr int kGetAllSelfIds = 127;

void razi_sattribute_init()
{
    satt_cb = nullptr;
    satt_set_handler = nullptr;
    satt_get_handler = nullptr;
    std::memset(razi_sattribute_subscriber, 0, sizeof razi_sattribute_subscriber);
    // The loop relies on the five message ids being consecutive.
    for (uint16_t id = RAZI_MSG_SATT_SET; id <= RAZI_MSG_SATT_SUBSCRIBE; ++id)
        razi_module_register(id, razi_sattribute_msg_r, razi_sattribute_ack_e);
}

void razi_sattribute_set_cb(razi_sattribute_cb_t cb)
{
    satt_cb = cb;
}

void razi_sattribute_add(razi_sattribute_set_t set, razi_sattribute_get_t get)
{
    satt_set_handler = set;
    satt_get_handler = get;
}

static int satt_send(uint32_t address, uint16_t msgid, uint8_t type, const uint8_t *payload, uint16_t len)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = type;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = msgid;
    m.len = len;
    // The payload field is not const; the cast lets callers pass read-only bytes, which are not
    // written here.
    m.payload = const_cast<uint8_t *>(payload);
    return razi_res_send(RAZI_RES_TRACK, &m);
}

int razi_sattribute_set(uint32_t address, uint8_t id, size_t n, const uint8_t *value)
{
    // The limit of 198 keeps the value inside req and its size inside the single length byte.
    if (n > RAZI_SATT_MAX_VALUE || (n && !value))
        return -1;
    uint8_t req[2 + RAZI_SATT_MAX_VALUE];
    req[0] = id;
    req[1] = uint8_t(n);
    if (n)
        std::memcpy(req + 2, value, n);
    return satt_send(address, RAZI_MSG_SATT_SET, RAZI_TYPE_REQUEST, req, uint16_t(n + 2));
}

int razi_sattribute_get(uint32_t address, uint8_t id)
{
    const uint8_t req[1] = {id};
    return satt_send(address, RAZI_MSG_SATT_GET, RAZI_TYPE_REQUEST, req, 1);
}

int razi_sattribute_set_all(uint32_t address, uint16_t len, const uint8_t *records)
{
    // The records go out as given, so the caller lays them out as id, length and value, back to
    // back.
    if (len > RAZI_MAX_PAYLOAD || (len && !records))
        return -1;
    return satt_send(address, RAZI_MSG_SATT_SET_ALL, RAZI_TYPE_REQUEST, records, len);
}

int razi_sattribute_get_all(uint32_t address, uint8_t count, const uint16_t *ids)
{
    if (count > RAZI_SATT_MAX_IDS || (count && !ids))
        return -1;
    uint8_t req[1 + RAZI_SATT_MAX_IDS];
    // A count of 0 asks the peer for all its values instead of a list; each listed id is sent as
    // its low byte.
    req[0] = count;
    for (int i = 0; i < count; ++i)
        req[1 + i] = uint8_t(ids[i]);
    return satt_send(address, RAZI_MSG_SATT_GET_ALL, RAZI_TYPE_REQUEST, req, uint16_t(count + 1));
}

int razi_sattribute_subscribe(uint32_t address)
{
    const uint8_t req[1] = {0};
    return satt_send(address, RAZI_MSG_SATT_SUBSCRIBE, RAZI_TYPE_REQUEST, req, 1);
}

// Reads a value through the get handler; returns its length (0 for none).
static int satt_read(uint8_t id, uint8_t *out)
{
    if (!satt_get_handler)
        return 0;
    // A handler that fails with a negative result counts as having no value, and a larger result
    // than the buffer holds is cut to 198.
    int n = satt_get_handler(id, out);
    if (n < 0)
        return 0;
    return n > RAZI_SATT_MAX_VALUE ? RAZI_SATT_MAX_VALUE : n;
}

void razi_sattribute_change(uint8_t id)
{
    uint8_t note[2 + RAZI_SATT_MAX_VALUE];
    const int n = satt_read(id, note + 2);
    // With a get handler an empty value sends no notice; without one the notice still goes out,
    // with length 0 and just the id.
    if (n == 0 && satt_get_handler)
        return;
    note[0] = id;
    note[1] = uint8_t(n);
    for (const CFID &sub : razi_sattribute_subscriber) {
        if (sub.type == 0)
            continue;
        razi_message_t m;
        std::memset(&m, 0, sizeof m);
        m.type = RAZI_TYPE_NOTIFY;
        m.dst = sub;
        m.msgid = RAZI_MSG_SATT_SUBSCRIBE;
        m.len = uint16_t(n + 2);
        m.payload = note;
        razi_res_send(0, &m);
    }
}

static void satt_call(const CFCBH &h, uint16_t attid, uint8_t *data)
{
    if (satt_cb)
        satt_cb(h, attid, data);
}

// Answers from the peer.
static void satt_answer(const razi_message_t *msg)
{
    const uint8_t *p = msg->payload;
    const int len = msg->len;
    const uint8_t status = p[0];
    const uint8_t id1 = len > 1 ? p[1] : 0;
    CFCBH h{0, msg->src, msg->msgid, 0, 0};
    switch (msg->msgid) {
    case RAZI_MSG_SATT_SET:
    case RAZI_MSG_SATT_SUBSCRIBE:
        // The callback sees 0 or 1 here, whatever non-zero status the peer sent.
        h.error = status ? 1 : 0;
        satt_call(h, msg->msgid == RAZI_MSG_SATT_SET ? id1 : 0, nullptr);
        break;
    case RAZI_MSG_SATT_GET: {
        if (status) {
            h.error = 1;
            satt_call(h, id1, nullptr);
            break;
        }
        // The answer holds status, id, length and value. If the length byte says 9 but the message
        // has 8 bytes, 5 value bytes are present and n becomes 5.
        int n = len > 2 ? p[2] : 0;
        const int present = len > 3 ? len - 3 : 0;
        if (n > present)
            n = present;
        h.length = uint16_t(n);
        satt_call(h, id1, n ? msg->payload + 3 : nullptr);
        break;
    }
    case RAZI_MSG_SATT_SET_ALL:
        if (!status) {
            satt_call(h, 0, nullptr);
            break;
        }
        h.error = 1;
        h.length = 1;
        // The bytes after a failing status are the ids that were refused, and the callback runs
        // once for each.
        for (int i = 1; i < len; ++i)
            satt_call(h, p[i], nullptr);
        break;
    case RAZI_MSG_SATT_GET_ALL: {
        if (status) {
            h.error = 1;
            satt_call(h, 0, nullptr);
            break;
        }
        int i = 1;
        // A record needs at least its id and length bytes. For the payload 0, 5, 2, a, b, 7, 1, c
        // the loop reports id 5 with two bytes, moves i from 1 to 5, reports id 7 with one byte
        // and ends at 8.
        while (i + 1 < len) {
            const uint8_t id = p[i];
            int n = p[i + 1];
            const int present = len - (i + 2);
            if (n > present)
                n = present;
            h.length = uint16_t(n);
            satt_call(h, id, n ? msg->payload + i + 2 : nullptr);
            i += 2 + n;
        }
        break;
    }
    default:
        break;
    }
}

static void satt_subscribe(const razi_message_t *msg)
{
    const uint8_t mode = msg->payload[0];
    if (mode == 0) {
        int free_slot = -1;
        for (int i = 0; i < RAZI_SATT_SUBSCRIBERS; ++i) {
            const CFID &s = razi_sattribute_subscriber[i];
            if (s.type == 0) {
                free_slot = i;
                break;
            }
            if (razi_cfid_equal(s, msg->src))
                break;
        }
        if (free_slot >= 0)
            razi_sattribute_subscriber[free_slot] = msg->src;
    } else if (mode == 255) {
        // The search goes on after a match, so no slot is left holding this peer.
        for (auto &s : razi_sattribute_subscriber)
            if (s.type != 0 && razi_cfid_equal(s, msg->src))
                s = CFID{};
    }
}

// Requests from a peer.
static void satt_request(razi_message_t *msg)
{
    const uint8_t *p = msg->payload;
    const int len = msg->len;
    switch (msg->msgid) {
    case RAZI_MSG_SATT_SET: {
        if (len < 2)
            return;
        const int n = p[1];
        // A value cut short by the payload is refused, not applied.
        int r = n > len - 2 ? 1 : satt_set_handler ? satt_set_handler(p[0], uint8_t(n), p + 2) : 0;
        // Without a set handler r is 0 and the write is answered as accepted; a non-zero handler
        // result is sent as 1.
        const uint8_t ans[2] = {uint8_t(r ? 1 : 0), p[0]};
        razi_res_acks(msg, 2, ans);
        break;
    }
    case RAZI_MSG_SATT_GET: {
        uint8_t ans[3 + RAZI_SATT_MAX_VALUE];
        const int n = satt_read(p[0], ans + 3);
        // satt_read returns 0 both for a missing value and for an empty one, so both are answered
        // with status 1.
        ans[0] = n ? 0 : 1;
        ans[1] = p[0];
        ans[2] = uint8_t(n);
        razi_res_acks(msg, uint16_t(3 + n), ans);
        break;
    }
    case RAZI_MSG_SATT_SET_ALL: {
        uint8_t ans[RAZI_MAX_PAYLOAD];
        // Byte 0 is kept for the status, and refused ids are collected behind it.
        int na = 1;
        ans[0] = 0;
        int i = 0;
        while (i + 1 < len) {
            const uint8_t id = p[i];
            const int n = p[i + 1];
            // A record that runs past the payload ends the loop, but the records before it have
            // already been passed to the handler.
            if (i + 2 + n > len)
                break;
            if (satt_set_handler && satt_set_handler(id, uint8_t(n), p + i + 2)) {
                ans[0] = 1;
                if (na < RAZI_MAX_PAYLOAD)
                    ans[na++] = id;
            }
            i += 2 + n;
        }
        razi_res_acks(msg, uint16_t(na), ans);
        break;
    }
    case RAZI_MSG_SATT_GET_ALL: {
        uint8_t ans[RAZI_MAX_PAYLOAD];
        int na = 1;
        const int count = p[0];
        // A listed count is cut to the ids really present: a count of 10 in a 4-byte request gives
        // 3.
        const int total = count ? (count < len - 1 ? count : len - 1) : kGetAllSelfIds;
        uint8_t value[RAZI_SATT_MAX_VALUE];
        for (int k = 0; k < total; ++k) {
            const uint8_t id = count ? p[1 + k] : uint8_t(k);
            // The value is read into its own buffer first, since its length decides whether the
            // record fits. A skipped record does not end the loop, so a shorter one later can
            // still be added.
            const int n = satt_read(id, value);
            // Records that would not fit in one payload are left out.
            if (n == 0 || na + 2 + n > RAZI_MAX_PAYLOAD)
                continue;
            ans[na] = id;
            ans[na + 1] = uint8_t(n);
            std::memcpy(ans + na + 2, value, size_t(n));
            na += 2 + n;
        }
        // Status 1 means that not a single record was collected.
        ans[0] = na > 1 ? 0 : 1;
        razi_res_acks(msg, uint16_t(na), ans);
        break;
    }
    case RAZI_MSG_SATT_SUBSCRIBE:
        satt_subscribe(msg);
        razi_res_ack(msg, 0);
        break;
    default:
        break;
    }
}

void razi_sattribute_msg_r(int, razi_message_t *msg)
{
    // The helpers below read the first payload byte without checking, so empty messages have to
    // stop here.
    if (!msg->len || !msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        satt_request(msg);
    } else if (msg->type == RAZI_TYPE_ANSWER) {
        satt_answer(msg);
    } else if (msg->type == RAZI_TYPE_NOTIFY && msg->msgid == RAZI_MSG_SATT_SUBSCRIBE) {
        int n = msg->len > 1 ? msg->payload[1] : 0;
        const int present = msg->len > 2 ? msg->len - 2 : 0;
        if (n > present)
            n = present;
        // The leading 2 sets notices apart from answers, which are reported with 0.
        CFCBH h{2, msg->src, RAZI_MSG_SATT_SUBSCRIBE, uint16_t(n), 0};
        satt_call(h, msg->payload[0], n ? msg->payload + 2 : nullptr);
    }
}

void razi_sattribute_ack_e(int, razi_message_t *msg)
{
    // The attribute id is reported as 0, so the message id in the head is what tells which kind of
    // request this was.
    satt_call(CFCBH{0, msg->dst, msg->msgid, 0, 1}, 0, nullptr);
}
