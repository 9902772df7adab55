// Response layer: module dispatch, acknowledgement, resend and expiry.
#pragma once

#include "razi_type.h"

constexpr int RAZI_MODULES = 256;
constexpr int RAZI_RES_LIST = 200;
constexpr uint32_t RAZI_RES_TIMEOUT = 1001;
constexpr int RAZI_RES_RESENDS = 3;

// Flags of razi_res_send.
constexpr int RAZI_RES_TRACK = 1;
constexpr int RAZI_RES_KEEP_SEQ = 2;
constexpr int RAZI_RES_CANCEL = 4;

typedef void (*razi_module_rx_t)(int node, razi_message_t *msg);
typedef void (*razi_module_err_t)(int node, razi_message_t *msg);

struct razi_module_t {
    uint8_t inuse;
    uint16_t msgid;
    razi_module_rx_t rx;
    razi_module_err_t err;
};

struct razi_res_entry_t {
    uint8_t active;
    uint32_t time;
    int resends;
    razi_message_t msg;
};

extern razi_module_t module_msg_list[RAZI_MODULES];
extern razi_res_entry_t res_list[RAZI_RES_LIST];
extern uint16_t razi_send_seq;
extern uint8_t razi_read_ismsgread;
extern uint16_t razi_read_msg_seq;

void razi_res_init();
int razi_module_register(uint16_t msgid, razi_module_rx_t rx, razi_module_err_t err);
int razi_res_send(int flags, razi_message_t *msg);
int razi_res_ack(razi_message_t *req, uint8_t status);
int razi_res_acks(razi_message_t *req, uint16_t len, const uint8_t *data);
void razi_res_read(razi_msg_cb_t hook);
void razi_res_ack_err(razi_msg_cb_t hook);
void razi_res_run();
// Drops every pending tracked request with this message id to dst, silently
// (no failure is reported); returns how many were dropped.
int razi_res_drop(uint16_t msgid, CFID dst);
// Ticks to the next resend or expiry (UINT32_MAX: none pending).
uint32_t razi_res_idle_ticks();
// Receive input installed as the router's output.
void razi_res_msg_r(int node, razi_message_t *msg);
