// HIDHotplugManager::upgradeFirmware end to end: the R40/T90 over the real
// link stack with the simulated microphone, and the K7 task on the pool.
#include "HIDDevice.h"
#include "HIDHotplugManager.h"
#include "SimK7BootLoader.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"
#include "UpgradeTask.h"
#include "HidUpgradeApi.h"
#include "LinkUpgradeProtocol.h"
#include "Realtime.h"
#include "hid_instance.h"
#include "hidsim.h"
#include "razi_response.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Model = SimMicrophone::Model;
using Fault = SimLinkUpgrade::Fault;
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(Fault)

namespace {
HIDHotplugManager *mgr() { return HIDHotplugManager::instance(); }
void scan() { QMetaObject::invokeMethod(mgr(), "onScanTimer", Qt::DirectConnection); }
void health() { QMetaObject::invokeMethod(mgr(), "checkConnectionHealth", Qt::DirectConnection); }

quint8 s_nextChannel = 0x60;

struct Progress {
    QList<int> percents;
    QStringList texts;
    int offMainThread = 0;
    QMetaObject::Connection conn;
    Progress()
    {
        conn = QObject::connect(mgr(), &HIDHotplugManager::upgradeFirmwareProgress, mgr(),
                                [this](int p, const QString &t) {
                                    if (QThread::currentThread() != qApp->thread())
                                        ++offMainThread;
                                    percents << p;
                                    texts << t;
                                }, Qt::DirectConnection);
    }
    ~Progress() { QObject::disconnect(conn); }
    QString last() const { return texts.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(percents.last()).arg(texts.last()); }
};

QByteArray image(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + i / 7) & 0xFF);
    return b;
}

QList<simlink::Message> upgradeMessages(const SimMicrophone &mic)
{
    QList<simlink::Message> out;
    for (const simlink::Message &m : mic.received())
        if (m.msgid == 0x8006)
            out << m;
    return out;
}

// The upgrade packets less the copies the host's link resent when an
// acknowledgement came late (a loaded machine): a copy keeps its packet's
// sequence number and bytes, else intact is cleared.
QList<simlink::Message> withoutResends(const QList<simlink::Message> &sent, bool *intact)
{
    QList<simlink::Message> out;
    QHash<quint16, QByteArray> seen;
    *intact = true;
    for (const simlink::Message &m : sent) {
        const auto it = seen.constFind(m.seq);
        if (it == seen.constEnd()) {
            seen.insert(m.seq, m.payload);
            out << m;
        } else if (*it != m.payload) {
            *intact = false;
        }
    }
    return out;
}

// Upgrade packets still waiting on the host's link for their acknowledgement
// (dropped by the count); with the link on the main thread.
int unacknowledgedUpgradePackets()
{
    return razi_res_drop(0x8006, mgr()->peerAddress());
}
} // namespace

// Runs jobs on its thread, handed over under a lock of its own, which
// ThreadSanitizer sees (the event queue's it cannot).
class JobRunner : public QObject
{
    Q_OBJECT
public:
    void run(const std::function<void()> &fn)
    {
        std::unique_lock lock(m_mutex);
        m_job = &fn;
        m_done = false;
        lock.unlock();
        QMetaObject::invokeMethod(this, "runJob", Qt::QueuedConnection);
        lock.lock();
        m_finished.wait(lock, [this] { return m_done; });
    }

private slots:
    void runJob()
    {
        std::unique_lock lock(m_mutex);
        const std::function<void()> *job = m_job;
        lock.unlock();
        (*job)();
        lock.lock();
        m_done = true;
        m_finished.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    const std::function<void()> *m_job = nullptr;
    bool m_done = false;
};

// The microphone on a thread of its own, as hardware is: the host's part of
// the link upgrade must not need the main thread.
class DeviceThread
{
public:
    DeviceThread()
    {
        m_thread.start();
        m_runner.moveToThread(&m_thread);
    }
    ~DeviceThread()
    {
        run([this] { m_runner.moveToThread(qApp->thread()); });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()> &fn) { m_runner.run(fn); }

private:
    QThread m_thread;
    JobRunner m_runner;
};

class TstUpgradeTask : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimMicrophone> m_mic;
    QTemporaryDir m_dir;

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("fw-%1.bin").arg(bytes.size()));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the image");
        f.write(bytes);
        return path;
    }

    bool connectMic(Model model)
    {
        m_mic = std::make_unique<SimMicrophone>(model);
        simlink::Address a = m_mic->address();
        a.channel = s_nextChannel++;
        m_mic->setAddress(a);
        m_mic->setHeartbeatInterval(100);
        m_mic->plugIn();
        scan();
        return QTest::qWaitFor([] { return mgr()->getDeviceInfo().contains("version"); }, 30000);
    }

