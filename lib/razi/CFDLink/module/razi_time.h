// Time (id 26): two-way clock comparison with a peer.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_TIME = 26;
constexpr int RAZI_TIME_LEN = 10;

#pragma pack(push, 1)
struct razi_time_t {
    uint8_t tag;
    int64_t time;
};
#pragma pack(pop)
static_assert(sizeof(razi_time_t) == 9, "time record is nine bytes");

// Fills the record with the source's tag and current time.
typedef void (*razi_time_source_t)(razi_time_t *now);
// Receives {tag of the answer, offset of the peer's clock}.
typedef void (*razi_time_result_t)(razi_time_t result);
// Every time message received: kind = message type, error = byte 0.
typedef void (*razi_time_cb_t)(CFCBH head, uint8_t *data);

void razi_time_init();
void razi_time_set(razi_time_source_t source, razi_time_result_t result);
void razi_time_set_cb(razi_time_cb_t cb);
// Mode 1 also asks the peer to compare its clock with this node's.
int razi_time_sync(uint32_t address, uint8_t mode);
inline int razi_time_sync(CFID a, uint8_t mode) { return razi_time_sync(razi_cfid_to_u32(a), mode); }
void razi_time_msg_r(int node, razi_message_t *msg);
void razi_time_ack_e(int node, razi_message_t *msg);
