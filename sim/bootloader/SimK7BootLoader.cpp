/*
 * Simulates a HID device that can be upgraded through its boot loader. Reports written to the bus
 * enter at onWrite(), which picks the firmware or boot-loader handler by path and mode; answers go
 * back to the bus with a due time, while leaving and rejoining it runs as timed jobs on the worker
 * thread. An upgrade passes through "cm_vcrc", "cm_code", the data packets, "cm_upgd?isok" and
 * "cm_fnsh?isok", each step leaving state for the next. That state is guarded by m_mutex, which is
 * released before calls into the bus or the configured callbacks.
 */
#include "SimK7BootLoader.h"

#include <algorithm>
#include <cstring>

namespace simk7 {

const std::uint8_t kHandshake[6] = {0x5A, 0xA5, 0xC3, 0x3C, 0x96, 0x69};

namespace {
constexpr int kReport = 64;
// What a 64-byte report leaves after the 7 bytes ahead of the data and one byte behind it.
constexpr int kPacketData = 56;

// Little-endian, lowest byte first: 00 00 01 gives 0x10000.
std::uint32_t u24(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
std::uint16_t u16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool isCommand(const std::uint8_t *cmd, const char *name)
{
    // Compares only the length of the name, without a terminator, because argument bytes may
    // follow it directly.
    return std::memcmp(cmd, name, std::strlen(name)) == 0;
}
} // namespace

// Bitwise CRC with polynomial 0x1021, highest bit first, starting at 0 and with no final
// inversion. The text "123456789" gives 0x31C3, empty input gives 0.
std::uint16_t crc16Xmodem(const QByteArray &bytes)
{
    std::uint16_t crc = 0;
    for (char ch : bytes) {
        crc ^= std::uint16_t(std::uint8_t(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// Absent plugs nothing; a firmware simulated elsewhere can still bring up the boot loader through
// handleFirmwareReport().
SimK7BootLoader::SimK7BootLoader(Mode start, const Config &cfg)
    : m_cfg(cfg)
{
    m_thread = std::thread([this] { worker(); });
    if (start == Firmware)
        plugFirmware();
    else if (start == BootLoader)
        plugBootLoader();
}

SimK7BootLoader::~SimK7BootLoader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // Joined before the devices are removed, so no job can plug one in again afterwards. Jobs not
    // yet due are dropped.
    m_thread.join();
    hidsim::removeDevice(m_cfg.bootPath);
    if (!m_cfg.leaveFirmware)
        hidsim::removeDevice(m_cfg.firmwarePath);
}

void SimK7BootLoader::worker()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_jobs.empty()) {
            m_cv.wait(lock);
            continue;
        }
        // The map is sorted by due time, so the first job is the next one; jobs due at the same
        // moment keep the order they were scheduled in.
        auto it = m_jobs.begin();
        if (std::chrono::steady_clock::now() < it->first) {
            // A job added meanwhile may be due sooner, so every wake-up goes round the loop and
            // looks at the front again.
            m_cv.wait_until(lock, it->first);
            continue;
        }
        auto fn = std::move(it->second);
        m_jobs.erase(it);
        // Jobs such as unplug() lock m_mutex themselves and would deadlock if it were still held.
        lock.unlock();
        fn();
        lock.lock();
    }
}

void SimK7BootLoader::schedule(int delayMs, std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(fn));
    }
    m_cv.notify_all();
}

void SimK7BootLoader::plugFirmware()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before the device appears on the bus, so that even the first write finds the right
        // mode.
        m_mode = Firmware;
    }
    if (m_cfg.returnToFirmware) {
        m_cfg.returnToFirmware();
        return;
    }
    hidsim::DeviceSpec spec;
    spec.path = m_cfg.firmwarePath;
    spec.vendorId = kVendor;
    spec.productId = kFirmwarePid;
    spec.usagePage = 0x0C;
    spec.product = L"VEXO Rovent K7";
    hidsim::addDevice(spec, [this](const std::string &path, const hidsim::Bytes &r) { onWrite(path, r); });
}

