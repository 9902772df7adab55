/*
 * Serves an image to a device that pulls it piece by piece. start takes the loaded image and sends
 * the request; after that the host only reacts: payloads from the device go to handle, which
 * answers a data request with a packet or ends the upgrade. No state is kept here: the caller owns
 * the image and the upgrading flag, and has to pass handle the same image that start filled in.
 */
#include "LinkUpgradeProtocol.h"

#include <QDebug>
#include "FirmwareFile.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <utility>

// Feeds one byte, top bit first, without a table; bits above the low eight of byte are ignored.
uint16_t LinkUpgradeProtocol::GetCrc1byte(uint16_t crc, uint16_t byte)
{
    crc ^= uint16_t((byte & 0xFF) << 8);
    for (int b = 0; b < 8; ++b)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    return crc;
}

uint16_t LinkUpgradeProtocol::CalCrc(uint16_t crc, const unsigned char *data, int len)
{
    for (int i = 0; i < len; ++i)
        crc = GetCrc1byte(crc, data[i]);
    return crc;
}

// The CRC covers command, length and data but not the AA 55 in front. Command 0x80 with one zero
// byte gives eight bytes: AA 55, the two CRC bytes, then 80 01 00 00.
QByteArray LinkUpgradeProtocol::buildPacket(uint8_t command, const QByteArray &data)
{
    QByteArray body;
    body.reserve(3 + data.size());
    body.append(char(command));
    body.append(char(data.size() & 0xFF));
    body.append(char((data.size() >> 8) & 0xFF));
    body.append(data);
    const uint16_t crc = CalCrc(0xFFFF, reinterpret_cast<const unsigned char *>(body.constData()), int(body.size()));
    QByteArray packet;
    packet.reserve(4 + body.size());
    packet.append(char(0xAA));
    packet.append(char(0x55));
    packet.append(char(crc & 0xFF));
    packet.append(char(crc >> 8));
    packet.append(body);
    return packet;
}

bool LinkUpgradeProtocol::canServe(qsizetype imageSize, uint32_t address, uint16_t count)
{
    const quint64 size = quint64(imageSize);
    // The sum is made in 64 bits, so an address near the top of the 32-bit range cannot wrap
    // round. For a 100-byte file, address 90 with count 10 passes and count 11 does not.
    return size > 0 && address < size && quint64(address) + count <= size;
}

QString LinkUpgradeProtocol::readImage(const QString &filePath, QByteArray &image)
{
    // Nothing is sent for an image the device could not be served from (no
    // bytes past its header), nor for one larger than any device holds.
    QByteArray bytes;
    const FirmwareFile file = FirmwareFile::read(filePath, kImageHeader + 1, kMaxImageSize, bytes);
    switch (file.status) {
    case FirmwareFile::Ok:
        image = std::move(bytes);
        return QString();
    case FirmwareFile::NotRegular:
        qWarning().noquote() << "固件文件不是普通文件:" << filePath;
        break;
    case FirmwareFile::CannotOpen:
        qDebug() << "读取文件失败";
        break;
    case FirmwareFile::BadSize:
        qWarning().noquote() << QStringLiteral("固件文件大小异常: %1 Bytes").arg(file.size);
        break;
    case FirmwareFile::ReadFailed:
        qWarning() << "读取文件失败";
        break;
    }
    return QStringLiteral("升级失败");
}

bool LinkUpgradeProtocol::start(const QString &loadFailure, QByteArray &&loaded, QByteArray &image,
                                const std::function<void()> &setUpgrading, const Hooks &hooks)
{
    if (!loadFailure.isNull()) {
        hooks.clearUpgrading();
        hooks.progress(0, loadFailure);
        return false;
    }
    // The image is in place and the flag set before the request goes out, since the device's data
    // requests are served from that image.
    image = std::move(loaded);
    setUpgrading();
    hooks.send(buildPacket(kCmdRequest, QByteArray(1, '\0')));
    return true;
}

bool LinkUpgradeProtocol::start(const QString &filePath, QByteArray &image,
                                const std::function<void()> &setUpgrading, const Hooks &hooks)
{
    // Read into a local, so a failed load leaves the caller's image as it was.
    QByteArray loaded;
    const QString failure = readImage(filePath, loaded);
    return start(failure, std::move(loaded), image, setUpgrading, hooks);
}

void LinkUpgradeProtocol::handle(const QByteArray &payload, const QByteArray &image, const Hooks &hooks)
{
    if (payload.size() < 7)
        return;
    const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
    const uint8_t command = p[4];
    const uint16_t n = uint16_t(p[5] | (p[6] << 8));
    // mid stops at the end of the payload, so data can be shorter than n; that is why data.size()
    // is tested below.
    const QByteArray data = payload.mid(7, n);
    qDebug().noquote() << "升级进度 0x8006 : " + payload.toHex(' ') << "  :::  " << n << " :: " + data.toHex(' ');

    if (command == kCmdResult) {
        qDebug() << "升级进度 0x82 结果:" << (data.isEmpty() ? -1 : int(uint8_t(data[0])));
        // Cleared before the content is looked at, so a malformed result ends the upgrade as well.
        hooks.clearUpgrading();
        if (n != 1 || data.size() < 1)
            return;
        switch (uint8_t(data[0])) {
        case 0: hooks.progress(100, QStringLiteral("升级成功")); break;
        case 1: hooks.progress(100, QStringLiteral("升级失败,版本低")); break;
        case 2: hooks.progress(100, QStringLiteral("升级失败,校验失败")); break;
        default: break;
        }
        return;
    }
    if (command == kCmdData) {
        // Seven bytes are needed: address (4), count (2) and progress (1).
        if (data.size() <= 6) {
            qDebug() << "数据长度不足，无法解析";
            return;
        }
        const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
        const uint32_t address = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
        const uint16_t count = uint16_t(d[4] | (d[5] << 8));
        const int progress = d[6];
        qDebug().noquote() << "data_address 0x81 : " + QString::number(address) << " 升级进度 len : " << progress;
        if (!canServe(image.size(), address, count)) {
            hooks.clearUpgrading();
            hooks.progress(100, QStringLiteral("升级失败"));
            return;
        }
        // The image starts after the file's header; near the end of the file
        // fewer bytes than asked for (possibly none) remain.
        QByteArray answer = data.left(6);
        // The answer repeats the six bytes of address and count as they were asked. For a 100-byte
        // file, address 60 and count 20, offset is 92 and 8 bytes follow; from address 68 on none
        // do.
        const qsizetype offset = qsizetype(address) + kImageHeader;
        if (offset < image.size())
            answer.append(image.constData() + offset, std::min<qsizetype>(count, image.size() - offset));
        hooks.send(buildPacket(kCmdData, answer));
        // 100 is left to the device's own success report.
        hooks.progress(qMin(progress, 99), QStringLiteral("升级进度:%1").arg(progress));
        return;
    }
    if (command == kCmdRequest) {
        if (n != 1 || data.size() < 1)
            return;
        // 1 to 3 refuse the upgrade and clear the flag; 0 leaves it set, with the device's data
        // requests to follow.
        switch (uint8_t(data[0])) {
        case 0: hooks.progress(0, QStringLiteral("可以升级")); break;
        case 1: hooks.clearUpgrading(); hooks.progress(0, QStringLiteral("不可以升级电量低")); break;
        case 2: hooks.clearUpgrading(); hooks.progress(0, QStringLiteral("不可以升级设备忙")); break;
        case 3: hooks.clearUpgrading(); hooks.progress(0, QStringLiteral("对码中不可以升级")); break;
        default: break;
        }
    }
}
