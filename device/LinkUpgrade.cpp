// Private message 0x8006: the R40/T90 firmware upgrade over the link.
#include "HIDHotplugManager.h"
#include "LinkAlarm.h"
#include "LinkUpgradeProtocol.h"
#include "ThreadLatency.h"
#include "razi_response.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <sys/prctl.h>
#endif

namespace {
// The link-upgrade thread does a few microseconds of work per step: short
// run slices let its wake-ups run at once on a busy machine.
constexpr int kUpgradeThreadSliceUs = 100;
// Where the desktop grants it, the thread runs real-time instead, below the
// audio threads (PipeWire's clients ask for 20 and more).
constexpr int kUpgradeThreadPriority = 10;
// Progress reports reach the main thread at this pace at most (ns).
constexpr qint64 kNewsPeriodNs = 16'000'000;
} // namespace

LinkUpgradeProtocol::Hooks linkUpgradeHooks(HIDHotplugManager *mgr)
{
    LinkUpgradeProtocol::Hooks hooks;
    hooks.send = [mgr](const QByteArray &payload) { mgr->sendPriMessage(LinkUpgradeProtocol::kMessageId, payload); };
    hooks.progress = [mgr](int progress, const QString &message) { mgr->reportProgress(progress, message); };
    hooks.clearUpgrading = [mgr] { mgr->setUpgrading(false); };
    return hooks;
}

void HIDHotplugManager::reportProgress(int progress, const QString &message)
{
    if (std::this_thread::get_id() == m_upgradeThread.get_id()) {
        // The link-upgrade thread hands them over once its step has written
        // what it had to.
        std::lock_guard lock(m_taskProgressMutex);
        m_taskProgress.append({progress, message});
        return;
    }
    if (QThread::currentThread() != thread()) {
        postTaskProgress(progress, message);
        return;
    }
    // Those posted from the link-upgrade thread come first.
    deliverTaskProgress();
    emit upgradeFirmwareProgress(progress, message);
}

void HIDHotplugManager::linkUpgradeMessage(razi_message_t *msg)
{
    if (!msg)
        return;
    // Only a running link upgrade takes the device's packets: after its end
    // (a failure included) a late answer must not report anything.
    if (!isUpgrading() || !m_linkUpgradeRunning.load()) {
        qDebug() << "[LinkUpgrade] 未在升级中，忽略 0x8006 消息";
        return;
    }
    QByteArray payload;
    if (msg->payload && msg->len > 0)
        payload = QByteArray(reinterpret_cast<const char *>(msg->payload), msg->len);
    LinkUpgradeProtocol::handle(payload, firmwareImage(), linkUpgradeHooks(this));
    // Each packet of a running upgrade restarts the wait for the next one.
    if (isUpgrading())
        m_linkUpgradeHeardNs = LinkAlarm::monotonicNs();
    else
        m_linkUpgradeRunning = false;
}

void HIDHotplugManager::setLinkUpgradeTimeout(int ms)
{
    m_linkUpgradeTimeoutMs = ms > 0 ? ms : kLinkUpgradeTimeoutMs;
}

void HIDHotplugManager::linkUpgradeTimedOut()
{
    if (!isUpgrading() || !m_linkUpgradeRunning.load())
        return;
    // The device's packets may reach another thread: the wait runs from the last one.
    const qint64 heardMs = (LinkAlarm::monotonicNs() - m_linkUpgradeHeardNs.load()) / 1000000;
    if (heardMs < m_linkUpgradeTimeoutMs) {
        m_linkUpgradeTimer->start(m_linkUpgradeTimeoutMs - int(heardMs));
        return;
    }
    qWarning().noquote() << QStringLiteral("[LinkUpgrade] %1 ms 内未收到设备的升级数据包，升级失败")
                                .arg(m_linkUpgradeTimeoutMs);
    endLinkUpgrade();
}

void HIDHotplugManager::endLinkUpgrade()
{
    {
        std::lock_guard link(m_linkMutex);
        m_linkUpgradeTimer->stop();
        m_linkUpgradeRunning = false;
        if (!setUpgrading(false))
            return;
        // Nothing of the failed upgrade may reach the device later.
        razi_res_drop(LinkUpgradeProtocol::kMessageId, m_peer);
        reportProgress(100, QStringLiteral("升级失败"));
    }
    wakeUpgradeThread();
}

// ---- the link-upgrade thread ------------------------------------------------

void HIDHotplugManager::takeUpgradeThreadNews()
{
    m_upgradePostPending = false;
    if (m_receivedOffMain.exchange(false))
        m_lastReceive = now();
    deliverTaskProgress();
}

void HIDHotplugManager::startUpgradeThread()
{
    if (!m_upgradeThread.joinable())
        m_upgradeThread = std::thread([this] { upgradeThreadLoop(); });
    {
        std::lock_guard lock(m_inboxMutex);
        if (m_upgradeThreadReady) {
            m_upgradeThreadOn = true;
            m_upgradeDueNs = 0; // takes the link's time at once
        } else {
            // A new thread takes the link once its scheduling is settled
            // (that may ask a service on the system bus); the main thread
            // steps it meanwhile.
            m_upgradeThreadWanted = true;
        }
    }
    m_upgradeWake.notify_one();
}

