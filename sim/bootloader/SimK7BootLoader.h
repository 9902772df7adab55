#pragma once
// The K7 on the simulated HID bus as the boot-loader upgrade sees it: in
// firmware mode it answers the version query and the jump command, then
// leaves the bus and comes back as its boot loader, which takes the image
// into a simulated flash.

#include <hidsim.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace simk7 {

constexpr std::uint16_t kVendor = 0x3327;
constexpr std::uint16_t kFirmwarePid = 0x9829;
constexpr std::uint16_t kBootPid = 0x0820;
constexpr std::uint32_t kFlashBase = 0x10000;
constexpr std::uint32_t kFlashSize = 0x10000 + 0x100000;
extern const std::uint8_t kHandshake[6];

struct Config {
    std::string firmwarePath = "sim-k7-firmware";
    std::string bootPath = "sim-k7-bootloader";
    std::uint8_t version[3] = {0x01, 0x02, 0x03}; // FF FF FF: no boot loader
    QByteArray handshake = QByteArray(reinterpret_cast<const char *>(kHandshake), 6);
    int reenumerateDelayMs = 200;   // jump to boot loader; < 0: never comes back
    int eraseMs = 50;               // answer to "cm_code" comes after this
    int answerDelayMs = 0;          // every other answer comes after this

    // Faults
    bool silent = false;            // no answer at all
    QByteArray wrongEchoFor;        // command name whose echo is corrupted
    int answerBytes = 0;            // 1 or 2: answers cut to that many bytes
    bool lengthByte255 = false;     // answers claim 255 payload bytes
    bool linkReportBeforeAnswer = false; // a firmware link report precedes each answer
    bool noConfirmAnswer = false;   // "cm_upgd?isok" unanswered
    QByteArray confirmAnswerText;   // "cm_upgd?isok" answered with this text instead of the echo
    int failWritesFromPacket = 0;   // writes fail from data packet k on
    int vanishAtPacket = 0;         // leaves the bus once packet k arrived
    QByteArray vanishAtCommand;     // leaves the bus, unanswered, when this command arrives

    // When the firmware is simulated elsewhere: how it leaves the bus on the
    // jump and comes back after the finish. Empty: this object plugs its own.
    std::function<void()> leaveFirmware;
    std::function<void()> returnToFirmware;
};

class SimK7BootLoader {
public:
    enum Mode { Firmware, BootLoader, Absent };

    explicit SimK7BootLoader(Mode start, const Config &cfg = Config());
    ~SimK7BootLoader();
    SimK7BootLoader(const SimK7BootLoader &) = delete;
    SimK7BootLoader &operator=(const SimK7BootLoader &) = delete;

    Mode mode() const;
    // Flash bytes from kFlashBase on.
    QByteArray flash(int length) const;
    std::uint16_t handshakeCrc() const;
    bool confirmed() const;     // "cm_upgd?isok" matched the CRC of the received image
    bool finished() const;      // "cm_fnsh?isok" seen, rebooted into the firmware
    int packetsReceived() const;
    // Shortest time between the arrivals of two data packets in a row
    // (nanoseconds::max() before the second one).
    std::chrono::nanoseconds shortestPacketGap() const;
    int badChecksums() const;   // reports whose bytes 2..63 did not sum to 0
    int badPackets() const;     // data packets out of order, wrong count or outside the erased range
    bool handshakeOk() const;
    QByteArray lastCommand() const;

    // Extension for a firmware that lives elsewhere: handles a command report
    // written to the firmware; returns true when it was a boot-loader command.
    bool handleFirmwareReport(const hidsim::Bytes &report);

private:
    void onWrite(const std::string &path, const hidsim::Bytes &report);
    void handleBoot(const hidsim::Bytes &report);
    void answer(const std::string &path, const char *name, const QByteArray &data, int delayMs);
    void answerPayload(const std::string &path, QByteArray payload, int delayMs);
    void schedule(int delayMs, std::function<void()> fn);
    void plugFirmware();
    void plugBootLoader();
    void unplug();
    void worker();

    Config m_cfg;
    mutable std::mutex m_mutex;
    Mode m_mode = Absent;
    // Flash bytes from kFlashBase on; call with m_mutex held.
    QByteArray &flashLocked() const;
    mutable QByteArray m_flash;
    std::uint32_t m_eraseStart = 0, m_eraseEnd = 0;
    std::uint16_t m_crc = 0;
    bool m_handshakeOk = false;
    bool m_confirmed = false;
    bool m_finished = false;
    int m_packets = 0;
    std::chrono::steady_clock::time_point m_lastPacketAt{};
    std::chrono::nanoseconds m_shortestGap = std::chrono::nanoseconds::max();
    int m_expectedIndex = 1;
    int m_badChecksums = 0;
    int m_badPackets = 0;
    std::uint32_t m_received = 0;
    QByteArray m_lastCommand;

    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_jobs;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

std::uint16_t crc16Xmodem(const QByteArray &bytes);

} // namespace simk7
