// The audio processor's parameter protocol on the boot-loader handle: framed
// "SNDC" commands, record reads, the link state machine and the printers.
#include "hid_instance.h"
#include "hidprotocol.h"
#include "BootAnswer.h"

#include <hidapi.h>

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// These records belong to the whole program, not to one hidProtocol object. The hidGet methods
// overwrite them, and the dump functions print them.
adcCfg_t adcCfg{};
dacCfg_t dacCfg{};
i2sCfg_t i2sCfg{};
algCfg_t algCfg{};
// A flag says that its record has been filled, which includes being filled from the built-in
// defaults.
bool adcCfgReady = false, dacCfgReady = false, i2sCfgReady = false, algCfgReady = false;
// Each count gives the length of the array with the matching name. readEqCount changes both
// together, so set neither on its own.
int spkEqNum = 0, micEqNum = 0;
eq_chx_t *spkEq = nullptr;
eq_chx_t *micEq = nullptr;

// Begins every frame in both directions; readEqCount also compares it to recognise a valid answer.
const unsigned char hidProtocol::ProtocolHdr[5] = {0xAA, 'S', 'N', 'D', 'C'};

namespace {
// Five header bytes, three single bytes and a two-byte length make 10, so the first data byte of a
// frame is at index 10.
constexpr int kFrameHeader = 10; // header, group, channel, code, u16 length

// Stands in when the device gives no complete answer. Fields not set here stay zero or false
// through the value initialisation.
adcCfg_t defaultAdc()
{
    adcCfg_t c{};
    for (auto &g : c.gCfg) {
        g.wordLen = 16;
        g.sr = 48000;
    }
    for (auto &ch : c.chxCfg)
        ch.en = true;
    return c;
}

dacCfg_t defaultDac()
{
    dacCfg_t c{};
    c.wordLen = 16;
    c.sr = 48000;
    for (auto &ch : c.chxCfg)
        ch.en = 1;
    return c;
}

i2sCfg_t defaultI2s()
{
    i2sCfg_t c{};
    for (auto &p : c.port) {
        p.dataW = 16;
        p.frameLen = 32;
        p.sr = 48000;
    }
    return c;
}

// The ratio is set to 1 explicitly, since value initialisation would leave it at 0.
algCfg_t defaultAlg()
{
    algCfg_t c{};
    c.agc.sr = 48000;
    c.drc.sr = 48000;
    c.drc.ratio = 1.0f;
    return c;
}

// Ten disabled bands per side, with centre frequencies that double from band to band.
eq_chx_t defaultEq()
{
    eq_chx_t e{};
    e.eqNum = 10;
    // The braces hold pointers to the arrays inside e, so the loop writes to the record itself and
    // not to copies. Band 0 gets 31.25, band 5 gets 1000 and band 9 gets 16000.
    for (auto *side : {e.left, e.right})
        for (int i = 0; i < 10; ++i)
            side[i] = eq_band_t{false, 0, {0, 0}, 0.707f, float(31.25 * (1 << i)), 0.0f};
    return e;
}

// Indexed by HidState_t, so the order must match the enum exactly.
const char *kStateNames[] = {
    "stateClosed", "stateAttached", "stateOpened", "stateLinking", "stateReadDSVersion",
    "stateReadDevVersion", "stateLinked", "stateReadID", "stateKeepLinked", "stateStartGetPara",
    "stateReadAdcParam", "stateReadDacParam", "stateReadI2sParam", "stateGetSpkEqNums",
    "stateReadSpkEqParam", "stateGetMicEqNums", "stateReadMicEqParam", "stateReadAlgParam",
    "stateEndGetParam", "stateFinishedOK", "stateFinishedFail", "stateIdle", "stateBusy"};

// Splits a value into bytes, low byte first, whatever the host's byte order: 48000, or 0xBB80,
// becomes 80 BB 00 00. Used as a temporary in a call, it lives until that call has returned, so
// its array can be passed as a pointer.
struct Le {
    unsigned char b[4];
    explicit Le(uint32_t v) : b{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)} {}
};

