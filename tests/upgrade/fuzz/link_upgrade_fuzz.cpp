// Fuzz target: the host's handling of the device's link-upgrade packets
// (0x80 request answer, 0x81 data request, 0x82 result) against an image.
// Input: u16 image size (at most 1 KiB past its header), then at most 8
// packets [length, payload]; each answer carries a CRC over its bytes, so
// both bounds keep the work per input small.
// Every data answer must carry the requested image bytes (fewer where the
// file ends) and be a well formed packet; progress stays within 0..100.
#include "LinkUpgradeProtocol.h"
#include "../../fuzz_common.h"

namespace {

QByteArray s_image;

void checkAnswer(const QByteArray &packet)
{
    fuzz::check(packet.size() >= 7);
    const auto *p = reinterpret_cast<const uint8_t *>(packet.constData());
    fuzz::check(p[0] == 0xAA && p[1] == 0x55);
    const uint16_t crc = LinkUpgradeProtocol::CalCrc(0xFFFF, p + 4, int(packet.size() - 4));
    fuzz::check(uint16_t(p[2] | p[3] << 8) == crc);
    const uint16_t n = uint16_t(p[5] | p[6] << 8);
    fuzz::check(packet.size() == 7 + n);
    if (p[4] != LinkUpgradeProtocol::kCmdData)
        return;
    fuzz::check(n >= 6);
    const uint32_t address = uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 24;
    const uint16_t count = uint16_t(p[11] | p[12] << 8);
    // The bytes asked for, fewer (possibly none) where the file ends.
    const QByteArray expected = s_image.mid(qsizetype(address) + LinkUpgradeProtocol::kImageHeader, count);
    fuzz::check(n == 6 + expected.size());
    fuzz::check(packet.mid(13) == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2048)
        return 0;
    fuzz::Input in(data, size);
    const int imageSize = in.u16() % (LinkUpgradeProtocol::kImageHeader + 1025);
    if (s_image.size() != imageSize) {
        s_image.resize(imageSize);
        char *p = s_image.data();
        for (int i = 0; i < imageSize; ++i)
            p[i] = char(i * 7 + 3);
    }
    LinkUpgradeProtocol::Hooks hooks;
    hooks.send = checkAnswer;
    hooks.progress = [](int percent, const QString &) { fuzz::check(percent >= 0 && percent <= 100); };
    hooks.clearUpgrading = [] {};
    for (int packets = 0; packets < 8 && !in.empty(); ++packets) {
        const QByteArray payload = in.bytes(in.byte());
        LinkUpgradeProtocol::handle(payload, s_image, hooks);
    }
    return 0;
}