private slots:
    void initTestCase()
    {
        mgr()->setScanInterval(3600 * 1000);
        FirmwareUpgradeOptions o;
        o.checkSleepMs = 20;
        o.timing.closeSleepMs = 5;
        o.timing.enumSleepMs = 10;
        o.timing.jumpTimeoutMs = 400;
        o.timing.eraseWaitMs = 60;
        o.timing.packetWaitMs = 0;
        o.timing.finishWaitMs = 5;
        o.timing.rebootTimeoutMs = 2000;
        setUpgradeTaskOptions(o);
    }
    void init()
    {
        hidsim::reset();
        mgr()->setUpgrading(false);
        mgr()->startAndConnectDevice();
    }
    void cleanup()
    {
        mgr()->setClock({});
        mgr()->setLinkUpgradeTimeout(HIDHotplugManager::kLinkUpgradeTimeoutMs);
        mgr()->stopAndDisconnectDevice();
        QThreadPool::globalInstance()->waitForDone(10000);
        m_mic.reset();
        hidsim::reset();
        QTest::qWait(20);
    }

    void linkUpgrade_data();
    void linkUpgrade();
    void linkUpgradeOutlastsResend();
    void linkUnreadableFile();
    void linkRefusesImage_data();
    void linkRefusesImage();
    void k7RefusesImage_data();
    void k7RefusesImage();
    void linkRefusesOddFile_data();
    void linkRefusesOddFile();
    void k7RefusesOddFile_data();
    void k7RefusesOddFile();
    void k7FailureHoldsTheFlagUntilItsReport();
    void secondUpgradeRefused();
    void loginAgainDuringUpgrade();
    void watchdogEndsLinkUpgrade();
    void silentLinkUpgradeTimesOut();
    void linkUpgradeGoesOnWhileMainThreadBlocked();
    void notificationsKeepTheirOrderAcrossLinkUpgrades();
    void k7Task_data();
    void k7Task();
    void linkUnpluggedInEveryPhase_data();
    void linkUnpluggedInEveryPhase();
    void k7UnpluggedInEveryPhase_data();
    void k7UnpluggedInEveryPhase();
};

void TstUpgradeTask::linkUpgrade_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("option"); // refusal or final result
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("flagAfter");

    QTest::newRow("R40 whole image") << Model::R40 << Fault::None << -1 << "100 升级成功" << false;
    QTest::newRow("T90 whole image") << Model::T90 << Fault::None << -1 << "100 升级成功" << false;
    QTest::newRow("battery low") << Model::R40 << Fault::Refuse << 1 << "0 不可以升级电量低" << false;
    QTest::newRow("busy") << Model::R40 << Fault::Refuse << 2 << "0 不可以升级设备忙" << false;
    QTest::newRow("pairing") << Model::R40 << Fault::Refuse << 3 << "0 对码中不可以升级" << false;
    QTest::newRow("version too low") << Model::R40 << Fault::None << 1 << "100 升级失败,版本低" << false;
    QTest::newRow("check failed") << Model::R40 << Fault::None << 2 << "100 升级失败,校验失败" << false;
    QTest::newRow("out-of-range request") << Model::R40 << Fault::OutOfRange << -1 << "100 升级失败" << false;
    QTest::newRow("short request") << Model::R40 << Fault::ShortRequest << -1 << "0 可以升级" << true;
    QTest::newRow("silent device") << Model::R40 << Fault::Silent << -1 << "" << true;
    QTest::newRow("unplug mid-transfer") << Model::R40 << Fault::UnplugMidTransfer << -1 << "100 升级失败" << false;
}

void TstUpgradeTask::linkUpgrade()
{
    QFETCH(Model, model);
    QFETCH(Fault, fault);
    QFETCH(int, option);
    QFETCH(QString, last);
    QFETCH(bool, flagAfter);

    QVERIFY(connectMic(model));
    const QByteArray file = image(1000);
    SimLinkUpgrade dev(m_mic.get(), file);
    dev.setChunk(100);
    dev.setFault(fault);
    if (fault == Fault::Refuse)
        dev.setRefuseResult(option);
    else
        dev.setFinalResult(option);
    dev.setUnplugAfter(3);
    m_mic->clearReceived();

    Progress progress;
    mgr()->upgradeFirmware(writeFile(file));
    QVERIFY(mgr()->isUpgrading() || !progress.texts.isEmpty());

    if (fault == Fault::None) {
        QTRY_VERIFY_WITH_TIMEOUT(!progress.texts.isEmpty() && progress.percents.last() == 100, 30000);
    } else if (fault == Fault::UnplugMidTransfer) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_mic->isPlugged(), 30000);
        scan();
        QTRY_VERIFY_WITH_TIMEOUT(!mgr()->isUpgrading(), 30000);
    } else if (!last.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(progress.last(), last, 30000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dev.startCommands(), 1, 30000);
    }
    QTest::qWait(200); // nothing further may follow
    QCOMPARE(progress.last(), last);
    QCOMPARE(progress.offMainThread, 0);
    QCOMPARE(mgr()->isUpgrading(), flagAfter);
    QCOMPARE(dev.badPackets(), 0);

    // The request: one tracked 0x8006 with command 0x80 and the byte 0.
    const QList<simlink::Message> sent = upgradeMessages(*m_mic);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.first().type, quint8(simlink::Request));
    QCOMPARE(sent.first().payload.toHex(), QByteArray("aa55c86e80010000"));
    QCOMPARE(dev.startCommands(), 1);

    if (fault == Fault::None) {
        QCOMPARE(dev.received(), file.mid(32));
        QCOMPARE(dev.mismatches(), 0);
        QCOMPARE(dev.requested().size(), 10);
        QCOMPARE(progress.percents.first(), 0);
        QCOMPARE(progress.texts.first(), QStringLiteral("可以升级"));
        for (int i = 1; i + 1 < progress.percents.size(); ++i) {
            QVERIFY(progress.percents[i] >= progress.percents[i - 1]);
            QVERIFY(progress.percents[i] < 100);
            QCOMPARE(progress.texts[i], QStringLiteral("升级进度:%1").arg(progress.percents[i]));
        }
        // Each range served once, and the link-level answers matched every
        // packet, so the host has none left to resend.
        QTest::qWait(1500);
        bool intact = false;
        QCOMPARE(withoutResends(upgradeMessages(*m_mic), &intact).size(), 1 + dev.requested().size());
        QVERIFY(intact);
        QCOMPARE(unacknowledgedUpgradePackets(), 0);
    } else if (fault == Fault::OutOfRange || fault == Fault::ShortRequest || fault == Fault::Refuse
               || fault == Fault::Silent) {
        QCOMPARE(sent.size(), 1); // no data answer
    }
}

