// Link-upgrade packets and the host's answers to the device's packets.
#include "LinkUpgradeProtocol.h"
#include "HidUpgradeApi.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Stands in for the application behind the hooks. They capture this object, so it has to outlive
// them. The sets counter is not part of the hooks: start() takes that callback separately.
struct Recorder {
    QList<QByteArray> sent;
    QStringList progress;
    int clears = 0;
    int sets = 0;
    LinkUpgradeProtocol::Hooks hooks()
    {
        return {[this](const QByteArray &p) { sent << p; },
                [this](int v, const QString &t) { progress << QStringLiteral("%1 %2").arg(v).arg(t); },
                [this] { ++clears; }};
    }
};

// The CRC bytes stay zero, and the rows still expect answers, so the handler does not depend on
// the CRC of what it receives. A given n replaces the length field and lets a packet claim more
// data than it has.
QByteArray devicePacket(uint8_t cmd, const QByteArray &data, int n = -1)
{
    QByteArray p("\xAA\x55\x00\x00", 4);
    p.append(char(cmd));
    const int len = n < 0 ? int(data.size()) : n;
    p.append(char(len & 0xFF));
    p.append(char(len >> 8));
    p.append(data);
    return p;
}

// Seven bytes, low byte first: request(928, 40, 97) gives A0 03 00 00, then 28 00, then 61.
QByteArray request(uint32_t address, uint16_t count, uint8_t progress)
{
    QByteArray d;
    for (int i = 0; i < 4; ++i)
        d.append(char((address >> (8 * i)) & 0xFF));
    d.append(char(count & 0xFF));
    d.append(char(count >> 8));
    d.append(char(progress));
    return d;
}

QByteArray image1000()
{
    QByteArray b(1000, '\0');
    // The odd factor 31 makes any 256 neighbouring bytes distinct, so a range served from a wrong
    // offset is noticed.
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 31 + 7) & 0xFF);
    return b;
}
} // namespace

class TstLinkUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void crcs();
    void packetLayout_data();
    void packetLayout();
    void deviceMessages_data();
    void deviceMessages();
    void start();
};

// The two checksums share the polynomial and differ in the start value, 0xFFFF here and 0 for the
// boot loader, so they must not be swapped.
void TstLinkUpgrade::crcs()
{
    const auto *digits = reinterpret_cast<const unsigned char *>("123456789");
    QCOMPARE(LinkUpgradeProtocol::CalCrc(0xFFFF, digits, 9), uint16_t(0x29B1));
    QCOMPARE(HidUpgradeApi::crc16Xmodem(digits, 9), uint16_t(0x31C3));
    // Feeding the bytes one at a time must give the same value, so a checksum can be carried on
    // across pieces.
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < 9; ++i)
        crc = LinkUpgradeProtocol::GetCrc1byte(crc, digits[i]);
    QCOMPARE(crc, uint16_t(0x29B1));
}

void TstLinkUpgrade::packetLayout_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    // CRC-16/CCITT-FALSE over bytes 4.., little-endian in bytes 2-3.
    QTest::newRow("upgrade request") << 0x80 << QByteArray(1, '\0') << QByteArray::fromHex("aa55" "c86e" "80010000");
    QTest::newRow("three data bytes") << 0x81 << QByteArray("\x01\x02\x03", 3) << QByteArray::fromHex("aa55" "7310" "810300010203");
}

void TstLinkUpgrade::packetLayout()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    const QByteArray p = LinkUpgradeProtocol::buildPacket(uint8_t(command), data);
    // The checksum leaves out the two marker bytes and itself, so the body begins at the command.
    const QByteArray body = p.mid(4);
    const uint16_t crc = LinkUpgradeProtocol::CalCrc(0xFFFF, reinterpret_cast<const uchar *>(body.constData()), int(body.size()));
    QCOMPARE(p.left(2), QByteArray("\xAA\x55", 2));
    QCOMPARE(uint8_t(p[2]), uint8_t(crc & 0xFF));
    QCOMPARE(uint8_t(p[3]), uint8_t(crc >> 8));
    QCOMPARE(uint8_t(p[4]), uint8_t(command));
    QCOMPARE(int(uint8_t(p[5]) | uint8_t(p[6]) << 8), int(data.size()));
    QCOMPARE(p.mid(7), data);
    // The literal bytes are the independent proof; the checks above use CalCrc and would follow it
    // into an error.
    QCOMPARE(p.toHex(), expected.toHex());
}

