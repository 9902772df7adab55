#include "HIDHotplugManager.h"
#include "PrivateFiles.h"
#include "LinkUpgradeProtocol.h"

#include "HIDDevice.h"
#include "HidReportFraming.h"
#include "LinkAlarm.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <hidapi.h>

#include "razi.h"

#include <algorithm>
#include <utility>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRenameDelayMs = 500;
// Lateness past the link's deadline taken as a stalled event loop.
constexpr qint64 kLinkStallMs = 250;
constexpr qint64 kSilenceReopenMs = 6000;
constexpr qint64 kReopenSpacingMs = 8000;
constexpr qint64 kUpgradeSilenceMs = 60001;
constexpr int kR40Chunk = 64;
constexpr int kK7Chunk = 58;
constexpr int kMaxAttributeValue = 198;

HIDHotplugManager *s_instance = nullptr;

int writeReport(int node, int len, unsigned char *data)
{
    return HIDHotplugManager::instance()->sendData(node, len, data);
}
// During a link upgrade a thread of its own steps the link; what the link
// hands up there, other than the upgrade's own packets, goes to the main
// thread with copies of its bytes.
QByteArray copyOf(const uint8_t *data, int len)
{
    return data && len > 0 ? QByteArray(reinterpret_cast<const char *>(data), len) : QByteArray();
}
uint8_t *bytesOf(QByteArray &copy, bool present)
{
    return present ? reinterpret_cast<uint8_t *>(copy.data()) : nullptr;
}

void onLogin(int from, int type, CFID address)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        mgr->userLogin(from, type, address);
    else
        mgr->toMainThread([mgr, from, type, address] { mgr->userLogin(from, type, address); });
}
void onName(CFCBH head, uint8_t *data)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        return mgr->nameCallback(head, data);
    QByteArray copy = copyOf(data, std::min<int>(head.length, RAZI_NAME_FIELD));
    mgr->toMainThread([mgr, head, copy, present = data != nullptr]() mutable {
        mgr->nameCallback(head, bytesOf(copy, present));
    });
}
void onSerial(CFCBH head, uint8_t *data)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        return mgr->snCallback(head, data);
    QByteArray copy = copyOf(data, head.length);
    mgr->toMainThread([mgr, head, copy, present = data != nullptr]() mutable {
        mgr->snCallback(head, bytesOf(copy, present));
    });
}
void onVersion(CFCBH head, uint8_t *data)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        return mgr->versionCallback(head, data);
    QByteArray copy = copyOf(data, head.length);
    mgr->toMainThread([mgr, head, copy, present = data != nullptr]() mutable {
        mgr->versionCallback(head, bytesOf(copy, present));
    });
}
void onError(int id, uint16_t msgid)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        mgr->errCallback(id, msgid);
    else
        mgr->toMainThread([mgr, id, msgid] { mgr->errCallback(id, msgid); });
}
void onAttribute(CFCBH head, uint16_t attID, uint8_t *data)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    if (mgr->callbackRunsHere())
        return mgr->sattributeCallback(head, attID, data);
    QByteArray copy = copyOf(data, head.length);
    mgr->toMainThread([mgr, head, attID, copy, present = data != nullptr]() mutable {
        mgr->sattributeCallback(head, attID, bytesOf(copy, present));
    });
}
void onPrivate(int, razi_message_t *msg)
{
    HIDHotplugManager *mgr = HIDHotplugManager::instance();
    // The upgrade's packets are served where they arrive.
    if (!msg || msg->msgid == 0x8006 || mgr->callbackRunsHere())
        return mgr->privateMessage(msg);
    QByteArray copy = copyOf(msg->payload, msg->len);
    razi_message_t head = *msg;
    head.payload = nullptr;
    mgr->toMainThread([mgr, head, copy, present = msg->payload != nullptr]() mutable {
        razi_message_t m = head;
        m.payload = bytesOf(copy, present);
        mgr->privateMessage(&m);
    });
}