// A device that reads nothing for longer than the link's resend time (it
// writes its flash) gets the host's answer late, with the copies the link
// resent meanwhile: it takes the range once and the upgrade ends in success.
void TstUpgradeTask::linkUpgradeOutlastsResend()
{
    QVERIFY(connectMic(Model::R40));
    const QByteArray file = image(1000);
    SimLinkUpgrade dev(m_mic.get(), file);
    dev.setChunk(100);
    dev.setBusyAt(3, 2500); // two resends at least
    m_mic->clearReceived();

    Progress progress;
    mgr()->upgradeFirmware(writeFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QCOMPARE(dev.received(), file.mid(32));
    QCOMPARE(dev.mismatches(), 0);
    QCOMPARE(dev.badPackets(), 0);
    QCOMPARE(dev.requested().size(), 10);
    QVERIFY(dev.duplicates() >= 1);

    // Past the link's resend time: the acknowledgements stopped the copies.
    QTest::qWait(1500);
    const QList<simlink::Message> sent = upgradeMessages(*m_mic);
    bool intact = false;
    QCOMPARE(withoutResends(sent, &intact).size(), 1 + 10);
    QVERIFY(intact);
    QCOMPARE(sent.size(), 1 + 10 + dev.duplicates());
    QCOMPARE(unacknowledgedUpgradePackets(), 0);
}

void TstUpgradeTask::linkUnreadableFile()
{
    QVERIFY(connectMic(Model::R40));
    SimLinkUpgrade dev(m_mic.get(), image(100));
    m_mic->clearReceived();
    Progress progress;
    mgr()->upgradeFirmware(m_dir.filePath("missing.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(progress.texts, QStringList{"升级失败"}, 30000);
    QCOMPARE(progress.percents, QList<int>{0});
    QVERIFY(!mgr()->isUpgrading());
    QTest::qWait(100);
    QVERIFY(upgradeMessages(*m_mic).isEmpty());
}

// A file of the given size; past the content it is left sparse.
static QString sizedFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the image");
    const QByteArray head = image(int(qMin<qint64>(size, 4096)));
    f.write(head);
    if (size > head.size() && !f.resize(size))
        qFatal("cannot size the image");
    return path;
}

// Images the R40/T90 could not be served from fail before the start command.
void TstUpgradeTask::linkRefusesImage_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("truncated inside the header") << qint64(20);
    QTest::newRow("truncated, header only") << qint64(32);
    QTest::newRow("one byte above the largest image") << qint64(LinkUpgradeProtocol::kMaxImageSize + 1);
    QTest::newRow("sparse, 4 GiB - 1") << qint64(0xFFFFFFFFLL);
    QTest::newRow("too large for 32-bit addresses") << qint64(0x100000000LL);
}

void TstUpgradeTask::linkRefusesImage()
{
    QFETCH(qint64, size);
    QVERIFY(connectMic(Model::R40));
    SimLinkUpgrade dev(m_mic.get(), image(100));
    const QString path = sizedFile(m_dir, QStringLiteral("link-%1.bin").arg(size), size);
    m_mic->clearReceived();
    Progress progress;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("固件文件大小异常: %1 Bytes").arg(size)));
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.texts, QStringList{"升级失败"}, 30000);
    QCOMPARE(progress.percents, QList<int>{0});
    QVERIFY(!mgr()->isUpgrading());
    QTest::qWait(300);
    QVERIFY(upgradeMessages(*m_mic).isEmpty());
    QCOMPARE(dev.startCommands(), 0);
    QCOMPARE(progress.texts.size(), 1);
    QFile::remove(path);

    // A sound image still goes through afterwards.
    const QByteArray file = image(500);
    SimLinkUpgrade good(m_mic.get(), file);
    mgr()->upgradeFirmware(writeFile(file));
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QCOMPARE(good.received(), file.mid(32));
}

// Images the K7's boot loader cannot take fail before anything is written to
// the device, the jump to the boot loader included.
void TstUpgradeTask::k7RefusesImage_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte above 1 MiB") << qint64(HidUpgradeApi::kMaxImageSize + 1);
    QTest::newRow("too large for 32-bit sizes") << qint64(0x100000000LL);
}

void TstUpgradeTask::k7RefusesImage()
{
    QFETCH(qint64, size);
    const QString path = sizedFile(m_dir, QStringLiteral("k7-%1.bin").arg(size), size);
    simk7::Config cfg;
    cfg.reenumerateDelayMs = 40;
    cfg.eraseMs = 5;
    simk7::SimK7BootLoader k7(simk7::SimK7BootLoader::Firmware, cfg);
    scan(); // the manager learns the K7's vendor id
    QTRY_VERIFY_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath) > 0, 30000);
    mgr()->stopAndDisconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath), 0, 30000);
    const size_t before = hidsim::writtenReports(cfg.firmwarePath).size();

    Progress progress;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("固件文件大小异常: %1 Bytes").arg(size)));
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("0 升级失败"), 30000);
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
    QCOMPARE(progress.percents, (QList<int>{0, 5, 0}));
    QVERIFY(!mgr()->isUpgrading());
    QCOMPARE(hidsim::writtenReports(cfg.firmwarePath).size(), before);
    QVERIFY(hidsim::writtenReports(cfg.bootPath).empty());
    QCOMPARE(k7.packetsReceived(), 0);
    QVERIFY(!gHid.isOpened());
    QFile::remove(path);
}