// An accepted 0x81 request is answered with its own first six bytes, address and count, followed
// by image bytes from address + 32. The seventh byte only feeds the progress display.
void TstLinkUpgrade::deviceMessages_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("sentData"); // data of the one 0x81 answer, empty when nothing is sent
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<int>("clears");

    const QByteArray img = image1000();
    QTest::newRow("range served from offset 32")
        << devicePacket(0x81, request(0, 128, 10)) << request(0, 128, 10).left(6) + img.mid(32, 128)
        << QStringList{"10 升级进度:10"} << 0;
    // 928 + 32 = 960, so 40 bytes reach exactly the last image byte.
    QTest::newRow("range reaching the end")
        << devicePacket(0x81, request(1000 - 32 - 40, 40, 97)) << request(928, 40, 0).left(6) + img.right(40)
        << QStringList{"97 升级进度:97"} << 0;
    // 100 is kept for the end of the upgrade, so the value is held at 99 while the text shows what
    // the device sent.
    QTest::newRow("device progress 100 stays below 100")
        << devicePacket(0x81, request(0, 8, 100)) << request(0, 8, 0).left(6) + img.mid(32, 8)
        << QStringList{"99 升级进度:100"} << 0;
    // From 932 only 68 bytes remain. The answer is shorter, yet its count field still says 100.
    QTest::newRow("range cut short by the file end")
        << devicePacket(0x81, request(900, 100, 60)) << request(900, 100, 0).left(6) + img.right(68)
        << QStringList{"60 升级进度:60"} << 0;
    QTest::newRow("range ending at the file end, no image bytes left")
        << devicePacket(0x81, request(968, 32, 50)) << request(968, 32, 0).left(6) << QStringList{"50 升级进度:50"} << 0;
    // 999 + 1 does not exceed the file size, so the request is valid, but 1031 lies past the end
    // and no image bytes follow.
    QTest::newRow("last byte of the file")
        << devicePacket(0x81, request(999, 1, 50)) << request(999, 1, 0).left(6) << QStringList{"50 升级进度:50"} << 0;
    // The address must lie below the file size even for a count of 0; otherwise the upgrade ends
    // as failed.
    QTest::newRow("address at the file end")
        << devicePacket(0x81, request(1000, 0, 50)) << QByteArray() << QStringList{"100 升级失败"} << 1;
    QTest::newRow("range past the file end")
        << devicePacket(0x81, request(990, 20, 50)) << QByteArray() << QStringList{"100 升级失败"} << 1;
    // In 32 bits the sum would wrap to 0x10 and look valid, so the range check must not wrap.
    QTest::newRow("address wrapping around")
        << devicePacket(0x81, request(0xFFFFFFF0u, 0x20, 50)) << QByteArray() << QStringList{"100 升级失败"} << 1;
    // One byte short of a full request: ignored without an answer, a report or an end to the
    // upgrade.
    QTest::newRow("request of 6 data bytes")
        << devicePacket(0x81, request(0, 8, 1).left(6)) << QByteArray() << QStringList{} << 0;
    // Shorter than the seven bytes in front of the data, so there is no complete length field to
    // read.
    QTest::newRow("payload of 6 bytes") << devicePacket(0x80, {}).left(6) << QByteArray() << QStringList{} << 0;

    QTest::newRow("0x80 result 0") << devicePacket(0x80, QByteArray(1, 0)) << QByteArray() << QStringList{"0 可以升级"} << 0;
    // Refusals 1 to 3 end the upgrade. Result 0 keeps it running, and an unknown result changes
    // nothing.
    QTest::newRow("0x80 result 1") << devicePacket(0x80, QByteArray(1, 1)) << QByteArray() << QStringList{"0 不可以升级电量低"} << 1;
    QTest::newRow("0x80 result 2") << devicePacket(0x80, QByteArray(1, 2)) << QByteArray() << QStringList{"0 不可以升级设备忙"} << 1;
    QTest::newRow("0x80 result 3") << devicePacket(0x80, QByteArray(1, 3)) << QByteArray() << QStringList{"0 对码中不可以升级"} << 1;
    QTest::newRow("0x80 result 4") << devicePacket(0x80, QByteArray(1, 4)) << QByteArray() << QStringList{} << 0;
    QTest::newRow("0x80 with n 2") << devicePacket(0x80, QByteArray(2, 0)) << QByteArray() << QStringList{} << 0;
    // The length says 1 but no byte follows, so the handler has to compare the claim with the real
    // size.
    QTest::newRow("0x80 claiming a missing byte") << devicePacket(0x80, {}, 1) << QByteArray() << QStringList{} << 0;

    QTest::newRow("0x82 result 0") << devicePacket(0x82, QByteArray(1, 0)) << QByteArray() << QStringList{"100 升级成功"} << 1;
    QTest::newRow("0x82 result 1") << devicePacket(0x82, QByteArray(1, 1)) << QByteArray() << QStringList{"100 升级失败,版本低"} << 1;
    QTest::newRow("0x82 result 2") << devicePacket(0x82, QByteArray(1, 2)) << QByteArray() << QStringList{"100 升级失败,校验失败"} << 1;
    // 0x82 ends the upgrade whatever it carries; an unknown or missing result just adds no text.
    QTest::newRow("0x82 result 5") << devicePacket(0x82, QByteArray(1, 5)) << QByteArray() << QStringList{} << 1;
    QTest::newRow("0x82 without data") << devicePacket(0x82, {}) << QByteArray() << QStringList{} << 1;
    QTest::newRow("other command") << devicePacket(0x90, QByteArray(1, 0)) << QByteArray() << QStringList{} << 0;
}

