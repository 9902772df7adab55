// Extra local addresses served by callbacks.
#pragma once

#include "../razi_type.h"

constexpr int RAZI_VDEV_COUNT = 4;

struct razi_vitual_device_t {
    uint8_t inuse;
    CFID address;
    razi_msg_cb_t cb;
};

extern razi_vitual_device_t razi_vitual_device_sys_list[RAZI_VDEV_COUNT];

void razi_vitual_device_init();
void razi_vitual_device_add_system(CFID address, razi_msg_cb_t cb);
void razi_vitual_device_del_system(CFID address);
void razi_vitual_device_send(CFID address, razi_message_t *msg);
// Router hook: 1 when a virtual device took the message.
int razi_vitual_device_rodata_in(int node, razi_message_t *msg);
// Sends every virtual device's heartbeat.
void razi_vitual_device_heartbeat();
