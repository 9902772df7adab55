// The audio processor's parameter protocol: command frames, record reads
// from answers split over reports, and the link state machine.
#include "hid_instance.h"

#include <hidsim.h>

#include <QtTest>
#include <cstring>

namespace {
// Tests the global gHid object over a simulated HID device known by this path. Each test queues
// input reports with pushFrame(), calls gHid, then checks the bytes written or the global records
// and state. Input must be queued before the call that reads it. init() and cleanup() open and
// close the device around each data row, so rows do not share reports.
const std::string kPath = "tst-processor";

QByteArray written(size_t i = 0)
{
    // An index past the last write gives an empty array, which lets a test check that nothing was
    // sent.
    const auto w = hidsim::writtenReports(kPath);
    if (w.size() <= i)
        return {};
    return QByteArray(reinterpret_cast<const char *>(w[i].data()), int(w[i].size()));
}

// An answer frame: header, group, channel, code, u16 length, data, checksum.
QByteArray answerFrame(uint8_t group, uint8_t code, const QByteArray &data)
{
    // The literal is split because C++ would otherwise read further hex digits into the \xAA
    // escape. The length 5 leaves out the terminating zero.
    QByteArray f("\xAA" "SNDC", 5);
    f.append(char(group));
    f.append('\0');
    f.append(char(code));
    // Low byte first: 88 data bytes give 58 00, and the whole frame is 11 + 88 = 99 bytes.
    f.append(char(data.size() & 0xFF));
    f.append(char(data.size() >> 8));
    f.append(data);
    f.append('\0');
    return f;
}

void pushFrame(const QByteArray &frame, int parts)
{
    // Rounds up so that no extra report is made: 99 bytes in 2 parts give 50 and 49, while
    // rounding down would leave a third report of one byte.
    const int each = int((frame.size() + parts - 1) / parts);
    for (int i = 0; i < frame.size(); i += each) {
        const QByteArray part = frame.mid(i, each).left(62); // what one report carries
        hidsim::Bytes r(64, 0);
        // Byte 0 is the report id and byte 1 the count of frame bytes that follow; the rest of the
        // 64 bytes stays zero.
        r[0] = 0x01;
        r[1] = uint8_t(part.size());
        std::memcpy(r.data() + 2, part.constData(), size_t(part.size()));
        hidsim::pushInput(kPath, r);
    }
}
} // namespace

class TstHidParam : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        hidsim::reset();
        hidsim::DeviceSpec spec;
        spec.path = kPath;
        spec.vendorId = 0x3327;
        spec.productId = 0x0820;
        hidsim::addDevice(spec);
        // The ids must match the simulated device above, or every test fails here.
        QVERIFY(gHid.hidOpenDevie(0x3327, 0x0820));
    }
    void cleanup() { gHid.HidClose(); }

    void commandFrames_data();
    void commandFrames();
    void commandLengthBound_data();
    void commandLengthBound();
    void recordRead_data();
    void recordRead();
    void stateMachine();
};

void TstHidParam::commandFrames_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("command"); // group, channel, code, 0, length, payload

    QTest::newRow("start link") << 0 << QByteArray::fromHex("0000810000");
    QTest::newRow("DS version, three zero bytes") << 1 << QByteArray::fromHex("0000820003000000");
    QTest::newRow("ADC gid, signed byte") << 2 << QByteArray::fromHex("30028600" "01fb");
    // -5 as a signed byte is fb, after a length of 1.
    QTest::newRow("ADC rate, u32") << 3 << QByteArray::fromHex("30018700" "0480bb0000");
    QTest::newRow("AGC target, float") << 4 << QByteArray::fromHex("51008200" "04000048c1");
    // -12.5 is 0xC1480000 as a 32-bit float, sent low byte first as 00 00 48 c1.
    QTest::newRow("denoise volume, int32") << 5 << QByteArray::fromHex("57008200" "04feffffff");
    QTest::newRow("save ADC, no payload") << 6 << QByteArray::fromHex("3001970000");
    QTest::newRow("mic band parameters") << 7 << QByteArray::fromHex("41038700" "18").append(QByteArray(24, '\x11'));
}