void TstLinkUpgrade::deviceMessages()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, sentData);
    QFETCH(QStringList, progress);
    QFETCH(int, clears);

    Recorder r;
    LinkUpgradeProtocol::handle(payload, image1000(), r.hooks());
    QCOMPARE(r.progress, progress);
    QCOMPARE(r.clears, clears);
    // Empty means that no packet may go out. An answer without image bytes still has its six
    // leading bytes, so the two cases stay apart.
    if (sentData.isEmpty()) {
        QVERIFY(r.sent.isEmpty());
    } else {
        QCOMPARE(r.sent.size(), 1);
        QCOMPARE(r.sent[0].toHex(), LinkUpgradeProtocol::buildPacket(0x81, sentData).toHex());
    }
}

void TstLinkUpgrade::start()
{
    QTemporaryDir dir;
    QByteArray image("old");
    Recorder r;
    // Must be registered before the call; Qt Test also fails the function if the message never
    // comes.
    QTest::ignoreMessage(QtDebugMsg, "读取文件失败");
    // A missing file reports failure and clears the upgrade flag, without setting it or sending a
    // packet.
    QVERIFY(!LinkUpgradeProtocol::start(dir.filePath("missing.bin"), image, [&] { ++r.sets; }, r.hooks()));
    QCOMPARE(r.progress, QStringList{"0 升级失败"});
    QCOMPARE(r.clears, 1);
    QCOMPARE(r.sets, 0);
    QVERIFY(r.sent.isEmpty());

    QFile f(dir.filePath("fw.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(image1000());
    // Closing writes out the buffered bytes before start() reads the file.
    f.close();
    Recorder ok;
    QVERIFY(LinkUpgradeProtocol::start(f.fileName(), image, [&] { ++ok.sets; }, ok.hooks()));
    // The old contents are replaced, not extended.
    QCOMPARE(image, image1000());
    QCOMPARE(ok.sets, 1);
    QCOMPARE(ok.sent, QList<QByteArray>{QByteArray::fromHex("aa55c86e80010000")});
    // Success stays silent here: only the request goes out, and progress begins with the device's
    // reply.
    QVERIFY(ok.progress.isEmpty());
}

QTEST_GUILESS_MAIN(TstLinkUpgrade)
#include "tst_linkupgrade.moc"
