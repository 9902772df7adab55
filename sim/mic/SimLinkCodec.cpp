/*
 * Turns messages into frames and a byte stream back into messages. encode and Decoder share one
 * layout: fixed header, payload, then an 8-bit sum over all bytes before it. The decoder keeps
 * unfinished bytes between calls to feed and, after a bad frame, searches for the next start byte.
 */
#include "SimLinkCodec.h"

namespace simlink {

namespace {

// Low byte first: 0x1234 is sent as 34 12.
void put16(QByteArray &b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void putAddress(QByteArray &b, const Address &a)
{
    b.append(char(a.channel));
    b.append(char(a.type));
    put16(b, a.id);
}

std::uint16_t get16(const QByteArray &b, int at)
{
    // The casts stop a signed char such as 0x80 from spreading its sign into the high byte.
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

Address getAddress(const QByteArray &b, int at)
{
    return {std::uint8_t(b[at]), std::uint8_t(b[at + 1]), get16(b, at + 2)};
}

} // namespace

std::uint8_t sum(const char *data, int n)
{
    std::uint8_t s = 0;
    for (int i = 0; i < n; ++i)
        s = std::uint8_t(s + std::uint8_t(data[i]));
    return s;
}

QByteArray encode(const Message &m)
{
    QByteArray f;
    f.reserve(kHeaderSize + m.payload.size() + 1);
    f.append(char(0x55));
    f.append(char(0x10 | (m.type & 0x0F)));
    put16(f, std::uint16_t(m.payload.size()));
    put16(f, m.seq);
    putAddress(f, m.src);
    putAddress(f, m.dst);
    put16(f, m.msgid);
    f.append(m.payload);
    f.append(char(sum(f.constData(), f.size())));
    return f;
}

QList<Message> Decoder::feed(const QByteArray &bytes)
{
    QList<Message> out;
    m_buf.append(bytes);
    for (;;) {
        int start = m_buf.indexOf(char(0x55));
        if (start < 0) {
            m_buf.clear();
            break;
        }
        m_buf.remove(0, start);
        if (m_buf.size() < 2)
            break;
        if ((std::uint8_t(m_buf[1]) >> 4) != 1) {
            m_buf.remove(0, 1);
            continue;
        }
        if (m_buf.size() < kHeaderSize)
            break;
        int len = get16(m_buf, 2);
        // Bounds the wait: a false length could otherwise hold back up to 65535 bytes of good
        // frames.
        if (len > kMaxPayload) {
            m_bad++;
            m_buf.remove(0, 1);
            continue;
        }
        // A payload of 3 makes 16 + 3 + 1 = 20 bytes.
        int total = kHeaderSize + len + 1;
        if (m_buf.size() < total)
            break;
        if (sum(m_buf.constData(), total - 1) != std::uint8_t(m_buf[total - 1])) {
            m_bad++;
            // Drops only the start byte, since a real frame may begin inside the bytes this one
            // claimed.
            m_buf.remove(0, 1);
            continue;
        }
        Message m;
        m.type = std::uint8_t(m_buf[1]) & 0x0F;
        m.seq = get16(m_buf, 4);
        m.src = getAddress(m_buf, 6);
        m.dst = getAddress(m_buf, 10);
        m.msgid = get16(m_buf, 14);
        m.payload = m_buf.mid(kHeaderSize, len);
        out.append(m);
        m_buf.remove(0, total);
    }
    return out;
}

} // namespace simlink
