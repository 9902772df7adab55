// Router: own heartbeat, route life, dropping strangers, fragments,
// pacing and channel-id collisions.
#include <QtTest>

#include "razi_peer.h"

using namespace rt;

namespace {
// Unlike a stored razi_message_t, this owns its payload: the bytes are copied in the handler and
// stay readable after the library has released its buffer.
struct Delivery {
    uint8_t type;
    uint16_t seq;
    QByteArray payload;
};
QList<Delivery> delivered;
void onPrivate(int, razi_message_t *m)
{
    delivered.append({m->type, m->seq, QByteArray(reinterpret_cast<char *>(m->payload), m->len)});
}

// The values repeat only after 256 bytes, as 7 and 256 have no common factor. Pieces that are
// swapped, doubled or lost therefore change the joined data.
QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 1);
    return b;
}

// Pieces as the sending side cuts them: fragments s+k, last piece v.
QList<QByteArray> peerPieces(const QByteArray &data, int chunk, uint16_t s, uint8_t lastType)
{
    // With s = 100 and three pieces, the fragments carry 101 and 102 and the last piece carries
    // 100 + 101 + 102 = 303. All sums are cut to 16 bits.
    QList<QByteArray> pieces;
    uint16_t v = s;
    int off = 0;
    uint16_t k = 0;
    // Strictly greater, so data that is an exact multiple of the chunk ends in a full piece and
    // not in an empty one. 500 bytes at 500 stay a single piece.
    while (data.size() - off > chunk) {
        ++k;
        pieces.append(frame(RAZI_TYPE_FRAGMENT, uint16_t(s + k), kPeer, kHost, 0x8003, data.mid(off, chunk)));
        v = uint16_t(v + s + k);
        off += chunk;
    }
    // Without fragments the piece keeps the plain number s and is an ordinary message.
    pieces.append(frame(lastType, k ? v : s, kPeer, kHost, 0x8003, data.mid(off)));
    return pieces;
}

// Walks the route list, which is chained by index. Slot 0 is the head and index 0 also ends the
// chain, so the head itself is not counted.
int routeCount()
{
    int n = 0;
    for (int s = ro_list[0].next; s; s = ro_list[s].next)
        ++n;
    return n;
}
} // namespace

