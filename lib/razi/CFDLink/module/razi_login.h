// Login and logout messages (ids 14 and 13).
#pragma once

#include "../razi_type.h"

constexpr uint16_t RAZI_MSG_LOGOUT = 13;
constexpr uint16_t RAZI_MSG_LOGIN = 14;

void razi_login_init();
void razi_login_msg_r(int node, razi_message_t *msg);
// Sends the login request with this node's address to a new peer.
int razi_login_send(CFID address);
void razi_login_ext_off(int node);
