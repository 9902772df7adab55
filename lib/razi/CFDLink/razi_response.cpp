/*
 * Sits between the router and the modules. Outgoing requests get a source and a sequence number,
 * and tracked ones are copied into res_list until an answer arrives. Incoming messages enter at
 * razi_res_msg_r, which settles the matching entry, then calls the read hook and the module
 * registered for the id. razi_res_run resends overdue entries and, once their resends are used up,
 * reports them to the error hook and the module.
 */
#include "razi_response.h"
#include "razi_io_device.h"
#include "razi_port.h"
#include "razi_route.h"

#include <cstring>

razi_module_t module_msg_list[RAZI_MODULES];
razi_res_entry_t res_list[RAZI_RES_LIST];
uint16_t razi_send_seq;
uint8_t razi_read_ismsgread;
uint16_t razi_read_msg_seq;
razi_message_t razi_res_ack_msg;
static razi_msg_cb_t res_read_hook;
static razi_msg_cb_t res_ack_err_hook;
// One past the highest slot of res_list activated since the last init: the
// scans run every tick stop there instead of at the end of the list.
static int res_top;

static CFID res_self()
{
    return razi_u32_to_cfid(razi_ro_get_self());
}

void razi_res_init()
{
    // Pending copies live in the arena, which razi_init empties first.
    std::memset(module_msg_list, 0, sizeof module_msg_list);
    std::memset(res_list, 0, sizeof res_list);
    res_top = 0;
    std::memset(&razi_res_ack_msg, 0, sizeof razi_res_ack_msg);
    razi_send_seq = 0;
    razi_read_ismsgread = 0;
    razi_read_msg_seq = 0;
    res_read_hook = nullptr;
    res_ack_err_hook = nullptr;
    razi_ro_out(razi_res_msg_r);
}

void razi_res_read(razi_msg_cb_t hook)
{
    res_read_hook = hook;
}

void razi_res_ack_err(razi_msg_cb_t hook)
{
    res_ack_err_hook = hook;
}

int razi_module_register(uint16_t msgid, razi_module_rx_t rx, razi_module_err_t err)
{
    for (auto &m : module_msg_list) {
        if (!m.inuse) {
            m.inuse = 1;
            m.msgid = msgid;
            m.rx = rx;
            m.err = err;
            return 0;
        }
    }
    return 1;
}

// If an id was registered twice, the first registration wins.
static razi_module_t *res_module(uint16_t msgid)
{
    for (auto &m : module_msg_list)
        if (m.inuse && m.msgid == msgid)
            return &m;
    return nullptr;
}

// Drops a pending entry and reports it as failed; true when a module took it.
static bool res_fail(razi_res_entry_t &e)
{
    // The entry is released first and the hooks get a local copy, so they may send again and reuse
    // the slot. That copy has no payload and length 0.
    e.active = 0;
    e.time = 0;
    e.resends = 0;
    razi_io_free_payload(&e.msg);
    razi_message_t copy = e.msg;
    if (res_ack_err_hook)
        res_ack_err_hook(0, &copy);
    razi_module_t *m = res_module(copy.msgid);
    if (m && m->err)
        m->err(0, &copy);
    return m != nullptr;
}

// Forgets matching requests without calling the error hook or the module, unlike res_fail, and
// returns how many there were.
int razi_res_drop(uint16_t msgid, CFID dst)
{
    int dropped = 0;
    for (auto &e : res_list) {
        if (e.active && e.msg.msgid == msgid && razi_cfid_equal(e.msg.dst, dst)) {
            e.active = 0;
            e.time = 0;
            e.resends = 0;
            razi_io_free_payload(&e.msg);
            ++dropped;
        }
    }
    return dropped;
}

