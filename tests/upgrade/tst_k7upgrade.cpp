// The whole K7 upgrade (task and boot-loader driver) against the simulated K7.
#include "FirmwareUpgradeTask.h"
#include "SimK7BootLoader.h"
#include "hid_instance.h"

#include <hidsim.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

using simk7::SimK7BootLoader;

namespace {
// One call of the progress callback, kept in the order of arrival.
struct Report {
    int percent;
    QString text;
};

// These waits are tied to the simulated times: the 60 ms erase wait must exceed the 5 ms of
// fastSim() but stay well below the 400 ms of the "late erase" fault, and the 400 ms jump limit
// must exceed the 40 ms re-enumeration.
HidUpgradeApi::Timing fastTiming()
{
    HidUpgradeApi::Timing t;
    t.closeSleepMs = 5;
    t.enumSleepMs = 10;
    t.jumpTimeoutMs = 400;
    t.eraseWaitMs = 60;
    t.packetWaitMs = 0;
    t.finishWaitMs = 5;
    t.rebootTimeoutMs = 2000;
    return t;
}

FirmwareUpgradeTask::Options fastOptions()
{
    FirmwareUpgradeTask::Options o;
    // With few attempts and short sleeps, the rows without a device end quickly instead of polling
    // on.
    o.checkAttempts = 10;
    o.checkSleepMs = 20;
    o.timing = fastTiming();
    return o;
}

simk7::Config fastSim()
{
    simk7::Config c;
    c.reenumerateDelayMs = 40;
    c.eraseMs = 5;
    return c;
}

// Applies one named fault of the table to the simulated K7's configuration.
void applyFault(const QString &fault, simk7::Config &c)
{
    // A name without a branch leaves the configuration unchanged. That is intended for the empty
    // name and for "open fails" and "wrong constant", which failures() applies itself; a new fault
    // needs a branch here or there, or its row runs against a healthy device.
    if (fault == "version FF") { c.version[0] = c.version[1] = c.version[2] = 0xFF; }
    else if (fault == "no re-enumeration") c.reenumerateDelayMs = -1;
    else if (fault == "silent") c.silent = true;
    else if (fault == "wrong handshake echo") c.wrongEchoFor = "cm_vcrc";
    else if (fault == "late erase") c.eraseMs = 400;
    else if (fault == "late answers") c.answerDelayMs = 150;
    else if (fault == "write fails at packet 3") c.failWritesFromPacket = 3;
    else if (fault == "write fails at packet 1") c.failWritesFromPacket = 1;
    else if (fault == "vanishes at packet 2") c.vanishAtPacket = 2;
    else if (fault == "vanishes at finish") c.vanishAtCommand = "cm_fnsh?isok";
    else if (fault == "no confirm") c.noConfirmAnswer = true;
    else if (fault == "one-byte answers") c.answerBytes = 1;
    else if (fault == "length byte 255") c.lengthByte255 = true;
    else if (fault == "link report in answer window") c.linkReportBeforeAnswer = true;
    else if (fault == "slightly late answers") c.answerDelayMs = 3;
    else if (fault == "confirm answer without echo") c.confirmAnswerText = "OK";
}

// Collects all that one upgrade tells its caller. The result starts at -1, a value no table
// expects, so a run that never happened cannot pass for a finished one.
class Run
{
public:
    std::vector<Report> reports;
    int flagClears = 0;
    QString lastError;
    int result = -1;

