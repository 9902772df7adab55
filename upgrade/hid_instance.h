#pragma once

#include "hidprotocol.h"

// The process-wide boot-loader protocol object and the last answer read.
extern hidProtocol gHid;
extern unsigned char readbuf_readID[256];
extern int res_read_data_len;
