// One whole link stack loaded as a shared module, so that a test can run
// two independent nodes side by side. Each module exports razi_node().
#pragma once

#include "razi.h"

struct razi_node_api {
    void (*init)();
    int (*io_add)(razi_io_out_t out);
    int (*io_in)(int node, int count, const uint8_t *data);
    void (*run)();
    void (*tick)(int n);
    uint32_t *clock;
    uint32_t (*self)();
    void (*set_chid)(uint8_t chid);
    razi_route_t *(*route)(uint32_t address);
    int (*filesys_set)(const razi_filesys_t *fs, void *user);
    void (*file_set_cb)(razi_file_cb_t cb);
    int (*file_start)(uint32_t address, uint8_t kind, const char *name, const char *path);
    uint8_t (*file_state)();
    razi_file_task_t *task;
    void (*time_set)(razi_time_source_t source, razi_time_result_t result);
    int (*time_sync)(uint32_t address, uint8_t mode);
};

extern "C" const razi_node_api *razi_node();
