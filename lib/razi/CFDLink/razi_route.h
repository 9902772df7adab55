// Router: routes learnt from heartbeats, queues, pacing, fragments.
#pragma once

#include "razi_type.h"

constexpr int RAZI_RO_SLOTS = 53;
constexpr int RAZI_FIFO_SIZE = 200;
constexpr int RAZI_HEARTBEAT_LEN = 13;
constexpr uint32_t RAZI_AGE_INTERVAL = 51;
constexpr int RAZI_AGE_STEP = 50;
constexpr int RAZI_DEFAULT_TTL = 3000;

struct razi_route_t {
    uint8_t inuse;        // 0 free, 1 route, 2 pinned
    int ttl;
    int node;
    int alt_node;
    CFID address;
    uint8_t state;
    uint16_t limit;       // payload limit
    uint16_t qps;         // frame-rate limit
    uint8_t buff[RAZI_MAX_PAYLOAD];
    uint16_t fill;
    uint16_t frag_id;
    uint16_t base_seq;
    uint16_t seq_sum;
    uint32_t clock;
    uint8_t timing[2];
    uint8_t hops;
    uint16_t next;
};

struct razi_fifo_entry_t {
    int node;
    razi_message_t msg;
};

struct razi_txfifo_entry_t {
    int node;
    uint32_t interval;
    razi_message_t msg;
};

extern uint8_t razi_chid;
extern uint16_t self_razi_qps;
extern uint8_t heartbeat[RAZI_HEARTBEAT_LEN];
extern razi_route_t ro_list[RAZI_RO_SLOTS];
extern int fifo_size;
extern int txfifo_size;
extern uint32_t heartbeat_time;
extern uint32_t check_heartbeat_time;
extern uint32_t check_txfifo_time;
extern uint16_t check_delay_time;
extern uint8_t self_hartbeat_time;
extern uint16_t self_hartbeat_seq;

void razi_ro_init();
void razi_ro_iomsg(int node, razi_message_t *msg);
void razi_ro_in(razi_message_t *msg);
void razi_ro_run();
// Off (the default): a step takes one received message. On: a step takes
// every message received before it.
void razi_ro_set_drain(bool on);
// Ticks to the router's next step with work when nothing comes in (0: now).
uint32_t razi_ro_idle_ticks();
// Accounts for n ticks of steps without work, starting at the current tick.
void razi_ro_skip(uint32_t n);
void razi_ro_out(razi_msg_cb_t out);
uint32_t razi_ro_get_self();
razi_route_t *razi_ro_get_rolist();
razi_route_t *razi_ro_get_port(uint32_t address);
int razi_ro_rolist_add(int node, CFID address, const uint8_t *hb);
int razi_ro_rolist_del(CFID address);
void razi_ro_set_chid(uint8_t chid);
void razi_ro_set_qps(uint16_t qps);
void razi_ro_set_state(uint8_t state);
uint8_t razi_ro_state_read(uint32_t address);
int razi_ro_get_sendInfo(uint32_t address, uint16_t *rate, uint16_t *chunk, int *node);
uint8_t razi_ro_get_chid();
uint32_t razi_ro_heartbeat(uint32_t address, uint8_t period);
void razi_ro_send_heartbeat(int node, int addressed, CFID address, uint8_t type, uint8_t period);
int razi_ro_port_control(int node, int op);
void razi_ro_rolist_check();
int razi_async_send(razi_message_t *msg, razi_msg_cb_t done);
// Builds this node's heartbeat payload into out (13 bytes).
void razi_ro_build_heartbeat(uint8_t *out, uint8_t period);
