/*
 * Talks to a device in checksummed HID reports and polls for the answers. A command method fills a
 * zeroed 60-byte buffer with a name and little-endian operands and passes it to sendCommand, which
 * has it framed in the shared m_report and written. When an echo name is given, the answer is
 * polled for and stored in readbuf_readID and res_read_data_len, which the next answered command
 * overwrites. The continuous-data methods send bytes from that same buffer back, so they need an
 * earlier read. The device must be open first, and the waits run a nested event loop.
 */
#include "hidprotocol.h"
#include "hid_instance.h"

#include <hidapi.h>

#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

const unsigned char hidProtocol::kDefaultHandshake[hidProtocol::kHandshakeLength] = {
    0x5A, 0xA5, 0xC3, 0x3C, 0x96, 0x69};

namespace {
constexpr int kReadTries = 10;
constexpr int kReadBufferSize = 256;
constexpr int kMaxPayload = kReadBufferSize - 2;

// Writes the low byte first and drops bits above 24: 0x012345 becomes 45 23 01.
void putU24(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
}

void putU32(unsigned char *p, uint32_t v)
{
    putU24(p, v);
    p[3] = (v >> 24) & 0xFF;
}

// The terminating zero is not copied, so operands can start right after the name. The buffer must
// already be zeroed.
void putName(unsigned char *cmd, const char *name)
{
    std::memcpy(cmd, name, std::strlen(name));
}

// Payload length of an answer report: the length byte, but never more than
// the read delivered nor than the buffer holds.
int payloadLength(const unsigned char *buf, int got)
{
    // Two header bytes plus one payload byte are the minimum; the test also catches zero and
    // negative read results.
    if (got < 3)
        return 0;
    // With 64 bytes read, a length byte of 62 gives min(62, 62, 254) = 62, and a length byte of
    // 200 still gives 62.
    return std::min({int(buf[1]), got - 2, kMaxPayload});
}
} // namespace

// Payload byte 0 is skipped, mirroring a command report, where index 2 is zero and the name starts
// at index 3. A seven-character name thus needs at least 8 payload bytes.
bool hidAnswerEchoes(const unsigned char *payload, int payloadLen, const char *name)
{
    const int n = int(std::strlen(name));
    if (payloadLen < n + 1)
        return false;
    return std::memcmp(payload + 1, name, n) == 0;
}

hidProtocol::hidProtocol(QObject *parent)
    : QObject(parent)
{
    std::memcpy(m_handshake, kDefaultHandshake, kHandshakeLength);
    m_hidReady = hid_init() == 0;
}

hidProtocol::~hidProtocol() = default;

void hidProtocol::setHandshakeConstant(const QByteArray &bytes)
{
    // Clearing first pads a shorter value with zeros; a longer one is cut to kHandshakeLength.
    std::memset(m_handshake, 0, kHandshakeLength);
    std::memcpy(m_handshake, bytes.constData(), std::min<qsizetype>(bytes.size(), kHandshakeLength));
}

QByteArray hidProtocol::handshakeConstant() const
{
    return QByteArray(reinterpret_cast<const char *>(m_handshake), kHandshakeLength);
}

bool hidProtocol::hidOpenDevie(uint16_t vid, uint16_t pid, const wchar_t *serial)
{
    std::printf("openDevice(vid 0x%04X, pid 0x%04X)...", vid, pid);
    m_vid = vid;
    m_pid = pid;
    m_handle = hid_open(vid, pid, serial);
    std::printf("%s\n", m_handle ? "Success" : "Failed");
    std::fflush(stdout);
    // stateOpened is where hidUpdateStatus begins its sequence; a failed open goes straight to the
    // failed end state.
    m_status = m_handle ? stateOpened : stateFinishedFail;
    m_step = true;
    return m_handle != nullptr;
}

void hidProtocol::HidClose()
{
    // A repeated close ends here, so hid_exit runs only after a handle was really closed.
    if (!m_handle)
        return;
    hid_close(m_handle);
    m_handle = nullptr;
    m_status = stateClosed;
    hid_exit();
}

