// HIDHotplugManager::upgradeFirmware: the link path for the R40/T90 and the
// K7's boot-loader upgrade as a task on the global thread pool.
#include "HIDHotplugManager.h"
#include "LinkAlarm.h"
#include "LinkUpgradeProtocol.h"
#include "razi_response.h"
#include "UpgradeTask.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QThreadPool>

namespace {
QMutex g_optionsMutex;
FirmwareUpgradeOptions g_options;
} // namespace

void setUpgradeTaskOptions(const FirmwareUpgradeOptions &options)
{
    QMutexLocker lock(&g_optionsMutex);
    g_options = options;
}

FirmwareUpgradeOptions upgradeTaskOptions()
{
    QMutexLocker lock(&g_optionsMutex);
    return g_options;
}

LinkUpgradeProtocol::Hooks linkUpgradeHooks(HIDHotplugManager *mgr);

bool HIDHotplugManager::upgradeFirmware(QString filePath)
{
    // One upgrade at a time: the flag is taken here and released by whichever
    // path ends it. A refused request is answered to its caller only: the
    // progress reports belong to the upgrade that runs.
    if (setUpgrading(true)) {
        qWarning().noquote() << "固件升级进行中，拒绝新的升级请求:" << filePath;
        return false;
    }

    if ((productId() & ~quint16(1)) == kR40Product) {
        // What an earlier, failed upgrade left pending is not resent into this one.
        {
            std::lock_guard link(m_linkMutex);
            razi_res_drop(LinkUpgradeProtocol::kMessageId, m_peer);
        }
        // Read off the main thread: the file may be large or slow to read.
        const quint64 attempt = ++m_imageAttempt;
        QThreadPool::globalInstance()->start([this, filePath, attempt] {
            LoadedImage loaded;
            loaded.attempt = attempt;
            loaded.failure = LinkUpgradeProtocol::readImage(filePath, loaded.bytes);
            {
                std::lock_guard lock(m_loadedImageMutex);
                m_loadedImages.append(std::move(loaded));
            }
            QMetaObject::invokeMethod(this, [this] { linkImageLoaded(); }, Qt::QueuedConnection);
        });
        return true;
    }
    m_linkUpgradeTimer->stop();
    m_linkUpgradeRunning = false;

    // A K7 first seen in its boot loader leaves no stored vendor id; the
    // worker path only ever serves the K7, so look for its vendor then.
    const quint16 vid = vendorId() ? vendorId() : kK7Vendor;
    const FirmwareUpgradeOptions options = upgradeTaskOptions();
    QThreadPool::globalInstance()->start([this, filePath, vid, options] {
        FirmwareUpgradeTask::run(
            filePath, vid, kK7BootProduct,
            [this](int progress, const QString &message) { postTaskProgress(progress, message); },
            [this] { setUpgrading(false); }, options);
    });
    return true;
}

void HIDHotplugManager::linkImageLoaded()
{
    QList<LoadedImage> loaded;
    {
        std::lock_guard lock(m_loadedImageMutex);
        loaded.swap(m_loadedImages);
    }
    // With the link held: the link-upgrade thread may still step it for an
    // upgrade that has just ended, and its steps read the image.
    std::lock_guard link(m_linkMutex);
    for (LoadedImage &image : loaded) {
        // An attempt that ended while its file was read (the device went
        // away and the failure was reported) starts nothing.
        if (image.attempt != m_imageAttempt || !isUpgrading() || m_linkUpgradeRunning.load())
            continue;
        m_linkUpgradeHeardNs = LinkAlarm::monotonicNs();
        m_linkUpgradeRunning = true;
        if (!LinkUpgradeProtocol::start(image.failure, std::move(image.bytes), firmwareImage(), [] {},
                                        linkUpgradeHooks(this))) {
            m_linkUpgradeRunning = false;
            continue;
        }
        m_linkUpgradeTimer->start(m_linkUpgradeTimeoutMs);
        startUpgradeThread();
    }
}

void HIDHotplugManager::postTaskProgress(int progress, const QString &message)
{
    // Under a lock of our own: ThreadSanitizer then sees the hand-over, which
    // it cannot through the event queue's lock.
    {
        std::lock_guard lock(m_taskProgressMutex);
        m_taskProgress.append({progress, message});
    }
    QMetaObject::invokeMethod(this, "deliverTaskProgress", Qt::QueuedConnection);
}

void HIDHotplugManager::deliverTaskProgress()
{
    QList<QPair<int, QString>> reports;
    {
        std::lock_guard lock(m_taskProgressMutex);
        reports.swap(m_taskProgress);
    }
    for (const auto &[progress, message] : reports)
        emit upgradeFirmwareProgress(progress, message);
}
