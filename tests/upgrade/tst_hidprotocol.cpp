// Boot-loader reports, answer reads and checks against a plain simulated device.
#include "HidUpgradeApi.h"
#include "hid_instance.h"

#include <hidsim.h>

#include <QtTest>
#include <cstring>

namespace {
const std::string kPath = "tst-bootloader";
constexpr uint16_t kVid = 0x3327, kPid = 0x0820;

// Byte 0 is 0x01, byte 1 the length and the payload starts at byte 2. A negative lengthByte writes
// the true payload size; any other value lets a row claim a length that does not fit. Size 1
// leaves only byte 0.
hidsim::Bytes answerReport(const QByteArray &payload, int lengthByte = -1, int size = 64)
{
    hidsim::Bytes r(size_t(size), 0);
    r[0] = 0x01;
    if (size > 1)
        r[1] = uint8_t(lengthByte >= 0 ? lengthByte : payload.size());
    // The second bound cuts the payload to what a short report holds: size 12 keeps 10 payload
    // bytes.
    for (int i = 0; i < payload.size() && i + 2 < size; ++i)
        r[size_t(i + 2)] = uint8_t(payload[i]);
    return r;
}

// An accepted answer starts with 0x07, followed by the command name and its data. The name ends at
// its first zero byte, so zero bytes have to come in through data.
QByteArray echo(const char *name, const QByteArray &data = {})
{
    return QByteArray(1, '\x07') + name + data;
}

// Both ends are inclusive. A range that contains its own check byte adds up to 0 modulo 256 when
// the check is right.
int sum(const hidsim::Bytes &r, int from, int to)
{
    int s = 0;
    for (int i = from; i <= to; ++i)
        s += r[size_t(i)];
    return s & 0xFF;
}
} // namespace

// The driver is the global gHid, and its answers land in the globals readbuf_readID and
// res_read_data_len. State would therefore leak from one row to the next if init() and cleanup()
// did not reset it around each row.
class TstHidProtocol : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        hidsim::reset();
        hidsim::DeviceSpec spec;
        spec.path = kPath;
        spec.vendorId = kVid;
        spec.productId = kPid;
        hidsim::addDevice(spec);
        std::memset(readbuf_readID, 0, sizeof(readbuf_readID));
        res_read_data_len = 0;
    }
    // Runs after failed rows too, and after rows that never opened a handle, so closing has to
    // work in any state.
    void cleanup() { gHid.HidClose(); }

    void reports_data();
    void reports();
    void answers_data();
    void answers();
    void commandFields_data();
    void commandFields();
    void crcAndPacketCounts_data();
    void crcAndPacketCounts();
    void closeTwice();
};

// A successful send returns the report size, n + 4, so 60 gives 64 and 7 gives 11. More than 60
// bytes or a closed handle gives -1, while an unknown kind gives 0.
void TstHidProtocol::reports_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("result");

    QTest::newRow("command 60") << 1 << 60 << true << 64;
    QTest::newRow("data 60") << 2 << 60 << true << 64;
    QTest::newRow("command 7") << 1 << 7 << true << 11;
    QTest::newRow("command 6 unchecked") << 1 << 6 << true << 10;
    QTest::newRow("command 61 refused") << 1 << 61 << true << -1;
    QTest::newRow("data 61 refused") << 2 << 61 << true << -1;
    QTest::newRow("unknown kind") << 3 << 60 << true << 0;
    QTest::newRow("no handle") << 1 << 60 << false << -1;
}

