/*
 * Reads and writes a serial number on a peer, and serves the local one through a reader and a
 * writer supplied by the application. The first request byte picks the action, 0 to read and 1 to
 * write, and a successful write is answered like a read. Results of outgoing requests reach one
 * callback, with null data when they fail. The local serial number also seeds the C random
 * generator when the reader and writer are installed.
 */
#include "razi_sn.h"
#include "../razi_io_device.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstdlib>
#include <cstring>

static razi_sn_cb_t sn_cb;
static razi_sn_reader_t sn_reader;
static razi_sn_writer_t sn_writer;
static void *sn_user;

void razi_sn_init()
{
    sn_cb = nullptr;
    sn_reader = nullptr;
    sn_writer = nullptr;
    sn_user = nullptr;
    razi_module_register(RAZI_MSG_SN, razi_sn_msg_r, razi_sn_ack_e);
}

void razi_sn_cb(razi_sn_cb_t cb)
{
    // Null is ignored, so a callback once set stays until another replaces it or init runs.
    if (cb)
        sn_cb = cb;
}

static int sn_request(uint32_t address, const uint8_t *payload, uint16_t len)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_SN;
    m.len = len;
    m.payload = const_cast<uint8_t *>(payload);
    return razi_res_send(RAZI_RES_TRACK, &m);
}

int razi_sn_get(uint32_t address)
{
    if (address == razi_ro_get_self())
        return 0;
    const uint8_t req[1] = {0};
    return sn_request(address, req, 1);
}

int razi_sn_set(uint32_t address, const uint8_t *data, int n)
{
    if (address == razi_ro_get_self())
        return 0;
    // One payload byte is taken by the action code, hence the limit of one less than the maximum.
    if (n < 0 || n > RAZI_MAX_PAYLOAD - 1 || (n && !data))
        return -1;
    uint8_t req[RAZI_MAX_PAYLOAD];
    req[0] = 1;
    if (n)
        std::memcpy(req + 1, data, size_t(n));
    return sn_request(address, req, uint16_t(n + 1));
}

int razi_sn_io_set(razi_sn_reader_t reader, razi_sn_writer_t writer, void *user)
{
    if (!reader || !writer)
        return 1;
    // The pair is stored before the trial read, so it stays installed even when an empty read
    // makes this return 1.
    sn_reader = reader;
    sn_writer = writer;
    sn_user = user;
    uint8_t buf[RAZI_SN_BUFF] = {};
    int n = reader(buf, RAZI_SN_BUFF, user);
    if (n <= 0)
        return 1;
    if (n > RAZI_SN_BUFF)
        n = RAZI_SN_BUFF;
    unsigned h = 0;
    for (int i = 0; i < n; ++i)
        h = h * 131 + buf[i];
    std::srand(h);
    return 0;
}

static void sn_answer_read(razi_message_t *msg)
{
    uint8_t ans[RAZI_SN_BUFF] = {};
    // The reader gets 63 of the 64 bytes, because the first one holds the status.
    int n = sn_reader ? sn_reader(ans + 1, RAZI_SN_BUFF - 1, sn_user) : 0;
    if (n <= 0) {
        razi_res_ack(msg, 1);
        return;
    }
    if (n > RAZI_SN_BUFF - 1)
        n = RAZI_SN_BUFF - 1;
    ans[0] = 0;
    razi_res_acks(msg, uint16_t(n + 1), ans);
}

void razi_sn_msg_r(int, razi_message_t *msg)
{
    if (!msg->len || !msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        if (msg->payload[0] == 1 && sn_writer) {
            int r = sn_writer(msg->payload + 1, msg->len - 1, sn_user);
            if (r) {
                razi_res_ack(msg, uint8_t(r));
                return;
            }
        }
        // After an accepted write the number is read back, so the peer sees what the reader now
        // returns.
        sn_answer_read(msg);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !sn_cb)
        return;
    const uint8_t status = msg->payload[0];
    // A refusal carries no serial number.
    if (status != 0) {
        sn_cb(CFCBH{0, msg->src, RAZI_MSG_SN, 0, status}, nullptr);
        return;
    }
    const uint16_t n = uint16_t(msg->len - 1);
    sn_cb(CFCBH{0, msg->src, RAZI_MSG_SN, n, 0}, n ? msg->payload + 1 : nullptr);
}

void razi_sn_ack_e(int, razi_message_t *msg)
{
    if (sn_cb)
        sn_cb(CFCBH{0, msg->dst, RAZI_MSG_SN, 0, 1}, nullptr);
}
