// Private message 0x8006: the R40/T90 firmware upgrade over the link.
#include "HIDHotplugManager.h"
#include "LinkUpgradeProtocol.h"
#include "razi_response.h"

#include <QDebug>
#include <QTimer>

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
    // Only a running link upgrade takes the device's packets: after its end
    // (a failure included) a late answer must not report anything.
    if (!isUpgrading() || !m_linkUpgradeTimer->isActive()) {
        qDebug() << "[LinkUpgrade] 未在升级中，忽略 0x8006 消息";
        return;
    }
    QByteArray payload;
    if (msg->payload && msg->len > 0)
        payload = QByteArray(reinterpret_cast<const char *>(msg->payload), msg->len);
    LinkUpgradeProtocol::handle(payload, firmwareImage(), linkUpgradeHooks(this));
    // Each packet of a running upgrade restarts the wait for the next one.
    if (m_linkUpgradeTimer->isActive()) {
        if (isUpgrading())
            m_linkUpgradeTimer->start();
        else
            m_linkUpgradeTimer->stop();
    }
}

void HIDHotplugManager::setLinkUpgradeTimeout(int ms)
{
    m_linkUpgradeTimer->setInterval(ms > 0 ? ms : kLinkUpgradeTimeoutMs);
}

void HIDHotplugManager::linkUpgradeTimedOut()
{
    if (!isUpgrading())
        return;
    qWarning().noquote() << QStringLiteral("[LinkUpgrade] %1 ms 内未收到设备的升级数据包，升级失败")
                                .arg(m_linkUpgradeTimer->interval());
    endLinkUpgrade();
}

void HIDHotplugManager::endLinkUpgrade()
{
    m_linkUpgradeTimer->stop();
    if (!setUpgrading(false))
        return;
    // Nothing of the failed upgrade may reach the device later.
    razi_res_drop(LinkUpgradeProtocol::kMessageId, m_peer);
    emit upgradeFirmwareProgress(100, QStringLiteral("升级失败"));
}
