// Everything a user of the link stack needs.
#pragma once

#include "razi_type.h"
#include "razi_ema.h"
#include "razi_io_device.h"
#include "razi_port.h"
#include "razi_response.h"
#include "razi_route.h"
#include "module/razi_login.h"
#include "module/razi_name.h"
#include "module/razi_sn.h"
#include "module/razi_version.h"
#include "module/razi_sattribute.h"
#include "module/razi_vitual_device.h"
