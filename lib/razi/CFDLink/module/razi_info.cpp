/*
 * Keeps a table of key and value items in one flat buffer that is already in wire form, so a
 * peer's request is answered by sending its used part as it is. Adding appends an item and raises
 * the count byte, and lookups scan up to that count. Reading this node's own address calls the
 * callback at once, while another address gets a tracked request whose result arrives later
 * through the two registered handlers. Init empties the table and drops the callback, so it comes
 * before filling either.
 */
#include "razi_info.h"
#include "../razi_ema.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

uint8_t razi_info[2 + RAZI_INFO_MAX * RAZI_INFO_ITEM];
static razi_info_cb_t info_cb;

void razi_info_init()
{
    info_cb = nullptr;
    std::memset(razi_info, 0, sizeof razi_info);
    razi_module_register(RAZI_MSG_INFO, razi_info_msg_r, razi_info_ack_e);
}

void razi_info_set_cb(razi_info_cb_t cb)
{
    info_cb = cb;
}

static uint8_t *info_item(int i)
{
    return razi_info + 2 + i * RAZI_INFO_ITEM;
}

int razi_info_add(uint32_t key, uint8_t value)
{
    const int n = razi_info[1];
    if (n >= RAZI_INFO_MAX)
        return 1;
    // The key is stored low byte first: 0x01020304 becomes 04 03 02 01, followed by the value.
    uint8_t *it = info_item(n);
    for (int b = 0; b < 4; ++b)
        it[b] = uint8_t(key >> (8 * b));
    it[4] = value;
    razi_info[1] = uint8_t(n + 1);
    return 0;
}

int razi_info_change(uint32_t key, uint8_t value)
{
    // Adding does not look for an existing key, so one key can fill several items and all of them
    // are updated here.
    int changed = 0;
    for (int i = 0; i < razi_info[1]; ++i) {
        if (CF_UINT32(info_item(i)) == key) {
            info_item(i)[4] = value;
            ++changed;
        }
    }
    return changed;
}

uint8_t razi_info_get_self(uint32_t key)
{
    for (int i = 0; i < razi_info[1]; ++i)
        if (CF_UINT32(info_item(i)) == key)
            return info_item(i)[4];
    // Zero also stands for a key that is not in the table.
    return 0;
}

int razi_info_get_data(uint32_t address)
{
    if (address == razi_ro_get_self()) {
        if (info_cb) {
            const uint16_t n = uint16_t(razi_info[1] * RAZI_INFO_ITEM);
            info_cb(CFCBH{0, razi_u32_to_cfid(address), RAZI_MSG_INFO, n, 0}, razi_info + 2);
        }
        return 0;
    }
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_INFO;
    return razi_res_send(RAZI_RES_TRACK, &m);
}

void razi_info_msg_r(int, razi_message_t *msg)
{
    if (msg->type == RAZI_TYPE_REQUEST) {
        razi_res_acks(msg, uint16_t(2 + razi_info[1] * RAZI_INFO_ITEM), razi_info);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !msg->len || !msg->payload || !info_cb)
        return;
    const uint8_t status = msg->payload[0];
    if (status != 0) {
        info_cb(CFCBH{0, msg->src, RAZI_MSG_INFO, 0, status}, nullptr);
        return;
    }
    if (msg->len < 2)
        return;
    // Only whole items that are present in the payload.
    int n = msg->payload[1] * RAZI_INFO_ITEM;
    // Integer division drops a partial item: with len 14, 12 bytes follow the header, so 10 bytes
    // or two items count as present.
    const int present = (msg->len - 2) / RAZI_INFO_ITEM * RAZI_INFO_ITEM;
    if (n > present)
        n = present;
    info_cb(CFCBH{0, msg->src, RAZI_MSG_INFO, uint16_t(n), 0}, n ? msg->payload + 2 : nullptr);
}

void razi_info_ack_e(int, razi_message_t *msg)
{
    if (info_cb)
        info_cb(CFCBH{0, msg->dst, RAZI_MSG_INFO, 0, 1}, nullptr);
}
