// Fuzz target: the boot loader's answer reports as the upgrade driver reads
// them (payload length, echo of the command name) and the parameter frames
// joined from their payloads. Input: reports [length, bytes], a 256-byte
// read each.
#include "BootAnswer.h"
#include "../../fuzz_common.h"

#include <cstring>

namespace {
const char *const kNames[] = {"cm_jump", "cm_shake", "cm_code", "cm_upgrade", "cm_finish", "cm_dasd", "cm_read", ""};
const QByteArray kHeader("\xAA" "SNDC", 5);
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    fuzz::Input in(data, size);
    bootanswer::FrameJoiner joiner(kHeader);
    int reports = 0;
    while (!in.empty() && reports++ < 64) {
        const int got = in.byte();
        unsigned char buf[bootanswer::kReadBufferSize] = {};
        const QByteArray report = in.bytes(size_t(got));
        std::memcpy(buf, report.constData(), size_t(report.size()));
        const int l = bootanswer::payloadLength(buf, int(report.size()));
        fuzz::check(l >= 0 && l <= bootanswer::kMaxPayload && (l == 0 || l <= report.size() - 2));
        const char *name = kNames[got % (sizeof kNames / sizeof kNames[0])];
        bootanswer::echoes(buf + 2, l, name);
        unsigned char dst[bootanswer::kReadBufferSize];
        std::memcpy(dst, buf + 2, size_t(l));
        if (joiner.add(QByteArray(reinterpret_cast<const char *>(dst), l))) {
            fuzz::check(joiner.frame().size() >= 12);
            fuzz::check(joiner.data().size() <= joiner.frame().size() - bootanswer::FrameJoiner::kFrameHeader);
            joiner = bootanswer::FrameJoiner(kHeader);
        }
    }
    return 0;
}
