// Built only while no source of the device folder provides the upgrade task:
// every upgrade request is refused and reported as failed.
#include "HIDHotplugManager.h"

#include <QDebug>

bool HIDHotplugManager::upgradeFirmware(QString filePath)
{
    qWarning() << "固件升级不可用，未执行升级:" << filePath;
    emit upgradeFirmwareProgress(0, QStringLiteral("升级失败"));
    return false;
}

void HIDHotplugManager::linkUpgradeMessage(razi_message_t *)
{
    qDebug() << "收到链路升级消息，但升级任务不可用，忽略";
}
