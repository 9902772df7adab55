// Key (id 22): key events passed to a peer.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_KEY = 22;
constexpr int RAZI_KEY_LEN = 9;

#pragma pack(push, 1)
// Passed through unchanged: an 8-byte field and a 1-byte field.
struct razi_key_t {
    uint8_t data[8];
    uint8_t code;
};
#pragma pack(pop)
static_assert(sizeof(razi_key_t) == RAZI_KEY_LEN, "key event is nine bytes");

typedef void (*razi_key_cb_t)(CFCBH head, razi_key_t key);

void razi_key_init();
void razi_key_set_cb(razi_key_cb_t cb);
int razi_key_send(uint32_t address, const razi_key_t *key);
inline int razi_key_send(CFID a, const razi_key_t *key) { return razi_key_send(razi_cfid_to_u32(a), key); }
void razi_key_msg_r(int node, razi_message_t *msg);
void razi_key_ack_e(int node, razi_message_t *msg);
