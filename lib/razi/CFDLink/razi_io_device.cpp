/*
 * Turns messages into checksummed frames and back for a small table of nodes, with node 0 as the
 * WAN side. razi_io_in feeds received bytes through a state machine kept per node, so a frame may
 * arrive split over several calls. A finished message moves to read_temp and is offered to the
 * user callback, then to the message callback. razi_io_msg_sen goes the other way: it builds a
 * frame in the arena and hands it to the node's output function.
 */
#include "razi_io_device.h"
#include "razi_ema.h"
#include "razi_port.h"

#include <cstring>

razi_io_node_t io_node_list[RAZI_IO_NODES];
razi_message_t read_temp;
static razi_msg_cb_t io_msg_cb;
static razi_msg_usercb_t io_msg_usercb;
static uint8_t *sen_temp;

static void io_clear_node(razi_io_node_t &n)
{
    std::memset(&n, 0, sizeof n);
}

void razi_io_init()
{
    // The arena is emptied alongside, so partial payloads are not released here.
    for (auto &n : io_node_list)
        io_clear_node(n);
    std::memset(&read_temp, 0, sizeof read_temp);
    io_msg_cb = nullptr;
    io_msg_usercb = nullptr;
    sen_temp = nullptr;
}

// Starts at 1 because node 0 belongs to razi_io_set_wan, which leaves 0 free to report a full
// table.
int razi_io_add(razi_io_out_t out)
{
    for (int i = 1; i < RAZI_IO_NODES; ++i) {
        if (!io_node_list[i].inuse) {
            io_clear_node(io_node_list[i]);
            io_node_list[i].inuse = 1;
            io_node_list[i].out = out;
            return i;
        }
    }
    __razi_err_(7, 0);
    return 0;
}

int razi_io_set_wan(razi_io_out_t out)
{
    io_node_list[0].inuse = 1;
    io_node_list[0].out = out;
    return 0;
}

int razi_io_get_wan()
{
    return io_node_list[0].inuse;
}

int razi_io_del(int node)
{
    if (node < 0 || node >= RAZI_IO_NODES)
        return 160;
    razi_io_node_t &n = io_node_list[node];
    if (!n.inuse)
        return 161;
    // A half-received payload must be released before the node is wiped, or its address would be
    // lost.
    razi_io_free_payload(&n.msg);
    io_clear_node(n);
    return 0;
}

void razi_io_msg_cb(razi_msg_cb_t cb)
{
    io_msg_cb = cb;
}

void razi_io_user_cb(razi_msg_usercb_t cb)
{
    io_msg_usercb = cb;
}

// Two-byte fields come low byte first: 2C 01 in h[2] and h[3] is length 300.
static void io_parse_header(razi_message_t &m, const uint8_t *h)
{
    m.start = h[0];
    m.type = h[1];
    m.len = uint16_t(h[2] | h[3] << 8);
    m.seq = uint16_t(h[4] | h[5] << 8);
    m.src.chid = h[6];
    m.src.type = h[7];
    m.src.id = uint16_t(h[8] | h[9] << 8);
    m.dst.chid = h[10];
    m.dst.type = h[11];
    m.dst.id = uint16_t(h[12] | h[13] << 8);
    m.msgid = uint16_t(h[14] | h[15] << 8);
}

// States 0 and 1 check the start byte and the high half of the type byte, 2 to 15 collect the rest
// of the header, 16 the payload and 17 the checksum. If one call finishes several frames, the last
// decides between 0 and 117.
int razi_io_in(int node, int count, const uint8_t *data)
{
    if (node < 0 || node >= RAZI_IO_NODES)
        return 26;
    razi_io_node_t &n = io_node_list[node];
    if (!n.inuse)
        return 27;
    if (count <= 0 || !data)
        return 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        switch (n.state) {
        case 0:
            if (b != 0x55)
                continue;
            n.head[0] = b;
            // Cleared before the addition at the end of the loop, so the sum includes the start
            // byte.
            n.sum = 0;
            n.state = 1;
            break;
        case 1:
            if ((b >> 4) != 1) {
                n.state = 0;
                return 45;
            }
            n.head[1] = b;
            n.state = 2;
            break;
        case 15: {
            n.head[15] = b;
            n.index = 0;
            io_parse_header(n.msg, n.head);
            n.msg.payload = nullptr;
            // The length is checked before memory is taken. A refused frame returns the decoder to
            // state 0, so the bytes that follow are scanned for a new start byte.
            if (n.msg.len > RAZI_MAX_PAYLOAD) {
                __razi_err_(1, n.msg.msgid);
                n.msg.len = 0;
                n.state = 0;
            } else if (n.msg.len == 0) {
                n.state = 17;
            } else {
                n.msg.payload = static_cast<uint8_t *>(razi_ema_malloc(n.msg.len));
                if (!n.msg.payload) {
                    __razi_err_(12, n.msg.msgid);
                    n.msg.len = 0;
                    n.state = 0;
                } else {
                    n.state = 16;
                }
            }
            break;
        }
        case 16:
            n.msg.payload[n.index++] = b;
            if (n.index >= n.msg.len)
                n.state = 17;
            break;
        case 17:
            n.msg.checksum = b;
            n.state = 0;
            if (b == n.sum) {
                // Removes the fixed high half: 0x12 in the frame becomes type 2.
                n.msg.type &= 0x0F;
                read_temp = n.msg;
                // read_temp now holds the payload; the node's copy is wiped so that razi_io_del
                // cannot free it a second time.
                std::memset(&n.msg, 0, sizeof n.msg);
                result = 0;
                // A non-zero return means the user callback has finished with the message, and the
                // payload is freed here. With io_msg_cb it is not freed here, so releasing it
                // falls to the receiving side.
                if (io_msg_usercb && io_msg_usercb(node, &read_temp)) {
                    razi_io_free_payload(&read_temp);
                } else if (io_msg_cb) {
                    io_msg_cb(node, &read_temp);
                } else {
                    razi_io_free_payload(&read_temp);
                }
            } else {
                razi_io_free_payload(&n.msg);
                __razi_err_(3, n.msg.msgid);
                result = 117;
            }
            // Skips the addition below, since the checksum byte is not part of the sum of a frame.
            continue;
        default:
            n.head[n.state] = b;
            ++n.state;
            break;
        }
        n.sum = uint8_t(n.sum + b);
    }
    return result;
}

