/*
 * Converts driver requests and replies to CBOR bytes and back, and writes or reads the four-byte
 * length before a body. Encoding goes through toCbor into a QCborMap. A request is decoded by way
 * of a tree: decodeMap bounds and parses the body, then fromCbor converts its "value". A reply
 * takes the streaming path through decodeReply and readValue, which must keep to the types and
 * limits of fromCbor. Input that breaks a rule fails as a whole, so callers don't see half a
 * value.
 */
#include "DriverWire.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QUtf8StringView>
#include <QVarLengthArray>
#include <QVariantMap>
#include <limits>

namespace pal::wire {

namespace {
// One element that cannot be encoded fails the whole tree. The top value has depth 0, and depth 8
// is still accepted.
std::optional<QCborValue> toCbor(const QVariant &v, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (v.metaType().id()) {
    case QMetaType::QVariantList: {
        QCborArray a;
        for (const QVariant &e : v.toList()) {
            auto c = toCbor(e, depth + 1);
            if (!c)
                return std::nullopt;
            a.append(*c);
        }
        return QCborValue(a);
    }
    case QMetaType::QVariantMap: {
        QCborMap m;
        const QVariantMap vm = v.toMap();
        for (auto it = vm.constBegin(); it != vm.constEnd(); ++it) {
            auto c = toCbor(it.value(), depth + 1);
            if (!c)
                return std::nullopt;
            m.insert(it.key(), *c);
        }
        return QCborValue(m);
    }
    case QMetaType::QString:
        return QCborValue(v.toString());
    case QMetaType::Bool:
        return QCborValue(v.toBool());
    case QMetaType::Double:
    // A float is widened, so the receiver sees a double whichever of the two was sent.
    case QMetaType::Float:
        return QCborValue(v.toDouble());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QCborValue(qint64(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        // QCborValue holds integers as qint64, so a larger number would come out negative: 2^63 -
        // 1 passes, 2^63 is refused.
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QCborValue(qint64(u));
    }
    // An invalid QVariant lands here too, which is why encodeReply tests isValid() first.
    default:
        return std::nullopt;
    }
}

// The budget is shared by the whole recursion. Each value costs one, containers included and map
// keys not, so [1, 2] costs three.
std::optional<QVariant> fromCbor(const QCborValue &c, int depth, int &budget)
{
    if (depth > kMaxDepth || --budget < 0)
        return std::nullopt;
    switch (c.type()) {
    case QCborValue::Array: {
        QVariantList l;
        for (const QCborValue &e : c.toArray()) {
            auto v = fromCbor(e, depth + 1, budget);
            if (!v)
                return std::nullopt;
            l.append(*v);
        }
        return QVariant(l);
    }
    case QCborValue::Map: {
        QVariantMap m;
        const QCborMap cm = c.toMap();
        for (auto it = cm.constBegin(); it != cm.constEnd(); ++it) {
            // QVariantMap has only text keys, so a map with any other key is refused rather than
            // converted.
            if (!it.key().isString())
                return std::nullopt;
            auto v = fromCbor(it.value(), depth + 1, budget);
            if (!v)
                return std::nullopt;
            m.insert(it.key().toString(), *v);
        }
        return QVariant(m);
    }
    case QCborValue::String:
        return QVariant(c.toString());
    case QCborValue::True:
    case QCborValue::False:
        return QVariant(c.toBool());
    case QCborValue::Double:
        return QVariant(c.toDouble());
    case QCborValue::Integer: {
        const qint64 i = c.toInteger();
        // Zero counts as not negative: 0 becomes a qulonglong, -1 a qlonglong.
        return i >= 0 ? QVariant(qulonglong(i)) : QVariant(qlonglong(i));
    }
    default:
        return std::nullopt;
    }
}

// Walks the body without building anything: false when it holds more items
// (keys and values) than any message may, or is not well formed. Keeps the
// cost of a hostile body (a million empty entries fit in 1 MiB) to a glance.
bool fewEnoughItems(const QByteArray &bytes)
{
    QCborStreamReader r(bytes);
    // A value of kMaxNodes nodes has fewer keys than nodes, so twice kMaxNodes covers both. The
    // extra 16 leaves room for the outer map and its own keys and fields.
    qint64 budget = 2 * qint64(kMaxNodes) + 16;
    int depth = 0;
    while (r.lastError() == QCborError::NoError) {
        if (!r.hasNext()) {
            // With no container open, the end means that the one top-level item has been walked.
            if (depth == 0)
                break;
            r.leaveContainer();
            --depth;
            continue;
        }
        if (--budget < 0)
            return false;
        if (r.isArray() || r.isMap()) {
            // A declared length is judged before its items are walked. A map of length L holds 2L
            // items, so L is compared with half the budget; dividing avoids the overflow that
            // doubling a huge L could cause.
            if (r.isLengthKnown() && r.length() > quint64(budget) / (r.isMap() ? 2 : 1))
                return false;
            // The outer map brings depth to 1 and a container at value depth 0 brings it to 2, so
            // one at value depth 8 reaches exactly kMaxDepth + 2.
            if (++depth > kMaxDepth + 2)
                return false;
            r.enterContainer();
        } else {
            r.next();
        }
    }
    return r.lastError() == QCborError::NoError;
}

std::optional<QCborMap> decodeMap(const char *data, std::size_t size)
{
    if (!data || size == 0 || size > kMaxBody)
        return std::nullopt;
    // Wraps the caller's buffer without copying it, so the bytes must stay in place during the
    // call.
    const QByteArray bytes = QByteArray::fromRawData(data, qsizetype(size));
    // Has to come before fromCbor, which allocates storage for the items it parses.
    if (!fewEnoughItems(bytes))
        return std::nullopt;
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError || !v.isMap())
        return std::nullopt;
    return v.toMap();
}

// Joins the chunks of a text. Reading goes on until EndOfString because that is what moves the
// reader to the next item. After a failure, out may hold the chunks read so far.
bool readText(QCborStreamReader &r, QString &out)
{
    out.clear();
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readString();
    }
    return chunk.status == QCborStreamReader::EndOfString;
}

// A CBOR integer of the stream as fromCbor takes it from a QCborValue:
// qulonglong when not negative, qlonglong when negative, a double past 64
// signed bits.
QVariant readInteger(QCborStreamReader &r)
{
    constexpr quint64 maxSigned = quint64(std::numeric_limits<qint64>::max());
    // The reader stays on the integer; the caller has to call next() itself.
    if (r.isUnsignedInteger()) {
        const quint64 u = r.toUnsignedInteger();
        return u <= maxSigned ? QVariant(qulonglong(u)) : QVariant(double(u));
    }
    // The magnitude of the negative number.
    const quint64 n = quint64(r.toNegativeInteger());
    if (n <= maxSigned)
        return QVariant(qlonglong(-qint64(n)));
    // The magnitude 2^63 belongs to the smallest qint64, which cannot be made by negating a
    // positive one, so it has its own case.
    if (n == maxSigned + 1)
        return QVariant(qlonglong(std::numeric_limits<qint64>::min()));
    return QVariant(-double(n));
}

// The map keys of one reply: the level entries repeat the same few, so a
// key read before is shared instead of decoded and allocated again.
class Keys
{
public:
    bool read(QCborStreamReader &r, QString &out)
    {
        // A short text of known length comes in one chunk; others are read
        // as any text.
        const quint64 length = r.isLengthKnown() ? r.length() : 0;
        // Zero stands for an empty text as well as an unknown length. These and texts above 64
        // bytes go through readText and are not remembered.
        if (length == 0 || length > sizeof m_buffer)
            return readText(r, out);
        const qsizetype n = qsizetype(length);
        auto chunk = r.readStringChunk(m_buffer, n);
        if (chunk.status != QCborStreamReader::Ok || chunk.data != n)
            return false;
        // The text is complete, but the reader leaves it only when a further read reports
        // EndOfString. Without this step the map's value could not be read next.
        chunk = r.readStringChunk(m_buffer + n, 0);
        if (chunk.status != QCborStreamReader::EndOfString)
            return false;
        const QByteArrayView bytes(m_buffer, n);
        // Compares the raw UTF-8, so a hit needs no decoding and the QString shares its data.
        for (const auto &[utf8, text] : m_known) {
            if (utf8 == bytes) {
                out = text;
                return true;
            }
        }
        // Needed only on a miss, since remembered keys have passed it. fromUtf8 would replace bad
        // bytes instead of failing.
        if (!QUtf8StringView(m_buffer, n).isValidUtf8())
            return false;
        out = QString::fromUtf8(bytes);
        // Once 16 keys are kept, further ones are decoded each time, so a body with many different
        // keys cannot lengthen the search.
        if (m_known.size() < kKept)
            m_known.append({bytes.toByteArray(), out});
        return true;
    }

private:
    static constexpr qsizetype kKept = 16;
    char m_buffer[64];
    QVarLengthArray<std::pair<QByteArray, QString>, kKept> m_known;
};

// One value read straight from the stream into a QVariant, with the types,
// depth and value budget of fromCbor; the reader ends past it.
bool readValue(QCborStreamReader &r, int depth, int &budget, Keys &keys, QVariant &out)
{
    if (depth > kMaxDepth || --budget < 0)
        return false;
    switch (r.type()) {
    case QCborStreamReader::Array:
    case QCborStreamReader::Map: {
        const bool isMap = r.isMap();
        // Each element costs at least one from the budget, so a longer declared length must fail
        // anyway. Refusing it here also keeps reserve() below from allocating for a made-up
        // length.
        if (r.isLengthKnown() && r.length() > quint64(budget))
            return false;
        const qsizetype items = r.isLengthKnown() ? qsizetype(r.length()) : 0;
        if (!r.enterContainer())
            return false;
        QVariantList list;
        if (!isMap)
            list.reserve(items);
        QVariantMap map;
        QString key;
        while (r.lastError() == QCborError::NoError && r.hasNext()) {
            // The key is read without charging the budget, as in fromCbor.
            if (isMap && (!r.isString() || !keys.read(r, key)))
                return false;
            QVariant v;
            if (!readValue(r, depth + 1, budget, keys, v))
                return false;
            if (isMap)
                map.insert(key, std::move(v));
            else
                list.append(std::move(v));
        }
        // The loop also ends on a read error, so the error is checked before the container is
        // left.
        if (r.lastError() != QCborError::NoError || !r.leaveContainer())
            return false;
        out = isMap ? QVariant(std::move(map)) : QVariant(std::move(list));
        return true;
    }
    case QCborStreamReader::String: {
        QString text;
        if (!readText(r, text))
            return false;
        out = std::move(text);
        return true;
    }
    case QCborStreamReader::SimpleType:
        // Null, undefined and other simple types are refused, as fromCbor refuses them.
        if (!r.isTrue() && !r.isFalse())
            return false;
        out = r.isTrue();
        return r.next();
    case QCborStreamReader::Float16:
        // Half and single precision are widened, so the caller sees only doubles.
        out = double(r.toFloat16());
        return r.next();
    case QCborStreamReader::Float:
        out = double(r.toFloat());
        return r.next();
    case QCborStreamReader::Double:
        out = r.toDouble();
        return r.next();
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger:
        out = readInteger(r);
        return r.next();
    default:
        return false;
    }
}

// A missing key gives an undefined value and so nullopt. 4294967295 is accepted; 4294967296, -1
// and the double 1.0 are not.
std::optional<std::uint32_t> u32Field(const QCborMap &m, const char *key)
{
    const QCborValue v = m.value(QLatin1String(key));
    if (!v.isInteger())
        return std::nullopt;
    const qint64 i = v.toInteger();
    if (i < 0 || i > qint64(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return std::uint32_t(i);
}
}

QByteArray encodeRequest(const Request &request)
{
    QCborMap m;
    m.insert(QStringLiteral("op"), request.op == Op::Set ? QStringLiteral("set") : QStringLiteral("get"));
    m.insert(QStringLiteral("sel"), qint64(request.address.selector));
    m.insert(QStringLiteral("scope"), qint64(request.address.scope));
    m.insert(QStringLiteral("elem"), qint64(request.address.element));
    if (request.op == Op::Set) {
        // An empty result tells the caller that the value cannot be encoded. It must not be sent:
        // bodyLength refuses a zero length.
        auto c = toCbor(request.value, 0);
        if (!c)
            return {};
        m.insert(QStringLiteral("value"), *c);
    }
    return m.toCborValue().toCbor();
}

QByteArray encodeReply(const Reply &reply)
{
    QCborMap m;
    m.insert(QStringLiteral("status"), qint64(reply.status));
    if (reply.status == kNoError && reply.value.isValid()) {
        auto c = toCbor(reply.value, 0);
        // The requester still gets a well-formed reply, with an error status in place of the
        // value.
        if (!c) {
            QCborMap bad;
            bad.insert(QStringLiteral("status"), qint64(kErrUnspecified));
            return bad.toCborValue().toCbor();
        }
        m.insert(QStringLiteral("value"), *c);
    }
    return m.toCborValue().toCbor();
}

std::optional<Request> decodeRequest(const char *data, std::size_t size)
{
    const auto m = decodeMap(data, size);
    if (!m)
        return std::nullopt;
    Request r;
    // A missing or non-text "op" gives an empty string, which matches neither name and is refused.
    const QString op = m->value(QStringLiteral("op")).toString();
    if (op == QLatin1String("get"))
        r.op = Op::Get;
    else if (op == QLatin1String("set"))
        r.op = Op::Set;
    else
        return std::nullopt;
    const auto sel = u32Field(*m, "sel");
    const auto scope = u32Field(*m, "scope");
    const auto elem = u32Field(*m, "elem");
    if (!sel || !scope || !elem)
        return std::nullopt;
    r.address = {*sel, *scope, *elem};
    // A "value" in a get is ignored; a set without one is refused.
    if (r.op == Op::Set) {
        if (!m->contains(QStringLiteral("value")))
            return std::nullopt;
        int budget = kMaxNodes;
        auto v = fromCbor(m->value(QStringLiteral("value")), 0, budget);
        if (!v)
            return std::nullopt;
        r.value = *v;
    }
    return r;
}

// Read in one pass, without a tree of the whole body: a reply comes every
// 50 ms while the meters are shown.
std::optional<Reply> decodeReply(const char *data, std::size_t size)
{
    if (!data || size == 0 || size > kMaxBody)
        return std::nullopt;
    QCborStreamReader r(QByteArray::fromRawData(data, qsizetype(size)));
    if (!r.isMap() || !r.enterContainer())
        return std::nullopt;
    std::optional<qint64> status;
    std::optional<QVariant> value;
    QString key;
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        // Keys other than the two texts, and repeats of them, are passed over.
        const bool text = r.isString();
        // Afterwards the reader stands on the key's value, which one of the branches below must
        // consume.
        if (text && !readText(r, key))
            return std::nullopt;
        if (!text && !r.next(kMaxDepth + 2))
            return std::nullopt;
        if (text && key == QLatin1String("status") && !status) {
            if (!r.isInteger())
                return std::nullopt;
            const QVariant i = readInteger(r);
            // A double here means the integer does not fit in 64 signed bits. next() is needed
            // because readInteger does not advance.
            if (i.typeId() == QMetaType::Double || !r.next())
                return std::nullopt;
            status = i.toLongLong();
        } else if (text && key == QLatin1String("value") && !value) {
            // Starts with the full budget at depth 0, the same bounds decodeRequest gives
            // fromCbor.
            int budget = kMaxNodes;
            Keys keys;
            QVariant v;
            if (!readValue(r, 0, budget, keys, v))
                return std::nullopt;
            value = std::move(v);
        } else if (!r.next(kMaxDepth + 2)) {
            return std::nullopt;
        }
    }
    // The status is required and the value optional; they may come in either order.
    if (r.lastError() != QCborError::NoError || !r.leaveContainer() || !status)
        return std::nullopt;
    // Checked before narrowing: cut to 32 bits, 4294967296 would become 0 and pass for success.
    if (*status < std::numeric_limits<Status>::min() || *status > std::numeric_limits<Status>::max())
        return std::nullopt;
    Reply reply;
    reply.status = Status(*status);
    if (value)
        reply.value = std::move(*value);
    return reply;
}

QByteArray frame(const QByteArray &body)
{
    const auto n = std::uint32_t(body.size());
    QByteArray out;
    out.reserve(4 + body.size());
    // Least significant byte first, whatever the host's order: a body of 300 bytes gets 2C 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));
    out.append(body);
    return out;
}

std::optional<std::uint32_t> bodyLength(const unsigned char p[4])
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would overflow
    // when shifted by 24.
    const std::uint32_t n = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
    // A zero length is refused because no CBOR item is empty; exactly 1 MiB still passes.
    if (n == 0 || n > kMaxBody)
        return std::nullopt;
    return n;
}

} // namespace pal::wire