QString hex4(unsigned v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Local time as "yyyy-MM-dd hh:mm:ss.zzz"; the part up to the seconds is
// made once per second.
QString timestamp()
{
    static qint64 second = -1;
    static QString prefix;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (s != second) {
        second = s;
        prefix = QDateTime::fromMSecsSinceEpoch(s * 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."));
    }
    return prefix + QStringLiteral("%1").arg(ms - s * 1000, 3, 10, QLatin1Char('0'));
}

// Whether the open file is still the one its path names (not removed or replaced).
bool stillAt(const QFile &file, const QString &path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

// Appends lines to a log kept open between writes and flushed after each;
// a log removed or moved away is started afresh. A failed open is reported
// once until it changes, a failed write once per line; the lines are dropped.
void HIDHotplugManager::DeviceLog::write(const QByteArray &lines, int count)
{
    const QString folder = logFolder();
    const QString path = QDir(folder).filePath(QLatin1String(fileName));
    if (file.isOpen() && (file.fileName() != path || !stillAt(file, path)))
        file.close();
    if (!file.isOpen()) {
        velmora::makePrivateFolder(folder);
        file.setFileName(path);
        // Never blocks on a FIFO put in the log's place.
        const int fd = velmora::openPrivateAppend(path);
        const QString error = fd < 0 ? velmora::openErrorText(errno) : QString();
        if (fd < 0 || !file.open(fd, QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            const QString reason = fd < 0 ? error : file.errorString();
            // Said once until the path or the error changes, or an open succeeds.
            const QString failure = path + u'\n' + reason;
            if (failure != lastOpenFailure) {
                lastOpenFailure = failure;
                qWarning() << openFailure << path << "错误:" << reason;
            }
            return;
        }
        lastOpenFailure.clear();
        velmora::makePrivateFile(path);
    }
    file.write(lines);
    file.flush();
    if (file.error() != QFileDevice::NoError) {
        for (int i = 0; i < count; ++i)
            qWarning() << writeFailure << file.errorString();
        file.close();
    }
}

void HIDHotplugManager::DeviceLog::append(const QString &line, bool hold)
{
    if (!hold) {
        write(line.toUtf8(), 1);
        return;
    }
    pending.append(line.toUtf8());
    ++pendingLines;
}

void HIDHotplugManager::DeviceLog::release()
{
    if (pendingLines == 0)
        return;
    const QByteArray lines = std::exchange(pending, QByteArray());
    write(lines, std::exchange(pendingLines, 0));
}

void HIDHotplugManager::releaseLogs()
{
    if (--m_logHold > 0)
        return;
    m_dataLog.release();
    m_attributeLog.release();
}

HIDHotplugManager *HIDHotplugManager::instance()
{
    if (!s_instance)
        s_instance = new HIDHotplugManager();
    return s_instance;
}

HIDHotplugManager::HIDHotplugManager(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The link callbacks reach the object through instance() from here on.
    s_instance = this;

    m_device = new HIDDevice(this);
    connect(m_device, &HIDDevice::deviceConnected, this, &HIDHotplugManager::onInterfaceOpened);
    connect(m_device, &HIDDevice::deviceDisconnected, this, &HIDHotplugManager::onInterfaceClosed);
    // On the read thread: the report waits in the inbox for the link's next step.
    connect(m_device, &HIDDevice::dataReceived, this, &HIDHotplugManager::takeReport, Qt::DirectConnection);

    m_scanTimer = new QTimer(this);
    connect(m_scanTimer, &QTimer::timeout, this, &HIDHotplugManager::onScanTimer);
    m_scanTimer->start(m_scanInterval);
    m_linkAlarm = new LinkAlarm(this);
    connect(m_linkAlarm, &LinkAlarm::fired, this, &HIDHotplugManager::onTimeout);
    m_inboxAlarm = new LinkAlarm(this);
    connect(m_inboxAlarm, &LinkAlarm::fired, this, &HIDHotplugManager::deliverReports);
    m_linkTime.start();
    // Elapsed time read first: the epoch errs late, so an alarm at a
    // millisecond's start never fires before the elapsed time reaches it.
    const qint64 sinceStart = m_linkTime.nsecsElapsed();
    m_linkEpochNs = LinkAlarm::monotonicNs() - sinceStart;
    m_linkUpgradeTimer = new QTimer(this);
    m_linkUpgradeTimer->setSingleShot(true);
    connect(m_linkUpgradeTimer, &QTimer::timeout, this, &HIDHotplugManager::linkUpgradeTimedOut);

    razi_init();
    m_ioNode = razi_io_add(writeReport);
    razi_set_login_cb(onLogin);
    razi_name_set_cb(onName);
    razi_sn_cb(onSerial);
    razi_version_cb(onVersion);
    razi_set_err_cb(onError);
    razi_sattribute_set_cb(onAttribute);
    for (uint16_t id : {uint16_t(0x8002), uint16_t(0x8003), uint16_t(0x8006)})
        razi_module_register(id, onPrivate, nullptr);
    startLink();

    qDebug() << "HIDHotplugManager 单例创建完成，开始监测设备";
}

HIDHotplugManager::~HIDHotplugManager()
{
    {
        std::lock_guard lock(m_inboxMutex);
        m_upgradeThreadQuit = true;
    }
    m_upgradeWake.notify_all();
    if (m_upgradeThread.joinable())
        m_upgradeThread.join();
    // Read threads hand reports to this object directly: they end before it does.
    m_device->disconnect(this);
    delete m_device;
    m_device = nullptr;
    m_scanTimer->stop();
    m_linkRunning = false;
    m_linkAlarm->cancel();
    qDebug() << "HIDHotplugManager 单例销毁完成，停止监测设备";
}

void HIDHotplugManager::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

void HIDHotplugManager::setScanInterval(int ms)
{
    m_scanInterval = ms;
    if (m_scanTimer->isActive())
        m_scanTimer->start(ms);
}

bool HIDHotplugManager::isSupported(quint16 vendorId, quint16 productId)
{
    return (vendorId == kDravtelVendor && (productId & ~1u) == kR40Product)
        || (vendorId == kK7Vendor && productId == kK7Product);
}

// ---- timers ---------------------------------------------------------------

// The link stack runs on a millisecond clock. Instead of stepping it every
// millisecond, its clock is brought up to the elapsed time whenever something
// enters the link and when its next deadline (send, resend, heartbeat, route
// expiry) is due; steps without work are accounted for without running them.
void HIDHotplugManager::onTimeout()
{
    std::lock_guard link(m_linkMutex);
    // The step's log lines are written once its frame is out.
    ++m_logHold;
    syncLink(true);
    scheduleLink();
    releaseLogs();
}

void HIDHotplugManager::startLink()
{
    std::lock_guard link(m_linkMutex);
    if (m_linkRunning)
        return;
    m_linkRunning = true;
    // The current tick runs at once, the next one a millisecond later.
    m_linkBaseMs = m_linkTime.elapsed();
    m_linkBaseClock = razi_clock;
    scheduleLink();
}

void HIDHotplugManager::stopLink()
{
    {
        std::lock_guard link(m_linkMutex);
        syncLink(true);
        m_linkRunning = false;
        m_linkDueMs = -1;
        m_nextStepNs = 0;
        m_linkAlarm->cancel();
    }
    wakeUpgradeThread();
}

// Runs the steps of the ticks before the current millisecond's, and that one
// too when withCurrent is set. Input taken before the current tick's step is
// handled by that step, as it was between two ticks of a 1 ms timer.
void HIDHotplugManager::syncLink(bool withCurrent)
{
    if (!m_linkRunning || m_inLinkStep)
        return;
    const qint64 nowMs = m_linkTime.elapsed();
    if (m_linkDueMs >= 0 && nowMs - m_linkDueMs > kLinkStallMs) {
        // The event loop stood still well past the link's deadline (a slow
        // start, a busy main thread): the link's clock stands still with it,
        // as a stepped clock would, so the reports queued meanwhile are
        // heard before anything times out.
        m_linkBaseMs += nowMs - m_linkDueMs;
    }
    m_linkDueMs = -1;
    const uint32_t target = m_linkBaseClock + uint32_t(nowMs - m_linkBaseMs) + (withCurrent ? 1u : 0u);
    const uint32_t behind = target - razi_clock;
    if (behind == 0 || behind > 0x7FFFFFFFu)
        return;
    m_inLinkStep = true;
    // A link upgrade takes every message a step finds, so the device's
    // acknowledgement and its next request cost one step, not two.
    razi_ro_set_drain(m_upgrading.load());
    razi_advance(behind);
    m_inLinkStep = false;
    ++m_linkWakes;
}

void HIDHotplugManager::scheduleLink()
{
    if (!m_linkRunning || m_inLinkStep)
        return;
    const uint32_t idle = razi_idle_ticks();
    // The step of tick c may run once c - base milliseconds have passed.
    const qint64 nextMs = m_linkBaseMs + qint64(uint32_t(razi_clock - m_linkBaseClock));
    m_nextStepNs = m_linkEpochNs + nextMs * 1000000;
    const qint64 dueMs = nextMs + qint64(idle);
    m_linkDueMs = dueMs;
    // At the start of the due millisecond, not a whole number of
    // milliseconds from now (which would add the fraction already gone).
    const qint64 latestMs = m_linkTime.elapsed() + 60000;
    const qint64 atNs = m_linkEpochNs + std::min(dueMs, latestMs) * 1000000;
    {
        std::lock_guard lock(m_inboxMutex);
        if (m_upgradeThreadOn) {
            // The link-upgrade thread keeps the link's time meanwhile.
            m_upgradeDueNs = atNs;
            if (m_upgradeSleepNs < 0 || atNs < m_upgradeSleepNs)
                m_upgradeWake.notify_one();
            return;
        }
    }
    m_linkAlarm->setAt(atNs);
}

HIDHotplugManager::LinkScope::LinkScope(HIDHotplugManager *mgr) : m_mgr(mgr), m_lock(mgr->m_linkMutex)
{
    ++m_mgr->m_logHold;
    m_mgr->syncLink(false);
}

HIDHotplugManager::LinkScope::~LinkScope()
{
    m_mgr->scheduleLink();
    m_mgr->releaseLogs();
}

void HIDHotplugManager::onScanTimer()
{
    checkConnectionHealth();
    if (m_skipNextScan) {
        m_skipNextScan = false;
        return;
    }
    scanForDevices();
}

void HIDHotplugManager::scanForDevices()
{
    if (m_device->isConnected())
        return;

    hid_device_info *list = hid_enumerate(0, 0);
    bool hit = false;
    for (hid_device_info *cur = list; cur; cur = cur->next) {
        if (cur->vendor_id == kK7Vendor && cur->product_id == kK7BootProduct) {
            hid_free_enumeration(list);
            stopAndDisconnectDevice();
            emit upgradeFirmwareSignal();
            return;
        }
        if (isSupported(cur->vendor_id, cur->product_id)) {
            m_vendorId = cur->vendor_id;
            m_productId = cur->product_id;
            m_deviceInfo.insert(QStringLiteral("dpid"), int(m_productId));
            hit = true;
            break;
        }
    }
    hid_free_enumeration(list);

    if (!hit) {
        if (m_seenOnUsb) {
            m_seenOnUsb = false;
            qInfo() << "设备已离线";
        }
        return;
    }
    if (!m_seenOnUsb) {
        m_seenOnUsb = true;
        qInfo() << "设备已在线";
    }
    if (m_device->isConnected())
        return;
    m_usagePage = m_productId == kK7Product ? 0x0C : 0x8C;
    qInfo() << "设备在线，尝试连接" << "FIXED_USAGE:" << m_usagePage;
    m_device->connect(m_vendorId, m_productId, m_usagePage);
}

void HIDHotplugManager::checkConnectionHealth()
{
    const qint64 t = now();
    const qint64 sincePrevious = m_lastHealthCheck > 0 ? t - m_lastHealthCheck : 0;
    m_lastHealthCheck = t;
    if (!m_device->isConnected())
        return;
    // A tick far behind its timer: this process was stopped or stalled, and
    // the reports that came meanwhile are not handled yet. The silence is
    // counted afresh rather than taken for a hung device.
    if (sincePrevious > 3 * qint64(m_scanInterval) && m_lastReceive > 0) {
        qInfo() << "[Watchdog] 检查迟到" << sincePrevious << "ms（进程曾暂停），重新计算心跳静默";
        m_lastReceive = t;
        return;
    }
    if (m_upgrading.load()) {
        if (m_lastReceive > 0 && t - m_lastReceive >= kUpgradeSilenceMs) {
            qWarning().noquote() << QStringLiteral("[Watchdog] 升级态超时无数据(%1ms)，解除升级态，恢复看门狗")
                                        .arg(t - m_lastReceive);
            // A link upgrade ends here as a failure, as when its own timer runs out.
            if (m_linkUpgradeRunning.load())
                endLinkUpgrade();
            else
                m_upgrading.exchange(false);
        }
        return;
    }
    if (m_lastReceive == 0) {
        m_lastReceive = t;
        return;
    }
    if (t - m_lastReceive >= kSilenceReopenMs && t - m_lastForcedReopen >= kReopenSpacingMs) {
        m_lastForcedReopen = t;
        qWarning() << "[Watchdog] 心跳静默" << (t - m_lastReceive) << "ms，判定 HID 假死，强制重开句柄(兜底)";
        emit deviceConnected(m_deviceInfo, false);
        dropIdentity();
        m_device->stopAllDevices();
        m_lastReceive = t;
        m_skipNextScan = true;
    }
}

// ---- HID side -------------------------------------------------------------

void HIDHotplugManager::onInterfaceOpened(const QString &path)
{
    qDebug() << "HIDDevice 连接成功:" << path;
    m_lastReceive = now();
    emit deviceConnected(m_deviceInfo, m_device->isConnected());
    QTimer::singleShot(kRenameDelayMs, this, [this] {
        if (!m_device->isConnected() || m_peer.chid == 0
            || !m_deviceInfo.value(QStringLiteral("name")).toString().isEmpty())
            return;
        qDebug() << "[HIDHotplugManager] re-requesting name/sn/version after HID reconnect";
        LinkScope link(this);
        razi_name_get_device_name(m_peer);
        razi_sn_get(m_peer);
        razi_version_get(m_peer);
    });
}

void HIDHotplugManager::onInterfaceClosed(const QString &path)
{
    qDebug() << "HIDDevice 断开连接:" << path;
    std::unique_lock link(m_linkMutex);
    const bool wasUpgrading = m_upgrading.exchange(false);
    m_linkUpgradeRunning = false;
    m_linkUpgradeTimer->stop();
    const bool connected = m_device->isConnected();
    // A link upgrade cannot go on without the device (the K7's boot-loader
    // task closes the interfaces itself and reports its own outcome).
    if (wasUpgrading && (m_productId & ~quint16(1)) == kR40Product) {
        // Nothing of the failed upgrade may reach the device once it is back.
        razi_res_drop(LinkUpgradeProtocol::kMessageId, m_peer);
        reportProgress(100, QStringLiteral("升级失败"));
    }
    link.unlock();
    wakeUpgradeThread();
    emit deviceConnected(m_deviceInfo, connected);
    // The identity stays until the device's last interface has gone, so every
    // notification of the unplug still names the device.
    if (!connected) {
        dropIdentity();
        m_peerLocked = false;
    }
}

void HIDHotplugManager::takeReport(const QString &, const QByteArray &data)
{
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.append(data);
        if (m_upgradeThreadOn) {
            // Woken only when the reports move its next step earlier.
            const qint64 stepNs = m_nextStepNs.load();
            if (m_inbox.size() == 1 && (m_upgradeSleepNs < 0 || stepNs < m_upgradeSleepNs))
                m_upgradeWake.notify_one();
            return;
        }
        if (m_inboxWake)
            return;
        m_inboxWake = true;
    }
    // At once when the link's next step is due already, else at its start.
    m_inboxAlarm->setAtFromAnyThread(std::max(LinkAlarm::monotonicNs(), m_nextStepNs.load()));
}

void HIDHotplugManager::deliverReports()
{
    // Taken from the inbox with the link held, as the link-upgrade thread
    // does: reports another thread took earlier are in the link first.
    std::lock_guard link(m_linkMutex);
    QList<QByteArray> reports;
    {
        std::lock_guard lock(m_inboxMutex);
        reports.swap(m_inbox);
        m_inboxWake = false;
    }
    ++m_logHold;
    for (const QByteArray &data : std::as_const(reports))
        onReport(data);
    // The step they came for, without another turn of the event loop.
    onTimeout();
    releaseLogs();
}

bool HIDHotplugManager::offMainThread() const
{
    return QThread::currentThread() != thread();
}

bool HIDHotplugManager::callbackRunsHere()
{
    if (offMainThread())
        return false;
    std::lock_guard lock(m_mainCallsMutex);
    return m_mainCalls.isEmpty();
}

void HIDHotplugManager::toMainThread(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mainCallsMutex);
        m_mainCalls.append(std::move(fn));
        if (m_mainCalls.size() > 1)
            return; // a run is on its way or under way
    }
    QMetaObject::invokeMethod(this, [this] { runMainCalls(); }, Qt::QueuedConnection);
}

void HIDHotplugManager::runMainCalls()
{
    for (;;) {
        // The link is taken for one call at a time, so a link-upgrade thread
        // steps between them.
        LinkScope link(this);
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mainCallsMutex);
            if (m_mainCalls.isEmpty())
                return;
            fn = std::move(m_mainCalls.first());
        }
        // Stays queued while it runs: callbacks it causes wait behind it.
        fn();
        std::lock_guard lock(m_mainCallsMutex);
        m_mainCalls.removeFirst();
    }
}

