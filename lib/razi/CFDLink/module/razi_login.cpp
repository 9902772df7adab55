/*
 * Tells peers about nodes that join or leave, and keeps the route list in step. A login request
 * carries the sender's address in four bytes; receiving one reports the login and acknowledges it,
 * while a logout removes the route and reports it without an answer. When a link goes down, the
 * routes using that node are reported, announced as logged out and unlinked one at a time.
 */
#include "razi_login.h"
#include "../razi_io_device.h"
#include "../razi_port.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

static void login_put_cfid(uint8_t *out, CFID a)
{
    out[0] = a.chid;
    out[1] = a.type;
    // The id goes out low byte first: 0x1234 is sent as 34 12, which login_get_cfid puts back
    // together.
    out[2] = uint8_t(a.id);
    out[3] = uint8_t(a.id >> 8);
}

static CFID login_get_cfid(const uint8_t *in)
{
    return CFID{in[0], in[1], uint16_t(in[2] | in[3] << 8)};
}

void razi_login_init()
{
    razi_module_register(RAZI_MSG_LOGOUT, razi_login_msg_r, nullptr);
    razi_module_register(RAZI_MSG_LOGIN, razi_login_msg_r, nullptr);
}

int razi_login_send(CFID address)
{
    uint8_t self[4];
    login_put_cfid(self, razi_u32_to_cfid(razi_ro_get_self()));
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = address;
    m.msgid = RAZI_MSG_LOGIN;
    m.len = sizeof self;
    m.payload = self;
    return razi_res_send(RAZI_RES_TRACK, &m);
}

void razi_login_msg_r(int, razi_message_t *msg)
{
    if (msg->type != RAZI_TYPE_REQUEST || msg->len < 4 || !msg->payload)
        return;
    const CFID a = login_get_cfid(msg->payload);
    if (msg->msgid == RAZI_MSG_LOGIN) {
        __razi_login_(1, 0, a);
        razi_res_ack(msg, 0);
    } else if (msg->msgid == RAZI_MSG_LOGOUT) {
        razi_ro_rolist_del(a);
        __razi_login_(1, 1, a);
    }
}

void razi_login_ext_off(int node)
{
    // Each pass removes one route and then searches again from the head, because the removed slot
    // is zeroed and its link is lost.
    for (int guard = 0; guard < RAZI_RO_SLOTS; ++guard) {
        razi_route_t *list = razi_ro_get_rolist();
        int s = list[0].next;
        int found = 0;
        // Slot 0 is the list head and index 0 ends the chain; the step count keeps a looped chain
        // from running forever.
        for (int n = 0; n < RAZI_RO_SLOTS - 1 && s > 0 && s < RAZI_RO_SLOTS; ++n) {
            if (list[s].node == node) {
                found = s;
                break;
            }
            s = list[s].next;
        }
        if (!found)
            return;
        const CFID a = list[found].address;
        __razi_login_(0, 1, a);
        __razi_login_(1, 1, a);
        uint8_t gone[4];
        login_put_cfid(gone, a);
        razi_message_t m;
        std::memset(&m, 0, sizeof m);
        m.type = RAZI_TYPE_REQUEST;
        m.msgid = RAZI_MSG_LOGOUT;
        m.len = sizeof gone;
        m.payload = gone;
        razi_res_send(0, &m);
        // Removal without a second (0, 1) report.
        razi_route_t &r = list[found];
        // Starting at 0 means the head itself is relinked when the first entry is the one removed.
        int prev = 0;
        for (int p = list[0].next, n = 0; p > 0 && p < RAZI_RO_SLOTS && n < RAZI_RO_SLOTS - 1; p = list[p].next, ++n) {
            if (p == found)
                break;
            prev = p;
        }
        list[prev].next = r.next;
        std::memset(&r, 0, sizeof r);
    }
}
