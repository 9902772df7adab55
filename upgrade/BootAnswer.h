#pragma once

#include <QByteArray>
#include <cstdint>

// Reading of the boot loader's answer reports and of the parameter frames
// they carry, apart from the handle that delivers them.
namespace bootanswer {

constexpr int kReadBufferSize = 256;
constexpr int kMaxPayload = kReadBufferSize - 2;

// Payload length of an answer report of `got` bytes: the length byte, but
// never more than the read delivered nor than the buffer holds.
int payloadLength(const unsigned char *buf, int got);

// Whether an answer payload echoes the command name after its leading byte.
bool echoes(const unsigned char *payload, int payloadLen, const char *name);

// Joins the parts of one parameter frame: header (5 bytes), group, channel,
// code, u16 LE data length D, D data bytes, checksum. Parts before the first
// one that starts with the header are skipped.
class FrameJoiner
{
public:
    static constexpr int kFrameHeader = 10;

    explicit FrameJoiner(QByteArray header) : m_header(std::move(header)) {}
    // Adds one answer payload; true once the frame is whole.
    bool add(const QByteArray &part);
    bool complete() const { return !m_frame.isEmpty() && m_frame.size() >= m_total; }
    const QByteArray &frame() const { return m_frame; }
    // The D data bytes (fewer when the frame is shorter than its length field says).
    QByteArray data() const;

private:
    QByteArray m_header;
    QByteArray m_frame;
    qsizetype m_total = 0;
};

} // namespace bootanswer