void TstHidParam::commandFrames()
{
    QFETCH(int, op);
    QFETCH(QByteArray, command);
    EQ_Param_t band;
    // Filling all bytes alike makes the expected payload independent of the field layout.
    std::memset(&band, 0x11, sizeof(band));
    switch (op) {
    case 0: gHid.hidStartLink(); break;
    case 1: gHid.hidReadDSVersion(); break;
    case 2: gHid.hidSetAdcGid(2, -5); break;
    case 3: gHid.hidSetAdcSampleRate(1, 48000); break;
    case 4: gHid.hidSetAgcTarget(-12.5f); break;
    case 5: gHid.hidSetDeNoiseVolum(-2); break;
    case 6: gHid.hidSaveAdcParam(1); break;
    case 7: gHid.hidSetMicEqBandParam(3, band); break;
    }
    const QByteArray r = written();
    // The 8 added bytes are report id, length, five header bytes and the checksum. The length byte
    // counts only what follows it, hence 6 more than the command.
    QCOMPARE(r.size(), command.size() + 8);
    QCOMPARE(uint8_t(r[0]), uint8_t(0x01));
    QCOMPARE(int(uint8_t(r[1])), command.size() + 6);
    QCOMPARE(r.mid(2, 5), QByteArray("\xAA" "SNDC", 5));
    QCOMPARE(r.mid(7, command.size()).toHex(), command.toHex());
    uint8_t sum = 0;
    for (int i = 2; i < r.size(); ++i)
        sum = uint8_t(sum + uint8_t(r[i]));
    // The checksum makes all bytes after the length byte add up to 0 modulo 256.
    QCOMPARE(sum, uint8_t(0));
}

void TstHidParam::commandLengthBound_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    // 248 + 8 fills the buffer exactly, and its length byte is 254; 249 would need 257 bytes.
    QTest::newRow("248: frame of 256 bytes") << 248 << true;
    QTest::newRow("249") << 249 << false;
    QTest::newRow("255") << 255 << false;
    QTest::newRow("256") << 256 << false;
}

// The frame is the command plus 8 bytes in a 256-byte report buffer.
void TstHidParam::commandLengthBound()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    QByteArray cmd(length, '\0');
    // Values from F0 to FF make the 8-bit sum wrap many times.
    for (int i = 0; i < length; ++i)
        cmd[i] = char(0xF0 + i % 16);
    const auto *bytes = reinterpret_cast<const unsigned char *>(cmd.constData());

    QCOMPARE(gHid.buildCmdPacket(bytes, uint16_t(length)), fits ? length + 8 : -1);
    // A refused command must leave the device open, so this is checked after both calls.
    QVERIFY(gHid.isOpened());
    QCOMPARE(gHid.hidSendCmd(bytes, uint16_t(length)), fits ? length + 8 : -1);
    QVERIFY(gHid.isOpened());
    const QByteArray r = written();
    if (!fits) {
        QVERIFY(r.isEmpty());
        return;
    }
    QCOMPARE(r.size(), 256);
    QCOMPARE(int(uint8_t(r[1])), length + 6);
    QCOMPARE(r.mid(7, length), cmd);
    uint8_t sum = 0;
    for (int i = 2; i < r.size(); ++i)
        sum = uint8_t(sum + uint8_t(r[i]));
    QCOMPARE(sum, uint8_t(0));
}

void TstHidParam::recordRead_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("truncated");
    // One report carries 62 of the 99 bytes, so the record is incomplete even though the frame was
    // not cut.
    QTest::newRow("one report") << 1 << false; // 99-byte frame does not fit: clipped to the report
    QTest::newRow("two reports") << 2 << false;
    QTest::newRow("three reports") << 3 << false;
    QTest::newRow("answer cut short") << 2 << true;
}

