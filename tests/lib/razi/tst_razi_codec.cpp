// Frame codec and I/O nodes: golden bytes, split input, resynchronisation.
#include <QtTest>

#include "razi_peer.h"

using namespace rt;

namespace {
// These two lists grow in step, one entry per delivered message. They sit at file scope because
// the message callback is a plain function without a context argument.
QList<razi_message_t> decoded;
QList<QByteArray> decodedPayloads;

void capture(int, razi_message_t *m)
{
    // The struct is copied before the payload is released, because the release sets len to 0 and
    // payload to null. The pointer inside the copy is stale afterwards, so tests read the bytes
    // from decodedPayloads.
    decoded.append(*m);
    decodedPayloads.append(m->payload ? QByteArray(reinterpret_cast<char *>(m->payload), m->len) : QByteArray());
    // The callback owns the payload it receives. Without this release, decode() would still find
    // memory in use after a message with a payload.
    razi_io_free_payload(m);
}

// Name request from this host (01 01 1C 00) to the peer, sequence 1,
// summed by hand: 0x55+0x10+0x01+0x01+0x01+0x1C+0x21+0x05+0x96+0x13+0x01 = 0x154.
const QByteArray kGolden = QByteArray::fromHex("5510000001000101" "1C00210596130100" "54");

// A 22-byte frame: 16 bytes of head, 5 of payload and the sum. Two payload bytes equal the start
// byte 0x55, so a decoder that restarted on each 0x55 instead of counting the length would lose
// the message.
QByteArray payloadFrame()
{
    return frame(RAZI_TYPE_ANSWER, 0x0203, kPeer, kHost, 31, bytes({0, 7, 2, 0x55, 0x55}));
}
} // namespace