// Stands where an image is expected: a FIFO, a folder, or a link to a device.
// A reader stuck on the FIFO is released after 15 s (and then sees an empty
// file), so a test that would hang only fails.
class OddFile
{
public:
    OddFile(const QString &path, const QString &kind) : m_path(QFile::encodeName(path))
    {
        if (kind == "fifo") {
            if (::mkfifo(m_path.constData(), 0600) != 0)
                qFatal("mkfifo");
            m_thread = std::thread([this] {
                std::unique_lock lock(m_mutex);
                if (m_done.wait_for(lock, std::chrono::seconds(15), [this] { return m_finished; }))
                    return;
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            });
        } else if (kind == "folder") {
            QDir().mkdir(path);
        } else if (kind == "device") {
            QFile::link(QStringLiteral("/dev/zero"), path);
        }
    }
    ~OddFile()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        QDir().rmdir(QFile::decodeName(m_path));
        QFile::remove(QFile::decodeName(m_path));
    }
    // Whether a reader had to be released from the FIFO.
    bool released()
    {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    QByteArray m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_released = false;
};

void TstUpgradeTask::linkRefusesOddFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to /dev/zero") << "device";
}

// Refused at once, without blocking anyone and without reading.
void TstUpgradeTask::linkRefusesOddFile()
{
    QFETCH(QString, kind);
    QVERIFY(connectMic(Model::T90));
    SimLinkUpgrade dev(m_mic.get(), image(100));
    m_mic->clearReceived();
    const QString path = m_dir.filePath(QStringLiteral("odd-link-%1.bin").arg(kind));
    OddFile odd(path, kind);
    Progress progress;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("固件文件不是普通文件: ") + path));
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.texts, QStringList{"升级失败"}, 30000);
    QCOMPARE(progress.percents, QList<int>{0});
    QVERIFY(!odd.released());
    QVERIFY(!mgr()->isUpgrading());
    QTest::qWait(300);
    QVERIFY(upgradeMessages(*m_mic).isEmpty());
    QCOMPARE(dev.startCommands(), 0);
}

void TstUpgradeTask::k7RefusesOddFile_data()
{
    linkRefusesOddFile_data();
}

// The K7 task ends with the failure result and clears the upgrading flag.
void TstUpgradeTask::k7RefusesOddFile()
{
    QFETCH(QString, kind);
    simk7::Config cfg;
    cfg.reenumerateDelayMs = 40;
    cfg.eraseMs = 5;
    simk7::SimK7BootLoader k7(simk7::SimK7BootLoader::Firmware, cfg);
    scan();
    QTRY_VERIFY_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath) > 0, 30000);
    mgr()->stopAndDisconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath), 0, 30000);
    const size_t before = hidsim::writtenReports(cfg.firmwarePath).size();

    const QString path = m_dir.filePath(QStringLiteral("odd-k7-%1.bin").arg(kind));
    OddFile odd(path, kind);
    Progress progress;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("固件文件不是普通文件: ") + path));
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("0 升级失败"), 30000);
    QVERIFY(!odd.released());
    QTRY_VERIFY(!mgr()->isUpgrading());
    QCOMPARE(progress.percents, (QList<int>{0, 5, 0}));
    QCOMPARE(hidsim::writtenReports(cfg.firmwarePath).size(), before);
    QCOMPARE(k7.packetsReceived(), 0);
}

namespace {
// Holds the pool thread where the K7 task logs its failure, while armed.
struct FailurePause {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool paused = false;
    QtMessageHandler previous = nullptr;

    void arm()
    {
        std::lock_guard lock(mutex);
        armed = true;
        paused = false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            armed = false;
        }
        changed.notify_all();
    }
    bool isPaused()
    {
        std::lock_guard lock(mutex);
        return paused;
    }
};
FailurePause s_failurePause;

void pauseAtFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    FailurePause &p = s_failurePause;
    if (message.startsWith(QStringLiteral("升级失败: ")) && QThread::currentThread() != qApp->thread()) {
        std::unique_lock lock(p.mutex);
        if (p.armed) {
            p.paused = true;
            p.changed.wait_for(lock, std::chrono::seconds(20), [&p] { return !p.armed; });
        }
    }
    p.previous(type, context, message);
}
} // namespace

// A failed K7 upgrade holds the upgrading flag until it has posted its last
// report: a request made while the task is past its failure but has not
// reported it is refused, and the failure that follows belongs to the
// upgrade on screen.
void TstUpgradeTask::k7FailureHoldsTheFlagUntilItsReport()
{
    const QString path = sizedFile(m_dir, QStringLiteral("k7-empty.bin"), 0);
    simk7::Config cfg;
    cfg.reenumerateDelayMs = 40;
    cfg.eraseMs = 5;
    simk7::SimK7BootLoader k7(simk7::SimK7BootLoader::Firmware, cfg);
    scan(); // the manager learns the K7's vendor id
    QTRY_VERIFY_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath) > 0, 30000);
    mgr()->stopAndDisconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath), 0, 30000);

    s_failurePause.arm();
    s_failurePause.previous = qInstallMessageHandler(pauseAtFailure);
    const auto restore = qScopeGuard([] {
        s_failurePause.release();
        QThreadPool::globalInstance()->waitForDone(30000);
        qInstallMessageHandler(s_failurePause.previous);
    });
    Progress progress;
    QTest::ignoreMessage(QtWarningMsg, "固件文件大小异常: 0 Bytes");
    QVERIFY(mgr()->upgradeFirmware(path));
    QVERIFY(QTest::qWaitFor([] { return s_failurePause.isPaused(); }, 30000));
    const bool second = mgr()->upgradeFirmware(path);
    s_failurePause.release();
    QVERIFY(!second);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("0 升级失败"), 30000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::processEvents();
    QCOMPARE(progress.percents, (QList<int>{0, 5, 0}));
    QVERIFY(!mgr()->isUpgrading());
}

