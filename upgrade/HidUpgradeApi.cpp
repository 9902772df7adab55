/*
 * Drives the upgrade as one blocking sequence: find the device, read the image, jump to the boot
 * loader, shake hands, erase, send packets, confirm the length, finish and wait for the firmware
 * to return. Commands go out through the global gHid and their answers are looked up in
 * readbuf_readID and res_read_data_len, so an answer has to be checked before the next command. As
 * these globals are shared by the process, two upgrades must not run at once. Failing steps store
 * a text with setError, and upgrade returns a Result code.
 */
#include "HidUpgradeApi.h"
#include "hid_instance.h"

#include <hidapi.h>

#include <QDebug>
#include <QElapsedTimer>
#include "FirmwareFile.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>

namespace {
constexpr std::array<uint16_t, 256> makeXmodemTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // Entry i is the CRC of the single byte i: the byte sits in the top half and is shifted
        // out bit by bit, with 0x1021 mixed in when a 1 falls out. For i = 1, 0x0100 becomes
        // 0x8000 after seven shifts, and the eighth gives 0x1021.
        uint16_t c = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kXmodemTable = makeXmodemTable();

using SteadyClock = std::chrono::steady_clock;

// Sleeps to an absolute point of the monotonic clock (the steady clock's), so
// the time spent between computing the deadline and going to sleep is not
// added to the wait.
void sleepUntil(SteadyClock::time_point due)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    // clock_nanosleep returns the error instead of setting errno. After a signal the same absolute
    // deadline is used again, so interruptions do not stretch the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The calling thread's timer slack at 1 ns while it lives: the kernel's
// default (50 us) would be added to each of the data phase's waits.
class FineTimerSlack
{
public:
    FineTimerSlack() : m_previous(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0))
    {
        // prctl gives -1 on failure; the slack is then left alone here and in the destructor,
        // which would otherwise write back a value that was never read.
        if (m_previous > 0)
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }
    ~FineTimerSlack()
    {
        if (m_previous > 0)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0, 0, 0);
    }
    FineTimerSlack(const FineTimerSlack &) = delete;
    FineTimerSlack &operator=(const FineTimerSlack &) = delete;

private:
    int m_previous;
};

QString hexBytes(const unsigned char *p, int n)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QStringLiteral("%1").arg(p[i], 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}
} // namespace

// The top byte of the running CRC and the data byte pick the table entry, and the low byte moves
// up. Starting from 0, the single byte 0x01 gives entry 1, 0x1021; empty data gives 0.
uint16_t HidUpgradeApi::crc16Xmodem(const unsigned char *data, qsizetype size)
{
    uint16_t crc = 0;
    for (qsizetype i = 0; i < size; ++i)
        crc = uint16_t((crc << 8) ^ kXmodemTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

HidUpgradeApi::HidUpgradeApi(QObject *parent)
    : QObject(parent)
{
}

HidUpgradeApi::~HidUpgradeApi() = default;

void HidUpgradeApi::setProgressCallback(const std::function<void(int, const QString &)> &cb)
{
    m_progress = cb;
}

QString HidUpgradeApi::lastError() const
{
    return m_lastError;
}

void HidUpgradeApi::reportProgress(int percent, const QString &text) const
{
    if (m_progress)
        m_progress(percent, text);
}

void HidUpgradeApi::setError(const QString &text)
{
    m_lastError = text;
    qWarning().noquote() << text;
}

// Sleeps only when there was something to close, while closeDevice sleeps for its ms either way.
void HidUpgradeApi::closeWithSleep()
{
    if (gHid.isOpened()) {
        gHid.HidClose();
        QThread::msleep(m_timing.closeSleepMs);
    }
}

void HidUpgradeApi::closeDevice(int ms)
{
    if (gHid.isOpened())
        gHid.HidClose();
    if (ms > 0)
        QThread::msleep(ms);
}

uint16_t HidUpgradeApi::enumeratePid(uint16_t vid, uint16_t bootPid) const
{
    // Only the K7's own identities count, never another product of the vendor.
    uint16_t pid = 0;
    // 0, 0 lists every HID device, because two product ids are wanted in one pass; the first match
    // in the list wins.
    hid_device_info *list = hid_enumerate(0, 0);
    for (hid_device_info *d = list; d; d = d->next) {
        if (d->vendor_id == vid && (d->product_id == kFirmwarePid || d->product_id == bootPid)) {
            pid = d->product_id;
            break;
        }
    }
    hid_free_enumeration(list);
    return pid;
}

// Enumerates up to tries times with enumSleepMs after each miss, the last one included: 10 tries
// at 100 ms take at least a second before 0 is returned.
uint16_t HidUpgradeApi::currentPid(uint16_t vid, uint16_t bootPid, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (const uint16_t pid = enumeratePid(vid, bootPid))
            return pid;
        QThread::msleep(m_timing.enumSleepMs);
    }
    return 0;
}

bool HidUpgradeApi::waitForFirmware(uint16_t vid)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The body comes before the time check, so one enumeration is made even with a timeout of 0.
    do {
        bool found = false;
        hid_device_info *list = hid_enumerate(vid, kFirmwarePid);
        for (hid_device_info *d = list; d && !found; d = d->next)
            found = d->vendor_id == vid && d->product_id == kFirmwarePid;
        hid_free_enumeration(list);
        if (found)
            return true;
        QThread::msleep(m_timing.enumSleepMs);
    } while (elapsed.elapsed() < m_timing.rebootTimeoutMs);
    return false;
}