void TstHidProtocol::reports()
{
    QFETCH(int, kind);
    QFETCH(int, n);
    QFETCH(bool, open);
    QFETCH(int, result);

    if (open)
        QVERIFY(gHid.hidOpenDevie(kVid, kPid));
    unsigned char data[64];
    // The factor 7 is odd, so all 64 values differ modulo 256 and a shifted or dropped byte shows
    // up in the comparison.
    for (int i = 0; i < 64; ++i)
        data[i] = uint8_t(0xA0 + i * 7);
    if (kind == 2) {
        data[0] = 'c';
        data[1] = 'm';
    }
    QCOMPARE(gHid.hidSend_UpgradeCmd(data, uint16_t(n), uint8_t(kind)), result);

    const auto written = hidsim::writtenReports(kPath);
    // A refused send must leave no partial report behind. Returning here also keeps front() away
    // from an empty list.
    if (result <= 0) {
        QVERIFY(written.empty());
        return;
    }
    QCOMPARE(written.size(), size_t(1));
    const hidsim::Bytes &r = written.front();
    QCOMPARE(int(r.size()), n + 4);
    QCOMPARE(r[0], uint8_t(0x01));
    // The length byte counts everything after itself: the zero byte, n command bytes and the check
    // byte. For n = 60 it is 62, in a report of 64 bytes.
    if (kind == 1) {
        QCOMPARE(r[1], uint8_t(n + 2));
        QCOMPARE(r[2], uint8_t(0));
        QVERIFY(std::memcmp(r.data() + 3, data, size_t(n)) == 0);
    } else {
        // The caller's first byte stands in byte 1, outside the checksum.
        QVERIFY(std::memcmp(r.data() + 1, data, size_t(n + 2)) == 0);
    }
    // The check byte is the last one, at n + 3, and the sum starts at byte 2, so the report's
    // first two bytes are not covered. Below 7 bytes no check is calculated and the last byte
    // stays 0.
    if (n >= 7)
        QCOMPARE(sum(r, 2, n + 3), 0);
    else
        QCOMPARE(r[size_t(n + 3)], uint8_t(0));
}

void TstHidProtocol::answers_data()
{
    QTest::addColumn<bool>("confirm");               // false: version query (check 21), true: confirm (check 41)
    QTest::addColumn<QList<QByteArray>>("reports");  // raw input reports queued before the read
    QTest::addColumn<int>("readFailures");
    QTest::addColumn<int>("expectedRead");
    QTest::addColumn<QByteArray>("expectedPayload");
    QTest::addColumn<bool>("passes");

    auto raw = [](const hidsim::Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };
    const QByteArray version = echo("cm_vsrc", QByteArray("\x01\x02\x03", 3));
    const QByteArray confirm = echo("cm_upgd?isok", QByteArray(1, '\0'));
    // The explicit length keeps the embedded zero byte. This report starts with 0x55 instead of
    // 0x07, so a version query must not take it for its answer.
    const QByteArray link = raw(answerReport(QByteArray("\x55\x10\x00\x12\x34", 5)));
    using L = QList<QByteArray>;

    QTest::newRow("version") << false << L{raw(answerReport(version))} << 0 << 64 << version << true;
    // A 64-byte report has room for 62 payload bytes, so a claimed 255 yields the 11 version bytes
    // and 51 zeros.
    QTest::newRow("length byte 255 clamped to the report")
        << false << L{raw(answerReport(version, 255))} << 0 << 64 << (version + QByteArray(62 - version.size(), '\0')) << true;
    // Ten payload bytes arrive although 40 are claimed: 0x07, the seven name bytes and 01 02. The
    // echo is whole, so the check still passes.
    QTest::newRow("length byte beyond a short read")
        << false << L{raw(answerReport(version, 40, 12))} << 0 << 12 << version.left(10) << true;
    QTest::newRow("one byte") << false << L{raw(answerReport({}, -1, 1))} << 0 << 1 << QByteArray() << false;
    QTest::newRow("link report skipped") << false << L{link, raw(answerReport(version))} << 0 << 64 << version << true;
    QTest::newRow("only a link report") << false << L{link} << 0 << 0 << QByteArray() << false;
    // A report with the wrong echo is dropped, not stored: the count ends at 0 and the buffer is
    // empty, just as with silence.
    QTest::newRow("wrong echo") << false << L{raw(answerReport(echo("cm_vsrx")))} << 0 << 0 << QByteArray() << false;
    QTest::newRow("silent") << false << L{} << 0 << 0 << QByteArray() << false;
    // The failure wins over the good answer already queued and gives -1, which keeps an error
    // distinct from silence at 0.
    QTest::newRow("read error") << false << L{raw(answerReport(version))} << 1 << -1 << QByteArray() << false;

    QTest::newRow("confirm") << true << L{raw(answerReport(confirm))} << 0 << 64 << confirm << true;
    // Confirm passes on the mere arrival of a report, whatever its length or text. The same single
    // byte fails the version query above.
    QTest::newRow("confirm one byte") << true << L{raw(answerReport({}, -1, 1))} << 0 << 1 << QByteArray() << true;
    QTest::newRow("confirm two bytes") << true << L{raw(answerReport(confirm, -1, 2))} << 0 << 2 << QByteArray() << true;
    QTest::newRow("confirm silent") << true << L{} << 0 << 0 << QByteArray() << false;
    QTest::newRow("confirm answer with other text")
        << true << L{raw(answerReport(QByteArray("\x07OK", 3)))} << 0 << 64 << QByteArray("\x07OK", 3) << true;
    QTest::newRow("confirm takes any report") << true << L{link} << 0 << 64 << QByteArray("\x55\x10\x00\x12\x34", 5) << true;
    QTest::newRow("confirm read error") << true << L{} << 1 << -1 << QByteArray() << false;
}