void TstUpgradeTask::secondUpgradeRefused()
{
    QVERIFY(connectMic(Model::T90));
    SimLinkUpgrade dev(m_mic.get(), image(500));
    dev.setFault(Fault::Silent);
    const QString path = writeFile(image(500));
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(dev.startCommands(), 1, 30000);
    QVERIFY(mgr()->isUpgrading());
    Progress progress;
    // The refusal is the caller's answer; the running upgrade's progress
    // hears nothing of it.
    QVERIFY(!mgr()->upgradeFirmware(path));
    QTest::qWait(300);
    QCOMPARE(progress.texts, QStringList());
    QCOMPARE(dev.startCommands(), 1);
    QVERIFY(mgr()->isUpgrading());
}

// The device falls silent while it erases, its route ages out and it logs in
// again: the identity arrives anew and the interface asks for the upgrade
// again, as it does after a reconnect at the start. The request is refused
// without a word on the progress, and the running upgrade ends in success.
void TstUpgradeTask::loginAgainDuringUpgrade()
{
    QVERIFY(connectMic(Model::T90));
    const QByteArray file = image(2000);
    SimLinkUpgrade dev(m_mic.get(), file);
    dev.setChunk(200);
    dev.setEraseMs(4500); // longer than the route's life
    const QString path = writeFile(file);
    Progress progress;
    QList<bool> retried;
    bool accepted = false;
    const auto conn = connect(mgr(), &HIDHotplugManager::deviceConnected, this,
                              [&](const QVariantMap &info, bool connected) {
                                  if (connected && accepted && info.contains("name") && info.contains("sn"))
                                      retried << mgr()->upgradeFirmware(path);
                              });
    // A failed check returns early: the handler must not outlive its captures.
    const auto dropConn = qScopeGuard([conn] { QObject::disconnect(conn); });
    QVERIFY(mgr()->upgradeFirmware(path));
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("0 可以升级"), 30000);
    accepted = true;
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 20000);
    QVERIFY2(!retried.isEmpty(), "the device did not log in again");
    QVERIFY(!retried.contains(true));
    for (const QString &text : std::as_const(progress.texts))
        QVERIFY2(!text.contains(QStringLiteral("失败")), qPrintable(text));
    QCOMPARE(dev.startCommands(), 1);
    QCOMPARE(dev.received(), file.mid(32));
    QVERIFY(!mgr()->isUpgrading());
}

// The manager's watchdog ends a link upgrade that hears nothing for 60001 ms
// (on an injected clock) as its own timer does: a failure report, and the
// start request the device never acknowledged is not resent.
void TstUpgradeTask::watchdogEndsLinkUpgrade()
{
    qint64 t = 9'000'000;
    mgr()->setClock([&t] { return t; });
    QVERIFY(connectMic(Model::T90));
    m_mic->setIgnored(0x8006, true); // no acknowledgement, no answer
    const QString path = writeFile(image(1000));
    Progress progress;
    QVERIFY(mgr()->upgradeFirmware(path));
    QTRY_COMPARE_WITH_TIMEOUT(upgradeMessages(*m_mic).size(), 1, 30000);

    t += 60000;
    health();
    QVERIFY(mgr()->isUpgrading());
    QCOMPARE(progress.texts, QStringList());
    t += 1;
    health();
    QVERIFY(!mgr()->isUpgrading());
    QCOMPARE(progress.texts, QStringList{QStringLiteral("升级失败")});
    QCOMPARE(progress.percents, QList<int>{100});
    const int sent = upgradeMessages(*m_mic).size();
    QTest::qWait(3500); // past the link's resends
    QCOMPARE(upgradeMessages(*m_mic).size(), sent);
    QCOMPARE(progress.texts.size(), 1);
    mgr()->setClock({});
}

