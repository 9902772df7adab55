// File transfer (ids 8, 9, 11, 12, 15): one file at a time in numbered blocks.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_FILE_CTRL = 8;
constexpr uint16_t RAZI_MSG_FILE_OPEN = 9;
constexpr uint16_t RAZI_MSG_FILE_BLOCK = 11;
constexpr uint16_t RAZI_MSG_FILE_END = 12;
constexpr uint16_t RAZI_MSG_FILE_TRANSFER = 15;

constexpr int RAZI_FILE_NAME = 64;         // names, terminating zero included
constexpr uint16_t RAZI_FILE_MAX_BLOCK = 500;
constexpr int RAZI_FILE_TRIES = 6;         // sends of one step before giving up
constexpr uint32_t RAZI_FILE_RETRY = 1000; // ticks between tries
constexpr uint32_t RAZI_FILE_IDLE = 5000;  // a served file is closed after this

// Mode bit given to the open operation for the local file a download writes.
constexpr uint8_t RAZI_FILE_OPEN_WRITE = 0x80;

// Open statuses.
constexpr uint8_t RAZI_FILE_CANNOT_OPEN = 16;
constexpr uint8_t RAZI_FILE_ALREADY_OPEN = 17;
constexpr uint8_t RAZI_FILE_NOT_OPEN = 18;
constexpr uint8_t RAZI_FILE_READ_FAILED = 19;

// Kinds of razi_file_start and of the transfer request. A transfer request
// is [kind, source file, 0, destination file, 0]: kind 0 has the receiver
// fetch the requester's source file, 1 is only accepted (the receiver
// expects one), 2 has it send its own source file to the requester.
constexpr uint8_t RAZI_FILE_DOWNLOAD = 0; // peer's name into the local path
constexpr uint8_t RAZI_FILE_UPLOAD = 1;   // local path into the peer's name
constexpr uint8_t RAZI_FILE_PULL = 2;     // asks the peer to send its name to the local path

// Events given to the state callback.
enum razi_file_event : int {
    RAZI_FILE_EV_DONE = 101,         // download complete, sums agree
    RAZI_FILE_EV_OPENED = 102,       // the peer opened the file, blocks follow
    RAZI_FILE_EV_ABORTED = 103,      // no answer after every try
    RAZI_FILE_EV_REFUSED = 104,      // the peer refused the open
    RAZI_FILE_EV_LOCAL_OPEN = 105,   // the local file could not be opened
    RAZI_FILE_EV_BLOCK_ERROR = 106,  // the peer could not read a block
    RAZI_FILE_EV_SERVED = 107,       // a file served to the peer is complete, sums agree
    RAZI_FILE_EV_WRITE_ERROR = 108,  // the local file could not be written
    RAZI_FILE_EV_SUM_MISMATCH = 109, // the byte sums differ
    RAZI_FILE_EV_STOPPED = 110,      // razi_file_stop
    RAZI_FILE_EV_IDLE_CLOSED = 111,  // a file left open was closed
    RAZI_FILE_EV_START_REFUSED = 112,// the peer refused a transfer request
    RAZI_FILE_EV_SERVE_OPEN = 113,   // a file was opened for the peer
    RAZI_FILE_EV_BLOCK = 114,        // one block received
};

// Steps of the sending side.
enum razi_file_step : uint8_t {
    RAZI_FILE_IDLE_STEP = 0,
    RAZI_FILE_STEP_OPEN = 1,
    RAZI_FILE_STEP_BLOCK = 2,
    RAZI_FILE_STEP_END = 3,
};

struct razi_filesys_t {
    // Handle (0 or more), or negative when the file cannot be opened.
    int (*open)(uint32_t address, uint8_t mode, const char *name, void *user);
    int (*close)(int handle, void *user);
    // Bytes read or written, negative on failure.
    int (*read)(int handle, uint8_t *buf, uint32_t n, void *user);
    int (*write)(int handle, const uint8_t *buf, uint32_t n, void *user);
    // 0 when the position is now offset.
    int (*seek)(int handle, uint32_t offset, void *user);
    // Size in bytes, negative on failure.
    int64_t (*size)(int handle, void *user);
};

struct razi_file_task_t {
    uint32_t peer;
    uint8_t mode;
    char name[RAZI_FILE_NAME];  // file on the peer
    char path[RAZI_FILE_NAME];  // file on this node
    uint32_t size;
    uint16_t block_size;
    uint32_t block_count;
    uint32_t block;
    uint32_t sum;
    uint8_t step;
    int tries;
    uint32_t time;              // clock of the last send or activity
    int handle;                 // -1 when no file is open
    uint8_t serving;            // the open file is read for the peer
};

extern razi_file_task_t razi_task;

typedef void (*razi_file_cb_t)(int event, const razi_file_task_t *task);
typedef void (*razi_file_ext_cb_t)(CFCBH head, uint8_t byte, uint8_t *data);

void razi_file_init();
// 0 installed; 758 to 763 for the first missing operation (open .. size).
int razi_filesys_set(const razi_filesys_t *fs, void *user);
void razi_file_set_cb(razi_file_cb_t cb);
void razi_file_set_ext_cb(razi_file_ext_cb_t cb);
// 0 started; 788 own address, 789 no file system, 790 busy, 791 file open,
// 807 and above for bad arguments.
int razi_file_start(uint32_t address, uint8_t kind, const char *name, const char *path);
inline int razi_file_start(CFID a, uint8_t kind, const char *name, const char *path)
{
    return razi_file_start(razi_cfid_to_u32(a), kind, name, path);
}
int razi_file_stop();
uint8_t razi_file_get_state();
uint32_t razi_file_get_size();
int razi_file_bootload(uint32_t address);
int razi_file_ext(uint32_t address, uint8_t byte, const uint8_t *data, int n);
void razi_file_run();
// Ticks to the transfer's next retry or idle close (UINT32_MAX: none).
uint32_t razi_file_idle_ticks();
void razi_file_msg_r(int node, razi_message_t *msg);
