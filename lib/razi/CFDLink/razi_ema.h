// Fixed arena from which every buffer of the link stack is taken.
#pragma once

#include "razi_type.h"

constexpr uint32_t RAZI_EMA_SIZE = 300000;
constexpr uint16_t RAZI_EMA_BLOCKS = 210;
constexpr uint16_t RAZI_EMA_NONE = RAZI_EMA_BLOCKS;

struct razi_ema_info_t {
    uint8_t inuse;
    uint16_t next;   // block at the next lower address
    uint16_t prev;   // block at the next higher address
    uint8_t *addr;
    uint32_t size;
    uint32_t gap;    // free bytes up to the next higher block or the end
};

struct razi_ema_start_t {
    uint16_t lowest;
    uint16_t head;   // highest block
    uint32_t maxuse;
    uint32_t inuse;
};

extern razi_ema_info_t razi_ema_info[RAZI_EMA_BLOCKS];
extern razi_ema_start_t razi_ema_start;
extern uint32_t razi_ema_dead_mem;
extern uint8_t ema_memlock;

void razi_ema_init();
void *razi_ema_malloc(uint32_t size);
void *razi_ema_calloc(uint32_t count, uint32_t size);
int razi_ema_free(void *addr);
uint32_t razi_ema_size(void *addr);
int razi_ema_get_address(void *addr);
int razi_ema_get_freemem(uint32_t size);
int razi_ema_get_nullinfo();
void razi_ema_error(int code);

// Little-endian readers at any address; a null address gives 0.
int CF_INT8(const void *p);
unsigned CF_UINT8(const void *p);
int CF_INT16(const void *p);
unsigned CF_UINT16(const void *p);
int CF_INT32(const void *p);
uint32_t CF_UINT32(const void *p);
float CF_FLOAT(const void *p);