void HIDHotplugManager::onReport(const QByteArray &data)
{
    LinkScope link(this);
    // The watchdog's time of the last report is the main thread's: the
    // link-upgrade thread leaves a mark that it takes up (injected clocks
    // included).
    if (offMainThread())
        m_receivedOffMain = true;
    else
        m_lastReceive = now();
    const QByteArray bytes = hidframing::linkBytes(m_productId == kK7Product, data);
    razi_io_in(m_ioNode, int(bytes.size()), reinterpret_cast<const uint8_t *>(bytes.constData()));
    writeToLogFile(bytes.toHex().toUpper(), QStringLiteral("RX"));
}

int HIDHotplugManager::sendData(int, int len, unsigned char *data)
{
    if (!m_device->isConnected())
        return -1;
    const bool k7 = m_productId == kK7Product;
    const int chunk = k7 ? kK7Chunk : kR40Chunk;
    for (int at = 0; at < len; at += chunk) {
        const int n = std::min(chunk, len - at);
        QByteArray report;
        if (k7) {
            report.append(char(0x01));
            report.append(char(n));
        } else {
            report.append(char(0x00));
        }
        report.append(reinterpret_cast<const char *>(data + at), n);
        m_device->sendData(report);
        ++m_framesOut;
        writeToLogFile(report.toHex().toUpper(), QStringLiteral("TX"));
    }
    return 1;
}