template <typename T>
void field(const char *label, T value)
{
    if constexpr (std::is_same_v<T, bool>)
        qDebug().noquote() << label << (value ? "true" : "false");
    else if constexpr (std::is_floating_point_v<T>)
        qDebug().noquote() << label << double(value);
    else
        qDebug().noquote() << label << qint64(value);
}
} // namespace

// The range test guards the table lookup, since a cast can put other values into the enum.
const char *hidProtocol::stateName(HidState_t state)
{
    return (state >= 0 && state <= stateBusy) ? kStateNames[state] : "unknown";
}

// Adding the result to the summed bytes gives 0 modulo 256. A sum whose low byte is 0xA5 returns
// 0x5B, and a low byte of 0 returns 0.
uint8_t hidProtocol::calcCheckSum(const unsigned char *data, uint16_t n)
{
    if (n < 8) {
        std::printf("data invalid\n");
        return 0;
    }
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum = uint8_t(sum + data[i]);
    return uint8_t(0x100 - sum);
}

// Layout: report ID, length byte, five header bytes, the command, then the checksum. Returns the
// number of bytes to write, or -1 if the command is too long.
int hidProtocol::buildCmdPacket(const unsigned char *cmd, uint16_t len)
{
    if (len > kMaxCmdLength)
        return -1;
    std::memset(m_report, 0, sizeof(m_report));
    m_report[0] = 0x01;
    // Counts the five header bytes, the command and the checksum, but not the report ID or itself:
    // a 5-byte command gives 11.
    m_report[1] = uint8_t(len + 6);
    std::memcpy(m_report + 2, ProtocolHdr, sizeof(ProtocolHdr));
    std::memcpy(m_report + 7, cmd, len);
    // Header and command together must reach 8 bytes, so a command under 3 bytes gets a zero
    // checksum.
    if (len + 5 < 8) {
        std::printf("data invalid\n");
        m_report[7 + len] = 0;
    } else {
        uint8_t sum = 0;
        // Starts at the header, leaving out the report ID and length byte. For len = 5 it adds
        // indices 2 to 11, the checksum goes to 12 and the size returned is 13.
        for (int i = 2; i <= 6 + len; ++i)
            sum = uint8_t(sum + m_report[i]);
        m_report[7 + len] = uint8_t(0x100 - sum);
    }
    return len + 8;
}

// Writes one framed command and returns the hid_write result, or -1 if no device is open or the
// command is too long. It does not read the answer; that is left to the caller.
int hidProtocol::hidSendCmd(const unsigned char *cmd, uint16_t len)
{
    if (!m_handle) {
        qDebug() << "  open device first";
        return -1;
    }
    if (len > kMaxCmdLength) {
        qDebug() << "data length" << len << "exceeds" << kMaxCmdLength << "bytes: the frame would not fit the report";
        return -1;
    }
    const int size = buildCmdPacket(cmd, len);
    qDebug().noquote() << QStringLiteral("Send[%1]:").arg(size)
                       << QByteArray(reinterpret_cast<const char *>(m_report), size).toHex(' ');
    const int res = hid_write(m_handle, m_report, size_t(size));
    std::printf("hid write res =%d\n", res);
    if (res < 0) {
        qDebug("L714_Unable to write(%d)", res);
        qDebug("Error: %ls", hid_error(m_handle));
    }
    return res;
}

// Sends the bytes as given, with only the report ID and length byte in front: no header and no
// checksum. It uses a local buffer, so m_report is left unchanged.
int hidProtocol::WriteDataEx(const unsigned char *data, uint16_t n)
{
    if (!m_handle) {
        qDebug() << "  open device first";
        return -1;
    }
    // The length must fit into one byte, so 255 is the largest n; the report then takes 257 of the
    // 258 bytes.
    if (n >= 256)
        return -1;
    unsigned char buf[258] = {};
    buf[0] = 0x01;
    buf[1] = uint8_t(n);
    std::memcpy(buf + 2, data, n);
    dumpData(buf, n + 2);
    return hid_write(m_handle, buf, size_t(n + 2));
}

