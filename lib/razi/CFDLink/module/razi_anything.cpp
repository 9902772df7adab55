/*
 * Sends free-form bytes or formatted text to a peer as notifications and hands incoming ones to a
 * single callback. Both senders go through anything_notify, and both return 0 without sending when
 * the address is this node's own. razi_anything_init clears the callback, so it has to be set
 * afterwards.
 */
#include "razi_anything.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static razi_anything_cb_t anything_cb;

void razi_anything_init()
{
    anything_cb = nullptr;
    razi_module_register(RAZI_MSG_ANYTHING, razi_anything_msg_r, nullptr);
}

void razi_anything_set_cb(razi_anything_cb_t cb)
{
    anything_cb = cb;
}

static int anything_notify(uint32_t address, uint16_t len, const uint8_t *data)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_NOTIFY;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_ANYTHING;
    m.len = len;
    m.payload = len ? const_cast<uint8_t *>(data) : nullptr;
    return razi_res_send(0, &m);
}

int razi_anything_send(uint32_t address, int n, const uint8_t *data)
{
    if (n < 0 || (n && !data))
        return -1;
    if (address == razi_ro_get_self())
        return 0;
    // 1200 bytes leave as pieces of 500, 500 and 200. With n of 0 the loop is not entered and
    // nothing is sent.
    for (int off = 0; off < n; off += RAZI_MAX_PAYLOAD) {
        const int piece = n - off > RAZI_MAX_PAYLOAD ? RAZI_MAX_PAYLOAD : n - off;
        anything_notify(address, uint16_t(piece), data + off);
    }
    return 0;
}

int razi_anything_printf(uint8_t chid, uint8_t type, uint16_t id, const char *format, ...)
{
    if (!format)
        return -1;
    const uint32_t address = razi_cfid_to_u32(CFID{chid, type, id});
    if (address == razi_ro_get_self())
        return 0;
    char text[RAZI_ANYTHING_TEXT + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return -1;
    // vsnprintf returns the length the full text would have had: 250 characters give 250 although
    // just 200 were stored. Without the clamp the send would read past the buffer.
    if (n > RAZI_ANYTHING_TEXT)
        n = RAZI_ANYTHING_TEXT;
    return anything_notify(address, uint16_t(n), reinterpret_cast<const uint8_t *>(text));
}

void razi_anything_msg_r(int, razi_message_t *msg)
{
    if (msg->type != RAZI_TYPE_NOTIFY && msg->type != RAZI_TYPE_FRAGMENT)
        return;
    if (anything_cb)
        anything_cb(msg->len ? msg->payload : nullptr, CFCBH{3, msg->src, RAZI_MSG_ANYTHING, msg->len, 0});
}
