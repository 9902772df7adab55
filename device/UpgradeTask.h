#pragma once

#include "FirmwareUpgradeTask.h"

// Waits and attempts of the K7 upgrade task started by
// HIDHotplugManager::upgradeFirmware; the defaults are the real ones.
void setUpgradeTaskOptions(const FirmwareUpgradeOptions &options);
FirmwareUpgradeOptions upgradeTaskOptions();