class TstRaziCodec : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so rows do not see each
    // other's messages or nodes.
    void init()
    {
        Link::start();
        razi_io_msg_cb(capture);
        decoded.clear();
        decodedPayloads.clear();
    }

    // The start byte and the checksum are not set in the message, so the encoder has to supply
    // them. It also puts version 1 into the high nibble of the type byte, which turns type 0 into
    // 0x10.
    void encodeGolden()
    {
        razi_message_t m{};
        m.type = RAZI_TYPE_REQUEST;
        m.seq = 1;
        m.src = kHost;
        m.dst = kPeer;
        m.msgid = 1;
        QCOMPARE(razi_io_msg_sen(Link::node, &m), 0);
        QCOMPARE(Link::out.size(), 1);
        QCOMPARE(Link::out[0].raw.toHex(), kGolden.toHex());
        QCOMPARE(razi_ema_start.inuse, 0u); // frame buffer released
    }

    // An error of 0 means the error callback must stay silent: of the refusals, just the one for
    // excess length is reported there as well. The rows for 501 and 500 bytes sit on either side
    // of the payload limit.
    void encodeErrors_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("len");
        QTest::addColumn<bool>("withPayload");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        QTest::newRow("node above 2") << 3 << 0 << false << 230 << 0;
        QTest::newRow("node not in use") << 2 << 0 << false << 231 << 0;
        QTest::newRow("longer than 500") << 1 << 501 << true << 235 << 2;
        QTest::newRow("len without payload") << 1 << 4 << false << 237 << 0;
        QTest::newRow("500 bytes") << 1 << 500 << true << 0 << 0;
    }

    void encodeErrors()
    {
        QFETCH(int, node);
        QFETCH(int, len);
        QFETCH(bool, withPayload);
        QFETCH(int, result);
        QFETCH(int, error);
        QByteArray data(len, '\x55');
        razi_message_t m{};
        m.type = RAZI_TYPE_NOTIFY;
        m.len = uint16_t(len);
        m.msgid = 0x77;
        m.payload = withPayload ? reinterpret_cast<uint8_t *>(data.data()) : nullptr;
        QCOMPARE(razi_io_msg_sen(node, &m), result);
        QCOMPARE(Link::out.size(), result == 0 ? 1 : 0);
        if (result == 0) {
            // The 17 extra bytes are the 16-byte head and the checksum, so the longest frame is
            // 517 bytes.
            QCOMPARE(Link::out[0].raw.size(), len + 17);
            QVERIFY(Link::out[0].sumOk);
        }
        QCOMPARE(Link::errors.size(), error ? 1 : 0);
        if (error) {
            QCOMPARE(Link::errors[0].code, error);
            // The error callback receives the message id as its argument, which tells the
            // application which message was refused.
            QCOMPARE(int(Link::errors[0].arg), 0x77);
        }
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QList<int>>("errors");

        const QByteArray good = payloadFrame();
        QByteArray badSum = good;
        badSum[badSum.size() - 1] = char(badSum.back() + 1);
        QByteArray badVersion = good;
        // The type nibble stays 1 and just the version nibble changes from 1 to 2, so the version
        // check alone decides this row.
        badVersion[1] = char(0x21);
        const QByteArray zero = frame(RAZI_TYPE_NOTIFY, 9, kPeer, kHost, 0x8003);
        // The head announces 501 payload bytes and is cut off right after its 16 bytes. The
        // decoder has to give it up at the length field, or it would swallow the good frame that
        // follows as payload.
        const QByteArray tooLong = frame(RAZI_TYPE_NOTIFY, 9, kPeer, kHost, 0x8003, {}, 501).left(16);

        QTest::newRow("golden") << kGolden << 0 << 1 << QList<int>{};
        QTest::newRow("leading garbage") << (QByteArray::fromHex("0001fe10aa") + good) << 0 << 1 << QList<int>{};
        QTest::newRow("0x55 in payload") << good << 0 << 1 << QList<int>{};
        QTest::newRow("zero length") << zero << 0 << 1 << QList<int>{};
        // A wrong version ends the whole call with 45 and without an error callback, so even the
        // good frame behind it is lost.
        QTest::newRow("bad version drops rest of input") << (badVersion + good) << 45 << 0 << QList<int>{};
        QTest::newRow("length 501 then resync") << (tooLong + good) << 0 << 1 << QList<int>{1};
        // The last frame in the input decides the returned code. A bad sum gives 117 when it comes
        // last, but 0 when a good frame follows; error 3 is reported in both cases.
        QTest::newRow("bad sum alone") << badSum << 117 << 0 << QList<int>{3};
        QTest::newRow("bad sum then good") << (badSum + good) << 0 << 1 << QList<int>{3};
        QTest::newRow("good then bad sum") << (good + badSum) << 117 << 1 << QList<int>{3};
        QTest::newRow("two frames") << (good + zero) << 0 << 2 << QList<int>{};
    }

    void decode()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, result);
        QFETCH(int, messages);
        QFETCH(QList<int>, errors);
        QCOMPARE(Link::feed(input), result);
        QCOMPARE(decoded.size(), messages);
        QList<int> codes;
        for (const Err &e : Link::errors)
            codes.append(e.code);
        QCOMPARE(codes, errors);
        QCOMPARE(razi_ema_start.inuse, 0u); // nothing left behind
    }

    void decodeFields()
    {
        QCOMPARE(Link::feed(payloadFrame()), 0);
        QCOMPARE(decoded.size(), 1);
        const razi_message_t &m = decoded[0];
        QCOMPARE(int(m.start), 0x55);
        QCOMPARE(int(m.type), int(RAZI_TYPE_ANSWER)); // version nibble removed
        QCOMPARE(int(m.len), 5);
        QCOMPARE(int(m.seq), 0x0203);
        QVERIFY(same(m.src, kPeer));
        QVERIFY(same(m.dst, kHost));
        QCOMPARE(int(m.msgid), 31);
        QCOMPARE(decodedPayloads[0], bytes({0, 7, 2, 0x55, 0x55}));
        // The sum of the bytes before the last one is 559, or 0x22F, so the checksum is 0x2F. The
        // cast to uint8_t keeps a byte above 0x7F from turning negative.
        QCOMPARE(int(m.checksum), int(uint8_t(payloadFrame().back())));
    }

    void splitAtEveryOffset_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("golden") << kGolden;
        QTest::newRow("payload with 0x55") << payloadFrame();
    }

    // The decoder must keep its state between calls. The first and last cuts pass an empty piece,
    // and an unfinished frame has to return 0 like a finished one. The 17-byte golden frame gives
    // 18 cuts.
    void splitAtEveryOffset()
    {
        QFETCH(QByteArray, input);
        for (int cut = 0; cut <= input.size(); ++cut) {
            decoded.clear();
            decodedPayloads.clear();
            QCOMPARE(Link::feed(input.left(cut)), 0);
            QCOMPARE(Link::feed(input.mid(cut)), 0);
            QCOMPARE(decoded.size(), 1);
        }
        // One byte at a time as well.
        decoded.clear();
        for (char c : input)
            Link::feed(QByteArray(1, c));
        QCOMPARE(decoded.size(), 1);
        QVERIFY(Link::errors.isEmpty());
    }

    void nodes()
    {
        // start() took node 1.
        QCOMPARE(Link::node, 1);
        // Adding a node returns its number, and 0 when both places are taken, which also raises
        // error 7. Node 2 is available again once it is deleted.
        QCOMPARE(razi_io_add(Link::output), 2);
        QCOMPARE(razi_io_add(Link::output), 0);
        QCOMPARE(Link::errors.size(), 1);
        QCOMPARE(Link::errors[0].code, 7);
        QCOMPARE(razi_io_in(3, 1, reinterpret_cast<const uint8_t *>("U")), 26);
        QCOMPARE(razi_io_in(0, 1, reinterpret_cast<const uint8_t *>("U")), 27);
        QCOMPARE(razi_io_in(1, 0, nullptr), 0);
        QCOMPARE(razi_io_del(3), 160);
        QCOMPARE(razi_io_del(0), 161);
        QCOMPARE(razi_io_del(2), 0);
        QCOMPARE(razi_io_add(Link::output), 2);
    }

    void sendAll_data()
    {
        QTest::addColumn<bool>("wan");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QList<int>>("nodes");
        QTest::newRow("mode 0 all") << true << 0 << 0 << QList<int>{0, 1, 2};
        QTest::newRow("mode 0 no wan") << false << 0 << 0 << QList<int>{1, 2};
        // In mode 1 the flag selects the side: non-zero reaches just the WAN output, which is node
        // 0, and zero reaches the local nodes 1 and 2.
        QTest::newRow("mode 1 to wan") << true << 1 << 1 << QList<int>{0};
        QTest::newRow("mode 1 to local") << true << 1 << 0 << QList<int>{1, 2};
        QTest::newRow("other mode") << true << 2 << 0 << QList<int>{};
    }

    void sendAll()
    {
        QFETCH(bool, wan);
        QFETCH(int, mode);
        QFETCH(int, flag);
        QFETCH(QList<int>, nodes);
        // The lambda has to convert to a plain function pointer and so cannot capture. A static
        // list is reachable without capturing, but it survives from row to row and must be
        // cleared.
        static QList<int> seen;
        seen.clear();
        auto rec = [](int node, int, unsigned char *) { seen.append(node); return 1; };
        // This drops the node that init() took, so that the two nodes added below become 1 and 2.
        razi_io_init();
        if (wan)
            razi_io_set_wan(rec);
        razi_io_add(rec);
        razi_io_add(rec);
        razi_message_t m{};
        m.type = RAZI_TYPE_NOTIFY;
        razi_io_msg_sen_all(mode, uint8_t(flag), &m);
        QCOMPARE(seen, nodes);
    }

    // The length must be set before the payload is created, as it tells how many bytes to copy. A
    // message copy gets a buffer of its own, so both have to be released. A null source yields 1,
    // and releasing that message is still allowed.
    void payloadHelpers()
    {
        const uint8_t src[3] = {1, 2, 3};
        razi_message_t a{};
        a.len = 3;
        QCOMPARE(razi_io_create_payload(&a, src), 0);
        razi_message_t b{};
        QCOMPARE(razi_io_msgcpy(&b, &a), 0);
        QVERIFY(b.payload != a.payload);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(b.payload), 3), bytes({1, 2, 3}));
        razi_message_t c{};
        c.len = 3;
        QCOMPARE(razi_io_create_payload(&c, nullptr), 1);
        razi_io_free_payload(&a);
        razi_io_free_payload(&b);
        razi_io_free_payload(&c);
        QCOMPARE(int(a.len), 0);
        QVERIFY(a.payload == nullptr);
        QCOMPARE(razi_ema_start.inuse, 0u);
    }
};

QTEST_GUILESS_MAIN(TstRaziCodec)
#include "tst_razi_codec.moc"
