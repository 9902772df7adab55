/*
 * Plays the device side of a firmware upgrade, in which the device pulls the image from the host.
 * After a start packet (0x80), requestNext asks for a range (0x81), onMessage checks and stores
 * the answer and calls requestNext again, until finish sends the result (0x82). One range is
 * outstanding at a time, held in m_pending while m_waiting is set. The data is either compared
 * with a known image or judged by the descriptor at its front. Faults, pacing, erase silence, busy
 * phases and holding bend this flow.
 */
#include "SimLinkUpgrade.h"

#include <QTimer>

#include <chrono>
#include <utility>

namespace {
constexpr quint16 kUpgradeMsg = 0x8006;
// Leading bytes of the image file that are never transferred: address 0 on the link is byte 32 of
// the image.
constexpr int kHeader = 32;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, high bit first and no final inversion.
// "123456789" gives 0x29B1, empty input gives 0xFFFF.
uint16_t SimLinkUpgrade::crc(const QByteArray &bytes)
{
    uint16_t c = 0xFFFF;
    for (char ch : bytes) {
        c ^= uint16_t(uint8_t(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    }
    return c;
}

// Layout: AA 55, CRC, command, data length, data, with both numbers low byte first. The CRC covers
// everything from the command on; one data byte makes a packet of 8 bytes.
QByteArray SimLinkUpgrade::packet(uint8_t command, const QByteArray &data)
{
    QByteArray body;
    body.append(char(command));
    body.append(char(data.size() & 0xFF));
    body.append(char(data.size() >> 8));
    body.append(data);
    const uint16_t c = crc(body);
    return QByteArray("\xAA\x55", 2) + char(c & 0xFF) + char(c >> 8) + body;
}

SimLinkUpgrade::SimLinkUpgrade(SimMicrophone *mic, const QByteArray &image, QObject *parent)
    : QObject(parent)
    , m_mic(mic)
    , m_image(image)
{
    // The handler captures this object, so the microphone must outlive it: the destructor still
    // calls into it to remove the handler.
    m_mic->setPrivateHandler(kUpgradeMsg, [this](const simlink::Message &m) { onMessage(m); });
}

SimLinkUpgrade::SimLinkUpgrade(SimMicrophone *mic, QObject *parent)
    : SimLinkUpgrade(mic, QByteArray(), parent)
{
    m_descriptorMode = true;
}

QByteArray SimLinkUpgrade::makeImage(const QByteArray &body, int major, int minor)
{
    QByteArray d(kDescriptorSize, 0);
    d[0] = 'V';
    d[1] = 'X';
    d[2] = 'F';
    d[3] = 'W';
    // Stored low byte first: a body of 300 bytes gives 2C 01 00 00.
    const uint32_t n = uint32_t(body.size());
    for (int i = 0; i < 4; ++i)
        d[4 + i] = char((n >> (8 * i)) & 0xFF);
    const uint16_t c = crc(body);
    d[8] = char(c & 0xFF);
    d[9] = char(c >> 8);
    d[10] = char(major);
    d[11] = char(minor);
    return QByteArray(kHeader, 0) + d + body;
}

// Bytes to transfer. In descriptor mode this is just the descriptor until its length field has
// been read, which keeps the first request inside it. An image shorter than its header gives 0
// instead of wrapping to a huge value.
uint32_t SimLinkUpgrade::total() const
{
    if (!m_descriptorMode)
        return uint32_t(qMax<qsizetype>(0, m_image.size() - kHeader));
    return m_described ? m_described : uint32_t(kDescriptorSize);
}

int SimLinkUpgrade::descriptorResult() const
{
    // Must come first: a bad descriptor may be too short for the fixed offsets read below.
    if (m_badDescriptor || uint32_t(m_received.size()) != m_described)
        return 2;
    const QByteArray body = m_received.mid(kDescriptorSize);
    const uint16_t want = uint16_t(uint8_t(m_received[8]) | uint8_t(m_received[9]) << 8);
    if (crc(body) != want)
        return 2;
    const int major = uint8_t(m_received[10]), minor = uint8_t(m_received[11]);
    // Version 1.4 becomes 260 and 2.0 becomes 512. An equal version is refused as well, with
    // result 1; damage gives 2.
    if (major * 256 + minor <= m_mic->versionMajor() * 256 + m_mic->versionMinor())
        return 1;
    return 0;
}

SimLinkUpgrade::~SimLinkUpgrade()
{
    m_mic->setPrivateHandler(kUpgradeMsg, {});
}

void SimLinkUpgrade::send(uint8_t command, const QByteArray &data)
{
    const QByteArray p = packet(command, data);
    const bool request = command == 0x81;
    // With this object as context, the timer is dropped if the object is destroyed first. The
    // request is stamped when it leaves, so the pacing delay is not counted in its timing.
    QTimer::singleShot(m_pacingMs, this, [this, p, request] {
        if (request && !m_timings.isEmpty())
            m_timings.last().requested = steadyNs();
        m_mic->sendPrivate(kUpgradeMsg, p);
    });
}

void SimLinkUpgrade::onMessage(const simlink::Message &m)
{
    // Kept back before the acknowledgement, so a busy device is silent at link level too.
    if (m_busy) {
        m_unread.append(m);
        return;
    }
    if (m_fault == Fault::UnplugMidTransfer && m_unplugAfter < 0 && m.payload.size() > 4
        && uint8_t(m.payload[4]) == 0x80) {
        ++m_starts;
        // Run from the event loop, so the unplug happens after this handler has returned.
        QTimer::singleShot(0, this, [this] { m_mic->unplug(); });
        return;
    }
    // Tracked requests are acknowledged at link level so the host does not resend them.
    if (m.type == simlink::Request)
        m_mic->answer(m, QByteArray());
    // A resent copy of the packet just taken is not taken twice.
    if (m.type == simlink::Request && m_tookPacket && m.seq == m_lastSeq && m.payload == m_lastPacket) {
        // The copy was acknowledged again above, but taking it again would repeat the upgrade
        // step.
        ++m_duplicates;
        return;
    }
    if (m.type == simlink::Request) {
        m_tookPacket = true;
        m_lastSeq = m.seq;
        m_lastPacket = m.payload;
    }
    const QByteArray &p = m.payload;
    // Seven bytes are the smallest packet: marker 2, CRC 2, command 1, length 2.
    if (p.size() < 7 || uint8_t(p[0]) != 0xAA || uint8_t(p[1]) != 0x55) {
        ++m_badPackets;
        return;
    }
    const QByteArray body = p.mid(4);
    const uint16_t got = uint16_t(uint8_t(p[2]) | uint8_t(p[3]) << 8);
    const int n = uint8_t(p[5]) | uint8_t(p[6]) << 8;
    if (got != crc(body) || body.size() != 3 + n) {
        ++m_badPackets;
        return;
    }
    const uint8_t command = uint8_t(p[4]);
    const QByteArray data = p.mid(7);

    if (command == 0x80) {
        ++m_starts;
        if (m_fault == Fault::Silent)
            return;
        if (m_fault == Fault::Refuse) {
            send(0x80, QByteArray(1, char(m_refuseResult)));
            return;
        }
        send(0x80, QByteArray(1, 0));
        if (m_fault == Fault::UnplugMidTransfer && m_unplugAfter <= 0) {
            QTimer::singleShot(0, this, [this] { m_mic->unplug(); });
            return;
        }
        // An accepted start begins again at address 0, even in the middle of a transfer.
        m_next = 0;
        m_described = 0;
        m_badDescriptor = false;
        m_requested.clear();
        m_timings.clear();
        m_received.clear();
        if (m_eraseMs > 0) {
            // The acceptance leaves first, then the firmware falls silent.
            QTimer::singleShot(m_pacingMs + 1, this, [this] {
                m_mic->setSilent(true);
                QTimer::singleShot(m_eraseMs, this, [this] {
                    m_mic->setSilent(false);
                    requestNext();
                });
            });
            return;
        }
        requestNext();
        return;
    }
    if (command == 0x81 && m_waiting) {
        const QByteArray echo = data.left(6);
        QByteArray expectedEcho;
        for (int i = 0; i < 4; ++i)
            expectedEcho.append(char((m_pending.address >> (8 * i)) & 0xFF));
        expectedEcho.append(char(m_pending.count & 0xFF));
        expectedEcho.append(char(m_pending.count >> 8));
        // An answer must repeat the address and count asked for: address 0x100 with count 64 reads
        // 00 01 00 00 40 00. After a wrong echo m_waiting stays set, so the right answer is still
        // taken.
        if (echo != expectedEcho) {
            ++m_badPackets;
            return;
        }
        m_waiting = false;
        if (!m_timings.isEmpty()) {
            m_timings.last().written = m_mic->reportWrittenNs();
            m_timings.last().answered = steadyNs();
        }
        const QByteArray bytes = data.mid(6);
        if (!m_descriptorMode && bytes != m_image.mid(kHeader + qsizetype(m_pending.address), m_pending.count))
            ++m_mismatches;
        m_received.append(bytes);
        // Advances by the count requested, not received; a short answer shows up as a mismatch or
        // as a wrong size in descriptorResult.
        m_next = m_pending.address + m_pending.count;
        // The first answer must hold the whole descriptor, because its length field decides how
        // much is requested from here on.
        if (m_descriptorMode && m_described == 0) {
            const QByteArray &d = m_received;
            const uint32_t body = d.size() < kDescriptorSize ? 0
                : uint32_t(uint8_t(d[4])) | uint32_t(uint8_t(d[5])) << 8
                    | uint32_t(uint8_t(d[6])) << 16 | uint32_t(uint8_t(d[7])) << 24;
            if (d.size() < kDescriptorSize || !d.startsWith("VXFW") || body > kMaxBody) {
                m_badDescriptor = true;
                m_described = uint32_t(d.size());
                finish();
                return;
            }
            m_described = kDescriptorSize + body;
        }
        ++m_answers;
        // With m_unplugAfter at 3, the device vanishes after the third accepted answer.
        if (m_fault == Fault::UnplugMidTransfer && m_answers >= m_unplugAfter) {
            QTimer::singleShot(0, this, [this] { m_mic->unplug(); });
            return;
        }
        requestNext();
    }
}

// While held, requestNext only notes that a request is due. Release sends that one, and the
// exchange clears the note so a second release sends nothing.
void SimLinkUpgrade::setHeld(bool held)
{
    m_held = held;
    if (!held && std::exchange(m_heldRequest, false))
        requestNext();
}

void SimLinkUpgrade::requestNext()
{
    if (m_held) {
        m_heldRequest = true;
        return;
    }
    const uint32_t total = this->total();
    if (m_next >= total) {
        finish();
        return;
    }
    // The last range is cut to fit: with total 1000 and chunk 256, the request at 768 asks for 232
    // bytes.
    Range r{m_next, uint16_t(qMin<uint32_t>(uint32_t(m_chunk), total - m_next))};
    if (m_fault == Fault::OutOfRange && m_requested.isEmpty())
        r = Range{total + kHeader, 16}; // starts at the end of the file
    // Percent done, 51 for 512 of 1000. The product is formed in 64 bits because it would overflow
    // 32 bits from about 43 MB on.
    const uint8_t progress = uint8_t(uint64_t(m_next) * 100 / qMax<uint32_t>(1, total));
    QByteArray d;
    for (int i = 0; i < 4; ++i)
        d.append(char((r.address >> (8 * i)) & 0xFF));
    d.append(char(r.count & 0xFF));
    d.append(char(r.count >> 8));
    if (!(m_fault == Fault::ShortRequest && m_requested.isEmpty()))
        d.append(char(progress));
    m_requested.append(r);
    m_timings.append(Timing{});
    m_pending = r;
    m_waiting = true;
    send(0x81, d);
    // Compares the index of the request just added. Busy starts now but the request leaves only
    // after the pacing delay, so that delay is added to the busy time.
    if (m_requested.size() - 1 == m_busyRange) {
        m_busy = true;
        QTimer::singleShot(m_pacingMs + m_busyMs, this, [this] {
            m_busy = false;
            // The list is emptied before the replay, since a replayed message may start a new busy
            // phase that appends to it.
            const QList<simlink::Message> unread = std::exchange(m_unread, {});
            for (const simlink::Message &m : unread)
                onMessage(m);
        });
    }
}

void SimLinkUpgrade::finish()
{
    // A configured result of 0 or more overrides the computed one.
    int result = m_finalResult;
    if (result < 0)
        result = m_descriptorMode ? descriptorResult() : (m_mismatches == 0 ? 0 : 2);
    m_finished = true;
    send(0x82, QByteArray(1, char(result)));
    if (m_descriptorMode && result == 0)
        m_mic->setIdentity(m_mic->name(), m_mic->serial(), uint8_t(m_received[10]), uint8_t(m_received[11]));
    // Emitted before the result packet leaves, because send() always goes through a timer.
    emit done(result);
}
