// The simulated microphones as velmora-sim wires them, driven through the
// real device manager: the K7's upgrade through its boot loader, the R40/T90
// upgrade over the link and the K7's automatic gain measurement.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "HIDDevice.h"
#include "HIDHotplugManager.h"
#include "SimRig.h"
#include "UpgradeTask.h"
#include "hidsim.h"

using Model = SimMicrophone::Model;
Q_DECLARE_METATYPE(Model)

namespace {

HIDHotplugManager *mgr() { return HIDHotplugManager::instance(); }
// Calls the slot by name and directly, so the scan has run in this thread by the time the function
// returns.
void scan() { QMetaObject::invokeMethod(mgr(), "onScanTimer", Qt::DirectConnection); }

// The three entries need not arrive together, so the microphone counts as identified once all of
// them are there.
bool identified(const QVariantMap &info)
{
    return info.contains("name") && info.contains("sn") && info.contains("version");
}

// Runs the event loop itself so the link stack's 1 ms tick keeps its pace.
template<class Pred>
bool waitUntil(Pred pred, int ms)
{
    // The condition is tested before the time is looked at, so it gets at least one try even with
    // a short limit. A condition that is never true turns the function into a plain pause that
    // keeps events flowing.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        // Each round runs a loop for about 5 ms, during which timers fire and queued signals are
        // delivered, then the condition is tested again.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// New content on every run, so a matching flash cannot be left over from an earlier image.
QByteArray randomBytes(int n)
{
    QByteArray b(n, 0);
    for (char &c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// The first scan after a close may be skipped: scans until an interface is open.
bool scanUntilOpen()
{
    // Makes at most one scan per call. It is meant as a condition for waitUntil(), which repeats
    // it until the interface opens.
    if (!mgr()->device()->isConnected())
        scan();
    return mgr()->device()->isConnected();
}

// Taken and increased by each connect(), so every simulated microphone has a channel of its own.
quint8 s_nextChannel = 0x50;

} // namespace

class TestSimPeers : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimRig> m_rig;
    QTemporaryDir m_dir;

    // Builds the rig, plugs the microphone in and waits until the manager has identified it. The
    // returned pointer comes from the rig held in m_rig and must not be used after cleanup() or
    // another connect(). A timeout only prints a warning, so callers check identified()
    // themselves. Inside this class the name hides QObject::connect.
    SimMicrophone *connect(Model model, const simk7::Config &boot = simk7::Config())
    {
        m_rig = std::make_unique<SimRig>(model, nullptr, boot);
        SimMicrophone *mic = m_rig->mic();
        simlink::Address a = mic->address();
        a.channel = s_nextChannel++; // routes of earlier tests never stand in for this one
        // The address has to be in place before plugging in, as the manager learns it from the
        // microphone's traffic.
        mic->setAddress(a);
        mic->setHeartbeatInterval(100);
        mic->plugIn();
        scan();
        const quint8 channel = a.channel;
        // Comparing the channel as well keeps details of a previous microphone from passing as
        // those of the new one.
        if (!waitUntil([channel] { return mgr()->peerAddress().chid == channel && identified(mgr()->getDeviceInfo()); },
                       5000))
            qWarning() << "the microphone was not identified in time";
        return mic;
    }

    QString writeFile(const QByteArray &bytes)
    {
        // The counter gives each image its own file, so no test writes over one used before.
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("fw%1.bin").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning() << "cannot write" << path;
        return path;
    }

    // Waits for the report that ends an upgrade, as the interface counts it.
    static bool ended(const QSignalSpy &spy)
    {
        // Both the text and the number are needed. A failed link upgrade ends at 100 with a
        // failure text, while a K7 without its boot loader ends at 0, where the text alone tells
        // that it is over.
        for (const QList<QVariant> &r : spy) {
            const QString m = r[1].toString();
            if (m.contains(QStringLiteral("失败")) || m.contains(QStringLiteral("不可以")) || r[0].toInt() == 100)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // An hour is far longer than the tests take, so the manager's own timer does not step in
        // between the scans made here.
        mgr()->setScanInterval(3600 * 1000); // scans are driven by the tests
        // Shortens the pauses and timeouts of the upgrade. They are set once, before any upgrade
        // starts.
        FirmwareUpgradeOptions o;
        o.checkSleepMs = 50;
        o.timing.closeSleepMs = 20;
        o.timing.enumSleepMs = 20;
        o.timing.jumpTimeoutMs = 1500;
        o.timing.eraseWaitMs = 150;
        setUpgradeTaskOptions(o);
    }

    // Begins each row with no devices and the upgrade flag cleared, since a row that failed
    // halfway may have left it set. The manager is then started and scans once while nothing is
    // plugged in.
    void init()
    {
        hidsim::reset();
        mgr()->setUpgrading(false);
        mgr()->startAndConnectDevice();
        scan();
    }

    // Runs after failed rows too, so an upgrade may still be going on. The order matters: pool
    // work ends first, as it may still talk to the simulated devices, then the rig goes, and a
    // short run of the event loop delivers what is queued before the manager stops.
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        m_rig.reset();
        waitUntil([] { return false; }, 50);
        mgr()->stopAndDisconnectDevice();
        hidsim::reset();
    }

    void k7UpgradeThroughTheBootLoader_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("reenumerateMs"); // < 0: the boot loader never shows up
        QTest::addColumn<bool>("ok");
        // An upgrade packet carries 56 bytes, so this image fills 12 packets exactly. The next
        // one, 1000 bytes, takes 17 full packets and one with 48 bytes.
        QTest::newRow("whole packets") << 56 * 12 << 100 << true;
        QTest::newRow("short last packet") << 1000 << 100 << true;
        // Size 0 selects the rig's sample firmware in place of random bytes.
        QTest::newRow("sample firmware") << 0 << 100 << true;
        QTest::newRow("no boot loader") << 1000 << -1 << false;
    }
    void k7UpgradeThroughTheBootLoader()
    {
        QFETCH(int, size);
        QFETCH(int, reenumerateMs);
        QFETCH(bool, ok);
        simk7::Config boot;
        // The rig takes the boot loader settings when it is built, so they are prepared before
        // connect().
        boot.reenumerateDelayMs = reenumerateMs;
        SimMicrophone *mic = connect(Model::K7, boot);
        QVERIFY(identified(mgr()->getDeviceInfo()));
        const QByteArray image = size ? randomBytes(size) : SimRig::sampleFirmware(*mic);
        // For the sample firmware the real size is known only now, and the flash and packet checks
        // below need it.
        size = image.size();
        const QString path = writeFile(image);

        mgr()->stopAndDisconnectDevice(); // as the interface does before a K7 upgrade
        // The spy has to exist before the upgrade starts, or early reports would be missed.
        QSignalSpy progress(mgr(), &HIDHotplugManager::upgradeFirmwareProgress);
        mgr()->upgradeFirmware(path);
        QVERIFY(waitUntil([&] { return ended(progress); }, 30000));
        // The flag may fall a little after the last report, so it gets a wait of its own.
        QVERIFY(waitUntil([] { return !mgr()->isUpgrading(); }, 5000));
        simk7::SimK7BootLoader *loader = m_rig->bootLoader();
        const QList<QVariant> last = progress.last();
        // Without a boot loader the upgrade must fail cleanly: the microphone received the jump
        // command, but no packet was sent.
        if (!ok) {
            QCOMPARE(last[0].toInt(), 0);
            QCOMPARE(last[1].toString(), QStringLiteral("升级失败"));
            QCOMPARE(loader->lastCommand(), QByteArray("cm_rest?isok")); // the jump was taken
            QCOMPARE(loader->packetsReceived(), 0);
            return;
        }
        QCOMPARE(last[0].toInt(), 100);
        QCOMPARE(last[1].toString(), QStringLiteral("升级成功"));
        QCOMPARE(loader->flash(size), image);
        // The checksum announced in the handshake must cover the whole image, not the padded
        // packets.
        QCOMPARE(loader->handshakeCrc(), simk7::crc16Xmodem(image));
        QVERIFY(loader->confirmed());
        QVERIFY(loader->finished());
        // Rounds up: 1000 bytes give 1055 / 56 = 18 packets, and 672 bytes give 727 / 56 = 12.
        QCOMPARE(loader->packetsReceived(), (size + 55) / 56);
        QCOMPARE(loader->badPackets(), 0);
        QCOMPARE(loader->badChecksums(), 0);

        // Rebooted into the firmware: the microphone is back and speaks the link again.
        QVERIFY(waitUntil([&] { return mic->isPlugged(); }, 5000));
        // The manager was stopped before the upgrade and has to be started again before a scan can
        // open the microphone.
        mgr()->startAndConnectDevice();
        QVERIFY(waitUntil([] { return scanUntilOpen() && identified(mgr()->getDeviceInfo()); }, 5000));

        // The route outlived the upgrade, so no login came; the rebooted
        // firmware still sends its changes.
        QVERIFY(waitUntil([&] { return mic->subscriberCount() == 1; }, 1000));
        QSignalSpy received(mgr(), &HIDHotplugManager::messageReceived);
        mic->changeAttribute(1, QByteArray(1, '\1'));
        // One change must arrive exactly once, which also shows that the subscription was not
        // doubled by the reconnect.
        QVERIFY(waitUntil([&] { return received.count() == 1; }, 1000));
        QCOMPARE(received[0][0].value<uint16_t>(), uint16_t(1));
    }

    // Link reports that happen to start like a command report stay link traffic.
    void k7FirmwareKeepsLinkTrafficApart()
    {
        SimMicrophone *mic = connect(Model::K7);
        QVERIFY(identified(mgr()->getDeviceInfo()));
        QSignalSpy spy(mgr(), &HIDHotplugManager::messageReceived);
        // An ordinary attribute write serves as the link traffic. It has to reach the microphone,
        // while the boot loader stays in firmware mode, records no command and causes no
        // disconnect.
        mgr()->messageSend(5, QByteArray(1, 20));
        QVERIFY(waitUntil([&] { return mic->attribute(5) == QByteArray(1, 20); }, 3000));
        QVERIFY(mic->isPlugged());
        QCOMPARE(m_rig->bootLoader()->mode(), simk7::SimK7BootLoader::Firmware);
        QVERIFY(m_rig->bootLoader()->lastCommand().isEmpty());
    }

    void linkUpgrade_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<int>("kind"); // 0 the sample firmware, 1 older version, 2 corrupted body
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("version"); // reported after a new identity query
        // The sample firmware is one minor version above the running one: 2.123 becomes 2.124 and
        // 3.07 becomes 3.08. In the two failing rows the version stays as it was.
        QTest::newRow("R40 sample") << Model::R40 << 0 << "升级成功" << "V2.124";
        QTest::newRow("T90 sample") << Model::T90 << 0 << "升级成功" << "V3.08";
        QTest::newRow("R40 older") << Model::R40 << 1 << "升级失败,版本低" << "V2.123";
        QTest::newRow("T90 corrupted") << Model::T90 << 2 << "升级失败,校验失败" << "V3.07";
    }
    void linkUpgrade()
    {
        QFETCH(Model, model);
        QFETCH(int, kind);
        QFETCH(QString, result);
        QFETCH(QString, version);
        SimMicrophone *mic = connect(model);
        QVERIFY(identified(mgr()->getDeviceInfo()));
        // Version 1.0 is below the 2.123 that the R40 runs, so the image is well formed but must
        // be turned down.
        QByteArray image = kind == 1 ? SimLinkUpgrade::makeImage(randomBytes(1500), 1, 0)
                                     : SimRig::sampleFirmware(*mic);
        // XOR with a value other than zero always changes the byte. It is the last one of the
        // body, so the header and descriptor stay intact and the fault shows only in the final
        // check.
        if (kind == 2)
            image[image.size() - 1] = char(image.back() ^ 0x5A);

        QSignalSpy progress(mgr(), &HIDHotplugManager::upgradeFirmwareProgress);
        mgr()->upgradeFirmware(writeFile(image));
        QVERIFY(waitUntil([&] { return ended(progress); }, 20000));
        QCOMPARE(progress.first()[1].toString(), QStringLiteral("可以升级"));
        // Even a refused image ends at 100, since the transfer itself was complete; success and
        // failure differ in the text alone.
        QCOMPARE(progress.last()[0].toInt(), 100);
        QCOMPARE(progress.last()[1].toString(), result);
        QVERIFY(!mgr()->isUpgrading());
        // The peer's record is compared with what the manager reported. The number of reports must
        // be one for the permission, one for each block requested and one for the result.
        SimLinkUpgrade *peer = m_rig->linkUpgrade();
        QCOMPARE(peer->badPackets(), 0);
        QCOMPARE(peer->received(), image.mid(32)); // descriptor and body, nothing of the header
        // Every served request was reported with the peer's own progress byte.
        QCOMPARE(progress.count(), 1 + peer->requested().size() + 1);

        // A reconnect reads the version the microphone now runs.
        mic->unplug();
        // The manager has to notice the removal before the microphone returns, otherwise the wait
        // below might look at the old connection.
        QVERIFY(waitUntil([] { return !mgr()->isDevicePresent(); }, 3000));
        mic->plugIn();
        QVERIFY(waitUntil([&] { return scanUntilOpen() && mgr()->getDeviceInfo().value("version").toString() == version; },
                          5000));
    }