static bool io_node_ready(int node)
{
    return node >= 0 && node < RAZI_IO_NODES && io_node_list[node].inuse;
}

// A payload of 4 bytes gives a frame of 21, with the checksum in buf[20] covering the 20 bytes
// before it. The caller keeps its own payload.
int razi_io_msg_sen(int node, razi_message_t *msg)
{
    if (node < 0 || node >= RAZI_IO_NODES)
        return 230;
    if (!io_node_list[node].inuse)
        return 231;
    if (msg->len > RAZI_MAX_PAYLOAD) {
        __razi_err_(2, msg->msgid);
        return 235;
    }
    if (msg->len && !msg->payload)
        return 237;
    const int flen = razi_frame_len(msg->len);
    auto buf = static_cast<uint8_t *>(razi_ema_malloc(uint32_t(msg->len) + 25));
    if (!buf) {
        __razi_err_(12, msg->msgid);
        return 241;
    }
    sen_temp = buf;
    buf[0] = 0x55;
    buf[1] = uint8_t(0x10 + (msg->type & 0x0F));
    buf[2] = uint8_t(msg->len);
    buf[3] = uint8_t(msg->len >> 8);
    buf[4] = uint8_t(msg->seq);
    buf[5] = uint8_t(msg->seq >> 8);
    buf[6] = msg->src.chid;
    buf[7] = msg->src.type;
    buf[8] = uint8_t(msg->src.id);
    buf[9] = uint8_t(msg->src.id >> 8);
    buf[10] = msg->dst.chid;
    buf[11] = msg->dst.type;
    buf[12] = uint8_t(msg->dst.id);
    buf[13] = uint8_t(msg->dst.id >> 8);
    buf[14] = uint8_t(msg->msgid);
    buf[15] = uint8_t(msg->msgid >> 8);
    if (msg->len)
        std::memcpy(buf + 16, msg->payload, msg->len);
    uint8_t sum = 0;
    for (int i = 0; i < flen - 1; ++i)
        sum = uint8_t(sum + buf[i]);
    buf[flen - 1] = sum;
    if (io_node_list[node].out)
        io_node_list[node].out(node, flen, buf);
    // The frame is released as soon as out returns, so out must send or copy it during the call.
    razi_ema_free(buf);
    sen_temp = nullptr;
    return 0;
}

// Mode 0 reaches all nodes in use. Mode 1 picks a side: node 0 when flag is set, the others when
// it is not. Failed sends are not passed on to the caller.
int razi_io_msg_sen_all(int mode, uint8_t flag, razi_message_t *msg)
{
    if (mode == 0) {
        for (int i = 0; i < RAZI_IO_NODES; ++i)
            if (io_node_ready(i))
                razi_io_msg_sen(i, msg);
    } else if (mode == 1) {
        if (flag) {
            if (io_node_ready(0))
                razi_io_msg_sen(0, msg);
        } else {
            for (int i = 1; i < RAZI_IO_NODES; ++i)
                if (io_node_ready(i))
                    razi_io_msg_sen(i, msg);
        }
    }
    return 0;
}

int razi_io_create_payload(razi_message_t *msg, const uint8_t *src)
{
    if (msg->len == 0) {
        msg->payload = nullptr;
        return 0;
    }
    msg->payload = static_cast<uint8_t *>(razi_ema_malloc(msg->len));
    if (!msg->payload || !src)
        return 1;
    std::memcpy(msg->payload, src, msg->len);
    return 0;
}

int razi_io_free_payload(razi_message_t *msg)
{
    if (msg->payload)
        razi_ema_free(msg->payload);
    msg->payload = nullptr;
    msg->len = 0;
    return 0;
}

// Makes a deep copy. The pointer is cleared first, so after a failed allocation dst does not share
// src's buffer, and its len is 0.
int razi_io_msgcpy(razi_message_t *dst, const razi_message_t *src)
{
    *dst = *src;
    dst->payload = nullptr;
    if (src->payload && src->len) {
        dst->payload = static_cast<uint8_t *>(razi_ema_malloc(src->len));
        if (!dst->payload) {
            dst->len = 0;
            return -1;
        }
        std::memcpy(dst->payload, src->payload, src->len);
    } else if (!src->payload) {
        dst->payload = nullptr;
    }
    return 0;
}
