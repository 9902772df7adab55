#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

// Firmware upgrade of the K7 through its boot loader, driven on the calling
// thread through gHid.
class HidUpgradeApi : public QObject
{
    Q_OBJECT
public:
    enum Result { Ok = 0, ProtocolFailed = 1, NoDevice = 2, FileFailed = 3, BootLoaderFailed = 4 };

    static constexpr uint16_t kFirmwarePid = 0x9829;
    static constexpr uint16_t kBootLoaderPid = 0x0820;
    static constexpr uint32_t kFlashAddress = 0x10000;
    static constexpr int kPacketData = 56;
    static constexpr qint64 kMaxImageSize = 1048576;

    // Waits of the upgrade; the defaults are the device's real timing.
    struct Timing {
        int closeSleepMs = 300;
        int enumSleepMs = 100;
        int jumpTimeoutMs = 5000;
        int eraseWaitMs = 3500;
        int packetWaitMs = 5;
        int finishWaitMs = 120;
        int rebootTimeoutMs = 10000; // for the firmware to come back after the finish
    };

    explicit HidUpgradeApi(QObject *parent = nullptr);
    ~HidUpgradeApi() override;

    void setProgressCallback(const std::function<void(int, const QString &)> &cb);
    QString lastError() const;
    void setTiming(const Timing &t) { m_timing = t; }
    Timing timing() const { return m_timing; }

    bool checkDevice(uint16_t vid);
    int upgrade(const QString &filePath, uint16_t vid, uint16_t bootPid);

    void reportProgress(int percent, const QString &text) const;
    void closeDevice(int ms);
    uint16_t findDevicePid(uint16_t vid, int tries);

    void setError(const QString &text);
    bool ensureDuziviriz(uint16_t vid, uint16_t bootPid);
    bool checkDuzivirizExists();
    bool loadUpgradeFile(const QString &path, QByteArray &bytes, unsigned int &crc);
    bool sendFirmware(const QByteArray &image);
    int checkAck(int code) const;

    static uint16_t crc16Xmodem(const unsigned char *data, qsizetype size);
    static int packetCount(qsizetype size) { return int((size + kPacketData - 1) / kPacketData); }

private:
    // One enumeration: product id of the first K7 entry of the vendor, or 0.
    uint16_t enumeratePid(uint16_t vid, uint16_t bootPid) const;
    uint16_t currentPid(uint16_t vid, uint16_t bootPid, int tries);
    bool waitForFirmware(uint16_t vid);
    void closeWithSleep();

    std::function<void(int, const QString &)> m_progress;
    QString m_lastError;
    Timing m_timing;
};
