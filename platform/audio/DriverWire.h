#pragma once

#include "AudioSystem.h"

#include <QByteArray>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <optional>

// Messages of the driver channel. A frame is a little-endian u32 body length
// followed by a CBOR body:
//   request: {"op": "get" | "set", "sel": u32, "scope": u32, "elem": u32,
//             "value": v (set only)}
//   reply:   {"status": i32, "value": v (get with status 0 only)}
// A value is a tree of arrays, maps with text keys, text, booleans, doubles
// and integers (decoded as qulonglong when not negative, else qlonglong),
// at most 8 levels deep and of at most kMaxNodes values. Anything else makes
// the frame undecodable.
namespace pal::wire {

// Far above any real mixer: a routing table of 1024 entries (the driver's
// bound) takes about 200 KiB and 16,000 values.
constexpr std::uint32_t kMaxBody = 1u << 20;
constexpr int kMaxDepth = 8;
constexpr int kMaxNodes = 1 << 16;

enum class Op { Get, Set };

// A read-only property of the driver besides 'aprt' and 'aplv': the
// applications playing through PipeWire, one map each: bundleID, name,
// icon (the desktop entry's Icon or the stream's icon name; may be empty),
// pid (number, 0 when unknown).
constexpr std::uint32_t kPlayingApplications = fourCC("apps");

// Write-only: the prefix of the application's region names
// (pal::regionPrefix), a text. The application's channel sends it before
// every write of the routing table on the same connection. The driver takes
// only a prefix of the connection's own process (its peer credentials) and
// only for the tables written on that connection, so the table and its
// regions come from the same process and a prefix alone changes nothing.
constexpr std::uint32_t kRegionPrefix = fourCC("ashm");

struct Request
{
    Op op = Op::Get;
    PropertyAddress address;
    QVariant value;
};

struct Reply
{
    Status status = kNoError;
    QVariant value;
};

QByteArray encodeRequest(const Request &request);
QByteArray encodeReply(const Reply &reply);

// Decode one body (without the length prefix). Plain functions of bytes:
// nothing outside the buffer is read.
std::optional<Request> decodeRequest(const char *data, std::size_t size);
std::optional<Reply> decodeReply(const char *data, std::size_t size);

// Adds the length prefix.
QByteArray frame(const QByteArray &body);
// The body length of a prefix, or nullopt when it exceeds kMaxBody.
std::optional<std::uint32_t> bodyLength(const unsigned char prefix[4]);

} // namespace pal::wire
