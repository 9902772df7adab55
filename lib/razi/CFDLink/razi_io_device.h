// Frame codec and the table of I/O nodes.
#pragma once

#include "razi_type.h"

constexpr int RAZI_IO_NODES = 3;

struct razi_io_node_t {
    uint8_t inuse;
    razi_io_out_t out;
    uint8_t state;        // decoder state 0..17
    uint8_t sum;          // running sum
    uint16_t index;       // payload index
    razi_message_t msg;   // message being assembled
    uint8_t head[16];
};

extern razi_io_node_t io_node_list[RAZI_IO_NODES];
extern razi_message_t read_temp;

void razi_io_init();
int razi_io_add(razi_io_out_t out);
int razi_io_set_wan(razi_io_out_t out);
int razi_io_get_wan();
int razi_io_del(int node);
int razi_io_in(int node, int count, const uint8_t *data);
int razi_io_msg_sen(int node, razi_message_t *msg);
int razi_io_msg_sen_all(int mode, uint8_t flag, razi_message_t *msg);
void razi_io_msg_cb(razi_msg_cb_t cb);
void razi_io_user_cb(razi_msg_usercb_t cb);
int razi_io_create_payload(razi_message_t *msg, const uint8_t *src);
int razi_io_free_payload(razi_message_t *msg);
int razi_io_msgcpy(razi_message_t *dst, const razi_message_t *src);

// Frame length for a payload of len bytes.
constexpr int razi_frame_len(int len) { return len + 17; }
