// Anything (id 18): free-form notifications.
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_ANYTHING = 18;
constexpr int RAZI_ANYTHING_TEXT = 200;

typedef void (*razi_anything_cb_t)(uint8_t *data, CFCBH head);

void razi_anything_init();
void razi_anything_set_cb(razi_anything_cb_t cb);
// Sends n bytes as notifications of at most 500 bytes each; 0, or -1 for
// bad arguments. Nothing is sent to this node's own address.
int razi_anything_send(uint32_t address, int n, const uint8_t *data);
// Formats a text (cut to 200 bytes) and sends it as one notification.
int razi_anything_printf(uint8_t chid, uint8_t type, uint16_t id, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void razi_anything_msg_r(int node, razi_message_t *msg);