void HIDHotplugManager::dropIdentity()
{
    m_deviceInfo.remove(QStringLiteral("version"));
    m_deviceInfo.remove(QStringLiteral("name"));
    m_deviceInfo.remove(QStringLiteral("sn"));
}

// ---- link callbacks -------------------------------------------------------

bool HIDHotplugManager::fromPeer(CFID address) const
{
    return m_peer.chid != 0 && razi_cfid_equal(address, m_peer);
}

// Answers read before the device's last interface closed may be handled after
// it: they must not bring back the identity of a device that is gone.
bool HIDHotplugManager::identityFromPeer(CFID address) const
{
    return m_device->isConnected() && fromPeer(address);
}

// After a quick replug the device's route outlives the close, so no new
// login comes; its identity answer on the new opening marks it as this
// opening's device, whose route loss is then acted on. A device that
// restarted has forgotten its subscribers: subscribe again (a second
// subscription from the same address holds one slot).
void HIDHotplugManager::confirmPeer(CFID address)
{
    if (m_peerLocked || !m_device->isConnected() || !fromPeer(address))
        return;
    m_peerLocked = true;
    qDebug().noquote() << "[razi] 重新打开后设备仍用原链路地址 CHID:" << hex4(address.chid);
    razi_sattribute_subscribe(address);
}