// Common path for the generated setters. The return value is the result of the write, not the
// content of the answer.
int hidProtocol::sendParam(uint8_t group, uint8_t channel, uint8_t code, const void *payload, uint8_t len)
{
    // The two length bytes are sent high byte first. The high one stays 0, because len is a
    // uint8_t.
    unsigned char cmd[5 + 255] = {group, channel, code, 0, len};
    if (len)
        std::memcpy(cmd + 5, payload, len);
    const int res = hidSendCmd(cmd, uint16_t(5 + len));
    unsigned char answer[256] = {};
    uint16_t answerLen = 0;
    // Takes the answer out of the queue, so that the next command does not read it as its own. The
    // content is dropped.
    ReadData(answer, answerLen);
    return res;
}

// One macro per argument kind in the command list. The C variants pass the caller's channel and
// the others send channel 0. The names value and channel must match the parameters from
// HID_PARAM_ARGS.
#define HID_PARAM_SEND_N(g, c) sendParam(g, 0, c, nullptr, 0)
#define HID_PARAM_SEND_U8(g, c) sendParam(g, 0, c, &value, 1)
#define HID_PARAM_SEND_S8(g, c) sendParam(g, 0, c, &value, 1)
#define HID_PARAM_SEND_U32(g, c) sendParam(g, 0, c, Le(value).b, 4)
// bit_cast sends the float's bit pattern, not a rounded integer: 1.0f is 0x3F800000 and goes out
// as 00 00 80 3F.
#define HID_PARAM_SEND_F32(g, c) sendParam(g, 0, c, Le(std::bit_cast<uint32_t>(value)).b, 4)
#define HID_PARAM_SEND_I32(g, c) sendParam(g, 0, c, Le(uint32_t(value)).b, 4)
#define HID_PARAM_SEND_CU8(g, c) sendParam(g, channel, c, &value, 1)
#define HID_PARAM_SEND_CS8(g, c) sendParam(g, channel, c, &value, 1)
#define HID_PARAM_SEND_CU32(g, c) sendParam(g, channel, c, Le(value).b, 4)
#define HID_PARAM_SEND_CB(g, c) sendParam(g, channel, c, nullptr, 0)
// Sends the struct's memory as it is, so the order and padding of its fields are part of the
// protocol. Its size must fit into the one-byte length.
#define HID_PARAM_SEND_CP(g, c) sendParam(g, channel, c, &value, uint8_t(sizeof(EQ_Param_t)))
#define HID_PARAM_SEND_CT(g, c) sendParam(g, channel, c, &value, uint8_t(sizeof(EQ_Table_t)))
#define HID_PARAM_DEFINE(name, group, code, kind) \
    int hidProtocol::name(HID_PARAM_ARGS_##kind) { return HID_PARAM_SEND_##kind(group, code); }
// Defines one method per list entry; adding a command means adding an entry to the list.
HID_PARAM_COMMANDS(HID_PARAM_DEFINE)
#undef HID_PARAM_DEFINE

int hidProtocol::hidReadDSVersion()
{
    const unsigned char zeros[3] = {};
    return sendParam(0x00, 0, 0x82, zeros, 3);
}

// Sends a read command without payload and collects reports until the joiner has a whole frame.
// Returns false, with data untouched, when polling runs dry or fails first.
bool hidProtocol::readFrame(uint8_t group, uint8_t channel, uint8_t code, QByteArray &data)
{
    const unsigned char cmd[5] = {group, channel, code, 0, 0};
    hidSendCmd(cmd, 5);
    // Created anew for each call, so leftovers of an unfinished frame cannot run into the next
    // answer.
    bootanswer::FrameJoiner joiner(QByteArray(reinterpret_cast<const char *>(ProtocolHdr), sizeof(ProtocolHdr)));
    for (;;) {
        unsigned char buf[256] = {};
        uint16_t len = 0;
        // A timeout returns 0 and an error a negative value; both end the loop, as does a report
        // too short to carry payload.
        if (ReadData(buf, len) < 3)
            break;
        if (!joiner.add(QByteArray(reinterpret_cast<const char *>(buf), len)))
            continue;
        qDebug() << "parse complete!";
        const QByteArray &frame = joiner.frame();
        // Covers the frame except its last byte, which is the received checksum. The limit keeps
        // the size within calcCheckSum's 16-bit parameter, and the result goes to the log line.
        const uint8_t sum = calcCheckSum(reinterpret_cast<const unsigned char *>(frame.constData()),
                                         uint16_t(std::min<qsizetype>(frame.size() - 1, 0xFFFF)));
        qDebug("checkSum=0x%02X received=0x%02X", sum, uint8_t(frame.back()));
        data = joiner.data();
        return true;
    }
    return false;
}

// Fills a record from the answer's data bytes, copied straight over the struct, so record must
// point to size bytes of plain data. fallback must be just as large.
bool hidProtocol::readRecord(uint8_t code, void *record, int size, const void *fallback, const char *label)
{
    QByteArray data;
    if (readFrame(0x10, 0, code, data)) {
        // A shorter answer leaves the rest of the record zero, with no mix of old values; a longer
        // one is cut to size.
        std::memset(record, 0, size_t(size));
        std::memcpy(record, data.constData(), size_t(std::min<qsizetype>(size, data.size())));
    } else {
        qDebug() << label << "incomplete answer, using the built-in record";
        std::memcpy(record, fallback, size_t(size));
    }
    return true;
}

bool hidProtocol::hidGetAdcParam()
{
    const adcCfg_t def = defaultAdc();
    readRecord(0x81, &adcCfg, sizeof(adcCfg), &def, "adcCfg");
    // Set in either case, because readRecord falls back to the default and so leaves a usable
    // record.
    adcCfgReady = true;
    return true;
}

bool hidProtocol::hidGetDacParam()
{
    const dacCfg_t def = defaultDac();
    readRecord(0x82, &dacCfg, sizeof(dacCfg), &def, "dacCfg");
    dacCfgReady = true;
    return true;
}

bool hidProtocol::hidGetI2sParam()
{
    const i2sCfg_t def = defaultI2s();
    readRecord(0x83, &i2sCfg, sizeof(i2sCfg), &def, "i2sCfg");
    i2sCfgReady = true;
    return true;
}

bool hidProtocol::hidGetAlgParam()
{
    const algCfg_t def = defaultAlg();
    readRecord(0x88, &algCfg, sizeof(algCfg), &def, "algCfg");
    algCfgReady = true;
    return true;
}

// Reads the number of records and replaces the array with a zeroed one of that length. Pointers
// into the old array become invalid, so fetch spkEq or micEq again afterwards.
bool hidProtocol::readEqCount(uint8_t code, int &count, eq_chx_t *&records, const char *label)
{
    const unsigned char cmd[5] = {0x10, 0, code, 0, 0};
    hidSendCmd(cmd, 5);
    unsigned char buf[256] = {};
    uint16_t len = 0;
    ReadData(buf, len);
    // More than 10 bytes are required so that index 10, the first data byte, was really received.
    const bool valid = len > kFrameHeader && std::memcmp(buf, ProtocolHdr, sizeof(ProtocolHdr)) == 0;
    // Without a valid answer one record is assumed, which readEqRecords then fills.
    count = valid ? buf[kFrameHeader] : 1;
    qDebug() << label << count;
    // Deleting a null pointer is harmless, so the first call needs no special case.
    delete[] records;
    records = count > 0 ? new eq_chx_t[size_t(count)]() : nullptr;
    return true;
}

// Requests the records one at a time, with the index sent as the channel. A record without a
// complete answer gets the default and is printed, and the loop goes on; false means only that
// there was nothing to fill.
bool hidProtocol::readEqRecords(uint8_t code, int count, eq_chx_t *records)
{
    if (count <= 0 || !records)
        return false;
    for (int i = 0; i < count; ++i) {
        QByteArray data;
        if (readFrame(0x10, uint8_t(i), code, data)) {
            // Clears the record first, so a short answer does not leave older values in its tail.
            records[i] = eq_chx_t{};
            std::memcpy(&records[i], data.constData(), size_t(std::min<qsizetype>(sizeof(eq_chx_t), data.size())));
        } else {
            records[i] = defaultEq();
            dump_EqPara(&records[i]);
        }
    }
    return true;
}

// The count calls and the parameter calls share the same globals, so each count must be read
// before its parameters.
bool hidProtocol::hidGetSpkEqNums() { return readEqCount(0x84, spkEqNum, spkEq, "spkEqNum"); }
bool hidProtocol::hidGetMicEqNums() { return readEqCount(0x86, micEqNum, micEq, "micEqNum="); }
bool hidProtocol::hidGetSpkEqParam() { return readEqRecords(0x85, spkEqNum, spkEq); }
bool hidProtocol::hidGetMicEqParam() { return readEqRecords(0x87, micEqNum, micEq); }

// Raises the step flag as well, so that run carries on at once instead of sleeping.
void hidProtocol::SetHidState(HidState_t state)
{
    m_status = state;
    m_step = true;
}

// Performs the work of the current state and moves on by one. Failed commands are mostly not
// noticed here: apart from the two equaliser reads, a state advances whatever its call returned.
void hidProtocol::hidUpdateStatus()
{
    qDebug() << stateName(m_status);
    if (!m_handle) {
        qDebug() << "  open device first";
        m_status = stateFinishedFail;
        return;
    }
    HidState_t next = m_status;
    switch (m_status) {
    case stateOpened: next = stateLinking; break;
    case stateLinking: hidStartLink(); next = stateReadDSVersion; break;
    case stateReadDSVersion: hidReadDSVersion(); next = stateReadDevVersion; break;
    case stateReadDevVersion: hidReadDevVersion(); next = stateLinked; break;
    case stateLinked: hidLinkComplete(); next = stateReadID; break;
    // Leaves the answer in readbuf_readID, the same buffer the boot-loader commands use, so it has
    // to be read before one of them runs.
    case stateReadID: {
        const unsigned char cmd[5] = {0x00, 0, 0x85, 0, 0};
        res_read_data_len = 0;
        hidSendCmd(cmd, 5);
        unsigned char buf[256] = {};
        uint16_t len = 0;
        res_read_data_len = ReadData(buf, len);
        std::memcpy(readbuf_readID, buf, sizeof(buf));
        next = stateKeepLinked;
        break;
    }
    case stateKeepLinked: hidKeepLinkDevice(); next = stateStartGetPara; break;
    case stateStartGetPara: hidStartGetParam(); next = stateReadAdcParam; break;
    case stateReadAdcParam: hidGetAdcParam(); next = stateReadDacParam; break;
    case stateReadDacParam: hidGetDacParam(); next = stateReadI2sParam; break;
    case stateReadI2sParam: hidGetI2sParam(); next = stateGetSpkEqNums; break;
    case stateGetSpkEqNums: hidGetSpkEqNums(); next = stateReadSpkEqParam; break;
    // A false result keeps the state unchanged, so the next call repeats this step.
    case stateReadSpkEqParam: next = hidGetSpkEqParam() ? stateGetMicEqNums : m_status; break;
    case stateGetMicEqNums: hidGetMicEqNums(); next = stateReadMicEqParam; break;
    case stateReadMicEqParam: next = hidGetMicEqParam() ? stateReadAlgParam : m_status; break;
    case stateReadAlgParam: hidGetAlgParam(); next = stateEndGetParam; break;
    case stateEndGetParam: hidEndGetParam(); next = stateFinishedOK; break;
    case stateIdle:
    // Lowers the flag so that run sleeps between checks, until SetHidState or opening a device
    // raises it again.
    case stateBusy: m_step = false; return;
    default: return;
    }
    if (next != m_status)
        SetHidState(next);
}

// Never returns, so it takes over the calling thread. While the flag is down it looks again every
// 500 ms.
void hidProtocol::run()
{
    for (;;) {
        qDebug() << "run" << stateName(m_status);
        if (m_step)
            hidUpdateStatus();
        else
            QThread::msleep(500);
    }
}

void hidProtocol::dumpData(const unsigned char *data, int len)
{
    std::printf("Data len: %d\n", len);
    // Starts a new line after every 32 bytes and after the last one, so 40 bytes print as lines of
    // 32 and 8.
    for (int i = 0; i < len; ++i)
        std::printf("%02x%s", data[i], (i % 32 == 31 || i == len - 1) ? "\n" : " ");
    std::fflush(stdout);
}

void hidProtocol::clearPacket() { std::memset(m_report, 0, sizeof(m_report)); }

int hidProtocol::hidInit() { return hid_init() == 0 ? 0 : -1; }

void hidProtocol::hidEnumerateDevie()
{
    // Zero for both IDs matches every HID device.
    hid_device_info *list = hid_enumerate(0, 0);
    for (hid_device_info *d = list; d; d = d->next) {
        // The strings in an entry may be null, hence the empty replacements before they reach %ls.
        qDebug("Device Found\n  type: %04hx %04hx\n  path: %s\n  serial_number: %ls", d->vendor_id,
               d->product_id, d->path, d->serial_number ? d->serial_number : L"");
        qDebug("  Manufacturer: %ls\n  Product:      %ls\n  Release:      %hx\n  Interface:    %d",
               d->manufacturer_string ? d->manufacturer_string : L"",
               d->product_string ? d->product_string : L"", d->release_number, d->interface_number);
    }
    // The list belongs to the caller of hid_enumerate and has to be released as a whole, once the
    // loop no longer uses its entries.
    hid_free_enumeration(list);
}

void hidProtocol::ReadManufacturerStr()
{
    if (!m_handle) { qDebug() << "  open device first"; return; }
    // The length is counted in wide characters, not bytes, and equals the size of m_text. The
    // other string readers share that buffer, so each one replaces the text before it.
    if (hid_get_manufacturer_string(m_handle, m_text, 255) < 0) qDebug() << "Unable to read manufacturer string";
    else qDebug("Manufacturer String: %ls", m_text);
}

void hidProtocol::ReadProductStr()
{
    if (!m_handle) { qDebug() << "  open device first"; return; }
    if (hid_get_product_string(m_handle, m_text, 255) < 0) qDebug() << "Unable to read product string";
    else qDebug("Product String: %ls", m_text);
}

void hidProtocol::ReadSNStr()
{
    if (!m_handle) { qDebug() << "  open device first"; return; }
    if (hid_get_serial_number_string(m_handle, m_text, 255) < 0) qDebug() << "Unable to read serial number string";
    else qDebug("Serial Number String: %ls", m_text);
}

void hidProtocol::ReadIndexedStr()
{
    if (!m_handle) { qDebug() << "  open device first"; return; }
    if (hid_get_indexed_string(m_handle, 1, m_text, 255) < 0) qDebug() << "Unable to read indexed string 1";
    else qDebug("Indexed String 1: %ls", m_text);
}

// readAnswer and readContinuous switch this on themselves, so it matters only for other reads on
// the handle.
void hidProtocol::SetNonBlocking()
{
    if (!m_handle) { qDebug() << "  open device first"; return; }
    hid_set_nonblocking(m_handle, 1);
}

int hidProtocol::SendFeatureReport()
{
    if (!m_handle) { qDebug() << "  open device first"; return -1; }
    // hidapi expects the report ID in the first byte and counts it in the length. The bytes not
    // listed are zero.
    unsigned char buf[17] = {0x02, 0xA0, 0x0A, 0x00, 0x00};
    const int res = hid_send_feature_report(m_handle, buf, sizeof(buf));
    if (res < 0)
        qDebug() << "Unable to send a feature report.";
    return res;
}

int hidProtocol::ReadFeatureReport()
{
    if (!m_handle) { qDebug() << "  open device first"; return -1; }
    // The first byte tells hidapi which report ID to fetch; the report then overwrites the buffer.
    unsigned char buf[256] = {0x02};
    const int res = hid_get_feature_report(m_handle, buf, sizeof(buf));
    if (res < 0) {
        qDebug() << "Unable to get a feature report.";
        qDebug("%ls", hid_error(m_handle));
    } else {
        qDebug() << "Feature Report";
        // On success the result is the number of bytes received, so only that part of the buffer
        // is printed.
        dumpData(buf, res);
    }
    return res;
}

// Prints the global record, so it shows zeros until hidGetAdcParam has filled it.
void hidProtocol::dump_adcCfg()
{
    for (const auto &g : adcCfg.gCfg) {
        field("aias", g.aias); field("wordLen", g.wordLen); field("mixadc1", g.mixadc1);
        field("mixadc2", g.mixadc2); field("sr", g.sr);
    }
    for (const auto &c : adcCfg.chxCfg) {
        field("en", c.en); field("gim", c.gim); field("gid", c.gid); field("aiadc", c.aiadc);
    }
    for (const auto &p : adcCfg.pairCfg) {
        field("mute", p.mute); field("hpf", p.hpf); field("mixrec", p.mixrec); field("wnf", p.wnf);
        const adc_agc_t &a = p.agcCfg;
        field("agcEn", a.agcEn); field("stereo", a.stereo); field("ngEn", a.ngEn); field("snrOptEn", a.snrOptEn);
        field("target", a.target); field("holdTime", a.holdTime); field("atkTime", a.atkTime);
        field("dcyTime", a.dcyTime); field("ngThr", a.ngThr); field("minGain", a.minGain);
        field("maxGain", a.maxGain); field("rev", a.rev);
    }
}

void hidProtocol::dump_dacCfg()
{
    field("aias", dacCfg.aias); field("mix", dacCfg.mix); field("drcEn", dacCfg.drcEn);
    field("wordLen", dacCfg.wordLen); field("sr", dacCfg.sr);
    for (const auto &c : dacCfg.chxCfg) {
        field("en", c.en); field("mute", c.mute); field("god", c.god); field("gom", c.gom);
        field("gomix", c.gomix); field("gimix", c.gimix); field("mixdac", c.mixdac); field("aidac", c.aidac);
        field("drcThr", c.drcThr); field("drcComp", c.drcComp);
    }
}

void hidProtocol::dump_i2sCfg()
{
    for (const auto &p : i2sCfg.port) {
        field("en", p.en); field("txEn", p.txEn); field("rxEn", p.rxEn); field("isMaster", p.isMaster);
        field("mute", p.mute); field("format", p.format); field("dataW", p.dataW);
        field("frameLen", p.frameLen); field("sr", p.sr);
    }
}

void hidProtocol::dump_algCfg()
{
    const algCfg_t &a = algCfg;
    field("volCtrlEn", a.volCtrlEn); field("agcEn", a.agcEn); field("drcEn", a.drcEn); field("aecEn", a.aecEn);
    field("derevrbEn", a.derevrbEn); field("ncEn", a.ncEn); field("bfEn", a.bfEn); field("doaEn", a.doaEn);
    field("spkEqEn", a.spkEqEn); field("micEqEn", a.micEqEn); field("referenEn", a.referenEn);
    field("DenoiseEn", a.DenoiseEn);
    // The entries share one label, so only their order tells them apart.
    for (uint8_t v : a.vol)
        field("vol", v);
    field("sr", a.agc.sr); field("target", a.agc.target); field("minGain", a.agc.minGain);
    field("maxGain", a.agc.maxGain); field("holdTime", a.agc.holdTime); field("atkTime", a.agc.atkTime);
    field("rlsTime", a.agc.rlsTime); field("thr", a.agc.thr);
    // Several labels appear twice; the first group belongs to agc and this second one to drc.
    field("sr", a.drc.sr); field("ratio", a.drc.ratio); field("atkTime", a.drc.atkTime);
    field("rlsTime", a.drc.rlsTime); field("kneeWid", a.drc.kneeWid); field("thr", a.drc.thr);
    field("depth", a.aec.depth); field("converg", a.aec.converg);
    field("rat", a.dereverb.rat); field("rev", a.dereverb.rev); field("str", a.dereverb.str);
    field("ncDepth", a.ncDepth); field("dnDepth", a.dnDepth); field("dnVolum", a.dnVolum);
}

// Accepts null, which the spkEq and micEq pointers are before their counts have been read.
void hidProtocol::dump_EqPara(const eq_chx_t *eq)
{
    if (!eq) {
        qDebug() << "EQ para NULL!";
        return;
    }
    field("eqNum", eq->eqNum); field("stereo", eq->stereo); field("bypass", eq->bypass); field("gain", eq->gain);
    for (const auto *side : {eq->left, eq->right}) {
        // Prints all ten bands of each side, whatever eqNum says.
        for (int i = 0; i < 10; ++i) {
            field("bandEn", side[i].bandEn); field("eqType", side[i].eqType); field("qbw", side[i].qbw);
            field("fc", side[i].fc); field("gain", side[i].gain);
        }
    }
}