    // Blocks until the upgrade ends. The callbacks write into this object, and a second call would
    // append to the reports of the first.
    void exec(const QString &path, uint16_t vid, const FirmwareUpgradeTask::Options &o = fastOptions())
    {
        result = FirmwareUpgradeTask::run(
            path, vid, 0x0820, [this](int p, const QString &t) { reports.push_back({p, t}); },
            [this] { ++flagClears; }, o, &lastError);
    }
    // Packet reports are recognised by the start of their text. Without them the list is the fixed
    // sequence of steps, independent of the image size.
    QList<int> percents(bool withPackets) const
    {
        QList<int> out;
        for (const Report &r : reports)
            if (withPackets || !r.text.startsWith(QStringLiteral("发送数据包")))
                out << r.percent;
        return out;
    }
    // Equal neighbours are allowed, and fewer than two reports count as ordered.
    bool nonDecreasing() const
    {
        for (size_t i = 1; i < reports.size(); ++i)
            if (reports[i].percent < reports[i - 1].percent)
                return false;
        return true;
    }
};
} // namespace

class TstK7Upgrade : public QObject
{
    Q_OBJECT
private slots:
    void init() { hidsim::reset(); }
    // Runs after each row, when the row's simulated device is already gone, and so catches leaked
    // handles and use after close on success and failure paths alike. The handshake constant lives
    // in the global gHid and must be put back, or the "wrong constant" row would spoil the rows
    // after it.
    void cleanup()
    {
        QCOMPARE(hidsim::record().openHandles, 0);
        QCOMPARE(hidsim::record().useAfterClose, 0);
        QVERIFY(!gHid.isOpened());
        gHid.setHandshakeConstant(QByteArray(reinterpret_cast<const char *>(hidProtocol::kDefaultHandshake), 6));
    }

    void succeeds_data();
    void succeeds();
    void failures_data();
    void failures();
    void foundAtThirdCheck();
    void ignoresOtherProductsOfTheVendor();
    void realTiming();
    void packetGaps_data();
    void packetGaps();

private:
    // Creates a file of random bytes, so that swapped or misplaced packets change the flash
    // contents. The name depends on the size alone: a second image of the same size replaces the
    // first. Size 0 gives an empty file.
    QString writeImage(int size, QByteArray *bytes = nullptr)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = m_dir.filePath(QStringLiteral("fw-%1.bin").arg(size));
        QFile f(path);
        // A write failure ends the whole program, since no later check would mean anything. The
        // file is closed when f goes out of scope, before a caller can use the path.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
            qFatal("cannot write the image");
        if (bytes)
            *bytes = data;
        return path;
    }
    // Lives as long as the test object and deletes the images with it.
    QTemporaryDir m_dir;
};

void TstK7Upgrade::succeeds_data()
{
    QTest::addColumn<bool>("fromFirmware");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("fault");

    QTest::newRow("firmware, 1000 bytes") << true << 1000 << "";
    QTest::newRow("boot loader, 1000 bytes") << false << 1000 << "";
    // 56 bytes fill one packet exactly, and the next row has a single byte in its only packet;
    // both ends of the one-packet range are covered.
    QTest::newRow("one packet") << false << 56 << "";
    QTest::newRow("one byte") << false << 1 << "";
    QTest::newRow("64 KiB") << true << 65536 << "";
    QTest::newRow("length byte 255") << true << 300 << "length byte 255";
    QTest::newRow("link report in answer window") << true << 300 << "link report in answer window";
    // The delay is 3 ms, which the driver must tolerate. The 150 ms of "late answers" in
    // failures_data() is beyond its patience.
    QTest::newRow("answers a little late") << true << 300 << "slightly late answers";
    QTest::newRow("confirm answer without echo") << true << 300 << "confirm answer without echo";
}