void HIDHotplugManager::userLogin(int from, int type, CFID address)
{
    if (type == 1) {
        // Only the route of the device logged in on this opening matters; routes
        // of other nodes, or of a device already gone, may age out.
        if (!m_peerLocked || !razi_cfid_equal(address, m_peer)) {
            qDebug() << "[razi] 忽略非本设备地址的掉线回调 CHID:" << hex4(address.chid);
            return;
        }
        if (m_upgrading.load()) {
            qWarning() << "[razi] 收到掉线回调，但正在固件升级中，忽略强制重开以免打断升级";
            return;
        }
        qWarning().noquote() << "[razi] 设备掉线(心跳丢失)，强制重开 HID 句柄, from:" << from
                             << QStringLiteral("CHID:0x%1").arg(hex4(address.chid));
        QTimer::singleShot(0, this, [this] {
            if (m_device->isConnected())
                m_device->stopAllDevices();
            emit deviceConnected(m_deviceInfo, false);
            dropIdentity();
        });
        return;
    }
    if (from == 1)
        return;

    if (m_peerLocked && !razi_cfid_equal(address, m_peer)) {
        qWarning().noquote() << "[razi] 忽略另一个链路地址的登录:"
                             << QStringLiteral("VID:0x%1 PID:0x%2 CHID:0x%3")
                                    .arg(hex4(address.type), hex4(address.id), hex4(address.chid));
        return;
    }
    m_peer = address;
    if (address.chid != 0) {
        m_peerLocked = true;
        razi_name_get_device_name(address);
        razi_sn_get(address);
        razi_version_get(address);
        razi_sattribute_subscribe(address);
        m_deviceInfo.insert(QStringLiteral("pid"), int(address.id));
        m_deviceInfo.insert(QStringLiteral("vid"), int(address.type));
    }
    qDebug().noquote() << "用户登录回调 from:" << from << "type:" << type
                       << QStringLiteral("VID:0x%1 PID:0x%2 CHID:0x%3")
                              .arg(hex4(address.type), hex4(address.id), hex4(address.chid));
}

