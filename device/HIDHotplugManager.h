#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "razi_type.h"

class HIDDevice;
class LinkAlarm;

// The engine's device manager: finds the microphone on USB HID, runs the link
// stack over it, keeps the device's identity and watches the link.
class HIDHotplugManager : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kK7Vendor = 0x3327;
    static constexpr quint16 kK7Product = 0x9829;
    static constexpr quint16 kK7BootProduct = 0x0820;
    static constexpr quint16 kDravtelVendor = 0x2F05;
    static constexpr quint16 kR40Product = 0x1396;
    static constexpr quint16 kT90Product = 0x1397;
    static constexpr int kLinkUpgradeTimeoutMs = 60000;

    static HIDHotplugManager *instance();
    ~HIDHotplugManager() override;

    // Report writer registered with the link stack (the node index is not used).
    int sendData(int node, int len, unsigned char *data);

    // Link callbacks.
    void userLogin(int from, int type, CFID address);
    void nameCallback(CFCBH head, unsigned char *data);
    void snCallback(CFCBH head, unsigned char *data);
    void versionCallback(CFCBH head, unsigned char *data);
    void errCallback(int id, unsigned short msgid);
    void sattributeCallback(CFCBH head, unsigned short attID, unsigned char *data);
    void privateMessage(razi_message_t *msg);
    QByteArray callback(CFCBH head, unsigned char *data);
    // Whether the calling thread is another than the manager's: during a
    // link upgrade the link runs on the link-upgrade and read threads.
    bool offMainThread() const;
    // Whether a link callback may run at once: on the main thread, with none
    // queued for it before. Otherwise it goes through toMainThread.
    bool callbackRunsHere();
    // Runs fn on the main thread with the link taken, queued behind the
    // callbacks queued before it: for link callbacks that belong to the main
    // thread, in the order the link made them.
    void toMainThread(std::function<void()> fn);

    // Device logs.
    void writeToLogFile(const QByteArray &hex, const QString &direction);
    void writeAttributeLogToFile(unsigned short id, const QByteArray &value, const QString &direction);

    // Upgrade support (the upgrade task lives in its own source).
    bool isUpgrading() const { return m_upgrading.load(); }
    bool setUpgrading(bool on) { return m_upgrading.exchange(on); }
    quint16 vendorId() const { return m_vendorId; }
    quint16 productId() const { return m_productId; }
    CFID peerAddress() const { return m_peer; }
    QByteArray &firmwareImage() { return m_firmware; }
    // Emits an upgrade report on the main thread, after those posted before it.
    void reportProgress(int progress, const QString &message);
    // A link-upgrade packet (private message 0x8006) from the device.
    void linkUpgradeMessage(razi_message_t *msg);
    // A link upgrade that gets no upgrade packet from the device for this long
    // ends as a failure (default 60000 ms).
    void setLinkUpgradeTimeout(int ms);

    // For tests and the simulated build: time source (ms since the epoch) and scan period.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    void setScanInterval(int ms);
    HIDDevice *device() const { return m_device; }
    // Times the link stack's clock was brought up to date (for tests and benchmarks).
    quint64 linkWakeCount() const { return m_linkWakes.load(); }

    static bool isSupported(quint16 vendorId, quint16 productId);

    Q_INVOKABLE QVariantMap getDeviceInfo();
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray byteArray);
    Q_INVOKABLE void messageGet(uint16_t attID);
    Q_INVOKABLE void messageGetAll();
    Q_INVOKABLE QVariantList byteArrayToVariantList(QByteArray byteArray);
    // False when refused because an upgrade already runs; that upgrade's
    // progress reports go on unchanged.
    Q_INVOKABLE bool upgradeFirmware(QString filePath);
    Q_INVOKABLE void stopAndDisconnectDevice();
    Q_INVOKABLE void startAndConnectDevice();
    Q_INVOKABLE void sendPriMessage(uint32_t msgid, QByteArray byteArray);
    Q_INVOKABLE bool isDevicePresent() const;

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();

private slots:
    void onScanTimer();
    void onTimeout();
    void checkConnectionHealth();
    // Emits, in order, the upgrade task's reports posted so far.
    void deliverTaskProgress();

