#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Firmware upgrade of the R40/T90 over the link: the AA 55 packets carried
// in private message 0x8006 and the host's reactions to the device's packets.
class LinkUpgradeProtocol
{
public:
    static constexpr uint16_t kMessageId = 0x8006;
    static constexpr uint8_t kCmdRequest = 0x80;
    static constexpr uint8_t kCmdData = 0x81;
    static constexpr uint8_t kCmdResult = 0x82;
    static constexpr int kImageHeader = 32;

    // What the host does in answer to a device packet.
    struct Hooks {
        std::function<void(const QByteArray &payload)> send; // one 0x8006 payload to the device
        std::function<void(int, const QString &)> progress;
        std::function<void()> clearUpgrading;
    };

    // CRC-16/CCITT-FALSE update (polynomial 0x1021, MSB first, no final XOR).
    static uint16_t CalCrc(uint16_t crc, const unsigned char *data, int len);
    static uint16_t GetCrc1byte(uint16_t crc, uint16_t byte);

    // 0xAA 0x55, CRC over the body (LE), body = command, length (LE), data.
    static QByteArray buildPacket(uint8_t command, const QByteArray &data);

    // Whether a request for count bytes at device address address can be
    // served: it lies inside the file. The bytes sent start at file offset
    // address + kImageHeader and stop where the file ends.
    static bool canServe(qsizetype imageSize, uint32_t address, uint16_t count);

    // The largest image accepted. The device asks for its image by 32-bit
    // address, so its own flash is the only limit; no microphone of the family
    // holds more than a few MiB (the K7's boot loader takes at most 1 MiB).
    // 16 MiB leaves a wide margin and is still read in a moment.
    static constexpr qint64 kMaxImageSize = 16 * 1024 * 1024;

    // Reads an image file whole, refusing odd files (not regular, no bytes
    // past the header, above kMaxImageSize) before reading; blocks on
    // nothing and may run on any thread. A null text on success, else the
    // failure's progress text (the reason is logged).
    static QString readImage(const QString &filePath, QByteArray &image);

    // Sends the upgrade request for an image that readImage loaded, keeping
    // it as the image to serve; or reports loadFailure and clears the flag.
    static bool start(const QString &loadFailure, QByteArray &&loaded, QByteArray &image,
                      const std::function<void()> &setUpgrading, const Hooks &hooks);

    // readImage and start in one, on the calling thread.
    static bool start(const QString &filePath, QByteArray &image, const std::function<void()> &setUpgrading,
                      const Hooks &hooks);

    // One 0x8006 payload from the device.
    static void handle(const QByteArray &payload, const QByteArray &image, const Hooks &hooks);
};