// An answer sent while a message is being handled takes that message's sequence number, unless
// RAZI_RES_KEEP_SEQ is set; other types get the next number. Returns 1 when the list is full,
// though the request still goes out untracked.
int razi_res_send(int flags, razi_message_t *msg)
{
    msg->src = res_self();
    if (msg->type == RAZI_TYPE_ANSWER) {
        if (!(flags & RAZI_RES_KEEP_SEQ) && razi_read_ismsgread)
            msg->seq = razi_read_msg_seq;
        razi_ro_in(msg);
        return 0;
    }
    msg->seq = ++razi_send_seq;
    int result = 0;
    if (msg->type == RAZI_TYPE_REQUEST && (flags & RAZI_RES_TRACK)) {
        // A pending request with the same id and peer is failed here. If a module is registered
        // for the id, the call ends with 2 and the new request is not sent.
        if (flags & RAZI_RES_CANCEL) {
            const bool registered = res_module(msg->msgid) != nullptr;
            for (int i = 0; i < res_top; ++i) {
                razi_res_entry_t &e = res_list[i];
                if (e.active && e.msg.msgid == msg->msgid && razi_cfid_equal(e.msg.dst, msg->dst)) {
                    res_fail(e);
                    if (registered)
                        return 2;
                }
            }
        }
        razi_res_entry_t *slot = nullptr;
        for (auto &e : res_list) {
            if (!e.active) {
                slot = &e;
                break;
            }
        }
        if (slot) {
            // Stored before sending, so an answer that comes back inside razi_ro_in finds its
            // entry. If the copy fails, the request goes out once, untracked.
            if (razi_io_msgcpy(&slot->msg, msg) == 0 && (msg->len == 0 || slot->msg.payload)) {
                slot->active = 1;
                const int index = int(slot - res_list);
                if (index >= res_top)
                    res_top = index + 1;
                slot->resends = RAZI_RES_RESENDS;
                slot->time = razi_clock;
            } else {
                std::memset(slot, 0, sizeof *slot);
            }
        } else {
            result = 1;
        }
    }
    razi_ro_in(msg);
    return result;
}

static int res_answer(razi_message_t *req, uint16_t len, const uint8_t *data)
{
    razi_message_t &a = razi_res_ack_msg;
    std::memset(&a, 0, sizeof a);
    a.type = RAZI_TYPE_ANSWER;
    a.src = res_self();
    a.dst = req->src;
    a.msgid = req->msgid;
    a.seq = razi_read_ismsgread ? razi_read_msg_seq : req->seq;
    a.len = len;
    a.payload = const_cast<uint8_t *>(data);
    razi_ro_in(&a);
    // The data belongs to the caller and may be short-lived, like the status byte of razi_res_ack,
    // so the shared message must not keep pointing at it.
    a.payload = nullptr;
    return 0;
}

int razi_res_ack(razi_message_t *req, uint8_t status)
{
    return res_answer(req, 1, &status);
}

int razi_res_acks(razi_message_t *req, uint16_t len, const uint8_t *data)
{
    if (len && !data)
        return 1;
    return res_answer(req, len, data);
}

void razi_res_msg_r(int node, razi_message_t *msg)
{
    if (msg->len && !msg->payload)
        return;
    // While this flag is set, answers sent by the hook or module carry this message's sequence
    // number, which the asking side needs to match them.
    razi_read_ismsgread = 1;
    razi_read_msg_seq = msg->seq;
    if (msg->type == RAZI_TYPE_ANSWER) {
        // Id, sequence number and peer must all match. The entry is cleared before the hook and
        // module run; an answer without an entry is still delivered to them.
        for (int i = 0; i < res_top; ++i) {
            razi_res_entry_t &e = res_list[i];
            if (e.active && e.msg.msgid == msg->msgid && e.msg.seq == msg->seq
                && razi_cfid_equal(e.msg.dst, msg->src)) {
                razi_io_free_payload(&e.msg);
                e.active = 0;
                e.time = 0;
                e.resends = 0;
            }
        }
    }
    if (res_read_hook)
        res_read_hook(node, msg);
    razi_module_t *m = res_module(msg->msgid);
    if (m && m->rx)
        m->rx(node, msg);
    razi_read_ismsgread = 0;
}

// A request goes out once plus RAZI_RES_RESENDS times and fails a timeout after the last. Resends
// keep their number, so a late answer to an earlier copy still matches.
void razi_res_run()
{
    for (int i = 0; i < res_top; ++i) {
        razi_res_entry_t &e = res_list[i];
        // Unsigned subtraction holds when the clock wraps: time 4294967290 and clock 10 give 16.
        if (!e.active || razi_clock - e.time < RAZI_RES_TIMEOUT)
            continue;
        e.time = razi_clock;
        if (e.resends > 0) {
            --e.resends;
            razi_ro_in(&e.msg);
            continue;
        }
        // A failure with a registered module ends the step; other overdue entries wait for the
        // next call.
        if (res_fail(e))
            return;
    }
}

// Must agree with the timeout test in razi_res_run, or razi_advance would jump over a due resend.
// UINT32_MAX means nothing is pending.
uint32_t razi_res_idle_ticks()
{
    uint32_t idle = UINT32_MAX;
    for (int i = 0; i < res_top; ++i) {
        const razi_res_entry_t &e = res_list[i];
        if (!e.active)
            continue;
        const uint32_t waited = razi_clock - e.time;
        if (waited >= RAZI_RES_TIMEOUT)
            return 0;
        if (RAZI_RES_TIMEOUT - waited < idle)
            idle = RAZI_RES_TIMEOUT - waited;
    }
    return idle;
}