    void autoGainMeasurement_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("K7 measures") << Model::K7 << false;
        QTest::newRow("K7 cancelled") << Model::K7 << true;
        QTest::newRow("R40 switch only") << Model::R40 << false;
    }
    void autoGainMeasurement()
    {
        QFETCH(Model, model);
        QFETCH(bool, cancel);
        SimMicrophone *mic = connect(model);
        QVERIFY(identified(mgr()->getDeviceInfo()));
        // Changes are sent to subscribers, so the subscription must exist before the measurement
        // starts or the resulting gain could be missed.
        QVERIFY(waitUntil([&] { return mic->subscriberCount() == 1; }, 3000));
        // The pauses of 800 ms below are longer than the 600 set here, so a measurement that
        // should not run, or should have stopped, would have had time to deliver its result.
        mic->setAutoGainTiming(600, 50);
        mic->setAutoGainResult(22);
        // The levels arrive as private messages and the resulting gain as an attribute change, so
        // each signal has its own spy.
        QSignalSpy levels(mgr(), &HIDHotplugManager::priMsgCallback);
        QSignalSpy reports(mgr(), &HIDHotplugManager::messageReceived);
        // Counts the reports for attribute 5, the gain; the comparison adds 1 for a match and 0
        // otherwise.
        const auto gainReports = [&] {
            int n = 0;
            for (const QList<QVariant> &r : reports)
                n += r[0].toInt() == 5;
            return n;
        };

        // Writing 1 to attribute 3 starts a measurement on the K7. On the R40 it is stored and
        // nothing else follows.
        mgr()->messageSend(3, QByteArray(1, 1));
        if (model != Model::K7) {
            // Lets the full time pass with the event loop running, since the absence of messages
            // can only be shown by waiting.
            waitUntil([] { return false; }, 800);
            QCOMPARE(levels.count(), 0);
            QCOMPARE(gainReports(), 0);
            QCOMPARE(mic->attribute(3), QByteArray(1, 1)); // stored as the switch
            return;
        }
        // Three levels prove that the measurement is under way, so the cancelled row really
        // interrupts one.
        QVERIFY(waitUntil([&] { return levels.count() >= 3; }, 3000));
        if (cancel) {
            mgr()->messageSend(3, QByteArray(1, 0));
            QVERIFY(waitUntil([&] { return !mic->isMeasuring(); }, 3000));
            // Counted after the microphone has stopped measuring, as levels may still have come in
            // while the request was on its way.
            const int seen = levels.count();
            waitUntil([] { return false; }, 800);
            QVERIFY(levels.count() <= seen + 1); // one may have been under way
            QCOMPARE(gainReports(), 0);
            return;
        }
        QVERIFY(waitUntil([&] { return gainReports() == 1; }, 5000));
        int levelCount = 0;
        for (const QList<QVariant> &r : levels) {
            // The signal can carry other private messages too, and only 0x8002 holds a level.
            if (r[0].toUInt() != 0x8002)
                continue;
            ++levelCount;
            QVERIFY(r[1].toUInt() <= 30);
        }
        QVERIFY(levelCount >= 5);
        for (const QList<QVariant> &r : reports) {
            if (r[0].toInt() == 5)
                QCOMPARE(r[1].toList().value(0).toInt(), 22);
            QVERIFY(r[0].toInt() != 3); // the end is not announced: the result stays on screen
        }
        // The result is stored as the gain, and the switch has returned to 0 without the host
        // writing it.
        QCOMPARE(mic->attribute(5), QByteArray(1, 22));
        QCOMPARE(mic->attribute(3), QByteArray(1, 0));
        const int after = levels.count();
        waitUntil([] { return false; }, 300);
        QCOMPARE(levels.count(), after); // no level once the result is out
    }
};

QTEST_GUILESS_MAIN(TestSimPeers)
#include "tst_simpeers.moc"
