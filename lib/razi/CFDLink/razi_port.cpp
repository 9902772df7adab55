/*
 * Ties the stack together: it brings the parts up, keeps the tick clock and passes errors and
 * logins to user callbacks. A host either alternates razi_run and razi_tick or calls razi_advance,
 * which does the same but jumps over stretches where razi_idle_ticks finds nothing due. razi_init
 * clears the callbacks, so they are set after it.
 */
#include "razi_port.h"
#include "razi_ema.h"
#include "razi_io_device.h"
#include "razi_response.h"
#include "razi_route.h"
#include "module/razi_alias.h"
#include "module/razi_anything.h"
#include "module/razi_attribute.h"
#include "module/razi_file.h"
#include "module/razi_info.h"
#include "module/razi_key.h"
#include "module/razi_login.h"
#include "module/razi_name.h"
#include "module/razi_sattribute.h"
#include "module/razi_sn.h"
#include "module/razi_time.h"
#include "module/razi_version.h"
#include "module/razi_vitual_device.h"

#include <cstdlib>
#include <initializer_list>

uint32_t razi_clock;
CFID razi_login_temp;
static razi_err_cb_t razi_err;
static razi_login_cb_t razi_login;

static constexpr unsigned kRandSeed = 974605869u;

void razi_set_err_cb(razi_err_cb_t cb)
{
    razi_err = cb;
}

void razi_set_login_cb(razi_login_cb_t cb)
{
    razi_login = cb;
}

void __razi_err_(int code, uint16_t arg)
{
    if (razi_err)
        razi_err(code, arg);
}

void __razi_login_(int from, int type, CFID address)
{
    razi_login_temp = address;
    if (razi_login)
        razi_login(from, type, address);
}

// Brings the whole stack to its initial state; calling it again starts over.
void razi_init()
{
    razi_err = nullptr;
    razi_login = nullptr;
    razi_clock = 0;
    razi_login_temp = CFID{};
    // The order matters: the arena is emptied before its users start, and razi_res_init clears the
    // module table, so it must run before modules register there.
    razi_ema_init();
    razi_io_init();
    razi_ro_init();
    razi_res_init();
    razi_login_init();
    razi_anything_init();
    razi_name_init();
    razi_att_init();
    razi_version_init();
    razi_file_init();
    razi_info_init();
    razi_key_init();
    razi_sn_init();
    razi_alias_init();
    razi_time_init();
    razi_vitual_device_init();
    razi_sattribute_init();
    // The fixed seed makes rand repeat the same sequence after each init.
    std::srand(kRandSeed);
}

void razi_tick(int n)
{
    razi_clock += uint32_t(n);
}

void razi_run()
{
    razi_ro_run();
    razi_res_run();
    razi_file_run();
    razi_att_run();
}

uint32_t razi_idle_ticks()
{
    uint32_t idle = razi_ro_idle_ticks();
    for (uint32_t t : {razi_res_idle_ticks(), razi_file_idle_ticks(), razi_att_idle_ticks()})
        if (t < idle)
            idle = t;
    return idle;
}

void razi_advance(uint32_t n)
{
    // With n = 10 and the first work 4 ticks away: skip 4, run one round and tick once, then look
    // again with 5 left.
    while (n > 0) {
        const uint32_t idle = razi_idle_ticks();
        if (idle == 0) {
            razi_run();
            razi_tick(1);
            --n;
            continue;
        }
        const uint32_t skip = idle < n ? idle : n;
        // The router is told how many rounds were left out; the response list needs no such call,
        // because it measures from razi_clock.
        razi_ro_skip(skip);
        razi_clock += skip;
        n -= skip;
    }
}