private:
    // The upgrade task's reports on their way from its pool thread.
    void postTaskProgress(int progress, const QString &message);
    // The R40/T90 image, read on the pool and started on the main thread.
    void linkImageLoaded();

    explicit HIDHotplugManager(QObject *parent = nullptr);

    void scanForDevices();
    void onInterfaceOpened(const QString &path);
    void onInterfaceClosed(const QString &path);
    void onReport(const QByteArray &data);
    // Reports reach the link at its next step: a read thread leaves them in
    // the inbox and has the main thread woken when that step is due, so a
    // report costs the main thread one wake-up, not two.
    void takeReport(const QString &path, const QByteArray &data); // any thread
    void deliverReports();
    // Runs the queued link callbacks in order, each with the link taken.
    void runMainCalls();
    void dropIdentity();
    void linkUpgradeTimedOut();
    // While a link upgrade runs, a thread of its own steps the link: the
    // device's requests are answered at the link's steps however busy the
    // main thread is. It hands the link back once the upgrade has ended.
    void startUpgradeThread();
    void wakeUpgradeThread();
    void upgradeThreadLoop();
    // On the main thread: what the link-upgrade thread's steps left for it.
    void takeUpgradeThreadNews();
    // Ends a running link upgrade as a failure: its pending packet is dropped
    // and (100, "升级失败") reported.
    void endLinkUpgrade();
    bool fromPeer(CFID address) const;
    bool identityFromPeer(CFID address) const;
    void confirmPeer(CFID address);
    qint64 now() const { return m_clock(); }

    // Link clock: brought up to the elapsed time on entry, stepped at deadlines.
    void startLink();
    void stopLink();
    void syncLink(bool withCurrent);
    void scheduleLink();
    // Brings the link up to date on entry and schedules its next deadline on exit.
    class LinkScope
    {
    public:
        explicit LinkScope(HIDHotplugManager *mgr);
        ~LinkScope();
        LinkScope(const LinkScope &) = delete;
        LinkScope &operator=(const LinkScope &) = delete;

    private:
        HIDHotplugManager *m_mgr;
        std::unique_lock<std::recursive_mutex> m_lock;
    };

    quint16 m_vendorId = 0;
    quint16 m_productId = 0;
    quint16 m_usagePage = 0;
    CFID m_peer{0, 0, 0};
    // Set once the device of the current opening has logged in; another
    // address is not taken as the device until the interface closes.
    bool m_peerLocked = false;
    QTimer *m_scanTimer = nullptr;
    // Wakes the link at its next deadline, to the nanosecond.
    LinkAlarm *m_linkAlarm = nullptr;
    QElapsedTimer m_linkTime;
    // m_linkTime's start on the monotonic clock.
    qint64 m_linkEpochNs = 0;
    qint64 m_linkBaseMs = 0;
    qint64 m_linkDueMs = -1; // when the scheduled step is due; -1: none
    uint32_t m_linkBaseClock = 0;
    bool m_linkRunning = false;
    bool m_inLinkStep = false;
    std::mutex m_inboxMutex;
    QList<QByteArray> m_inbox;
    bool m_inboxWake = false; // a wake-up for the inbox is set and has not fired yet
    LinkAlarm *m_inboxAlarm = nullptr;
    // Monotonic time at which the link's next step may run (0: at once).
    std::atomic<qint64> m_nextStepNs{0};
    std::atomic<quint64> m_linkWakes{0};
    // Held by whichever thread runs the link stack (its state, the steps'
    // bookkeeping above, the device logs).
    std::recursive_mutex m_linkMutex;
    // The link-upgrade thread; its fields below are guarded by m_inboxMutex.
    std::thread m_upgradeThread;
    std::condition_variable m_upgradeWake;
    bool m_upgradeThreadOn = false; // it steps the link and takes the reports
    bool m_upgradeThreadQuit = false;
    bool m_upgradeThreadReady = false; // its scheduling is settled
    bool m_upgradeThreadWanted = false; // to take the link once ready
    qint64 m_upgradeDueNs = -1; // the link's next step; -1: none
    qint64 m_upgradeSleepNs = 0; // until when it sleeps; -1: until woken; 0: awake
    // Link callbacks waiting for the main thread, oldest first; the one
    // running stays first until it returns. Changed with m_linkMutex held.
    std::mutex m_mainCallsMutex;
    QList<std::function<void()>> m_mainCalls;
    // Reports taken on the link-upgrade thread since the main thread last looked.
    std::atomic_bool m_receivedOffMain{false};
    // A call to the main thread with the reports and progress of its steps is on its way.
    std::atomic_bool m_upgradePostPending{false};
    // Link frames written, so that after an answer it wakes for the next step.
    std::atomic<quint64> m_framesOut{0};
    // A device log. While the link is busy (a step, a report, a call into the
    // link) its lines are gathered, with their times, and written together
    // when it is done.
    struct DeviceLog {
        const char *fileName;
        const char *openFailure;
        const char *writeFailure;
        QFile file;
        QByteArray pending;
        int pendingLines = 0;
        QString lastOpenFailure; // path and error of the last failed open
        void append(const QString &line, bool hold);
        void release();
        void write(const QByteArray &lines, int count);
    };
    void releaseLogs();
    int m_logHold = 0;
    DeviceLog m_dataLog{"hid_data.log", "无法打开日志文件:", "写入日志文件失败:", {}, {}, 0, {}};
    DeviceLog m_attributeLog{"hid_attribute.log", "无法打开属性日志文件:", "写入属性日志文件失败:", {}, {}, 0, {}};
    bool m_seenOnUsb = false;
    int m_ioNode = 0;
    qint64 m_lastReceive = 0;
    qint64 m_lastForcedReopen = 0;
    // Time of the watchdog's previous tick.
    qint64 m_lastHealthCheck = 0;
    bool m_skipNextScan = false;
    std::atomic_bool m_upgrading{false};
    QVariantMap m_deviceInfo;
    HIDDevice *m_device = nullptr;
    QByteArray m_firmware;
    // Runs while a link upgrade waits for the device's next upgrade packet.
    QTimer *m_linkUpgradeTimer = nullptr;
    int m_linkUpgradeTimeoutMs = kLinkUpgradeTimeoutMs;
    std::atomic_bool m_linkUpgradeRunning{false};
    // Monotonic time of the running link upgrade's start or last device packet.
    std::atomic<qint64> m_linkUpgradeHeardNs{0};
    Clock m_clock;
    int m_scanInterval = 2000;
    std::mutex m_taskProgressMutex;
    QList<QPair<int, QString>> m_taskProgress;
    struct LoadedImage {
        quint64 attempt = 0;
        QString failure;
        QByteArray bytes;
    };
    quint64 m_imageAttempt = 0; // main thread
    std::mutex m_loadedImageMutex;
    QList<LoadedImage> m_loadedImages;
};
