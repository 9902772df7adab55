// Simple attributes (ids 30 to 34).
#pragma once

#include "../razi_type.h"

// Keep the five ids consecutive and in this order: init registers the handlers by counting from
// the first to the last.
constexpr uint16_t RAZI_MSG_SATT_SET = 30;
constexpr uint16_t RAZI_MSG_SATT_GET = 31;
constexpr uint16_t RAZI_MSG_SATT_SET_ALL = 32;
constexpr uint16_t RAZI_MSG_SATT_GET_ALL = 33;
constexpr uint16_t RAZI_MSG_SATT_SUBSCRIBE = 34;
// Together with the id and length bytes, a full value makes a 200-byte request.
constexpr int RAZI_SATT_MAX_VALUE = 198;
constexpr int RAZI_SATT_SUBSCRIBERS = 5;
constexpr int RAZI_SATT_MAX_IDS = 199;

// The attribute id is 0 when a result concerns no single attribute. Data is null when there is no
// value; otherwise it points into the received message.
typedef void (*razi_sattribute_cb_t)(CFCBH head, uint16_t attid, uint8_t *data);
// Set handler: 0 accepts, non-zero refuses.
typedef int (*razi_sattribute_set_t)(uint8_t id, uint8_t n, const uint8_t *value);
// Get handler: fills out (at most 198 bytes), returns the value length.
typedef int (*razi_sattribute_get_t)(uint8_t id, uint8_t *out);

extern CFID razi_sattribute_subscriber[RAZI_SATT_SUBSCRIBERS];

void razi_sattribute_init();
void razi_sattribute_set_cb(razi_sattribute_cb_t cb);
// There is one pair of handlers, and a later call replaces it. Either may be null: writes are then
// accepted without effect, and reads find no value.
void razi_sattribute_add(razi_sattribute_set_t set, razi_sattribute_get_t get);
// Values longer than 198 bytes are refused (-1) before anything is sent.
int razi_sattribute_set(uint32_t address, uint8_t id, size_t n, const uint8_t *value);
int razi_sattribute_get(uint32_t address, uint8_t id);
int razi_sattribute_set_all(uint32_t address, uint16_t len, const uint8_t *records);
// A count of 0 requests all values, and ids may then be null.
int razi_sattribute_get_all(uint32_t address, uint8_t count, const uint16_t *ids);
int razi_sattribute_subscribe(uint32_t address);
// Call it after the new value is in place, because the notice reads it through the get handler.
void razi_sattribute_change(uint8_t id);
inline int razi_sattribute_set(CFID a, uint8_t id, size_t n, const uint8_t *v) { return razi_sattribute_set(razi_cfid_to_u32(a), id, n, v); }
inline int razi_sattribute_get(CFID a, uint8_t id) { return razi_sattribute_get(razi_cfid_to_u32(a), id); }
inline int razi_sattribute_set_all(CFID a, uint16_t len, const uint8_t *r) { return razi_sattribute_set_all(razi_cfid_to_u32(a), len, r); }
inline int razi_sattribute_get_all(CFID a, uint8_t count, const uint16_t *ids) { return razi_sattribute_get_all(razi_cfid_to_u32(a), count, ids); }
inline int razi_sattribute_subscribe(CFID a) { return razi_sattribute_subscribe(razi_cfid_to_u32(a)); }
void razi_sattribute_msg_r(int node, razi_message_t *msg);
void razi_sattribute_ack_e(int node, razi_message_t *msg);