uint16_t HidUpgradeApi::findDevicePid(uint16_t vid, int tries)
{
    return currentPid(vid, kBootLoaderPid, tries);
}

bool HidUpgradeApi::checkDevice(uint16_t vid)
{
    return currentPid(vid, kBootLoaderPid, 10) != 0;
}

// Compares the last answer, from its second byte on, with the command name expected for code; 0
// means a match. Code 41 is the exception, where an answer of any length will do, and an unknown
// code gives 255.
int HidUpgradeApi::checkAck(int code) const
{
    const char *name = nullptr;
    switch (code) {
    case 12: name = gHid.cmdRomt; break;
    case 20: name = gHid.cmdVcrc; break;
    case 21: name = gHid.cmdVsrc; break;
    case 32: name = gHid.cmdCode; break;
    case 42: name = gHid.cmdFnsh; break;
    case 41: return res_read_data_len > 0 ? 0 : 255;
    default: return 255;
    }
    const int n = int(std::strlen(name));
    const int r = std::memcmp(readbuf_readID + 1, name, size_t(n));
    if (r != 0) {
        qWarning().noquote() << "命令应答不匹配, 期望:" << QByteArray(name)
                             << "实际:" << hexBytes(readbuf_readID + 1, n);
    }
    return r;
}

namespace {
// Reads and checks the image without touching the device; the error text on failure.
QString readImageFile(const QString &path, QByteArray &bytes, unsigned int &crc)
{
    QByteArray read;
    // The lower bound of 1 turns an empty file into BadSize. The upper one also keeps the packet
    // count of sendFirmware within 16 bits.
    const FirmwareFile file = FirmwareFile::read(path, 1, HidUpgradeApi::kMaxImageSize, read);
    switch (file.status) {
    case FirmwareFile::Ok:
        break;
    case FirmwareFile::CannotOpen:
        return QStringLiteral("无法打开固件文件: %1").arg(path);
    case FirmwareFile::NotRegular:
        qWarning().noquote() << "固件文件不是普通文件:" << path;
        return QStringLiteral("无法打开固件文件: %1").arg(path);
    case FirmwareFile::BadSize:
        return QStringLiteral("固件文件大小异常: %1 Bytes").arg(file.size);
    case FirmwareFile::ReadFailed:
        bytes.clear();
        return QStringLiteral("读取固件文件失败");
    }
    // The caller's buffer and CRC are filled only here, once the read has succeeded. The null
    // string returned below is the success mark, so callers test isNull.
    bytes = std::move(read);
    crc = HidUpgradeApi::crc16Xmodem(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    return QString();
}

QString loadedText(qsizetype size, unsigned int crc)
{
    return QStringLiteral("固件加载完成: 大小=0x%1, CRC=0x%2").arg(size, 0, 16).arg(crc, 4, 16, QLatin1Char('0'));
}
} // namespace

bool HidUpgradeApi::loadUpgradeFile(const QString &path, QByteArray &bytes, unsigned int &crc)
{
    const QString error = readImageFile(path, bytes, crc);
    if (!error.isNull()) {
        setError(error);
        return false;
    }
    reportProgress(35, loadedText(bytes.size(), crc));
    return true;
}

bool HidUpgradeApi::checkDuzivirizExists()
{
    gHid.hid_CMD_SDK_duziviriz_version_2_1();
    if (checkAck(21) != 0)
        return false;
    // Three 0xFF bytes together are taken as no DuzivIriz present, while one or two of them still
    // count as a version.
    const unsigned char a = readbuf_readID[8], b = readbuf_readID[9], c = readbuf_readID[10];
    if (a == 0xFF && b == 0xFF && c == 0xFF)
        return false;
    reportProgress(14, QStringLiteral("DuzivIriz 版本: %1-%2-%3")
                           .arg(a, 2, 16, QLatin1Char('0'))
                           .arg(b, 2, 16, QLatin1Char('0'))
                           .arg(c, 2, 16, QLatin1Char('0'))
                           .toUpper());
    return true;
}

// On success the device is listed under bootPid but not opened; upgrade opens it afterwards.
bool HidUpgradeApi::ensureDuziviriz(uint16_t vid, uint16_t bootPid)
{
    const uint16_t pid = currentPid(vid, bootPid, 10);
    if (pid == bootPid && pid != 0) {
        reportProgress(15, QStringLiteral("设备已在DuzivIriz模式"));
        return true;
    }
    reportProgress(12, QStringLiteral("尝试切换至DuzivIriz模式"));
    // pid 0 would let hid_open take any product of the vendor.
    if (pid == 0 || !gHid.hidOpenDevie(vid, pid, nullptr)) {
        setError(QStringLiteral("打开SDK HID设备失败"));
        return false;
    }
    if (!checkDuzivirizExists()) {
        setError(QStringLiteral("设备不存在DuzivIriz"));
        closeWithSleep();
        return false;
    }
    // No answer to the jump is checked; what proves it is bootPid showing up in the loop below.
    gHid.hid_CMD_SDK_Jump_to_DUZIVIRIZ_is_ok_1_1();
    reportProgress(18, QStringLiteral("已发送跳转命令，等待设备重启"));
    closeWithSleep();

    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < m_timing.jumpTimeoutMs) {
        // The firmware's id may still be listed for a while, so any id but bootPid just means
        // waiting on.
        if (enumeratePid(vid, bootPid) == bootPid) {
            reportProgress(20, QStringLiteral("设备已进入DuzivIriz模式"));
            return true;
        }
        QThread::msleep(m_timing.enumSleepMs);
    }
    setError(QStringLiteral("SDK跳转到DuzivIriz失败"));
    return false;
}