void SimK7BootLoader::plugBootLoader()
{
    {
        std::lock_guard lock(m_mutex);
        m_mode = BootLoader;
        // Each start of the boot loader needs a new handshake and counts packets from 1; the
        // flash, the erased range and the counters for the getters are kept.
        m_handshakeOk = false;
        m_expectedIndex = 1;
    }
    hidsim::DeviceSpec spec;
    spec.path = m_cfg.bootPath;
    spec.vendorId = kVendor;
    spec.productId = kBootPid;
    spec.usagePage = 0xFF00;
    spec.product = L"K7 Boot";
    hidsim::addDevice(spec, [this](const std::string &path, const hidsim::Bytes &r) { onWrite(path, r); });
}

void SimK7BootLoader::unplug()
{
    Mode was;
    {
        std::lock_guard lock(m_mutex);
        // Reading the mode and setting Absent under one lock makes a second unplug() do nothing.
        was = m_mode;
        m_mode = Absent;
    }
    if (was == BootLoader)
        hidsim::removeDevice(m_cfg.bootPath);
    else if (was == Firmware) {
        if (m_cfg.leaveFirmware)
            m_cfg.leaveFirmware();
        else
            hidsim::removeDevice(m_cfg.firmwarePath);
    }
}

void SimK7BootLoader::answer(const std::string &path, const char *name, const QByteArray &data, int delayMs)
{
    // The leading zero puts the name at byte 3 of the report, where commands carry it too. It also
    // makes payload[1] the first letter, so a corrupted "cm_code" reads "xm_code".
    QByteArray payload(1, '\0');
    payload += name;
    if (!m_cfg.wrongEchoFor.isEmpty() && m_cfg.wrongEchoFor == name)
        payload[1] = 'x';
    payload += data;
    answerPayload(path, payload, delayMs);
}

// Builds a 64-byte report: 0x01, the payload length, then up to 62 payload bytes with zeros
// behind. A version answer has length 11: the zero, seven letters and three version bytes. The two
// delays add up, so with eraseMs 50 and answerDelayMs 20 the "cm_code" answer is due after 70 ms.
void SimK7BootLoader::answerPayload(const std::string &path, QByteArray payload, int delayMs)
{
    if (m_cfg.silent)
        return;
    hidsim::Bytes report(kReport, 0);
    report[0] = 0x01;
    report[1] = m_cfg.lengthByte255 ? 255 : std::uint8_t(payload.size());
    std::memcpy(report.data() + 2, payload.constData(), size_t(std::min<qsizetype>(payload.size(), kReport - 2)));
    // Cut last, so the length byte, if it is still there, claims more than arrives.
    if (m_cfg.answerBytes > 0)
        report.resize(size_t(m_cfg.answerBytes));
    // Readable once due, however late this thread or another runs.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs + m_cfg.answerDelayMs);
    if (m_cfg.linkReportBeforeAnswer) {
        // A link frame as the firmware would send it.
        hidsim::Bytes frame(kReport, 0);
        frame[0] = 0x01;
        frame[1] = 20;
        frame[2] = 0x55;
        frame[3] = 0x10;
        hidsim::pushInputAt(path, frame, due);
    }
    hidsim::pushInputAt(path, report, due);
}

bool SimK7BootLoader::handleFirmwareReport(const hidsim::Bytes &report)
{
    if (report.size() != size_t(kReport) || report[0] != 0x01 || report[1] != 0x3E || report[2] != 0)
        return false;
    // Bytes 2 to 63 of a command add up to 0 modulo 256.
    int sum = 0;
    for (size_t i = 2; i < report.size(); ++i)
        sum += report[i];
    if ((sum & 0xFF) != 0) // a link report that only looks like a command
        return false;
    const std::uint8_t *cmd = report.data() + 3;
    if (isCommand(cmd, "cm_vsrc")) {
        {
            std::lock_guard lock(m_mutex);
            m_lastCommand = "cm_vsrc";
        }
        answer(m_cfg.firmwarePath, "cm_vsrc",
               QByteArray(reinterpret_cast<const char *>(m_cfg.version), 3), 0);
        return true;
    }
    if (isCommand(cmd, "cm_rest?isok")) {
        {
            std::lock_guard lock(m_mutex);
            m_lastCommand = "cm_rest?isok";
        }
        schedule(0, [this] { unplug(); });
        // Both delays count from the command, not from the unplugging. With a negative delay, or
        // when this command is the one to vanish at, the boot loader does not appear.
        if (m_cfg.reenumerateDelayMs >= 0 && m_cfg.vanishAtCommand != "cm_rest?isok")
            schedule(m_cfg.reenumerateDelayMs, [this] { plugBootLoader(); });
        return true;
    }
    return false;
}