void TstHidParam::recordRead()
{
    QFETCH(int, parts);
    QFETCH(bool, truncated);
    QByteArray data(int(sizeof(adcCfg_t)), '\0');
    // Counting up from 1 makes a lost, repeated or swapped piece visible after joining.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i + 1);
    QByteArray frame = answerFrame(0x10, 0x81, data);
    if (truncated)
        frame.chop(20);
    // A stray short report before the answer is not its start.
    hidsim::pushInput(kPath, hidsim::Bytes{0x01, 0x03, 0x01, 0x02, 0x03});
    pushFrame(frame, parts);
    // Clearing the record and its flag first proves that this call filled them.
    std::memset(&adcCfg, 0, sizeof(adcCfg));
    adcCfgReady = false;

    // The read reports success even for an incomplete answer, because the built-in record then
    // takes its place.
    QVERIFY(gHid.hidGetAdcParam());
    QVERIFY(adcCfgReady);
    // Two hex digits stand for each byte, so position 14 is byte 7, the start of the command after
    // the header.
    QCOMPARE(written().toHex().mid(14, 10), QByteArray("1000810000"));
    const bool complete = parts > 1 && !truncated;
    if (complete) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&adcCfg), sizeof(adcCfg)), data);
    } else {
        QCOMPARE(adcCfg.gCfg[0].sr, 48000u); // the built-in record
        QCOMPARE(adcCfg.gCfg[1].wordLen, uint8_t(16));
    }
}

void TstHidParam::stateMachine()
{
    // Equalizer count 2 from a valid answer, then two records: one answered, one not.
    gHid.SetHidState(stateGetSpkEqNums);
    // QByteArray(1, 2) is one byte of value 2, the equalizer count.
    pushFrame(answerFrame(0x10, 0x84, QByteArray(1, 2)), 1);
    gHid.hidUpdateStatus();
    QCOMPARE(gHid.hidGetStatus(), stateReadSpkEqParam);
    QCOMPARE(spkEqNum, 2);
    QByteArray eq(int(sizeof(eq_chx_t)), '\x05');
    // Only the first record is queued, so the second of the two reads finds no answer. Both happen
    // within the single update below.
    pushFrame(answerFrame(0x10, 0x85, eq), 6);
    gHid.hidUpdateStatus();
    QCOMPARE(gHid.hidGetStatus(), stateGetMicEqNums);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&spkEq[0]), sizeof(eq_chx_t)), eq);
    QCOMPARE(spkEq[1].eqNum, uint8_t(10)); // built-in record
    const auto w = hidsim::writtenReports(kPath);
    QCOMPARE(int(w[w.size() - 1][8]), 1); // second record asked with index 1 in the channel byte

    // A silent processor: the walk still ends in stateFinishedOK, one step per call.
    gHid.SetHidState(stateOpened);
    QList<HidState_t> seen;
    // The limit of 40 ends the loop if a state never advances.
    for (int i = 0; i < 40 && gHid.hidGetStatus() != stateFinishedOK; ++i) {
        gHid.hidUpdateStatus();
        seen << gHid.hidGetStatus();
    }
    // Each call must move exactly one state forward, with none skipped or repeated; this relies on
    // consecutive enum values.
    QCOMPARE(seen.size(), int(stateFinishedOK) - int(stateOpened));
    for (int i = 0; i < seen.size(); ++i)
        QCOMPARE(int(seen[i]), int(stateOpened) + 1 + i);
    QVERIFY(adcCfgReady && dacCfgReady && i2sCfgReady && algCfgReady);
    QCOMPARE(micEqNum, 1);
    QCOMPARE(res_read_data_len, 0);
    // Another update must not leave the finished state.
    gHid.hidUpdateStatus();
    QCOMPARE(gHid.hidGetStatus(), stateFinishedOK);

    gHid.SetHidState(stateIdle);
    gHid.hidUpdateStatus();
    QVERIFY(!gHid.stepFlag());

    // Updating with the device closed must end in the failed state. cleanup() then closes it a
    // second time.
    gHid.HidClose();
    gHid.hidUpdateStatus();
    QCOMPARE(gHid.hidGetStatus(), stateFinishedFail);
}

QTEST_GUILESS_MAIN(TstHidParam)
#include "tst_hidparam.moc"
