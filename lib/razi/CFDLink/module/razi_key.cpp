/*
 * Sends nine-byte key events to a peer and hands received ones to a single callback. That callback
 * serves both directions: its head starts with 1 for an event from a peer and with 0 for the
 * outcome of an event sent from here. An incoming event is delivered first and acknowledged with
 * status 0 afterwards, whether or not a callback is set.
 */
#include "razi_key.h"
#include "../razi_response.h"

#include <cstring>

static razi_key_cb_t key_cb;

void razi_key_init()
{
    key_cb = nullptr;
    razi_module_register(RAZI_MSG_KEY, razi_key_msg_r, razi_key_ack_e);
}

void razi_key_set_cb(razi_key_cb_t cb)
{
    key_cb = cb;
}

int razi_key_send(uint32_t address, const razi_key_t *key)
{
    if (!key)
        return -1;
    razi_key_t copy = *key;
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_KEY;
    m.len = RAZI_KEY_LEN;
    m.payload = reinterpret_cast<uint8_t *>(&copy);
    return razi_res_send(RAZI_RES_TRACK, &m);
}

void razi_key_msg_r(int, razi_message_t *msg)
{
    if (!msg->payload)
        return;
    if (msg->type == RAZI_TYPE_REQUEST) {
        if (msg->len < RAZI_KEY_LEN)
            return;
        razi_key_t key;
        std::memcpy(&key, msg->payload, sizeof key);
        if (key_cb)
            key_cb(CFCBH{1, msg->src, RAZI_MSG_KEY, RAZI_KEY_LEN, 0}, key);
        razi_res_ack(msg, 0);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !msg->len)
        return;
    // An answer carries just a status byte, so the key passed along is zeroed.
    if (key_cb)
        key_cb(CFCBH{0, msg->src, RAZI_MSG_KEY, 0, msg->payload[0]}, razi_key_t{});
}

void razi_key_ack_e(int, razi_message_t *msg)
{
    if (key_cb)
        key_cb(CFCBH{0, msg->dst, RAZI_MSG_KEY, 0, 1}, razi_key_t{});
}
