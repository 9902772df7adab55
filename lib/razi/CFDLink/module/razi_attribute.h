// Attribute tree (ids 2 to 7, 17, 19): a self-describing attribute model
// held as one descriptor text, with a table of language entries.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_ATT_INFO = 2;
constexpr uint16_t RAZI_MSG_ATT_ITEM = 3;
constexpr uint16_t RAZI_MSG_ATT_SET_VALUE = 4;
constexpr uint16_t RAZI_MSG_ATT_GET_VALUE = 5;
constexpr uint16_t RAZI_MSG_ATT_FIND = 6;
constexpr uint16_t RAZI_MSG_ATT_SUBSCRIBE = 7;
constexpr uint16_t RAZI_MSG_ATT_LANGUAGES = 17;
constexpr uint16_t RAZI_MSG_ATT_LANGUAGE = 19;

constexpr int RAZI_ATT_PATH = 4;          // levels of a path
constexpr int RAZI_ATT_HEAD = 5;          // [status, path] before an answer's data
constexpr int RAZI_ATT_TEXT = 62;         // longest item text in an answer
constexpr int RAZI_ATT_FRAG = 66;         // answer bytes collected from fragments
constexpr int RAZI_ATT_SUBSCRIPTIONS = 10;
constexpr int RAZI_ATT_INFO_SIZE = 512;   // room of the own descriptor
constexpr int RAZI_ATT_STR_SIZE = 256;    // room of the language table

extern char razi_att_info[RAZI_ATT_INFO_SIZE];
extern char razi_att_str_buff[RAZI_ATT_STR_SIZE];

struct razi_att_sub_t {
    uint8_t inuse;
    uint32_t address;
    uint8_t path[RAZI_ATT_PATH];
    uint8_t condition;
    uint16_t a;
    uint16_t b;
    uint32_t time;
};
extern razi_att_sub_t razi_att_sub[RAZI_ATT_SUBSCRIPTIONS];

// Answers and notifications: error = status byte, data = the whole payload
// (head.length bytes); kind 2 for a subscription's notification.
typedef void (*razi_att_cb_t)(CFCBH head, uint8_t *data);

void razi_att_init();
void razi_att_set_cb(razi_att_cb_t cb);
void razi_att_run();
// Ticks to the next periodic subscription notice (UINT32_MAX: none).
uint32_t razi_att_idle_ticks();
void razi_att_msg_r(int node, razi_message_t *msg);
void razi_att_sub_msg_r(int node, razi_message_t *msg);

// Requests to a peer, or answered at once through the callback for this
// node's own address. -1 for bad arguments.
int razi_att_get_info(uint32_t address, uint8_t mode);
int razi_att_get_item(uint32_t address, const uint8_t path[RAZI_ATT_PATH]);
int razi_att_set_value(uint32_t address, const uint8_t path[RAZI_ATT_PATH], const char *value);
int razi_att_get_value(uint32_t address, const uint8_t path[RAZI_ATT_PATH]);
int razi_att_get_path_from_name(uint32_t address, const char *name);
int razi_att_subscribe(uint32_t address, const uint8_t path[RAZI_ATT_PATH], uint8_t condition, uint16_t a,
                       uint16_t b);
int razi_att_get_language(uint32_t address);
int razi_att_get_language_entry(uint32_t address, const char *code);

// Text operations on any descriptor. Outputs are zero-terminated within cap;
// every one returns -1 for malformed input or too little room.
int razi_att_get_arr_len(const char *list);
int razi_att_get_arr_item(const char *list, int index, char *out, int cap);
int razi_att_get_key(const char *item, const char *key, char *out, int cap);
int razi_att_set_key(char *item, int cap, const char *key, const char *value);
// Characters used by the number at text, or -1.
int razi_att_getNumber(const char *text, int32_t *value);
int razi_att_getString(const char *text, char *out, int cap);
int razi_att_trNumber(int32_t value, char *out, int cap);
// Path: depth indices, 1-based, at most four.
int razi_att_getValue(const char *desc, const uint8_t *path, int depth, char *out, int cap);
// Writes the value over the item's value in place: 0 written, 1 not.
int razi_att_setValue(char *desc, const uint8_t *path, int depth, const char *value);
int razi_att_getJSON(const char *desc, char *out, int cap);
int razi_att_pack(const char *text, const char *language, char *out, int cap);
int razi_att_get_lan_list_self(char *out, int cap);
int razi_att_get_language_entry_self(const char *code, char *out, int cap);
// Inserts text at pos of the zero-terminated dst; new length or -1.
int strins(char *dst, int cap, int pos, const char *text);