void TstK7Upgrade::succeeds()
{
    QFETCH(bool, fromFirmware);
    QFETCH(int, size);
    QFETCH(QString, fault);

    QByteArray image;
    const QString path = writeImage(size, &image);
    simk7::Config cfg = fastSim();
    applyFault(fault, cfg);
    SimK7BootLoader sim(fromFirmware ? SimK7BootLoader::Firmware : SimK7BootLoader::BootLoader, cfg);

    Run run;
    run.exec(path, 0x3327);
    QCOMPARE(run.result, 0);
    // Stricter than an empty text: success must not assign the error at all.
    QVERIFY(run.lastError.isNull());
    QCOMPARE(run.flagClears, 1);

    QCOMPARE(sim.flash(size), image);
    // The CRC covers exactly the bytes of the file, so padding in the last packet must not enter
    // it.
    const uint16_t crc = HidUpgradeApi::crc16Xmodem(reinterpret_cast<const uchar *>(image.constData()), size);
    QCOMPARE(sim.handshakeCrc(), crc);
    QVERIFY(sim.confirmed());
    QVERIFY(sim.finished());
    QCOMPARE(sim.badChecksums(), 0);
    QCOMPARE(sim.badPackets(), 0);
    const int packets = HidUpgradeApi::packetCount(size);
    QCOMPARE(sim.packetsReceived(), packets);

    QVERIFY(run.nonDecreasing());
    QCOMPARE(run.reports.back().percent, 100);
    QCOMPARE(run.reports.back().text, QStringLiteral("升级成功"));
    // A start from firmware goes through the version query and the jump, at 12 to 20 percent. A
    // device already in its boot loader has the single step 15 instead, and from 35 on both paths
    // are the same.
    const QList<int> steps = fromFirmware
        ? QList<int>{0, 5, 12, 14, 18, 20, 35, 40, 45, 55, 70, 85, 95, 100}
        : QList<int>{0, 5, 15, 35, 40, 45, 55, 70, 85, 95, 100};
    QCOMPARE(run.percents(false), steps);
    // One packet report each time the percentage moves: for the first
    // packet of each step from 70 to 79.
    QList<int> firstOfStep;
    // Packet index stands at 70 + (index - 1) * 10 / packets. With 18 packets, 1 and 2 give 70 and
    // packet 3 gives 20 / 18 = 1, so 71 and a report. Index 1 needs its own test, because -10 / 18
    // rounds to 0 and would look like no change. With 6 packets some percentages are skipped: 70,
    // 71, 73.
    for (int index = 1; index <= packets; ++index)
        if (index == 1 || 70 + (index - 1) * 10 / packets != 70 + (index - 2) * 10 / packets)
            firstOfStep.append(index);
    QCOMPARE(run.percents(true).size(), steps.size() + firstOfStep.size());
    int k = 0;
    for (const Report &r : run.reports) {
        if (!r.text.startsWith(QStringLiteral("发送数据包")))
            continue;
        // Guards the lookup below when more packet reports arrive than expected; the comparison
        // after the loop catches too few.
        QVERIFY(k < firstOfStep.size());
        const int index = firstOfStep[k++];
        QCOMPARE(r.text, QStringLiteral("发送数据包 %1/%2").arg(index).arg(packets));
        QCOMPARE(r.percent, 70 + (index - 1) * 10 / packets);
    }
    QCOMPARE(k, firstOfStep.size());
    // A successful run may not show a text with "failed" or "not allowed" at any moment, not even
    // briefly.
    for (const Report &r : run.reports) {
        QVERIFY2(!r.text.contains(QStringLiteral("失败")) && !r.text.contains(QStringLiteral("不可以")),
                 qPrintable(r.text));
        // The size is hex without padding and the CRC is padded to four digits, so 1000 bytes show
        // as 0x3e8.
        if (r.percent == 35)
            QCOMPARE(r.text, QStringLiteral("固件加载完成: 大小=0x%1, CRC=0x%2")
                                 .arg(size, 0, 16).arg(crc, 4, 16, QLatin1Char('0')));
        if (r.percent == 14)
            QCOMPARE(r.text, QStringLiteral("DUZIVIRIZ 版本: 01-02-03"));
    }
}