bool HidUpgradeApi::sendFirmware(const QByteArray &image)
{
    const auto *data = reinterpret_cast<const unsigned char *>(image.constData());
    const qsizetype size = image.size();
    // The largest image readImageFile accepts, 1048576 bytes, makes 18725 packets, the last one
    // with 32 bytes, so count fits the two bytes it gets in the packet.
    const uint16_t count = uint16_t(packetCount(size));
    // Each write comes 1 ms after the previous packet's wait, and that wait
    // lasts packetWaitMs from when the write returned: one sleep to an
    // absolute deadline, so no gap between two packets is shorter than both
    // waits. A late wake-up only lengthens its own gap; it is never made up
    // from the following packets' waits.
    using Clock = SteadyClock;
    static_assert(Clock::is_steady);
    const FineTimerSlack slack;
    const auto wait = std::chrono::milliseconds(std::max(0, m_timing.packetWaitMs));
    constexpr auto writeWait = std::chrono::milliseconds(1);
    Clock::time_point due = Clock::now() + writeWait;
    Clock::time_point waitEnd = due;
    int shown = -1;
    for (int index = 1; index <= count; ++index) {
        // Six header bytes and 56 of data. Zeroed for each packet, so a short last one is padded
        // with zeros.
        unsigned char pkt[62] = {};
        pkt[0] = 'c';
        pkt[1] = 'm';
        pkt[2] = uint8_t(index & 0xFF);
        pkt[3] = uint8_t(index >> 8);
        pkt[4] = uint8_t(count & 0xFF);
        pkt[5] = uint8_t(count >> 8);
        const qsizetype offset = qsizetype(index - 1) * kPacketData;
        // The last packet takes just what is left; a full 56 bytes would read past the image.
        std::memcpy(pkt + 6, data + offset, size_t(std::min<qsizetype>(kPacketData, size - offset)));
        sleepUntil(due);
        if (gHid.hidSend_UpgradeCmd(pkt, 60, 2, false) < 0) {
            setError(QStringLiteral("发送固件数据失败 (包%1/%2)").arg(index).arg(count));
            return false;
        }
        // Counted from the return of the write, so a slow write does not eat into the wait.
        waitEnd = Clock::now() + wait;
        due = waitEnd + writeWait;
        // Reported when the percentage moves, not for every packet.
        const int percent = 70 + (index - 1) * 10 / count;
        // The value runs from 70 to at most 79: with 100 packets, the first ten show 70, the
        // eleventh 71 and the last 79. shown starts at -1, so the first packet is reported.
        if (percent != shown) {
            shown = percent;
            reportProgress(percent, QStringLiteral("发送数据包 %1/%2").arg(index).arg(count));
        }
    }
    sleepUntil(waitEnd);
    return true;
}