void TstUpgradeTask::silentLinkUpgradeTimesOut()
{
    QVERIFY(connectMic(Model::T90));
    const QByteArray file = image(1000);
    SimLinkUpgrade dev(m_mic.get(), file);
    dev.setChunk(100);
    dev.setFault(Fault::Silent);
    const QString path = writeFile(file);
    mgr()->setLinkUpgradeTimeout(400);

    // Heartbeats go on, but no upgrade packet comes: a failure after the timeout.
    Progress progress;
    QElapsedTimer clock;
    clock.start();
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级失败"), 30000);
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(progress.texts.size(), 1);
    QVERIFY(!mgr()->isUpgrading());
    QVERIFY(mgr()->device()->isConnected());
    QCOMPARE(dev.startCommands(), 1);

    // A retry starts a new upgrade; a device slower per packet than a tenth
    // of a second but answering within the timeout completes it.
    dev.setFault(Fault::None);
    dev.setPacing(150);
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(dev.startCommands(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QVERIFY(clock.elapsed() >= 400 + 10 * 150);
    QCOMPARE(dev.received(), file.mid(32));
    QVERIFY(!progress.texts.mid(1).contains(QStringLiteral("升级失败")));
    QVERIFY(!mgr()->isUpgrading());
}

// With the main thread blocked (a long layout, a modal wait) the device's
// requests are still answered, each range once and byte for byte, no faster
// than one link step (a millisecond) per range; the reports reach the main
// thread afterwards, in order, and the link is the main thread's again.
void TstUpgradeTask::linkUpgradeGoesOnWhileMainThreadBlocked()
{
    constexpr int kRanges = 64;
    constexpr int kChunk = 100;
    const QByteArray file = image(32 + kRanges * kChunk);
    const QString path = writeFile(file);
    DeviceThread device;
    SimMicrophone *mic = nullptr;
    SimLinkUpgrade *dev = nullptr;
    std::atomic_bool finished{false};
    device.run([&] {
        mic = new SimMicrophone(Model::R40);
        simlink::Address a = mic->address();
        a.channel = s_nextChannel++;
        mic->setAddress(a);
        mic->setHeartbeatInterval(100);
        dev = new SimLinkUpgrade(mic, file);
        dev->setChunk(kChunk);
        dev->setHeld(true);
        QObject::connect(dev, &SimLinkUpgrade::done, dev, [&] { finished = true; }, Qt::DirectConnection);
        mic->plugIn();
    });
    const auto teardown = qScopeGuard([&] {
        mgr()->stopAndDisconnectDevice();
        device.run([&] {
            delete dev;
            mic->unplug();
            delete mic;
        });
    });
    scan();
    QVERIFY(QTest::qWaitFor([] { return mgr()->getDeviceInfo().contains("version"); }, 30000));

    Progress progress;
    QVERIFY(mgr()->upgradeFirmware(path));
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("0 可以升级"), 30000);

    // The device starts asking; the main thread takes no event until it is
    // done, or 60 s.
    device.run([&] { dev->setHeld(false); });
    QElapsedTimer blocked;
    blocked.start();
    while (!finished.load() && blocked.elapsed() < 60000)
        QThread::msleep(10);
    QVERIFY2(finished.load(), "the device's requests were not answered while the main thread was blocked");
    QCOMPARE(progress.texts.size(), 1); // none could be delivered meanwhile
    // The thread that answered runs real-time where the machine grants it.
    if (realtime::allowed())
        QVERIFY2(realtime::threads(QCoreApplication::applicationPid()).contains(QStringLiteral("link-upgrade")),
                 qPrintable(realtime::threads(QCoreApplication::applicationPid()).join(u',')));

    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QCOMPARE(progress.offMainThread, 0);
    QCOMPARE(progress.texts.size(), 1 + kRanges + 1);
    for (int i = 1; i <= kRanges; ++i) {
        QVERIFY(progress.percents[i] >= progress.percents[i - 1]);
        QCOMPARE(progress.texts[i], QStringLiteral("升级进度:%1").arg(progress.percents[i]));
    }
    QVERIFY(!mgr()->isUpgrading());

    QTest::qWait(1500); // past the link's resend time
    QList<SimLinkUpgrade::Timing> timings;
    QByteArray received;
    int mismatches = -1, badPackets = -1, starts = -1, requested = -1, served = -1;
    bool intact = false;
    device.run([&] {
        received = dev->received();
        mismatches = dev->mismatches();
        badPackets = dev->badPackets();
        starts = dev->startCommands();
        requested = int(dev->requested().size());
        timings = dev->timings();
        served = int(withoutResends(upgradeMessages(*mic), &intact).size());
    });
    QCOMPARE(received, file.mid(32));
    QCOMPARE(mismatches, 0);
    QCOMPARE(badPackets, 0);
    QCOMPARE(starts, 1);
    QCOMPARE(requested, kRanges);
    // One answer per request (the start included).
    QCOMPARE(served, 1 + kRanges);
    QVERIFY(intact);
    // An answer per link step at most: the first request is taken at the
    // latest one step after it leaves the device, so the last answer comes
    // at least kRanges - 2 steps after that.
    QCOMPARE(timings.size(), kRanges);
    const qint64 spanNs = timings.last().written - timings.first().requested;
    QVERIFY2(spanNs >= qint64(kRanges - 2) * 1000000, qPrintable(QString::number(spanNs)));

    // The main thread steps the link again: a request of the interface still goes out.
    QTRY_VERIFY_WITH_TIMEOUT(mgr()->getDeviceInfo().contains("version"), 30000);
    int before = 0;
    device.run([&] { before = int(mic->received().size()); });
    mgr()->messageGet(5);
    QVERIFY(QTest::qWaitFor([&] {
        int now = 0;
        device.run([&] { now = int(mic->received().size()); });
        return now > before;
    }, 30000));
    // The device's link-level answers matched every packet.
    QCOMPARE(unacknowledgedUpgradePackets(), 0);
}

// The device notifies a setting every other millisecond while link upgrades
// take the link to their own thread and hand it back: the interface hears
// the values in the order the device sent them, none twice. (A loaded
// machine may lose some where the link's queue overflows.)
void TstUpgradeTask::notificationsKeepTheirOrderAcrossLinkUpgrades()
{
    constexpr int kRounds = 150;
    constexpr quint8 kAttr = 27;
    const QByteArray file = image(32 + 20 * 100);
    const QString path = writeFile(file);
    DeviceThread device;
    SimMicrophone *mic = nullptr;
    SimLinkUpgrade *dev = nullptr;
    QTimer *notifier = nullptr;
    int sent = 0;
    device.run([&] {
        mic = new SimMicrophone(Model::R40);
        simlink::Address a = mic->address();
        a.channel = s_nextChannel++;
        mic->setAddress(a);
        mic->setHeartbeatInterval(100);
        mic->plugIn();
        notifier = new QTimer;
        notifier->setTimerType(Qt::PreciseTimer);
        notifier->setInterval(2);
        QObject::connect(notifier, &QTimer::timeout, notifier, [&] {
            ++sent;
            mic->changeAttribute(kAttr, QByteArray::number(sent).rightJustified(6, '0'));
        });
    });
    const auto teardown = qScopeGuard([&] {
        mgr()->stopAndDisconnectDevice();
        device.run([&] {
            delete notifier;
            delete dev;
            mic->unplug();
            delete mic;
        });
    });
    QList<int> heard;
    const auto conn = connect(mgr(), &HIDHotplugManager::messageReceived, this,
                              [&](uint16_t attID, const QVariantList &bytes) {
                                  if (attID != kAttr)
                                      return;
                                  QByteArray text;
                                  for (const QVariant &b : bytes)
                                      text.append(char(b.toUInt()));
                                  heard << text.toInt();
                              });
    const auto dropConn = qScopeGuard([conn] { QObject::disconnect(conn); });
    scan();
    QVERIFY(QTest::qWaitFor([] { return mgr()->getDeviceInfo().contains("version"); }, 30000));
    QVERIFY(QTest::qWaitFor([&] {
        int subscribers = 0;
        device.run([&] { subscribers = mic->subscriberCount(); });
        return subscribers > 0;
    }, 30000));
    device.run([&] { notifier->start(); });

    // Upgrades the device refuses at once and whole ones, in turn.
    for (int round = 0; round < kRounds; ++round) {
        const bool refused = round % 3 != 2;
        device.run([&] {
            delete dev;
            dev = new SimLinkUpgrade(mic, file);
            dev->setChunk(100);
            if (refused) {
                dev->setFault(Fault::Refuse);
                dev->setRefuseResult(2);
            }
        });
        Progress progress;
        QVERIFY(mgr()->upgradeFirmware(path));
        const QString end = refused ? QStringLiteral("0 不可以升级设备忙") : QStringLiteral("100 升级成功");
        QVERIFY2(QTest::qWaitFor([&] { return progress.last() == end; }, 30000), qPrintable(progress.last()));
        // The device's acceptance is heard before its first request.
        QCOMPARE(progress.texts.first(), refused ? QStringLiteral("不可以升级设备忙") : QStringLiteral("可以升级"));
    }
    // Then one value more at a time until one is heard: a value that came
    // while the link's queue was full is lost, not late.
    device.run([&] { notifier->stop(); });
    QVERIFY(QTest::qWaitFor([&] {
        int last = 0;
        device.run([&] {
            ++sent;
            mic->changeAttribute(kAttr, QByteArray::number(sent).rightJustified(6, '0'));
            last = sent;
        });
        return QTest::qWaitFor([&] { return !heard.isEmpty() && heard.last() == last; }, 1000);
    }, 30000));
    QVERIFY(heard.size() > kRounds);
    for (int i = 1; i < heard.size(); ++i)
        QVERIFY2(heard[i] > heard[i - 1],
                 qPrintable(QStringLiteral("value %1 after %2").arg(heard[i]).arg(heard[i - 1])));
}

void TstUpgradeTask::k7Task_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("last");
    QTest::newRow("K7 from its firmware") << true << "100 升级成功";
    QTest::newRow("no K7 on the bus") << false << "0 升级失败";
}