void HIDHotplugManager::nameCallback(CFCBH head, unsigned char *data)
{
    if (head.error == 1 || head.length == 0 || !data || !identityFromPeer(head.address))
        return;
    confirmPeer(head.address);
    // The module's receive buffer holds one name field.
    const QByteArray raw(reinterpret_cast<const char *>(data), std::min<int>(head.length, RAZI_NAME_FIELD));
    const QString name = QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0')));
    if (name.isEmpty())
        return;
    m_deviceInfo.insert(QStringLiteral("name"), name);
    emit deviceConnected(m_deviceInfo, m_device->isConnected());
    qDebug() << "设备名回调，长度:" << head.length << "数据:" << raw.toHex() << "设备名:" << name;
}

void HIDHotplugManager::snCallback(CFCBH head, unsigned char *data)
{
    if (head.error == 1 || head.length == 0 || !data || !identityFromPeer(head.address))
        return;
    confirmPeer(head.address);
    const QByteArray raw(reinterpret_cast<const char *>(data), head.length);
    const int zero = raw.indexOf('\0');
    const QString sn = QString::fromUtf8(zero < 0 ? raw : raw.left(zero));
    if (sn.isEmpty())
        return;
    m_deviceInfo.insert(QStringLiteral("sn"), sn);
    emit deviceConnected(m_deviceInfo, m_device->isConnected());
    qDebug() << "SN回调，长度:" << head.length << "数据:" << raw.toHex() << "SN:" << sn;
}

