/*
 * Cuts answer payloads to their real length, matches command echoes, and rebuilds a frame from
 * successive payloads.
 */
#include "BootAnswer.h"

#include <algorithm>
#include <cstring>

namespace bootanswer {

int payloadLength(const unsigned char *buf, int got)
{
    if (got < 3)
        return 0;
    // With a length byte of 60 and got = 34, the result is 32.
    return std::min({int(buf[1]), got - 2, kMaxPayload});
}

bool echoes(const unsigned char *payload, int payloadLen, const char *name)
{
    const int n = int(std::strlen(name));
    if (payloadLen < n + 1)
        return false;
    return std::memcmp(payload + 1, name, size_t(n)) == 0;
}

bool FrameJoiner::add(const QByteArray &part)
{
    if (complete())
        return true;
    if (m_frame.isEmpty()) {
        // More than 10 bytes are required, so the length bytes at 8 and 9 can be read.
        if (part.size() <= kFrameHeader || !part.startsWith(m_header))
            return false;
        const int d = uint8_t(part[8]) | uint8_t(part[9]) << 8;
        // D = 64 gives 75 bytes: 10 of header, 64 of data, 1 checksum.
        m_total = std::max(12, d + 11);
        m_frame = part.left(m_total);
    } else {
        // Bytes beyond the frame's end, such as padding, are dropped.
        m_frame += part.left(m_total - m_frame.size());
    }
    return complete();
}

QByteArray FrameJoiner::data() const
{
    if (m_frame.size() <= kFrameHeader)
        return {};
    const int d = uint8_t(m_frame[8]) | uint8_t(m_frame[9]) << 8;
    return m_frame.mid(kFrameHeader, d);
}

} // namespace bootanswer