// The results group the causes: 2 for no device or one that cannot be opened, 3 for an unusable
// file, 4 when firmware does not get to its boot loader, and 1 for a failed step inside the boot
// loader.
void TstK7Upgrade::failures_data()
{
    QTest::addColumn<int>("start");     // 0 firmware, 1 boot loader, 2 no device
    QTest::addColumn<int>("size");      // -1: no file
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");

    QTest::newRow("no device") << 2 << 100 << "" << 2 << "";
    QTest::newRow("version FF FF FF") << 0 << 100 << "version FF" << 4 << "设备不存在DuzivIriz";
    QTest::newRow("silent firmware") << 0 << 100 << "silent" << 4 << "设备不存在DuzivIriz";
    QTest::newRow("no re-enumeration") << 0 << 100 << "no re-enumeration" << 4 << "SDK跳转到DuzivIriz失败";
    QTest::newRow("missing file") << 1 << -1 << "" << 3 << "无法打开固件文件: %1";
    QTest::newRow("empty file") << 1 << 0 << "" << 3 << "固件文件大小异常: 0 Bytes";
    // One byte above the limit of 1048576.
    QTest::newRow("file above 1 MiB") << 1 << 1048577 << "" << 3 << "固件文件大小异常: 1048577 Bytes";
    QTest::newRow("boot loader cannot be opened") << 1 << 100 << "open fails" << 2 << "打开DuzivIriz HID设备失败";
    QTest::newRow("wrong handshake echo") << 1 << 100 << "wrong handshake echo" << 1 << "握手失败，错误ID[2-0]";
    QTest::newRow("wrong handshake constant") << 1 << 100 << "wrong constant" << 1 << "握手失败，错误ID[2-0]";
    QTest::newRow("silent boot loader") << 1 << 100 << "silent" << 1 << "握手失败，错误ID[2-0]";
    QTest::newRow("late answers") << 1 << 100 << "late answers" << 1 << "握手失败，错误ID[2-0]";
    QTest::newRow("one-byte answers") << 1 << 100 << "one-byte answers" << 1 << "握手失败，错误ID[2-0]";
    // Erasing takes 400 ms here while the driver waits 60 ms, so its answer is missing when the
    // driver checks for it.
    QTest::newRow("late erase") << 1 << 100 << "late erase" << 1 << "擦除失败，错误ID[3-2]";
    // 300 bytes make five full packets and one of 20 bytes, hence the 6 in the error text.
    QTest::newRow("write fails at packet 1") << 1 << 300 << "write fails at packet 1" << 1 << "发送固件数据失败 (包1/6)";
    QTest::newRow("write fails at packet 3") << 1 << 300 << "write fails at packet 3" << 1 << "发送固件数据失败 (包3/6)";
    // The device disappears on packet 2, but the loss shows only when the write of packet 3 fails,
    // so the error names packet 3.
    QTest::newRow("vanishes after packet 2") << 0 << 300 << "vanishes at packet 2" << 1 << "发送固件数据失败 (包3/6)";
    QTest::newRow("no confirm") << 1 << 300 << "no confirm" << 1 << "升级确认失败，错误ID[4-1]";
    QTest::newRow("vanishes at finish") << 0 << 300 << "vanishes at finish" << 1 << "完成升级失败，设备未回到固件模式";
}

