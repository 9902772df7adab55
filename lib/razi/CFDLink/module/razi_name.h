// Device name (id 1).
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_NAME = 1;
constexpr int RAZI_NAME_FIELD = 20;

typedef void (*razi_name_cb_t)(CFCBH head, uint8_t *data);

// Data passed to the callback points here, so copy it to keep it past the next lookup.
extern uint8_t razi_name_read_data[RAZI_NAME_FIELD];

void razi_name_init();
void razi_name_set_cb(razi_name_cb_t cb);
// Returns 0 for this node's own address, otherwise the result of the send.
int razi_name_get_device_name(uint32_t address);
inline int razi_name_get_device_name(CFID a) { return razi_name_get_device_name(razi_cfid_to_u32(a)); }
void razi_name_msg_r(int node, razi_message_t *msg);
void razi_name_ack_e(int node, razi_message_t *msg);