void HIDHotplugManager::wakeUpgradeThread()
{
    {
        std::lock_guard lock(m_inboxMutex);
        if (!m_upgradeThreadOn)
            return;
        m_upgradeDueNs = 0;
    }
    m_upgradeWake.notify_one();
}

// Does what the main thread's link alarm and inbox do, at the same times: a
// step when the link's next deadline is due, and the reports at the next
// tick's start. After a step that wrote to the device it wakes at the next
// tick's start, when the device's answer is due, without waiting to be told.
// Once the upgrade has ended the main thread takes the link back.
void HIDHotplugManager::upgradeThreadLoop()
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "link-upgrade");
#endif
    QString why;
    if (threadlatency::setRealtime(kUpgradeThreadPriority, &why)) {
        qInfo().noquote() << QStringLiteral("[LinkUpgrade] 升级线程以实时调度运行 (优先级 %1)").arg(kUpgradeThreadPriority);
    } else {
        qInfo().noquote() << QStringLiteral("[LinkUpgrade] 升级线程未获实时调度: %1").arg(why);
        threadlatency::setSlice(kUpgradeThreadSliceUs);
    }
#ifdef __linux__
    // Its timed waits end at the link's ticks, not up to the default 50 us later.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
    using Clock = std::chrono::steady_clock; // the monotonic clock
    qint64 nextTickNs = 0; // an answer is expected from then on; 0: none
    // What the steps leave for the main thread (reports, progress) goes
    // there at most every kNewsPeriodNs while the upgrade runs, so that the
    // main thread does not wake for every range.
    qint64 lastNewsNs = 0;
    qint64 newsDueNs = 0; // 0: nothing waits
    const auto postNews = [&](qint64 now) {
        newsDueNs = 0;
        lastNewsNs = now;
        if (!m_upgradePostPending.exchange(true))
            QMetaObject::invokeMethod(this, [this] { takeUpgradeThreadNews(); }, Qt::QueuedConnection);
    };
    std::unique_lock lock(m_inboxMutex);
    m_upgradeThreadReady = true;
    if (std::exchange(m_upgradeThreadWanted, false) && m_linkUpgradeRunning.load()) {
        m_upgradeThreadOn = true;
        m_upgradeDueNs = 0;
    }
    while (!m_upgradeThreadQuit) {
        if (!m_upgradeThreadOn) {
            nextTickNs = 0;
            m_upgradeSleepNs = -1;
            m_upgradeWake.wait(lock);
            m_upgradeSleepNs = 0;
            continue;
        }
        qint64 dueNs = m_upgradeDueNs;
        if (!m_inbox.isEmpty()) {
            const qint64 stepNs = m_nextStepNs.load();
            dueNs = dueNs < 0 ? stepNs : std::min(dueNs, stepNs);
        }
        const qint64 now = LinkAlarm::monotonicNs();
        if (newsDueNs > 0 && now >= newsDueNs)
            postNews(now);
        if (dueNs < 0 || now < dueNs) {
            if (nextTickNs > 0 && now >= nextTickNs)
                nextTickNs = 0; // nothing came for that tick: wait to be told
            qint64 untilNs = dueNs;
            if (nextTickNs > 0)
                untilNs = untilNs < 0 ? nextTickNs : std::min(untilNs, nextTickNs);
            if (newsDueNs > 0)
                untilNs = untilNs < 0 ? newsDueNs : std::min(untilNs, newsDueNs);
            m_upgradeSleepNs = untilNs;
            if (untilNs < 0)
                m_upgradeWake.wait(lock);
            else
                m_upgradeWake.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(untilNs)));
            m_upgradeSleepNs = 0;
            continue;
        }
        m_upgradeDueNs = -1;
        lock.unlock();
        bool ended = false;
        const quint64 framesBefore = m_framesOut.load();
        {
            std::lock_guard link(m_linkMutex);
            // Taken with the link held: a batch the main thread took before
            // these is in the link first, so the device's packets keep their order.
            QList<QByteArray> reports;
            {
                std::lock_guard inbox(m_inboxMutex);
                reports.swap(m_inbox);
            }
            ++m_logHold;
            for (const QByteArray &data : std::as_const(reports))
                onReport(data);
            syncLink(true);
            scheduleLink();
            releaseLogs();
            ended = !m_linkUpgradeRunning.load() || !m_linkRunning;
        }
        nextTickNs = m_framesOut.load() != framesBefore ? m_nextStepNs.load() : 0;
        bool news = m_receivedOffMain.load();
        if (!news) {
            std::lock_guard progress(m_taskProgressMutex);
            news = !m_taskProgress.isEmpty();
        }
        lock.lock();
        // An upgrade started since the step keeps the thread.
        ended = ended && !m_linkUpgradeRunning.load();
        if (news) {
            const qint64 after = LinkAlarm::monotonicNs();
            if (ended || after - lastNewsNs >= kNewsPeriodNs)
                postNews(after);
            else if (newsDueNs == 0)
                newsDueNs = lastNewsNs + kNewsPeriodNs;
        }
        if (ended) {
            // The link's next deadline, and reports left, go back to the main thread.
            m_upgradeThreadOn = false;
            m_upgradeDueNs = -1;
            QMetaObject::invokeMethod(this, [this] { deliverReports(); }, Qt::QueuedConnection);
        }
    }
}
