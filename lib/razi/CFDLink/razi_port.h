// Port of the link stack: bring-up, clock, step and the two callbacks.
#pragma once

#include "razi_type.h"

extern uint32_t razi_clock;

void razi_init();
void razi_tick(int n);
void razi_run();
// Ticks from the current one to the first whose step has work when nothing
// comes in (0: the current tick's step has work).
uint32_t razi_idle_ticks();
// Same as n rounds of razi_run() and razi_tick(1); the rounds without work
// are accounted for without running them.
void razi_advance(uint32_t n);
void razi_set_err_cb(razi_err_cb_t cb);
void razi_set_login_cb(razi_login_cb_t cb);

// Reports through the error and login callbacks when they are set.
void __razi_err_(int code, uint16_t arg);
void __razi_login_(int from, int type, CFID address);
extern CFID razi_login_temp;