void HIDHotplugManager::versionCallback(CFCBH head, unsigned char *data)
{
    // Bytes 9 and 10 hold the major and minor numbers.
    if (!data || head.length < 11 || !identityFromPeer(head.address))
        return;
    confirmPeer(head.address);
    const QString version = QStringLiteral("V%1.%2").arg(int(data[9])).arg(int(data[10]), 2, 10, QLatin1Char('0'));
    m_deviceInfo.insert(QStringLiteral("version"), version);
    emit deviceConnected(m_deviceInfo, m_device->isConnected());
    qDebug() << "版本回调，长度:" << head.length << "版本:" << version;
}

void HIDHotplugManager::errCallback(int id, unsigned short msgid)
{
    qDebug() << "错误回调 id:" << id << "msgid:" << msgid;
}

void HIDHotplugManager::sattributeCallback(CFCBH head, unsigned short attID, unsigned char *data)
{
    if (attID == 0 || head.error == 1 || head.length == 0 || !data || !fromPeer(head.address))
        return;
    const QByteArray value(reinterpret_cast<const char *>(data), head.length);
    const QVariantList list = byteArrayToVariantList(value);
    emit messageReceived(attID, list);
    qDebug() << "属性回调 " << "attID:" << attID << "数据:" << value.toHex() << "转换后数组长度:" << list.size();
    writeAttributeLogToFile(attID, value, QStringLiteral("接收"));
}

QByteArray HIDHotplugManager::callback(CFCBH head, unsigned char *data)
{
    if (head.error == 1 || !data)
        return {};
    return QByteArray(reinterpret_cast<const char *>(data), head.length);
}

void HIDHotplugManager::privateMessage(razi_message_t *msg)
{
    if (!msg)
        return;
    if (!fromPeer(msg->src)) {
        qWarning().noquote() << "[razi] 忽略非本设备地址的私有消息"
                             << QStringLiteral("msgid:0x%1 CHID:0x%2").arg(hex4(msg->msgid), hex4(msg->src.chid));
        return;
    }
    switch (msg->msgid) {
    case 0x8002:
    case 0x8003:
        if (msg->len >= 1 && msg->payload)
            emit priMsgCallback(msg->msgid, msg->payload[0]);
        break;
    case 0x8006:
        linkUpgradeMessage(msg);
        break;
    default:
        break;
    }
}

