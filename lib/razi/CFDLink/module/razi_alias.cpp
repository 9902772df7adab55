/*
 * Exchanges alias bytes with peers over one message id. Outgoing reads and writes leave through
 * alias_request, and the peer's answer comes back through the single callback. Incoming requests
 * are served by the reader and writer hooks, which share one user pointer. razi_alias_init clears
 * the callback and the hooks, so they have to be installed after it.
 */
#include "razi_alias.h"
#include "../razi_io_device.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

static razi_alias_cb_t alias_cb;
static razi_alias_reader_t alias_reader;
static razi_alias_writer_t alias_writer;
static void *alias_user;

void razi_alias_init()
{
    alias_cb = nullptr;
    alias_reader = nullptr;
    alias_writer = nullptr;
    alias_user = nullptr;
    razi_module_register(RAZI_MSG_ALIAS, razi_alias_msg_r, razi_alias_ack_e);
}

void razi_alias_cb(razi_alias_cb_t cb)
{
    if (cb)
        alias_cb = cb;
}

static int alias_request(uint32_t address, const uint8_t *payload, uint16_t len)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_ALIAS;
    m.len = len;
    m.payload = const_cast<uint8_t *>(payload);
    return razi_res_send(RAZI_RES_TRACK, &m);
}

int razi_alias_get(uint32_t address)
{
    if (address == razi_ro_get_self())
        return 0;
    const uint8_t req[1] = {0};
    return alias_request(address, req, 1);
}

// The first payload byte tells a write (1) from a read (0), which is why the data is limited to
// RAZI_MAX_PAYLOAD - 1 bytes.
int razi_alias_set(uint32_t address, const uint8_t *data, int n)
{
    if (address == razi_ro_get_self())
        return 0;
    if (n < 0 || n > RAZI_MAX_PAYLOAD - 1 || (n && !data))
        return -1;
    uint8_t req[RAZI_MAX_PAYLOAD];
    req[0] = 1;
    if (n)
        std::memcpy(req + 1, data, size_t(n));
    return alias_request(address, req, uint16_t(n + 1));
}

int razi_alias_io_set(razi_alias_reader_t reader, razi_alias_writer_t writer, void *user)
{
    if (!reader || !writer)
        return 1;
    alias_reader = reader;
    alias_writer = writer;
    alias_user = user;
    return 0;
}

// A missing reader or a count of 0 or less is answered with status 1. ans[0] is kept for the
// status, so 10 alias bytes make an 11-byte answer.
static void alias_answer_read(razi_message_t *msg)
{
    uint8_t ans[RAZI_ALIAS_BUFF] = {};
    int n = alias_reader ? alias_reader(ans + 1, RAZI_ALIAS_BUFF - 1, alias_user) : 0;
    if (n <= 0) {
        razi_res_ack(msg, 1);
        return;
    }
    if (n > RAZI_ALIAS_BUFF - 1)
        n = RAZI_ALIAS_BUFF - 1;
    ans[0] = 0;
    razi_res_acks(msg, uint16_t(n + 1), ans);
}

void razi_alias_msg_r(int, razi_message_t *msg)
{
    if (!msg->len || !msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        if (msg->payload[0] == 1 && alias_writer) {
            const int r = alias_writer(msg->payload + 1, msg->len - 1, alias_user);
            if (r) {
                razi_res_ack(msg, uint8_t(r));
                return;
            }
        }
        // A write that the writer accepted also ends up here, so its answer carries the alias as
        // the reader now returns it.
        alias_answer_read(msg);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !alias_cb)
        return;
    const uint8_t status = msg->payload[0];
    if (status != 0) {
        alias_cb(CFCBH{0, msg->src, RAZI_MSG_ALIAS, 0, status}, nullptr);
        return;
    }
    const uint16_t n = uint16_t(msg->len - 1);
    alias_cb(CFCBH{0, msg->src, RAZI_MSG_ALIAS, n, 0}, n ? msg->payload + 1 : nullptr);
}

// Here msg->dst names the peer, where answers use msg->src.
void razi_alias_ack_e(int, razi_message_t *msg)
{
    if (alias_cb)
        alias_cb(CFCBH{0, msg->dst, RAZI_MSG_ALIAS, 0, 1}, nullptr);
}
