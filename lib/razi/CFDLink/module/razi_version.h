// Version record (id 16).
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_VERSION = 16;
constexpr int RAZI_VERSION_ENTRIES = 4;
// Eighteen fixed bytes, then three per entry (id, major, minor): 18 + 3 * 4 = 30.
constexpr int RAZI_VERSION_MAX = 18 + 3 * RAZI_VERSION_ENTRIES;

typedef void (*razi_version_cb_t)(CFCBH head, uint8_t *data);

extern uint8_t razi_version_info[RAZI_VERSION_MAX];
// The callback's data points here. The next accepted answer overwrites it, so a user that needs it
// longer must copy it.
extern uint8_t razi_version_read_data[RAZI_VERSION_MAX];

void razi_version_init();
void razi_version_cb(razi_version_cb_t cb);
int razi_version_get(uint32_t address);
inline int razi_version_get(CFID a) { return razi_version_get(razi_cfid_to_u32(a)); }
void razi_version_set(uint8_t id, uint8_t major, uint8_t minor);
void razi_version_set_hardware(uint8_t first, uint8_t second);
void razi_version_msg_r(int node, razi_message_t *msg);
void razi_version_ack_e(int node, razi_message_t *msg);