// Events are still delivered during the wait, so slots and timers may run before it returns.
// Callers must not assume that shared buffers or members stay unchanged across it.
void hidProtocol::localEventWaiting(uint16_t ms)
{
    QEventLoop loop;
    // A coarse timer may end up to 5% early, before a slow answer (the erase) is due.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Fills m_report and returns the number of bytes to write, or 0 for an unknown kind. Kind 1 adds a
// length byte and a zero before the data; kind 2 places the data directly after the report ID. The
// size of n is not tested here, so callers check it first.
int hidProtocol::buildReport(const unsigned char *data, uint16_t n, uint8_t kind)
{
    if (kind == 1) {
        // Removes what a longer earlier report left behind, since m_report is reused.
        std::memset(m_report + 3, 0, sizeof(m_report) - 3);
        m_report[0] = 0x01;
        m_report[1] = uint8_t(n + 2);
        m_report[2] = 0x00;
        std::memcpy(m_report + 3, data, n);
    } else if (kind == 2) {
        std::memset(m_report + 1, 0, sizeof(m_report) - 1);
        m_report[0] = 0x01;
        // Two bytes more than n are read, so the source must hold n + 2 bytes, such as the 62-byte
        // packets sent with n = 60.
        std::memcpy(m_report + 1, data, n + 2);
    } else {
        return 0;
    }
    if (n >= 7) {
        uint8_t sum = 0;
        // Indices 0 and 1 stay out of the sum. For n = 60 it covers 2 to 62, the checksum lands at
        // 63 and the report is 64 bytes long.
        for (int i = 2; i <= n + 2; ++i)
            sum = uint8_t(sum + m_report[i]);
        // Makes the bytes from index 2 through the checksum add up to 0 modulo 256: a sum of 0xA5
        // gives 0x5B.
        m_report[n + 3] = uint8_t(0x100 - sum);
    } else {
        std::printf("data invalid\n");
        m_report[n + 3] = 0;
    }
    return n + 4;
}

int hidProtocol::build_UpgradeCmdPacket(const unsigned char *data, uint16_t n)
{
    if (n > HID_UPGRADE_MAX_VALID_DATA_LENGTH)
        return -1;
    return buildReport(data, n, 1);
}

int hidProtocol::build_Upgrade_Data_Packet(const unsigned char *data, uint16_t n)
{
    if (n > HID_UPGRADE_MAX_VALID_DATA_LENGTH)
        return -1;
    return buildReport(data, n, 2);
}

// Returns the hid_write result, -1 without a handle or for oversized data, and 0 when the kind is
// unknown and nothing was written.
int hidProtocol::hidSend_UpgradeCmd(const unsigned char *data, uint16_t n, uint8_t kind, bool waitBefore)
{
    if (!m_handle) {
        qDebug() << "open HID device first";
        return -1;
    }
    if (n > HID_UPGRADE_MAX_VALID_DATA_LENGTH) {
        qDebug() << "data length" << n << "exceeds HID_UPGRADE_MAX_VALID_DATA_LENGTH";
        return -1;
    }
    const int size = buildReport(data, n, kind);
    if (size == 0)
        return 0;
    if (waitBefore)
        localEventWaiting(1);
    const int res = hid_write(m_handle, m_report, size_t(size));
    if (res < 0) {
        qDebug("L3532_Unable to write(%d)", res);
        qDebug("Error: %ls", hid_error(m_handle));
    }
    return res;
}

int hidProtocol::ReadData(unsigned char *dst, uint16_t &len)
{
    return readAnswer(dst, len, nullptr);
}

// Polls up to kReadTries times, 1 ms apart, and returns the raw report size, while len receives
// the payload size. The two differ, and dst needs room for kMaxPayload bytes. A null echo accepts
// whatever report comes first.
int hidProtocol::readAnswer(unsigned char *dst, uint16_t &len, const char *echo)
{
    if (!m_handle) {
        qDebug() << "  open device first to read";
        return 0;
    }
    // Without this hid_read could block, and the retry limit would have no effect.
    hid_set_nonblocking(m_handle, 1);
    unsigned char buf[kReadBufferSize];
    int res = 0;
    for (int tries = 1; tries <= kReadTries; ++tries) {
        std::memset(buf, 0, sizeof(buf));
        localEventWaiting(1);
        res = hid_read(m_handle, buf, sizeof(buf));
        if (res > 0 && echo) {
            // A report without the expected echo (e.g. a link report of the
            // firmware) is not this command's answer: keep polling.
            const int l = payloadLength(buf, res);
            if (l > 0 && !hidAnswerEchoes(buf + 2, l, echo)) {
                qDebug() << "skipping report without echo of" << echo;
                // If only foreign reports arrive, the loop then ends like a timeout, with a return
                // of 0 and len 0.
                res = 0;
                if (tries == kReadTries)
                    std::printf("read time out=[%d]\n", kReadTries);
                continue;
            }
        }
        if (res > 0)
            break;
        if (res < 0) {
            std::printf("Unable to read()\n");
            break;
        }
        std::printf("read_waiting...\n");
        if (tries == kReadTries)
            std::printf("read time out=[%d]\n", kReadTries);
    }
    std::fflush(stdout);
    if (res >= 3) {
        const int l = payloadLength(buf, res);
        len = uint16_t(l);
        std::memcpy(dst, buf + 2, size_t(l));
    } else {
        len = 0;
    }
    return res;
}

void hidProtocol::sendCommand(const unsigned char cmd[60], uint16_t waitMs, const char *echo)
{
    // Keeps an old result from being taken for this command's while the event loop runs.
    res_read_data_len = 0;
    hidSend_UpgradeCmd(cmd, 60, 1);
    if (waitMs > 0)
        localEventWaiting(waitMs);
    if (!echo)
        return;
    unsigned char buf[kReadBufferSize] = {};
    uint16_t len = 0;
    res_read_data_len = readAnswer(buf, len, echo);
    std::memcpy(readbuf_readID, buf, sizeof(buf));
}

void hidProtocol::hid_CMD_SDK_Jump_to_DUZIVIRIZ_is_ok_1_1()
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdRest);
    sendCommand(cmd, 0, nullptr);
}

