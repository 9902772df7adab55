/*
 * Gathers the stack's functions and the addresses of its clock and task in one static table,
 * handed out through a single C-linkage export.
 */
#include "razi_node_api.h"

static int file_start(uint32_t a, uint8_t kind, const char *name, const char *path)
{
    return razi_file_start(a, kind, name, path);
}

static int time_sync(uint32_t a, uint8_t mode)
{
    return razi_time_sync(a, mode);
}

extern "C" __attribute__((visibility("default"))) const razi_node_api *razi_node()
{
    // The initialisers are positional, so their order must follow the fields of razi_node_api.
    static const razi_node_api api{
        razi_init, razi_io_add, razi_io_in, razi_run, razi_tick, &razi_clock, razi_ro_get_self, razi_ro_set_chid,
        razi_ro_get_port, razi_filesys_set, razi_file_set_cb, file_start, razi_file_get_state, &razi_task,
        razi_time_set, time_sync,
    };
    return &api;
}