void SimK7BootLoader::onWrite(const std::string &path, const hidsim::Bytes &report)
{
    int sum = 0;
    for (size_t i = 2; i < report.size(); ++i)
        sum += report[i];
    Mode mode;
    {
        std::lock_guard lock(m_mutex);
        // A wrong size or sum is only counted here; the firmware handler turns such a report down
        // itself, while the boot handler checks just the size.
        if (report.size() != size_t(kReport) || (sum & 0xFF) != 0)
            ++m_badChecksums;
        mode = m_mode;
    }
    if (path == m_cfg.firmwarePath && mode == Firmware)
        handleFirmwareReport(report);
    else if (path == m_cfg.bootPath && mode == BootLoader)
        handleBoot(report);
}

void SimK7BootLoader::handleBoot(const hidsim::Bytes &report)
{
    if (report.size() < size_t(kReport))
        return;
    const std::string &path = m_cfg.bootPath;
    // Data packets have "cm" in bytes 1 and 2, where commands have 0x3E and 0. The index follows
    // in bytes 3 and 4, the packet count in 5 and 6, the data from byte 7.
    if (report[1] == 'c' && report[2] == 'm') {
        const int index = u16(&report[3]);
        const int count = u16(&report[5]);
        bool vanish = false, failWrites = false;
        {
            std::lock_guard lock(m_mutex);
            // Indexes start at 1, so packet 3 belongs at 0x10000 + 2 * 56 = 0x10070.
            const std::uint32_t at = kFlashBase + std::uint32_t(index - 1) * kPacketData;
            if (!m_handshakeOk || index != m_expectedIndex || count < index || at < m_eraseStart || at >= m_eraseEnd) {
                ++m_badPackets;
            } else {
                // The last packet is cut at the end of the erased range: an image of 100 bytes
                // takes 56 and then 44, which leaves m_received at 100.
                const std::uint32_t n = std::min<std::uint32_t>(kPacketData, m_eraseEnd - at);
                std::memcpy(flashLocked().data() + (at - kFlashBase), &report[7], n);
                m_received = at - kFlashBase + n;
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_packets > 0)
                m_shortestGap = std::min<std::chrono::nanoseconds>(m_shortestGap, now - m_lastPacketAt);
            m_lastPacketAt = now;
            ++m_packets;
            // Follows the index that arrived, even a bad one, so a gap counts once: of packets 1,
            // 2, 4 and 5 only 4 is bad.
            m_expectedIndex = index + 1;
            vanish = m_cfg.vanishAtPacket == index;
            // Armed one packet early, because packet k itself must already fail to be written; for
            // k = 1 the "cm_code" branch does it.
            failWrites = m_cfg.failWritesFromPacket > 0 && m_cfg.failWritesFromPacket == index + 1;
        }
        if (failWrites)
            hidsim::setWriteFails(path, true);
        if (vanish)
            unplug();
        return;
    }
    if (report[1] != 0x3E || report[2] != 0)
        return;
    const std::uint8_t *cmd = report.data() + 3;
    {
        std::lock_guard lock(m_mutex);
        // Ends at the first zero byte, or after 60 bytes, which stays inside the report as the
        // command starts at byte 3.
        m_lastCommand = QByteArray(reinterpret_cast<const char *>(cmd), int(strnlen(reinterpret_cast<const char *>(cmd), 60)));
    }
    // Tested ahead of the branches below, so the command is recorded but has no other effect.
    if (!m_cfg.vanishAtCommand.isEmpty() && isCommand(cmd, m_cfg.vanishAtCommand.constData())) {
        schedule(0, [this] { unplug(); });
        return;
    }
    if (isCommand(cmd, "cm_vsrc")) {
        answer(path, "cm_vsrc", QByteArray(reinterpret_cast<const char *>(m_cfg.version), 3), 0);
    } else if (isCommand(cmd, "cm_vcrc")) {
        // The six handshake bytes follow the name, then the CRC that "cm_upgd?isok" later compares
        // with the flash.
        const bool ok = QByteArray(reinterpret_cast<const char *>(cmd + 7), 6) == m_cfg.handshake;
        {
            std::lock_guard lock(m_mutex);
            m_handshakeOk = ok;
            m_crc = u16(cmd + 13);
        }
        if (ok) // a wrong constant gets no answer
            answer(path, "cm_vcrc", QByteArray(), 0);
    } else if (isCommand(cmd, "cm_code")) {
        const std::uint32_t addr = u24(cmd + 7), len = u24(cmd + 10);
        {
            std::lock_guard lock(m_mutex);
            // kFlashSize is the end address, not a length: 0x100000 bytes from 0x10000 just fit. A
            // range outside leaves the flash and the earlier range as they were, yet is still
            // answered.
            if (addr >= kFlashBase && addr + len <= kFlashSize) {
                m_eraseStart = addr;
                m_eraseEnd = addr + len;
                QByteArray &flash = flashLocked();
                std::fill(flash.begin() + (addr - kFlashBase), flash.begin() + (addr + len - kFlashBase), char(0xFF));
            }
            m_expectedIndex = 1;
            m_received = 0;
        }
        if (m_cfg.failWritesFromPacket == 1)
            hidsim::setWriteFails(path, true);
        answer(path, "cm_code", QByteArray(), m_cfg.eraseMs);
    } else if (isCommand(cmd, "cm_upgd?isok")) {
        const std::uint32_t size = u24(cmd + 12);
        bool ok;
        {
            std::lock_guard lock(m_mutex);
            // Needs the handshake, a size equal to the end of the last accepted packet, and a
            // matching CRC over that many flash bytes. The answer carries 0 for a match and 1
            // otherwise.
            ok = m_handshakeOk && size == m_received && crc16Xmodem(flashLocked().left(int(size))) == m_crc;
            m_confirmed = ok;
        }
        if (!m_cfg.noConfirmAnswer) {
            const QByteArray result(1, ok ? '\0' : '\1');
            if (m_cfg.confirmAnswerText.isEmpty())
                answer(path, "cm_upgd?isok", result, 0);
            else
                answerPayload(path, QByteArray(1, '\0') + m_cfg.confirmAnswerText + result, 0);
        }
    } else if (isCommand(cmd, "cm_fnsh?isok")) {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        schedule(0, [this] { unplug(); });
        // The finish always brings the firmware back, so a negative delay counts as 0. Even then
        // unplug() runs first, having been scheduled first.
        schedule(std::max(0, m_cfg.reenumerateDelayMs), [this] { plugFirmware(); });
    }
}