void TstK7Upgrade::failures()
{
    QFETCH(int, start);
    QFETCH(int, size);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, error);

    const QString path = size < 0 ? m_dir.filePath("missing.bin") : writeImage(size);
    // The path is known only at run time, so the table carries a placeholder for it.
    if (error.contains("%1"))
        error = error.arg(path);
    simk7::Config cfg = fastSim();
    applyFault(fault, cfg);
    if (fault == "wrong constant")
        gHid.setHandshakeConstant(QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    // A pointer, because the rows with start 2 must run with no device at all.
    std::unique_ptr<SimK7BootLoader> sim;
    if (start != 2)
        sim = std::make_unique<SimK7BootLoader>(start == 0 ? SimK7BootLoader::Firmware : SimK7BootLoader::BootLoader, cfg);
    // Only the boot loader's path refuses to open, so the device is still found and the failure
    // comes at the open.
    if (fault == "open fails")
        hidsim::setOpenFails(cfg.bootPath, true);

    Run run;
    run.exec(path, 0x3327);
    QCOMPARE(run.result, result);
    QCOMPARE(run.lastError, error);
    QCOMPARE(run.flagClears, 1);
    QVERIFY(run.nonDecreasing() || run.reports.back().percent == 0);
    // What the interface sees last: a failure text.
    QCOMPARE(run.reports.back().percent, 0);
    QCOMPARE(run.reports.back().text, QStringLiteral("升级失败"));
    // The failure text may come only as the last report. Adding 1 to i, instead of subtracting
    // from the unsigned size, keeps the bound right for an empty list.
    for (size_t i = 0; i + 1 < run.reports.size(); ++i)
        QVERIFY(!run.reports[i].text.contains(QStringLiteral("失败")));
    // A search that finds nothing reports no progress, so the failure is the one and only report.
    if (start == 2)
        QCOMPARE(run.reports.size(), size_t(1));
    // The boot loader is never told to finish after a failure.
    if (sim)
        QVERIFY(!sim->finished());
}

// The upgrade polls in a worker thread while no device exists, and the test thread attaches one
// later. Only the worker touches run until join(), so it needs no lock.
void TstK7Upgrade::foundAtThirdCheck()
{
    QByteArray image;
    const QString path = writeImage(200, &image);
    Run run;
    FirmwareUpgradeTask::Options o = fastOptions();
    o.checkSleepMs = 100;
    // Checks enough for a test thread that wakes late from its sleep.
    o.checkAttempts = 100;
    QElapsedTimer t;
    t.start();
    std::atomic<qint64> startedAt{-1};
    std::thread worker([&] {
        run.result = FirmwareUpgradeTask::run(
            path, 0x3327, 0x0820,
            [&](int p, const QString &s) {
                // Failing checks report nothing, so the first report marks the moment the device
                // was found.
                if (run.reports.empty())
                    startedAt = t.elapsed();
                run.reports.push_back({p, s});
            },
            [&] { ++run.flagClears; }, o, &run.lastError);
    });
    // Each failing check: 10 enumerations 10 ms apart, then 100 ms of sleep.
    QThread::msleep(2 * 200 + 60);
    std::unique_ptr<SimK7BootLoader> sim = std::make_unique<SimK7BootLoader>(SimK7BootLoader::BootLoader, fastSim());
    // Joined before the first check, because a failing QCOMPARE returns from the function and
    // destroying a running std::thread terminates the program.
    worker.join();
    QCOMPARE(run.result, 0);
    QCOMPARE(sim->flash(200), image);
    // Only the lower bound is tested; a late wake-up can delay the start by any amount.
    QVERIFY2(startedAt >= 2 * 200, qPrintable(QString::number(startedAt)));
    QCOMPARE(run.reports.front().percent, 0);
}

void TstK7Upgrade::ignoresOtherProductsOfTheVendor()
{
    QByteArray image;
    const QString path = writeImage(500, &image);
    hidsim::DeviceSpec other;
    other.path = "other-product";
    other.vendorId = 0x3327;
    other.productId = 0x1234;
    hidsim::addDevice(other);

    Run none;
    none.exec(path, 0x3327);
    // The vendor matches but the product does not, and that has to count as no device.
    QCOMPARE(none.result, 2);

    SimK7BootLoader sim(SimK7BootLoader::Firmware, fastSim());
    Run run;
    run.exec(path, 0x3327);
    QCOMPARE(run.result, 0);
    QCOMPARE(sim.flash(500), image);
    QVERIFY(hidsim::writtenReports("other-product").empty());
    // The second report names the product that was found, which is neither the 0x0820 passed in
    // nor the other device's 0x1234.
    QCOMPARE(run.reports[1].text, QStringLiteral("发现设备 PID: 0x9829"));

    Run vendorZero;
    // Vendor 0 must not act as a wildcard, although devices are still attached.
    vendorZero.exec(path, 0);
    QCOMPARE(vendorZero.result, 2);
}

