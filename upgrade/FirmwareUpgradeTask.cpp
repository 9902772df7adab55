/*
 * Waits until a K7 shows up, in its firmware or its boot loader, then hands the image path to
 * HidUpgradeApi::upgrade and returns its result code. Progress goes straight from the driver to
 * post; a failure adds a last report at 0 percent, and the upgrading flag is cleared after it on
 * both ways out.
 */
#include "FirmwareUpgradeTask.h"

#include <QDebug>
#include <QThread>

int FirmwareUpgradeTask::run(const QString &filePath, uint16_t vid, uint16_t bootPid, const Progress &post,
                             const std::function<void()> &clearUpgrading, const Options &options,
                             QString *lastError)
{
    HidUpgradeApi api;
    api.setTiming(options.timing);
    api.setProgressCallback(post);

    bool found = false;
    // checkDevice itself polls ten times, so checkSleepMs comes on top of those waits.
    for (int i = 0; i < options.checkAttempts; ++i) {
        if (api.checkDevice(vid)) {
            found = true;
            break;
        }
        QThread::msleep(options.checkSleepMs);
    }
    if (!found) {
        qDebug().noquote() << "未检测到 VID=0x" + QString::number(vid, 16)
                                  + " 的 HID 设备（已重试 10 次 / 5s）";
        if (lastError)
            *lastError = QString();
        // The flag is held until the last report is on its way.
        post(0, QStringLiteral("升级失败"));
        clearUpgrading();
        return HidUpgradeApi::NoDevice;
    }

    const int result = api.upgrade(filePath, vid, bootPid);
    if (lastError)
        *lastError = api.lastError();
    if (result != HidUpgradeApi::Ok) {
        qDebug().noquote() << "升级失败: " + api.lastError();
        post(0, QStringLiteral("升级失败"));
    } else {
        qDebug() << "升级成功完成";
    }
    clearUpgrading();
    return result;
}