int HidUpgradeApi::upgrade(const QString &filePath, uint16_t vid, uint16_t bootPid)
{
    m_lastError = QString();
    if (gHid.isOpened()) {
        gHid.HidClose();
        QThread::msleep(m_timing.closeSleepMs);
    }
    reportProgress(0, QStringLiteral("开始HID升级..."));
    bool opened = false;
    // For the returns after the boot loader is opened: closes the handle and hands the result
    // through. Before that point a plain return is enough, since ensureDuziviriz closes what it
    // opens.
    const auto finish = [&](int result) {
        if (opened)
            closeWithSleep();
        opened = false;
        return result;
    };

    const uint16_t pid = currentPid(vid, bootPid, 10);
    if (pid == 0) {
        setError(QStringLiteral("未找到指定VID的HID设备"));
        return NoDevice;
    }
    reportProgress(5, QStringLiteral("发现设备 PID: 0x%1").arg(pid, 4, 16, QLatin1Char('0')));
    // The image is read and checked before anything is sent to the device
    // (the jump to the boot loader included); its progress keeps its place.
    QByteArray image;
    unsigned int crc = 0;
    // A bad file ends the upgrade with the device still in the mode it was found in.
    const QString fileError = readImageFile(filePath, image, crc);
    if (!fileError.isNull()) {
        setError(fileError);
        return FileFailed;
    }
    if (!ensureDuziviriz(vid, bootPid))
        return BootLoaderFailed;
    reportProgress(35, loadedText(image.size(), crc));

    reportProgress(40, QStringLiteral("打开DuzivIriz HID设备"));
    // Opened by bootPid and not by pid, which may still be the firmware's id from before the jump.
    if (!gHid.hidOpenDevie(vid, bootPid, nullptr)) {
        setError(QStringLiteral("打开DuzivIriz HID设备失败"));
        return NoDevice;
    }
    opened = true;
    reportProgress(45, QStringLiteral("设备已打开，准备握手"));

    // The image's CRC goes along with the handshake; if this step fails, no erase has been
    // requested yet.
    gHid.hidShakeHand(crc);
    if (checkAck(20) != 0) {
        setError(QStringLiteral("握手失败，错误ID[2-0]"));
        return finish(ProtocolFailed);
    }
    reportProgress(55, QStringLiteral("握手成功，擦除Flash"));
    gHid.hid_CMD_Code_3_2(kFlashAddress, uint32_t(image.size()), uint16_t(m_timing.eraseWaitMs));
    if (checkAck(32) != 0) {
        setError(QStringLiteral("擦除失败，错误ID[3-2]"));
        return finish(ProtocolFailed);
    }
    reportProgress(70, QStringLiteral("刷写固件数据"));
    if (!sendFirmware(image))
        return finish(ProtocolFailed);

    reportProgress(85, QStringLiteral("确认数据长度"));
    gHid.hid_CMD_Upgrade_is_ok_4_1(uint32_t(image.size()));
    // Any answer counts as the confirmation; its text is not compared, the same test checkAck
    // makes for code 41.
    if (res_read_data_len <= 0) {
        setError(QStringLiteral("升级确认失败，错误ID[4-1]"));
        return finish(ProtocolFailed);
    }
    reportProgress(95, QStringLiteral("完成升级"));
    gHid.hid_CMD_Finish_is_ok_4_2();
    gHid.localEventWaiting(uint16_t(m_timing.finishWaitMs));
    // Closed before the wait below, because the device is expected to restart and return under the
    // firmware's product id.
    finish(Ok);
    // Only a device that restarts into its firmware has taken the image; one
    // gone at the finish must not be reported as upgraded.
    if (!waitForFirmware(vid)) {
        setError(QStringLiteral("完成升级失败，设备未回到固件模式"));
        return ProtocolFailed;
    }
    reportProgress(100, QStringLiteral("升级成功"));
    return Ok;
}
