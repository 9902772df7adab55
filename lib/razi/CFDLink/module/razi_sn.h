// Serial number (id 23).
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_SN = 23;
constexpr int RAZI_SN_BUFF = 64;

typedef void (*razi_sn_cb_t)(CFCBH head, uint8_t *data);
// Reader fills buf (at most cap bytes) and returns the count.
typedef int (*razi_sn_reader_t)(uint8_t *buf, int cap, void *user);
// Writer takes the new bytes; non-zero refuses with that status.
typedef int (*razi_sn_writer_t)(const uint8_t *data, int n, void *user);

void razi_sn_init();
void razi_sn_cb(razi_sn_cb_t cb);
int razi_sn_get(uint32_t address);
int razi_sn_set(uint32_t address, const uint8_t *data, int n);
int razi_sn_io_set(razi_sn_reader_t reader, razi_sn_writer_t writer, void *user);
inline int razi_sn_get(CFID a) { return razi_sn_get(razi_cfid_to_u32(a)); }
inline int razi_sn_set(CFID a, const uint8_t *d, int n) { return razi_sn_set(razi_cfid_to_u32(a), d, n); }
void razi_sn_msg_r(int node, razi_message_t *msg);
void razi_sn_ack_e(int node, razi_message_t *msg);