void TstUpgradeTask::k7Task()
{
    QFETCH(bool, present);
    QFETCH(QString, last);

    const QByteArray file = image(3000);
    const QString path = writeFile(file);
    simk7::Config cfg;
    cfg.reenumerateDelayMs = 40;
    cfg.eraseMs = 5;
    auto k7 = std::make_unique<simk7::SimK7BootLoader>(simk7::SimK7BootLoader::Firmware, cfg);
    scan(); // the manager learns the K7's vendor id
    QTRY_VERIFY_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath) > 0, 30000);
    mgr()->stopAndDisconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath), 0, 30000);
    if (!present)
        k7.reset();

    Progress progress;
    mgr()->upgradeFirmware(path);
    QVERIFY(mgr()->isUpgrading());
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), last, 20000);
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
    QCOMPARE(progress.last(), last);
    QCOMPARE(progress.offMainThread, 0);
    QVERIFY(!mgr()->isUpgrading());
    for (int i = 1; i < progress.percents.size(); ++i)
        QVERIFY(progress.percents[i] >= progress.percents[i - 1] || progress.percents[i] == 0);
    if (present) {
        QCOMPARE(k7->flash(file.size()), file);
        QCOMPARE(progress.percents.first(), 0);
    } else {
        QCOMPARE(progress.percents, QList<int>{0}); // the driver never ran
    }
    QVERIFY(!gHid.isOpened());
}

// The R40/T90 leaves the bus at the start, in the middle or at the last
// range: a clear failure, no flag left, and after the replug a second upgrade
// delivers the image whole.
void TstUpgradeTask::linkUnpluggedInEveryPhase_data()
{
    QTest::addColumn<Model>("model");
    QTest::addColumn<int>("answers"); // data answers before the device leaves (-1: it leaves as the
                                      // start command arrives); 10 ranges in all
    for (Model model : {Model::R40, Model::T90}) {
        const char *name = model == Model::R40 ? "R40" : "T90";
        QTest::addRow("%s start, unanswered", name) << model << -1;
        QTest::addRow("%s start, accepted", name) << model << 0;
        QTest::addRow("%s middle range", name) << model << 5;
        QTest::addRow("%s last range", name) << model << 10;
    }
}