void TstK7Upgrade::realTiming()
{
    // The driver's own waits at their real values: 300 ms closes, the 3500 ms
    // erase wait and the 5000 ms limit for the re-enumeration.
    QByteArray image;
    const QString path = writeImage(1000, &image);
    FirmwareUpgradeTask::Options o;
    {
        simk7::Config cfg;
        // Just inside the 3500 ms erase wait, so a shortened wait would make this run fail.
        cfg.eraseMs = 3400;
        SimK7BootLoader sim(SimK7BootLoader::Firmware, cfg);
        Run run;
        QElapsedTimer t;
        t.start();
        run.exec(path, 0x3327, o);
        QCOMPARE(run.result, 0);
        QCOMPARE(sim.flash(1000), image);
        // At least 4100 ms, the erase wait and two closes, which proves that the waits really took
        // place.
        QVERIFY(t.elapsed() >= 3500 + 2 * 300);
    }
    // Both halves share one test function, so init() does not run between them.
    hidsim::reset();
    {
        simk7::Config cfg;
        cfg.reenumerateDelayMs = 6500; // after the driver has given up
        SimK7BootLoader sim(SimK7BootLoader::Firmware, cfg);
        Run run;
        QElapsedTimer t;
        t.start();
        run.exec(path, 0x3327, o);
        // Given up before the device came back (on the simulated device's
        // clock), not before the limit.
        QCOMPARE(run.result, 4);
        QCOMPARE(run.lastError, QStringLiteral("SDK跳转到DuzivIriz失败"));
        QVERIFY(t.elapsed() >= 5000);
    }
}

// Data packets at the real waits (1 ms before each write, 5 ms after it):
// no two arrive closer than 6 ms, also after the upgrading thread stalled
// (here in the progress report), whose delay is not made up afterwards.
void TstK7Upgrade::packetGaps_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::newRow("steady") << 0;
    QTest::newRow("stall of 40 ms") << 40;
}

void TstK7Upgrade::packetGaps()
{
    QFETCH(int, stallMs);
    QByteArray image;
    // Exactly 120 full packets, which puts 12 packets on each percent from 70 to 79.
    const QString path = writeImage(56 * 120, &image);
    FirmwareUpgradeTask::Options o = fastOptions();
    // Taken from the driver's defaults, so the test follows them. The next line pins the value,
    // because the 6 ms limit below is built on it.
    o.timing.packetWaitMs = HidUpgradeApi::Timing().packetWaitMs;
    QCOMPARE(o.timing.packetWaitMs, 5);
    SimK7BootLoader sim(SimK7BootLoader::BootLoader, fastSim());
    bool stalled = false;
    QString lastError;
    const int result = FirmwareUpgradeTask::run(
        path, 0x3327, 0x0820,
        [&](int percent, const QString &text) {
            // The first packet report at 72 percent belongs to packet 25, since 24 * 10 / 120 = 2.
            // Sleeping in the callback holds up the sending thread itself. The steady row sleeps 0
            // ms but sets the flag too, so the check after the run holds for both rows.
            if (percent == 72 && text.startsWith(QStringLiteral("发送数据包")) && !stalled) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
            }
        },
        [] {}, o, &lastError);
    QCOMPARE(result, 0);
    QVERIFY(stalled);
    QCOMPARE(sim.flash(image.size()), image);
    QCOMPARE(sim.packetsReceived(), 120);
    // The count is in nanoseconds.
    const double shortestMs = double(sim.shortestPacketGap().count()) / 1e6;
    // The shortest gap decides, so a single burst after the stall is enough to fail.
    QVERIFY2(shortestMs >= 6.0, qPrintable(QStringLiteral("shortest gap %1 ms").arg(shortestMs)));
}

QTEST_GUILESS_MAIN(TstK7Upgrade)
#include "tst_k7upgrade.moc"
