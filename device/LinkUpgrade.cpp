// Private message 0x8006: the R40/T90 firmware upgrade over the link.
#include "HIDHotplugManager.h"
#include "LinkUpgradeProtocol.h"

LinkUpgradeProtocol::Hooks linkUpgradeHooks(HIDHotplugManager *mgr)
{
    LinkUpgradeProtocol::Hooks hooks;
    hooks.send = [mgr](const QByteArray &payload) { mgr->sendPriMessage(LinkUpgradeProtocol::kMessageId, payload); };
    hooks.progress = [mgr](int progress, const QString &message) { emit mgr->upgradeFirmwareProgress(progress, message); };
    hooks.clearUpgrading = [mgr] { mgr->setUpgrading(false); };
    return hooks;
}

void HIDHotplugManager::linkUpgradeMessage(razi_message_t *msg)
{
    if (!msg)
        return;
    QByteArray payload;
    if (msg->payload && msg->len > 0)
        payload = QByteArray(reinterpret_cast<const char *>(msg->payload), msg->len);
    LinkUpgradeProtocol::handle(payload, firmwareImage(), linkUpgradeHooks(this));
}