void TstHidProtocol::answers()
{
    QFETCH(bool, confirm);
    QFETCH(QList<QByteArray>, reports);
    QFETCH(int, readFailures);
    QFETCH(int, expectedRead);
    QFETCH(QByteArray, expectedPayload);
    QFETCH(bool, passes);

    QVERIFY(gHid.hidOpenDevie(kVid, kPid));
    HidUpgradeApi api;
    // A stale answer of an earlier command must not survive into this one.
    std::memset(readbuf_readID, 0xEE, sizeof(readbuf_readID));
    // No row expects 99, so a command that forgot to set the count would fail.
    res_read_data_len = 99;
    // Input and failures must be in place before the command, because it sends and reads within
    // one call.
    for (const QByteArray &r : reports)
        hidsim::pushInput(kPath, hidsim::Bytes(r.begin(), r.end()));
    if (readFailures)
        hidsim::failReads(kPath, readFailures);
    if (confirm)
        gHid.hid_CMD_Upgrade_is_ok_4_1(100);
    else
        gHid.hid_CMD_SDK_duziviriz_version_2_1();

    QCOMPARE(res_read_data_len, expectedRead);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(readbuf_readID), expectedPayload.size()), expectedPayload);
    // Everything past the payload must be zero, which proves that the 0xEE filling was cleared and
    // not just partly overwritten.
    for (int i = expectedPayload.size(); i < 256; ++i)
        QCOMPARE(readbuf_readID[i], uint8_t(0));
    // api sent nothing itself; it judges the state left by the gHid call, so it has to come after
    // that call.
    QCOMPARE(api.checkAck(confirm ? 41 : 21) == 0, passes);
}

void TstHidProtocol::commandFields_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("expected"); // the 60 command bytes, zero-padded

    // Replacing equally long pieces keeps the array at 60 bytes. The fields carry their own length
    // because they contain zero bytes.
    auto cmd = [](const char *name, const QByteArray &fields = {}, int at = 0) {
        QByteArray b(60, '\0');
        b.replace(0, int(strlen(name)), name);
        if (!fields.isEmpty())
            b.replace(at, fields.size(), fields);
        return b;
    };
    QByteArray shake = cmd("cm_vcrc", gHid.handshakeConstant(), 7);
    // The CRC 0x31C3 follows the six constant bytes at 7 to 12, low byte first and widened to four
    // bytes.
    shake.replace(13, 4, QByteArray("\xC3\x31\x00\x00", 4));
    QTest::newRow("jump") << 0 << cmd("cm_rest?isok");
    QTest::newRow("handshake") << 1 << shake;
    QTest::newRow("version") << 2 << cmd("cm_vsrc");
    // Address and size take three bytes each, low byte first: 0x10000 becomes 00 00 01 and
    // 0x100000 becomes 00 00 10.
    QTest::newRow("erase") << 3 << cmd("cm_code", QByteArray("\x00\x00\x01\x00\x00\x10", 6), 7);
    QTest::newRow("confirm") << 4 << cmd("cm_upgd?isok", QByteArray("\x00\x00\x10", 3), 12);
    QTest::newRow("finish") << 5 << cmd("cm_fnsh?isok");
}

