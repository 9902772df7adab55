// Info (id 21): a table of key and value items a peer can read.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_INFO = 21;
constexpr int RAZI_INFO_MAX = 100;
constexpr int RAZI_INFO_ITEM = 5;

// [0] status 0, [1] item count, then items {key (u32), value (u8)}.
extern uint8_t razi_info[2 + RAZI_INFO_MAX * RAZI_INFO_ITEM];

// Items: head.length bytes of 5-byte items, or null.
typedef void (*razi_info_cb_t)(CFCBH head, uint8_t *items);

void razi_info_init();
void razi_info_set_cb(razi_info_cb_t cb);
// 0 added, 1 when the table is full.
int razi_info_add(uint32_t key, uint8_t value);
// Number of items changed.
int razi_info_change(uint32_t key, uint8_t value);
uint8_t razi_info_get_self(uint32_t key);
int razi_info_get_data(uint32_t address);
inline int razi_info_get_data(CFID a) { return razi_info_get_data(razi_cfid_to_u32(a)); }
void razi_info_msg_r(int node, razi_message_t *msg);
void razi_info_ack_e(int node, razi_message_t *msg);
