// Alias (id 24): a peer's alias, read and written like the serial number.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_ALIAS = 24;
constexpr int RAZI_ALIAS_BUFF = 64;

typedef void (*razi_alias_cb_t)(CFCBH head, uint8_t *data);
// Reader fills buf (at most cap bytes) and returns the count.
typedef int (*razi_alias_reader_t)(uint8_t *buf, int cap, void *user);
// Writer takes the new bytes; non-zero refuses with that status.
typedef int (*razi_alias_writer_t)(const uint8_t *data, int n, void *user);

void razi_alias_init();
void razi_alias_cb(razi_alias_cb_t cb);
int razi_alias_get(uint32_t address);
int razi_alias_set(uint32_t address, const uint8_t *data, int n);
int razi_alias_io_set(razi_alias_reader_t reader, razi_alias_writer_t writer, void *user);
inline int razi_alias_get(CFID a) { return razi_alias_get(razi_cfid_to_u32(a)); }
inline int razi_alias_set(CFID a, const uint8_t *d, int n) { return razi_alias_set(razi_cfid_to_u32(a), d, n); }
void razi_alias_msg_r(int node, razi_message_t *msg);
void razi_alias_ack_e(int node, razi_message_t *msg);