void TstHidProtocol::commandFields()
{
    QFETCH(int, command);
    QFETCH(QByteArray, expected);

    QVERIFY(gHid.hidOpenDevie(kVid, kPid));
    switch (command) {
    case 0: gHid.hid_CMD_SDK_Jump_to_DUZIVIRIZ_is_ok_1_1(); break;
    case 1: gHid.hidShakeHand(0x31C3); break;
    case 2: gHid.hid_CMD_SDK_duziviriz_version_2_1(); break;
    case 3: gHid.hid_CMD_Code_3_2(0x10000, 0x100000, 1); break;
    case 4: gHid.hid_CMD_Upgrade_is_ok_4_1(0x100000); break;
    case 5: gHid.hid_CMD_Finish_is_ok_4_2(); break;
    }
    const auto written = hidsim::writtenReports(kPath);
    // No answer is queued, and still exactly one report may go out, so silence does not cause a
    // resend.
    QCOMPARE(written.size(), size_t(1));
    const hidsim::Bytes &r = written.front();
    QCOMPARE(int(r.size()), 64);
    // Comparing as hex makes a failure message show the differing bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.data() + 3), 60).toHex(' '), expected.toHex(' '));
    QCOMPARE(sum(r, 2, 63), 0);
}

void TstHidProtocol::crcAndPacketCounts_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("lastPacketBytes");
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("56") << 56 << 1 << 56;
    QTest::newRow("57") << 57 << 2 << 1;
    // 18724 full packets of 56 bytes cover 1048544 bytes, which leaves 32 for packet 18725.
    QTest::newRow("1 MiB") << 1048576 << 18725 << 32;
}

void TstHidProtocol::crcAndPacketCounts()
{
    QFETCH(int, size);
    QFETCH(int, packets);
    QFETCH(int, lastPacketBytes);
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. With length 0
    // the result is the start value 0, and the null pointer is not read.
    QCOMPARE(HidUpgradeApi::crc16Xmodem(reinterpret_cast<const unsigned char *>("123456789"), 9), uint16_t(0x31C3));
    QCOMPARE(HidUpgradeApi::crc16Xmodem(nullptr, 0), uint16_t(0));
    QCOMPARE(HidUpgradeApi::packetCount(size), packets);
    // The packet number of the largest image has to fit in 16 bits.
    QVERIFY(packets < 65536);
    QCOMPARE(size - (packets - 1) * HidUpgradeApi::kPacketData, lastPacketBytes);
}

void TstHidProtocol::closeTwice()
{
    QVERIFY(gHid.hidOpenDevie(kVid, kPid));
    QCOMPARE(gHid.hidGetStatus(), stateOpened);
    gHid.HidClose();
    gHid.HidClose();
    // The second close must not reach the device layer again, so one close is recorded for two
    // calls.
    QCOMPARE(hidsim::record().closes, 1);
    QCOMPARE(gHid.hidGetStatus(), stateClosed);
    // No simulated device has this product id. A failed open has its own status, distinct from
    // closed, and sets the step flag.
    QVERIFY(!gHid.hidOpenDevie(kVid, 0x1234));
    QCOMPARE(gHid.hidGetStatus(), stateFinishedFail);
    QVERIFY(gHid.stepFlag());
}

QTEST_GUILESS_MAIN(TstHidProtocol)
#include "tst_hidprotocol.moc"
