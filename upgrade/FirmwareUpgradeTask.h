#pragma once

#include "HidUpgradeApi.h"

#include <QString>
#include <cstdint>
#include <functional>

struct FirmwareUpgradeOptions {
    int checkAttempts = 10;
    int checkSleepMs = 500;
    HidUpgradeApi::Timing timing;
};

// Body of the K7 upgrade task: waits for the device, runs the boot-loader
// driver and reports the outcome. Runs on the calling (pool) thread; the
// caller supplies how progress reaches the main thread and how the
// upgrading flag is cleared.
class FirmwareUpgradeTask
{
public:
    using Progress = std::function<void(int, const QString &)>;

    using Options = FirmwareUpgradeOptions;

    static int run(const QString &filePath, uint16_t vid, uint16_t bootPid, const Progress &post,
                   const std::function<void()> &clearUpgrading, const Options &options = Options(),
                   QString *lastError = nullptr);
};
