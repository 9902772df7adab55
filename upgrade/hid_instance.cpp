/*
 * Defines the one gHid object and the zeroed answer buffer that HidUpgradeApi reads.
 */
#include "hid_instance.h"

unsigned char readbuf_readID[256] = {};
int res_read_data_len = 0;
hidProtocol gHid;
