/*
 * Asks a peer for its device name and answers the same question with a fixed name of its own. For
 * this node's address the callback runs before the call returns and nothing is sent; otherwise the
 * name arrives with the peer's answer. Both paths copy the name into one shared buffer, so a
 * result lasts until the next successful lookup overwrites it.
 */
#include "razi_name.h"
#include "../razi_io_device.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

uint8_t razi_name_read_data[RAZI_NAME_FIELD];
static razi_name_cb_t name_cb;

// Own answer: status, length with the terminating zero, 20-byte name field.
static const uint8_t kOwnName[2 + RAZI_NAME_FIELD] = {0, 6, 'Z', 'I', '-', 'R', 'O', 0};

void razi_name_init()
{
    name_cb = nullptr;
    std::memset(razi_name_read_data, 0, sizeof razi_name_read_data);
    razi_module_register(RAZI_MSG_NAME, razi_name_msg_r, razi_name_ack_e);
}

void razi_name_set_cb(razi_name_cb_t cb)
{
    name_cb = cb;
}

int razi_name_get_device_name(uint32_t address)
{
    if (address == razi_ro_get_self()) {
        if (name_cb) {
            std::memset(razi_name_read_data, 0, sizeof razi_name_read_data);
            std::memcpy(razi_name_read_data, kOwnName + 2, kOwnName[1]);
            CFCBH h{0, razi_u32_to_cfid(address), RAZI_MSG_NAME, kOwnName[1], 0};
            name_cb(h, razi_name_read_data);
        }
        return 0;
    }
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_NAME;
    return razi_res_send(RAZI_RES_TRACK, &m);
}

void razi_name_msg_r(int, razi_message_t *msg)
{
    if (msg->type == RAZI_TYPE_REQUEST) {
        // The whole 22-byte record is sent, padding included; its length byte says that 6 of the
        // 20 name bytes count.
        razi_res_acks(msg, sizeof kOwnName, kOwnName);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !msg->len || !msg->payload)
        return;
    const uint8_t status = msg->payload[0];
    // The length byte never reaches past the name field or the payload.
    int n = msg->len > 1 ? msg->payload[1] : 0;
    // With a length byte of 30 and a 12-byte message, 10 bytes are present and n becomes 10.
    const int present = msg->len > 2 ? msg->len - 2 : 0;
    if (n > present)
        n = present;
    if (n > RAZI_NAME_FIELD)
        n = RAZI_NAME_FIELD;
    CFCBH h{0, msg->src, RAZI_MSG_NAME, uint16_t(n), status};
    uint8_t *data = nullptr;
    if (status == 0) {
        // Clearing the full field first keeps the tail of a longer earlier name from showing
        // behind a shorter one.
        std::memset(razi_name_read_data, 0, sizeof razi_name_read_data);
        std::memcpy(razi_name_read_data, msg->payload + 2, size_t(n));
        data = razi_name_read_data;
    }
    if (name_cb)
        name_cb(h, data);
}

void razi_name_ack_e(int, razi_message_t *msg)
{
    if (name_cb)
        name_cb(CFCBH{0, msg->dst, RAZI_MSG_NAME, 0, 1}, nullptr);
}