void TstUpgradeTask::linkUnpluggedInEveryPhase()
{
    QFETCH(Model, model);
    QFETCH(int, answers);

    QVERIFY(connectMic(model));
    const QByteArray file = image(1000);
    const QString path = writeFile(file);
    {
        SimLinkUpgrade dev(m_mic.get(), file);
        dev.setChunk(100);
        dev.setFault(Fault::UnplugMidTransfer);
        dev.setUnplugAfter(answers);
        Progress progress;
        mgr()->upgradeFirmware(path);
        QTRY_VERIFY_WITH_TIMEOUT(!m_mic->isPlugged(), 30000);
        scan();
        QTRY_VERIFY_WITH_TIMEOUT(!mgr()->isUpgrading(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级失败"), 30000);
        // Nothing follows the failure, not even a late answer to the start.
        QTest::qWait(300);
        QCOMPARE(progress.last(), QStringLiteral("100 升级失败"));
        QCOMPARE(progress.texts.count(QStringLiteral("升级失败")), 1);
        QVERIFY(!progress.texts.contains(QStringLiteral("升级成功")));
        QCOMPARE(dev.received().size(), qMin(qsizetype(qMax(answers, 0) * 100), file.size() - 32));
    }

    m_mic->plugIn();
    scan();
    QTRY_VERIFY_WITH_TIMEOUT(mgr()->getDeviceInfo().contains("version"), 30000);
    SimLinkUpgrade dev(m_mic.get(), file);
    dev.setChunk(100);
    Progress progress;
    // Past the link's resend time: nothing of the failed upgrade reaches the
    // device again, and a late answer to its start reports nothing.
    m_mic->sendPrivate(0x8006, SimLinkUpgrade::packet(0x80, QByteArray(1, '\0')));
    QTest::qWait(1500);
    QCOMPARE(dev.startCommands(), 0);
    QVERIFY(progress.texts.isEmpty());
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QVERIFY(!mgr()->isUpgrading());
    QCOMPARE(dev.received(), file.mid(32));
    QCOMPARE(dev.mismatches(), 0);
}

// The K7 leaves the bus in one phase of the upgrade and never comes back on
// its own: the upgrade fails clearly, leaves no flag set, and after the
// replug a second upgrade writes the image whole.
void TstUpgradeTask::k7UnpluggedInEveryPhase_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("packet");
    const int packets = HidUpgradeApi::packetCount(3000);
    QTest::newRow("jump") << QByteArray("cm_rest?isok") << 0;
    QTest::newRow("handshake") << QByteArray("cm_vcrc") << 0;
    QTest::newRow("erase wait") << QByteArray("cm_code") << 0;
    QTest::newRow("first data packet") << QByteArray() << 1;
    QTest::newRow("middle data packet") << QByteArray() << packets / 2;
    QTest::newRow("last data packet") << QByteArray() << packets;
    QTest::newRow("confirm") << QByteArray("cm_upgd?isok") << 0;
    QTest::newRow("finish") << QByteArray("cm_fnsh?isok") << 0;
}

void TstUpgradeTask::k7UnpluggedInEveryPhase()
{
    QFETCH(QByteArray, command);
    QFETCH(int, packet);

    const QByteArray file = image(3000);
    const QString path = writeFile(file);
    simk7::Config cfg;
    cfg.reenumerateDelayMs = 40;
    cfg.eraseMs = 5;
    cfg.vanishAtCommand = command;
    cfg.vanishAtPacket = packet;
    auto k7 = std::make_unique<simk7::SimK7BootLoader>(simk7::SimK7BootLoader::Firmware, cfg);
    scan();
    QTRY_VERIFY_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath) > 0, 30000);
    mgr()->stopAndDisconnectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(hidsim::openHandleCount(cfg.firmwarePath), 0, 30000);

    {
        Progress progress;
        mgr()->upgradeFirmware(path);
        QTRY_VERIFY_WITH_TIMEOUT(!mgr()->isUpgrading(), 30000);
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents();
        QVERIFY(!progress.texts.isEmpty());
        QVERIFY2(progress.texts.last().contains(QStringLiteral("失败")), qPrintable(progress.last()));
        QVERIFY2(!progress.texts.contains(QStringLiteral("升级成功")), qPrintable(progress.last()));
        QCOMPARE(progress.offMainThread, 0);
        QVERIFY(!gHid.isOpened());
    }

    // Replugged in its firmware: the next upgrade goes through.
    k7.reset();
    simk7::Config again;
    again.reenumerateDelayMs = 40;
    again.eraseMs = 5;
    k7 = std::make_unique<simk7::SimK7BootLoader>(simk7::SimK7BootLoader::Firmware, again);
    Progress progress;
    mgr()->upgradeFirmware(path);
    QTRY_COMPARE_WITH_TIMEOUT(progress.last(), QStringLiteral("100 升级成功"), 30000);
    QThreadPool::globalInstance()->waitForDone(10000);
    QVERIFY(!mgr()->isUpgrading());
    QCOMPARE(k7->flash(file.size()), file);
}

QTEST_MAIN(TstUpgradeTask)
#include "tst_upgradetask.moc"