class TstRaziRoute : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Link::start();
        delivered.clear();
        razi_module_register(0x8003, onPrivate, nullptr);
    }

    void ownHeartbeat()
    {
        // The heartbeats are 1025 ticks apart. The fourth would be due at 4100, so exactly three
        // fall into this span.
        Link::step(3100);
        const QList<Frame> hb = Link::sent(0);
        QCOMPARE(hb.size(), 3);
        QCOMPARE(hb[0].at, 1025u);
        QCOMPARE(hb[1].at, 2050u);
        QCOMPARE(hb[2].at, 3075u);
        const Frame &f = hb[1];
        QCOMPARE(int(f.version), 1);
        QCOMPARE(int(f.type), int(RAZI_TYPE_NOTIFY));
        QVERIFY(same(f.src, kHost));
        QVERIFY(same(f.dst, kBroadcast));
        QCOMPARE(int(f.seq), 2);
        QCOMPARE(f.payload.toHex(), QByteArray("00f40100010a") + QByteArray("02080000") + QByteArray("000024"));
    }

    void routeLife_data()
    {
        QTest::addColumn<int>("t4");
        QTest::addColumn<int>("t5");
        QTest::addColumn<int>("ttl");
        QTest::newRow("period 0x24") << 1 << 10 << 3072;
        // A zero in either of the two bytes gives a life of 3000. The first row has both set and
        // gets 3072.
        QTest::newRow("byte 4 zero") << 0 << 10 << 3000;
        QTest::newRow("byte 5 zero") << 1 << 0 << 3000;
    }

    void routeLife()
    {
        QFETCH(int, t4);
        QFETCH(int, t5);
        QFETCH(int, ttl);
        Link::step(7);
        const uint32_t c0 = razi_clock;
        Link::heartbeat(500, 0, uint8_t(t4), uint8_t(t5));
        Link::step();
        razi_route_t *r = razi_ro_get_port(razi_cfid_to_u32(kPeer));
        QVERIFY(r);
        QCOMPARE(r->ttl, ttl);
        QCOMPARE(int(r->limit), 500);
        QCOMPARE(Link::logins.size(), 1);
        QCOMPARE(Link::logins[0].from, 0);
        QCOMPARE(Link::logins[0].type, 0);
        QVERIFY(same(Link::logins[0].addr, kPeer));
        // The new peer gets this node's heartbeat and the login request.
        QCOMPARE(Link::sent(0).size(), 1);
        QVERIFY(same(Link::sent(0)[0].dst, kPeer));
        QCOMPARE(Link::sent(RAZI_MSG_LOGIN).size(), 1);

        // The upper bound checked below is 3072 * 51 / 50 + 102 = 3235 ticks for the longest life.
        // Running for 3272 steps passes it, so a route that is removed late still shows up, with a
        // time that fails the check.
        Link::step(ttl + 200);
        QCOMPARE(Link::logins.size(), 2);
        const Login gone = Link::logins[1];
        QCOMPARE(gone.from, 0);
        QCOMPARE(gone.type, 1);
        // The route must not go early: a peer whose heartbeat is merely due would otherwise be
        // reported as gone.
        QVERIFY(gone.at >= c0 + uint32_t(ttl));
        // 50 ticks are taken every 51, and the pass after the last one removes it.
        QVERIFY(gone.at <= c0 + uint32_t(ttl) * RAZI_AGE_INTERVAL / RAZI_AGE_STEP + 2 * RAZI_AGE_INTERVAL);
        QCOMPARE(routeCount(), 0);

        // The next heartbeat creates it again.
        Link::heartbeat();
        Link::step();
        QCOMPARE(routeCount(), 1);
        QCOMPARE(Link::logins.size(), 3);
        QCOMPARE(Link::logins[2].type, 0);
    }

    void heartbeatsKeepRouteAlive()
    {
        Link::hello();
        Link::stepAlive(10000);
        // Both checks are needed. A route that expired and came back would still give a count of
        // 1, but it would leave entries in the login list.
        QVERIFY(Link::logins.isEmpty());
        QCOMPARE(routeCount(), 1);
    }

    void strangerIsDropped_data()
    {
        QTest::addColumn<bool>("helloFirst");
        QTest::newRow("no heartbeat yet") << false;
        QTest::newRow("other peer known") << true;
    }

    void strangerIsDropped()
    {
        QFETCH(bool, helloFirst);
        // With helloFirst the frame comes from this address while the peer has a route. Without it
        // the frame comes from the peer itself, which has not been heard yet.
        const CFID stranger{0x44, 0x05, 0x1397};
        if (helloFirst)
            Link::hello();
        // Taken after the hello, which can leave buffers in use. Equality at the end shows that
        // the dropped frame gave its buffer back.
        const uint32_t held = razi_ema_start.inuse;
        Link::feed(frame(RAZI_TYPE_NOTIFY, 5, helloFirst ? stranger : kPeer, kHost, 0x8003, bytes({2})));
        Link::step(3);
        QVERIFY(delivered.isEmpty());
        QCOMPARE(razi_ema_start.inuse, held);
    }

    void fragmentSend_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("1200 at 500") << 1200 << 500 << QList<int>{500, 500, 200};
        // Six pieces of 58 make 348, which leaves 52 for the last.
        QTest::newRow("400 at 58") << 400 << 58 << QList<int>{58, 58, 58, 58, 58, 58, 52};
        QTest::newRow("500 at 500") << 500 << 500 << QList<int>{500};
        // The peer allows 1000, but a piece is never cut longer than 500.
        QTest::newRow("limit above 500") << 600 << 1000 << QList<int>{500, 100};
    }

    void fragmentSend()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(QList<int>, pieces);
        Link::hello(uint16_t(limit));
        const uint32_t held = razi_ema_start.inuse; // the pending login request
        // Big enough to fill the sequence sum past 16 bits.
        razi_send_seq = 0xFFF0;
        // Stays in scope until the frames have been sent, so the payload pointer in m remains
        // valid throughout the steps.
        QByteArray data = pattern(size);
        razi_message_t m{};
        m.type = RAZI_TYPE_NOTIFY;
        m.dst = kPeer;
        m.msgid = 0x8003;
        m.len = uint16_t(size);
        m.payload = reinterpret_cast<uint8_t *>(data.data());
        razi_res_send(0, &m);
        const uint16_t s = m.seq;
        Link::step(20);
        const QList<Frame> out = Link::sent(0x8003);
        QCOMPARE(out.size(), pieces.size());
        // The counter was set to 0xFFF0, so s is 0xFFF1. With three pieces the fragments carry
        // 0xFFF2 and 0xFFF3, and the last one carries the sum of all three cut to 16 bits, 0xFFD6.
        // A sum kept in a wider type would not match.
        uint16_t v = s;
        QByteArray joined;
        for (int k = 0; k < out.size(); ++k) {
            const bool last = k == out.size() - 1;
            QCOMPARE(int(out[k].len), pieces[k]);
            QCOMPARE(int(out[k].type), int(last ? RAZI_TYPE_NOTIFY : RAZI_TYPE_FRAGMENT));
            if (!last) {
                QCOMPARE(out[k].seq, uint16_t(s + k + 1));
                v = uint16_t(v + s + k + 1);
            } else {
                QCOMPARE(out[k].seq, out.size() > 1 ? v : s);
            }
            QVERIFY(out[k].sumOk);
            joined += out[k].payload;
        }
        QCOMPARE(joined, data);
        // The message and its pieces must all be released once sent, which leaves what was held
        // before.
        QCOMPARE(razi_ema_start.inuse, held);
    }

    void reassembly_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<int>>("lens");
        // The seven pieces fit into 500 bytes together, so the module sees a single message and
        // nothing of the cutting.
        QTest::newRow("400 at 58") << 400 << 58 << QList<int>{2} << QList<int>{400};
        // Data above 500 bytes goes up in parts of at most 500. Those before the last have type 3,
        // and only the last has the type of the message.
        QTest::newRow("1200 at 500") << 1200 << 500 << QList<int>{3, 3, 2} << QList<int>{500, 500, 200};
        // Parts do not follow the pieces on the wire: two pieces of 250 are joined into one part
        // of 500, and the remaining 100 come with the last.
        QTest::newRow("600 at 250") << 600 << 250 << QList<int>{3, 2} << QList<int>{500, 100};
        QTest::newRow("unfragmented") << 30 << 58 << QList<int>{2} << QList<int>{30};
    }

    void reassembly()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(QList<int>, types);
        QFETCH(QList<int>, lens);
        Link::hello();
        // Makes the numbers wrap between the fragments: the first carries 0xFFFF and the second
        // 0x0000. In the row with 1200 bytes the last piece then carries 0xFFFD.
        const uint16_t s = 0xFFFE;
        const QByteArray data = pattern(size);
        for (const QByteArray &p : peerPieces(data, chunk, s, RAZI_TYPE_NOTIFY))
            Link::feed(p);
        Link::step(20);
        QCOMPARE(delivered.size(), types.size());
        QByteArray joined;
        for (int i = 0; i < delivered.size(); ++i) {
            QCOMPARE(int(delivered[i].type), types[i]);
            QCOMPARE(int(delivered[i].payload.size()), lens[i]);
            joined += delivered[i].payload;
        }
        // The last frame carried the sum, but the module is given the number the sender started
        // from, so the receiver has to work it back.
        QCOMPARE(delivered.last().seq, s);
        QCOMPARE(joined, data);
    }

    void reassemblyRejects_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("wrong sequence sum") << 0;
        QTest::newRow("other message id") << 1;
    }

    void reassemblyRejects()
    {
        QFETCH(int, fault);
        Link::hello();
        QList<QByteArray> pieces = peerPieces(pattern(400), 58, 100, RAZI_TYPE_NOTIFY);
        // The last piece is taken apart and built anew, so that it differs from a good one only in
        // the field under test.
        Frame last = parse(pieces.last());
        pieces.last() = frame(RAZI_TYPE_NOTIFY, fault == 0 ? uint16_t(last.seq + 1) : last.seq, kPeer, kHost,
                              fault == 1 ? 0x8002 : 0x8003, last.payload);
        // Without a handler for this id, a message wrongly completed under 0x8002 would go unseen
        // and the test would pass.
        razi_module_register(0x8002, onPrivate, nullptr);
        for (const QByteArray &p : pieces)
            Link::feed(p);
        Link::step(20);
        QVERIFY(delivered.isEmpty());
        // The buffer is empty again: a plain message goes straight up.
        Link::fromPeer(RAZI_TYPE_NOTIFY, 0x8003, bytes({1}));
        QCOMPARE(delivered.size(), 1);
    }

    void pacing_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("gap");
        // The gap is 1000 divided by the rate, in ticks.
        QTest::newRow("rate 100") << 100 << 10;
        // 1000 / 3 is cut to 333.
        QTest::newRow("rate 3") << 3 << 333;
        // A rate of 0 sets no gap, but a pass still sends only one frame, which leaves one tick
        // between them.
        QTest::newRow("no limit") << 0 << 1;
    }

    void pacing()
    {
        QFETCH(int, rate);
        QFETCH(int, gap);
        Link::hello(500, uint16_t(rate));
        // Lets the frames that answer the hello leave and their gap run out, so that they neither
        // delay the first message nor appear in the list.
        Link::step(gap + 1);
        Link::out.clear();
        uint8_t b = 1;
        for (int i = 0; i < 10; ++i) {
            razi_message_t m{};
            m.type = RAZI_TYPE_NOTIFY;
            m.dst = kPeer;
            m.msgid = 0x8003;
            m.len = 1;
            m.payload = &b;
            razi_res_send(0, &m);
        }
        // Ten frames span nine gaps, so this leaves more than a whole gap to spare for the first
        // one.
        Link::step(10 * gap + 1);
        const QList<Frame> out = Link::sent(0x8003);
        QCOMPARE(out.size(), 10);
        for (int i = 1; i < out.size(); ++i)
            QCOMPARE(int(out[i].at - out[i - 1].at), gap);
    }

    void channelCollision_data()
    {
        QTest::addColumn<uint32_t>("theirClock");
        QTest::addColumn<bool>("moves");
        // Which side gives way is decided by the clock in the heartbeat. This node is at roughly
        // 100, so it moves for 5000 and keeps its id against 10.
        QTest::newRow("later clock") << 5000u << true;
        QTest::newRow("earlier clock") << 10u << false;
    }

    void channelCollision()
    {
        QFETCH(uint32_t, theirClock);
        QFETCH(bool, moves);
        Link::hello();
        Link::step(100);
        Link::out.clear();
        Link::feed(frame(RAZI_TYPE_NOTIFY, 0, kHost, kBroadcast, 0, heartbeatPayload(theirClock)));
        Link::step();
        QCOMPARE(razi_chid != 1, moves);
        // After a move the new address is announced at once and not with the next regular
        // heartbeat. A node that keeps its id sends nothing extra.
        QCOMPARE(Link::sent(0).size(), moves ? 1 : 0);
        if (moves) {
            QCOMPARE(int(Link::sent(0)[0].src.chid), int(razi_chid));
            // The address holds the channel id in the low byte, the type 0x01 above it and the
            // identifier 0x1C above that, so only the low byte changes with a move.
            QCOMPARE(razi_ro_get_self(), uint32_t(razi_chid) | 0x1C0100u);
        }
        QCOMPARE(routeCount(), 1); // the other host gets no route under our address
    }

    void chidDrawTerminates()
    {
        // Host routes on many ids and a clock that makes the draw cycle.
        for (int c = 0; c < 40; ++c)
            Link::feed(frame(RAZI_TYPE_NOTIFY, 0, CFID{uint8_t(c), 1, 0x1C}, kBroadcast, 0, heartbeatPayload(0)));
        // One frame is handled per step, so 45 steps are enough for the 40 heartbeats.
        Link::step(45);
        razi_clock = 256;
        const uint8_t id = razi_ro_get_chid();
        // Ids 0 to 39 are in use, so a free one is 40 or higher. A result of 0 is accepted too,
        // and the main point is that the call returns at all.
        QVERIFY(id >= 40 || id == 0);
        QVERIFY(id != razi_chid);
    }

    void heartbeatRequestIsAnswered()
    {
        Link::hello();
        // A heartbeat sent as a request is answered to its sender alone and on the same step,
        // apart from the regular broadcasts.
        Link::feed(frame(RAZI_TYPE_REQUEST, 0, kPeer, kHost, 0, heartbeatPayload(razi_clock)));
        Link::step();
        const QList<Frame> hb = Link::sent(0);
        QCOMPARE(hb.size(), 1);
        QCOMPARE(int(hb[0].type), int(RAZI_TYPE_ANSWER));
        QVERIFY(same(hb[0].dst, kPeer));
        QCOMPARE(int(hb[0].len), RAZI_HEARTBEAT_LEN);
    }

    void broadcastDeliveredOnce()
    {
        Link::hello();
        Link::feed(frame(RAZI_TYPE_NOTIFY, 7, kPeer, kBroadcast, 0x8003, bytes({9})));
        Link::step(5);
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered[0].payload, bytes({9}));
    }

    void asyncSend_data()
    {
        QTest::addColumn<int>("len");
        QTest::addColumn<bool>("payload");
        QTest::addColumn<int>("dest"); // 0 peer, 1 broadcast, 2 unknown
        QTest::addColumn<int>("result");
        // 58 is exactly the limit announced in the hello below, and 59 in the last row is the
        // first length above it. This call refuses such a message and does not cut it into
        // fragments.
        QTest::newRow("queued") << 58 << true << 0 << 0;
        QTest::newRow("len without payload") << 4 << false << 0 << 507;
        // Result 512 is not a refusal: the frame still goes out, but the completion callback is
        // not run for it.
        QTest::newRow("broadcast") << 4 << true << 1 << 512;
        QTest::newRow("no route") << 4 << true << 2 << 514;
        QTest::newRow("above the limit") << 59 << true << 0 << 515;
    }

    void asyncSend()
    {
        QFETCH(int, len);
        QFETCH(bool, payload);
        QFETCH(int, dest);
        QFETCH(int, result);
        Link::hello(58, 50);
        uint16_t rate = 0, chunk = 0;
        int node = -1;
        QCOMPARE(razi_ro_get_sendInfo(razi_cfid_to_u32(kPeer), &rate, &chunk, &node), 0);
        QCOMPARE(int(rate), 50);
        QCOMPARE(int(chunk), 58);
        QCOMPARE(node, Link::node);
        QCOMPARE(razi_ro_get_sendInfo(0x12345678u, &rate, &chunk, &node), 486);
        // Static because the lambda below must convert to a plain function pointer and so cannot
        // capture a local. The value outlasts a row and is therefore reset.
        static int done;
        done = 0;
        QByteArray data(len, 'a');
        razi_message_t m{};
        m.type = RAZI_TYPE_NOTIFY;
        m.dst = dest == 0 ? kPeer : dest == 1 ? kBroadcast : CFID{9, 9, 9};
        m.msgid = 0x8003;
        m.len = uint16_t(len);
        m.payload = payload ? reinterpret_cast<uint8_t *>(data.data()) : nullptr;
        QCOMPARE(razi_async_send(&m, [](int, razi_message_t *) { ++done; }), result);
        // A rate of 50 means a gap of 20 ticks, so 30 steps let the frame out even if the gap has
        // just begun.
        Link::step(30);
        QCOMPARE(Link::sent(0x8003).size(), result == 0 || result == 512 ? 1 : 0);
        QCOMPARE(done, result == 0 ? 1 : 0);
    }

    void pinnedRouteOutlivesAgeing()
    {
        Link::hello();
        QCOMPARE(razi_ro_port_control(Link::node, 1), 0);
        // Far beyond the life of about 3000 ticks that an unpinned route has without heartbeats.
        Link::step(8000);
        QVERIFY(Link::logins.isEmpty());
        // Removes the route within the call, with no step in between. The event has type 2, while
        // a route that ages out is reported with type 1.
        razi_ro_port_control(Link::node, 3);
        QCOMPARE(Link::logins.size(), 1);
        QCOMPARE(Link::logins[0].type, 2);
        QCOMPARE(routeCount(), 0);
    }

    void virtualDevice()
    {
        static QList<uint16_t> got;
        got.clear();
        const CFID vdev{0x02, 0x07, 0x0042};
        // Has to come before the device is added, since its heartbeat leaves within that call and
        // would otherwise not reach the recorded output.
        razi_io_set_wan(Link::output);
        razi_vitual_device_add_system(vdev, [](int, razi_message_t *m) { got.append(m->msgid); });
        QCOMPARE(Link::sent(0).size(), 1); // its heartbeat, on node 0
        QVERIFY(same(Link::sent(0)[0].src, vdev));
        QCOMPARE(int(uint8_t(Link::sent(0)[0].payload[0])), 4);
        Link::hello();
        Link::fromPeer(RAZI_TYPE_NOTIFY, 0x8003, bytes({1}));
        // Each of the two messages has its own receiver and its own id, so the lists below show
        // that neither reached the wrong one.
        Link::feed(frame(RAZI_TYPE_NOTIFY, 3, kPeer, vdev, 0x8002, bytes({2})));
        Link::step(2);
        QCOMPARE(got, QList<uint16_t>{0x8002});
        QCOMPARE(delivered.size(), 1); // the message to this node went to the module only
        razi_vitual_device_del_system(vdev);
        // The same message once more, with a new sequence number, so that only the missing device
        // can be the reason why it does not arrive.
        Link::feed(frame(RAZI_TYPE_NOTIFY, 4, kPeer, vdev, 0x8002, bytes({2})));
        Link::step(2);
        QCOMPARE(got.size(), 1);
    }

    void receiveQueueFull()
    {
        Link::hello();
        const uint32_t held = razi_ema_start.inuse;
        const QByteArray f = frame(RAZI_TYPE_NOTIFY, 7, kPeer, kHost, 0x8003, bytes({1, 2}));
        // No step runs between the feeds, so nothing is taken out and the last three frames find
        // the queue full. Each is reported with code 8 and its message id.
        for (int i = 0; i < RAZI_FIFO_SIZE + 3; ++i)
            Link::feed(f);
        QCOMPARE(Link::errors.size(), 3);
        QCOMPARE(Link::errors[0].code, 8);
        QCOMPARE(int(Link::errors[0].arg), 0x8003);
        Link::step(RAZI_FIFO_SIZE + 1);
        QCOMPARE(delivered.size(), RAZI_FIFO_SIZE);
        // Covers the refused frames as well as the delivered ones: a buffer left behind by either
        // would raise the count.
        QCOMPARE(razi_ema_start.inuse, held);
    }
};

QTEST_GUILESS_MAIN(TstRaziRoute)
#include "tst_razi_route.moc"