// ---- interface operations -------------------------------------------------

QVariantMap HIDHotplugManager::getDeviceInfo()
{
    return m_deviceInfo;
}

void HIDHotplugManager::messageSend(uint16_t attID, QByteArray byteArray)
{
    if (!m_device->isConnected())
        return;
    LinkScope link(this);
    qDebug() << "属性发送 " << "attID:" << attID << "数据:" << byteArray.toHex();
    if (byteArray.size() > kMaxAttributeValue) {
        qWarning() << "属性值过长，未发送 attID:" << attID << "长度:" << byteArray.size();
        return;
    }
    razi_sattribute_set(m_peer, uint8_t(attID & 0xFF), size_t(byteArray.size()),
                        reinterpret_cast<const uint8_t *>(byteArray.constData()));
    writeAttributeLogToFile(attID, byteArray, QStringLiteral("发送"));
}

void HIDHotplugManager::messageGet(uint16_t attID)
{
    if (!m_device->isConnected())
        return;
    LinkScope link(this);
    qDebug() << "属性获取 " << "attID:" << attID;
    razi_sattribute_get(m_peer, uint8_t(attID & 0xFF));
}

void HIDHotplugManager::messageGetAll()
{
    if (!m_device->isConnected())
        return;
    LinkScope link(this);
    qDebug() << "获取所有属性";
    razi_sattribute_get_all(m_peer, 0, nullptr);
}

QVariantList HIDHotplugManager::byteArrayToVariantList(QByteArray byteArray)
{
    QVariantList list;
    list.reserve(byteArray.size());
    for (char c : std::as_const(byteArray))
        list.append(QVariant::fromValue(quint8(c)));
    return list;
}

void HIDHotplugManager::sendPriMessage(uint32_t msgid, QByteArray byteArray)
{
    LinkScope link(this);
    const uint16_t id = uint16_t(msgid & 0xFFFF);
    if (byteArray.size() > 0xFFFF) {
        qWarning() << "私有消息过长，未发送 msgid:" << id << "长度:" << byteArray.size();
        return;
    }
    razi_message_t msg{};
    msg.type = id == 0x8006 ? RAZI_TYPE_REQUEST : RAZI_TYPE_NOTIFY;
    msg.len = uint16_t(byteArray.size());
    msg.payload = byteArray.isEmpty() ? nullptr : reinterpret_cast<uint8_t *>(byteArray.data());
    msg.dst = m_peer;
    msg.msgid = id;
    razi_res_send(1, &msg);
    writeAttributeLogToFile(id, byteArray, QStringLiteral("发送"));
}

void HIDHotplugManager::stopAndDisconnectDevice()
{
    qDebug() << "HIDHotplugManager::stopAndDisconnectDevice 停止监测并断开设备";
    if (m_scanTimer->isActive())
        m_scanTimer->stop();
    stopLink();
    m_device->stopAllDevices();
    m_seenOnUsb = false;
}

void HIDHotplugManager::startAndConnectDevice()
{
    qDebug() << "HIDHotplugManager::startAndConnectDevice 启动监测并尝试连接设备";
    if (!m_scanTimer->isActive())
        m_scanTimer->start(m_scanInterval);
    startLink();
}

bool HIDHotplugManager::isDevicePresent() const
{
    hid_device_info *list = hid_enumerate(0, 0);
    bool present = false;
    for (hid_device_info *cur = list; cur && !present; cur = cur->next)
        present = isSupported(cur->vendor_id, cur->product_id)
               || (cur->vendor_id == kK7Vendor && cur->product_id == kK7BootProduct);
    hid_free_enumeration(list);
    return present;
}

// ---- device logs ----------------------------------------------------------

void HIDHotplugManager::writeToLogFile(const QByteArray &hex, const QString &direction)
{
    const QString line = QStringLiteral("[%1] [%2] %3\n").arg(timestamp(), direction, QString::fromLatin1(hex));
    m_dataLog.append(line, m_logHold > 0);
}

void HIDHotplugManager::writeAttributeLogToFile(unsigned short id, const QByteArray &value, const QString &direction)
{
    const QString line = QStringLiteral("[%1] [属性%2] attID:0x%3 数据:%4\n")
                             .arg(timestamp(), direction, hex4(id).toUpper(),
                                  QString::fromLatin1(value.toHex().toUpper()));
    m_attributeLog.append(line, m_logHold > 0);
}
