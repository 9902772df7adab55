#pragma once
// The microphone side's own link codec: frames, addresses and messages.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace simlink {

struct Address {
    std::uint8_t channel = 0;
    std::uint8_t type = 0;
    std::uint16_t id = 0;

    bool operator==(const Address &) const = default;
    bool isBroadcast() const { return type == 0 && id == 0; }
    bool isHost() const { return type == 1 && id == 0x1C; }
};

enum MessageType : std::uint8_t { Request = 0, Answer = 1, Notification = 2, Fragment = 3 };

struct Message {
    std::uint8_t type = Request;
    std::uint16_t seq = 0;
    Address src;
    Address dst;
    std::uint16_t msgid = 0;
    QByteArray payload;
};

constexpr int kMaxPayload = 500;
constexpr int kHeaderSize = 16;

// Whole frame: 0x55, version/type, length, sequence, addresses, id, payload, sum.
QByteArray encode(const Message &m);

// Byte-wise decoder; frames may arrive in any number of pieces.
class Decoder {
public:
    // Feeds bytes; returns the frames completed by them.
    QList<Message> feed(const QByteArray &bytes);
    int badFrames() const { return m_bad; }

private:
    QByteArray m_buf;
    int m_bad = 0;
};

std::uint8_t sum(const char *data, int n);

} // namespace simlink
