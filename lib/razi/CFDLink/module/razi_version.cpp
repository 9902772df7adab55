/*
 * Keeps this node's version record as a flat byte array and exchanges it with peers. The two
 * setters edit the array in place, and an incoming request is answered straight from it.
 * razi_version_get asks a peer; the answer, or the failure to get one, reaches the callback
 * through the two handlers that razi_version_init registers. Init clears the callback, so it has
 * to be set afterwards.
 */
#include "razi_version.h"
#include "../razi_io_device.h"
#include "../razi_response.h"
#include "../razi_route.h"

#include <cstring>

uint8_t razi_version_info[RAZI_VERSION_MAX];
uint8_t razi_version_read_data[RAZI_VERSION_MAX];
static razi_version_cb_t version_cb;

// Shortest answer that holds the major and minor sums.
static constexpr int kVersionMinAnswer = 11;

void razi_version_init()
{
    version_cb = nullptr;
    std::memset(razi_version_info, 0, sizeof razi_version_info);
    std::memset(razi_version_read_data, 0, sizeof razi_version_read_data);
    razi_version_info[1] = 1;
    razi_version_info[5] = 28;
    razi_module_register(RAZI_MSG_VERSION, razi_version_msg_r, razi_version_ack_e);
}

void razi_version_cb(razi_version_cb_t cb)
{
    version_cb = cb;
}

int razi_version_get(uint32_t address)
{
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.dst = razi_u32_to_cfid(address);
    m.msgid = RAZI_MSG_VERSION;
    return razi_res_send(RAZI_RES_TRACK, &m);
}

// Adds up the major and minor bytes of the counted entries, each sum modulo 256: versions 2.3 and
// 4.5 give 6 and 8.
static void version_sums()
{
    uint8_t major = 0, minor = 0;
    const int count = razi_version_info[17];
    for (int i = 0; i < count; ++i) {
        major = uint8_t(major + razi_version_info[18 + 3 * i + 1]);
        minor = uint8_t(minor + razi_version_info[18 + 3 * i + 2]);
    }
    razi_version_info[9] = major;
    razi_version_info[10] = minor;
}

void razi_version_set(uint8_t id, uint8_t major, uint8_t minor)
{
    uint8_t *e = razi_version_info + 18;
    int slot = -1;
    for (int i = 0; i < RAZI_VERSION_ENTRIES; ++i) {
        if (i < razi_version_info[17] && e[3 * i] == id) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        for (int i = 0; i < RAZI_VERSION_ENTRIES; ++i) {
            // Two zero version bytes mark a slot as free, so an entry set to 0.0 can be taken over
            // by another id. With all four slots taken, a new id is not stored.
            if (e[3 * i + 1] == 0 && e[3 * i + 2] == 0) {
                slot = i;
                if (i >= razi_version_info[17])
                    razi_version_info[17] = uint8_t(i + 1);
                break;
            }
        }
    }
    if (slot >= 0) {
        e[3 * slot] = id;
        e[3 * slot + 1] = major;
        e[3 * slot + 2] = minor;
    }
    razi_version_info[11] = 123;
    razi_version_info[12] = 0;
    razi_version_info[13] = 0;
    razi_version_info[14] = 0;
    version_sums();
}

void razi_version_set_hardware(uint8_t first, uint8_t second)
{
    razi_version_info[15] = first;
    razi_version_info[16] = second;
}

void razi_version_msg_r(int, razi_message_t *msg)
{
    if (msg->type == RAZI_TYPE_REQUEST) {
        // Sends just the counted entries: two of them make 18 + 3 * 2 = 24 bytes.
        razi_res_acks(msg, uint16_t(18 + 3 * razi_version_info[17]), razi_version_info);
        return;
    }
    if (msg->type != RAZI_TYPE_ANSWER || !msg->len || !msg->payload)
        return;
    const uint8_t status = msg->payload[0];
    uint16_t n = msg->len;
    uint8_t *data = nullptr;
    // A failed or short answer still reaches the callback, but with null data; a longer one is cut
    // to the 30 bytes of the buffer.
    if (status == 0 && n >= kVersionMinAnswer) {
        if (n > RAZI_VERSION_MAX)
            n = RAZI_VERSION_MAX;
        std::memset(razi_version_read_data, 0, sizeof razi_version_read_data);
        std::memcpy(razi_version_read_data, msg->payload, n);
        data = razi_version_read_data;
    }
    if (version_cb)
        version_cb(CFCBH{0, msg->src, RAZI_MSG_VERSION, n, status}, data);
}

void razi_version_ack_e(int, razi_message_t *msg)
{
    // The failed message is this node's own request, so the peer is its dst and not its src.
    if (version_cb)
        version_cb(CFCBH{0, msg->dst, RAZI_MSG_VERSION, 0, 1}, nullptr);
}