SimK7BootLoader::Mode SimK7BootLoader::mode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

QByteArray SimK7BootLoader::flash(int length) const
{
    std::lock_guard lock(m_mutex);
    return flashLocked().left(length);
}

// The buffer is mutable so that the const flash() can create it too. Its first byte stands for
// address kFlashBase, hence the subtractions wherever it is indexed.
QByteArray &SimK7BootLoader::flashLocked() const
{
    // Erased flash, made on first use: most runs never upgrade.
    if (m_flash.isEmpty())
        m_flash = QByteArray(int(kFlashSize - kFlashBase), char(0xFF));
    return m_flash;
}

// These getters lock because the worker and whichever thread delivers bus writes change the
// values; two calls in a row may see different moments.
std::uint16_t SimK7BootLoader::handshakeCrc() const { std::lock_guard lock(m_mutex); return m_crc; }
bool SimK7BootLoader::confirmed() const { std::lock_guard lock(m_mutex); return m_confirmed; }
bool SimK7BootLoader::finished() const { std::lock_guard lock(m_mutex); return m_finished; }
int SimK7BootLoader::packetsReceived() const { std::lock_guard lock(m_mutex); return m_packets; }
std::chrono::nanoseconds SimK7BootLoader::shortestPacketGap() const
{
    std::lock_guard lock(m_mutex);
    return m_shortestGap;
}
int SimK7BootLoader::badChecksums() const { std::lock_guard lock(m_mutex); return m_badChecksums; }
int SimK7BootLoader::badPackets() const { std::lock_guard lock(m_mutex); return m_badPackets; }
bool SimK7BootLoader::handshakeOk() const { std::lock_guard lock(m_mutex); return m_handshakeOk; }
QByteArray SimK7BootLoader::lastCommand() const { std::lock_guard lock(m_mutex); return m_lastCommand; }

} // namespace simk7
