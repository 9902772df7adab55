/*
 * Lets this node serve up to four extra addresses, each through a callback. Adding an address
 * announces it with a heartbeat; from then on incoming messages are matched against the table, and
 * sends enter the router with that address as their source.
 */
#include "razi_vitual_device.h"
#include "../razi_io_device.h"
#include "../razi_route.h"

#include <cstring>

razi_vitual_device_t razi_vitual_device_sys_list[RAZI_VDEV_COUNT];

void razi_vitual_device_init()
{
    std::memset(razi_vitual_device_sys_list, 0, sizeof razi_vitual_device_sys_list);
}

// Starts from the router's heartbeat and overrides three bytes. The stack buffer is enough because
// razi_io_msg_sen copies it into a frame before returning.
static void vdev_heartbeat(const razi_vitual_device_t &d)
{
    uint8_t hb[RAZI_HEARTBEAT_LEN];
    razi_ro_build_heartbeat(hb, heartbeat[12]);
    hb[0] = 4;
    hb[10] = 0;
    hb[11] = 0;
    razi_message_t m;
    std::memset(&m, 0, sizeof m);
    m.type = RAZI_TYPE_REQUEST;
    m.len = RAZI_HEARTBEAT_LEN;
    m.src = d.address;
    m.payload = hb;
    razi_io_msg_sen(0, &m);
}

void razi_vitual_device_add_system(CFID address, razi_msg_cb_t cb)
{
    // The whole table is searched first, since a freed slot may lie in front of the address; one
    // already present keeps its callback.
    for (const auto &d : razi_vitual_device_sys_list)
        if (d.inuse && razi_cfid_equal(d.address, address))
            return;
    for (auto &d : razi_vitual_device_sys_list) {
        if (!d.inuse) {
            d.inuse = 1;
            d.address = address;
            d.cb = cb;
            vdev_heartbeat(d);
            return;
        }
    }
}

void razi_vitual_device_del_system(CFID address)
{
    for (auto &d : razi_vitual_device_sys_list)
        if (d.inuse && razi_cfid_equal(d.address, address))
            d = razi_vitual_device_t{};
}

void razi_vitual_device_send(CFID address, razi_message_t *msg)
{
    msg->src = address;
    razi_ro_in(msg);
}

int razi_vitual_device_rodata_in(int node, razi_message_t *msg)
{
    const bool broadcast = razi_cfid_is_broadcast(msg->dst);
    // A broadcast goes to every device in use and still returns 0; a single match returns 1 even
    // without a callback.
    for (auto &d : razi_vitual_device_sys_list) {
        if (!d.inuse)
            continue;
        if (broadcast) {
            if (d.cb)
                d.cb(node, msg);
        } else if (razi_cfid_equal(d.address, msg->dst)) {
            if (d.cb)
                d.cb(node, msg);
            return 1;
        }
    }
    return 0;
}

void razi_vitual_device_heartbeat()
{
    for (const auto &d : razi_vitual_device_sys_list)
        if (d.inuse)
            vdev_heartbeat(d);
}