void hidProtocol::hidShakeHand(uint32_t crc)
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdVcrc);
    // The name fills bytes 0 to 6, the handshake 7 to 12 and the CRC 13 to 16.
    std::memcpy(cmd + 7, m_handshake, kHandshakeLength);
    putU32(cmd + 13, crc);
    sendCommand(cmd, 20, cmdVcrc);
}

void hidProtocol::hid_CMD_SDK_duziviriz_version_2_1()
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdVsrc);
    sendCommand(cmd, 0, cmdVsrc);
}

void hidProtocol::hid_CMD_Code_3_2(uint32_t address, uint32_t length, uint16_t waitMs)
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdCode);
    putU24(cmd + 7, address);
    putU24(cmd + 10, length);
    qDebug("_3169_Length=0x%X", length);
    sendCommand(cmd, waitMs, cmdCode);
}

void hidProtocol::hid_CMD_Upgrade_is_ok_4_1(uint32_t size)
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdUpgd);
    // This name has 12 characters, so its operand starts at 12 instead of 7.
    putU24(cmd + 12, size);
    std::memset(readbuf_readID, 0, sizeof(readbuf_readID));
    sendCommand(cmd, 5, cmdUpgd);
}

void hidProtocol::hid_CMD_Finish_is_ok_4_2()
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdFnsh);
    sendCommand(cmd, 0, nullptr);
}

void hidProtocol::hid_CMD_SDK_Jump_to_ROMBOOT_is_ok_1_2()
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdRomt);
    sendCommand(cmd, 0, cmdRomt);
}

void hidProtocol::hid_CMD_DuzivIriz_Read_3_0(uint32_t address, uint32_t length, uint16_t)
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdRead);
    putU24(cmd + 7, address);
    putU24(cmd + 10, length);
    qDebug("_3092_Length=0x%X(%d)", length, int(length));
    sendCommand(cmd, 20, cmdRead);
}

void hidProtocol::hid_CMD_Data_Continuous_4_3_1()
{
    unsigned char cmd[60] = {};
    putName(cmd, cmdDasd);
    sendCommand(cmd, 20, cmdDasd);
}

// Copies a fixed window of the report and ignores its length byte. It waits 360 ms before each of
// at most three reads, so silence costs a little over a second.
int hidProtocol::readContinuous(unsigned char *dst, uint16_t &len, int first, int count)
{
    if (!m_handle) {
        qDebug() << "  open device first to read";
        return 0;
    }
    hid_set_nonblocking(m_handle, 1);
    unsigned char buf[kReadBufferSize];
    int res = 0;
    for (int tries = 0; tries < 3; ++tries) {
        std::memset(buf, 0, sizeof(buf));
        localEventWaiting(360);
        res = hid_read(m_handle, buf, sizeof(buf));
        if (res != 0)
            break;
    }
    if (res > 0) {
        // len is the requested count even for a short report; the missing bytes are zeros from the
        // cleared buffer.
        len = uint16_t(count);
        std::memcpy(dst, buf + first, size_t(count));
    } else {
        len = 0;
    }
    return res;
}

int hidProtocol::ReadData_cmd_hid_4_3_2(unsigned char *dst, uint16_t &len)
{
    return readContinuous(dst, len, 2, 62);
}

int hidProtocol::ReadData_cmd_hid_4_3_3_last(unsigned char *dst, uint16_t &len)
{
    return readContinuous(dst, len, 1, 61);
}

void hidProtocol::hid_CMD_Data_Continuous_4_3_3()
{
    unsigned char pkt[62] = {};
    pkt[0] = 'c';
    pkt[1] = 'm';
    // Returns the 60 bytes after the first one of the previous answer, so readbuf_readID must
    // still hold that answer.
    std::memcpy(pkt + 2, readbuf_readID + 1, 60);
    res_read_data_len = 0;
    hidSend_UpgradeCmd(pkt, 60, 2);
    localEventWaiting(20);
    unsigned char buf[kReadBufferSize] = {};
    uint16_t len = 0;
    res_read_data_len = ReadData_cmd_hid_4_3_2(buf, len);
    std::memcpy(readbuf_readID, buf, sizeof(buf));
}

void hidProtocol::hid_CMD_Data_Continuous_4_3_3_last()
{
    unsigned char pkt[62] = {};
    pkt[0] = 'c';
    pkt[1] = 'm';
    std::memcpy(pkt + 2, readbuf_readID + 1, 60);
    res_read_data_len = 0;
    hidSend_UpgradeCmd(pkt, 60, 2);
    localEventWaiting(20);
    unsigned char buf[kReadBufferSize] = {};
    uint16_t len = 0;
    res_read_data_len = ReadData_cmd_hid_4_3_3_last(buf, len);
    std::memcpy(readbuf_readID, buf, sizeof(buf));
}
