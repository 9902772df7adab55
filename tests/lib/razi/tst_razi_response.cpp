// Reliable send: acknowledgement, resend schedule, expiry, limits.
#include <QtTest>

#include "razi_peer.h"

using namespace rt;

namespace {
// The header is copied whole, but of the data pointer only its presence is kept, as the tests look
// at these records after the callback has returned.
struct NameCall {
    CFCBH h;
    bool data;
    uint32_t at;
};
QList<NameCall> nameCalls;
void onName(CFCBH h, uint8_t *d)
{
    nameCalls.append({h, d != nullptr, razi_clock});
}

QList<razi_message_t> privates;
// Records the message before answering it. The stored copy shares the payload pointer with the
// original, so later checks should read the header fields and not the payload bytes.
void onPrivate(int, razi_message_t *m)
{
    privates.append(*m);
    // An answer sent from inside a handler takes the received sequence number.
    if (m->type == RAZI_TYPE_REQUEST) {
        razi_message_t a{};
        a.type = RAZI_TYPE_ANSWER;
        a.dst = m->src;
        a.msgid = m->msgid;
        // Has to differ from the sequence number of the request (4321 in sequenceRules), so that a
        // frame leaving with 4321 proves the send replaced this value.
        a.seq = 999;
        razi_res_send(0, &a);
    }
}
} // namespace

class TstRaziResponse : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Link::start();
        // The lists live at file level and outlast a test function, so each test has to start with
        // them empty.
        nameCalls.clear();
        privates.clear();
        razi_name_set_cb(onName);
        Link::hello();
    }

    void resendScheduleAndExpiry()
    {
        const uint32_t T = razi_clock;
        QCOMPARE(razi_name_get_device_name(kPeer), 0);
        // Long enough to pass the expiry at T+4004 and to show a fifth frame, had one been queued
        // there, on the step after it.
        Link::stepAlive(4100);
        const QList<Frame> sent = Link::sent(RAZI_MSG_NAME);
        QCOMPARE(sent.size(), 4);
        // Sent on the step at T; resends are queued at T+1001, T+2002 and
        // T+3003 after that step's router pass and leave on the next one.
        QCOMPARE(sent[0].at, T);
        QCOMPARE(sent[1].at, T + 1001 + 1);
        QCOMPARE(sent[2].at, T + 2002 + 1);
        QCOMPARE(sent[3].at, T + 3003 + 1);
        for (const Frame &f : sent) {
            QCOMPARE(f.seq, sent[0].seq); // the same request each time
            QVERIFY(same(f.dst, kPeer));
        }
        QCOMPARE(nameCalls.size(), 1);
        // Four intervals of 1001 make 4004. There is no extra step here as there is for the
        // resends, because the expiry is reported by a direct callback and not through the send
        // queue.
        QCOMPARE(nameCalls[0].at, T + 4004);
        // An expired request reaches the same callback as an answer. It is told apart by error 1,
        // a length of 0 and a null data pointer.
        QCOMPARE(int(nameCalls[0].h.error), 1);
        QCOMPARE(int(nameCalls[0].h.length), 0);
        QCOMPARE(int(nameCalls[0].h.msgid), int(RAZI_MSG_NAME));
        QVERIFY(same(nameCalls[0].h.address, kPeer));
        QVERIFY(!nameCalls[0].data);
        for (const auto &e : res_list)
            QVERIFY(!e.active);
    }

    void answerStopsResend()
    {
        razi_name_get_device_name(kPeer);
        Link::stepAlive(500);
        // value(0) yields a default Frame if nothing was sent, so a missing request ends in a
        // failed comparison and not in an access past the end of the list.
        const Frame req = Link::sent(RAZI_MSG_NAME).value(0);
        Link::answer(req, bytes({0, 3, 'M', 'K', 0}));
        // The answer comes after about 500 steps, before the first resend is due at 1001. Another
        // 5000 steps cover the rest of the schedule, so one frame and one callback show that the
        // entry is gone.
        Link::stepAlive(5000);
        QCOMPARE(Link::sent(RAZI_MSG_NAME).size(), 1);
        QCOMPARE(nameCalls.size(), 1);
        QCOMPARE(int(nameCalls[0].h.error), 0);
    }

    void mismatchDoesNotAcknowledge_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("channel id") << 0;
        QTest::newRow("type") << 1;
        QTest::newRow("identifier") << 2;
        QTest::newRow("sequence") << 3;
        QTest::newRow("message id") << 4;
    }

    void mismatchDoesNotAcknowledge()
    {
        QFETCH(int, field);
        // Each row spoils one field and leaves the others right. Flipping a bit gives a value that
        // differs from the peer's whatever that is. In the last two rows the address stays that of
        // the peer.
        CFID other = kPeer;
        if (field == 0)
            other.chid ^= 1;
        if (field == 1)
            other.type ^= 1;
        if (field == 2)
            other.id ^= 1;
        if (field < 3) {
            // The other address needs a route of its own to be heard at all.
            Link::feed(frame(RAZI_TYPE_NOTIFY, 0, other, kBroadcast, 0, heartbeatPayload(razi_clock)));
            Link::step(2);
        }
        razi_name_get_device_name(kPeer);
        Link::step(2);
        const Frame req = Link::sent(RAZI_MSG_NAME).value(0);
        // The cast lets the number wrap, so 65535 becomes 0 and is still a wrong sequence number.
        const uint16_t seq = field == 3 ? uint16_t(req.seq + 1) : req.seq;
        const uint16_t msgid = field == 4 ? RAZI_MSG_VERSION : RAZI_MSG_NAME;
        Link::feed(frame(RAZI_TYPE_ANSWER, seq, other, kHost, msgid, bytes({0, 3, 'M', 'K', 0})));
        // Takes the clock past the first resend, which leaves 1002 after the request, but not up
        // to the second at 2003. Two frames therefore mean that the answer was ignored.
        Link::stepAlive(1100);
        QCOMPARE(Link::sent(RAZI_MSG_NAME).size(), 2); // resent
    }

    void oneAnswerAcknowledgesTwins()
    {
        // Counts only name requests, since the list can also hold others, such as the login
        // request that follows a new route.
        auto pendingNames = [] {
            int n = 0;
            for (const auto &e : res_list)
                n += e.active && e.msg.msgid == RAZI_MSG_NAME;
            return n;
        };
        razi_message_t m{};
        m.type = RAZI_TYPE_REQUEST;
        m.dst = kPeer;
        m.msgid = RAZI_MSG_NAME;
        // The send writes the sequence number it assigned back into m, and the next lines rely on
        // that.
        razi_res_send(RAZI_RES_TRACK, &m);
        // A second pending entry equal in id, sequence and destination.
        razi_send_seq = uint16_t(m.seq - 1);
        razi_res_send(RAZI_RES_TRACK, &m);
        QCOMPARE(pendingNames(), 2);
        Link::step(3);
        // The answer is built from the first frame alone, yet it matches both entries. The search
        // must therefore go on after the first match, or the twin would be resent until it
        // expires.
        Link::answer(Link::sent(RAZI_MSG_NAME).value(0), bytes({0, 1, 0}));
        QCOMPARE(pendingNames(), 0);
    }

    void pendingListLimit()
    {
        // Entries may already be pending after init(), so the free places are counted and not
        // assumed to be RAZI_RES_LIST.
        int active = 0;
        for (const auto &e : res_list)
            active += e.active;
        for (int i = active; i < RAZI_RES_LIST; ++i)
            QCOMPARE(razi_version_get(kPeer), 0);
        // Result 1 is the refusal by a full list. The name request below is refused too, so the
        // limit is shared by all message ids.
        QCOMPARE(razi_version_get(kPeer), 1);
        QCOMPARE(razi_name_get_device_name(kPeer), 1);
    }

    void sequenceRules()
    {
        razi_message_t n{};
        n.type = RAZI_TYPE_NOTIFY;
        n.dst = kPeer;
        n.msgid = 0x8003;
        const uint16_t before = razi_send_seq;
        QCOMPARE(razi_res_send(RAZI_RES_TRACK, &n), 0);
        QCOMPARE(int(n.seq), before + 1);
        for (const auto &e : res_list)
            QVERIFY(!e.active || e.msg.msgid != 0x8003); // notifications are never tracked
        Link::step();
        QCOMPARE(Link::sent(0x8003).value(0).seq, uint16_t(before + 1));
        QVERIFY(same(Link::sent(0x8003).value(0).src, kHost));

        razi_module_register(0x8006, onPrivate, nullptr);
        Link::fromPeer(RAZI_TYPE_REQUEST, 0x8006, bytes({0x80}), 4321);
        Link::step();
        QCOMPARE(privates.size(), 1);
        const Frame ans = Link::sent(0x8006).value(0);
        QCOMPARE(int(ans.type), int(RAZI_TYPE_ANSWER));
        QCOMPARE(int(ans.seq), 4321);
    }

    void cancelFlag()
    {
        razi_name_get_device_name(kPeer);
        razi_message_t m{};
        m.type = RAZI_TYPE_REQUEST;
        m.dst = kPeer;
        m.msgid = RAZI_MSG_NAME;
        // The cancel ends the pending request at once: its callback has already run with error 1
        // when the call returns, before any step. Result 2 tells this apart from a request that
        // was queued.
        QCOMPARE(razi_res_send(RAZI_RES_TRACK | RAZI_RES_CANCEL, &m), 2);
        QCOMPARE(nameCalls.size(), 1);
        QCOMPARE(int(nameCalls[0].h.error), 1);
        Link::step(3);
        QCOMPARE(Link::sent(RAZI_MSG_NAME).size(), 1); // the cancelling request was not sent
    }

    void noTickNoResend()
    {
        razi_name_get_device_name(kPeer);
        // The passes run without a tick. The schedule has to follow the clock and not the number
        // of passes, or 5000 of them would bring resends and the expiry at 4004.
        for (int i = 0; i < 5000; ++i)
            razi_run();
        QCOMPARE(Link::sent(RAZI_MSG_NAME).size(), 1);
        QVERIFY(nameCalls.isEmpty());
    }

    void requestWithoutRouteIsResentLater()
    {
        const CFID late{0x33, 0x05, 0x1397};
        razi_message_t m{};
        m.type = RAZI_TYPE_REQUEST;
        m.dst = late;
        m.msgid = RAZI_MSG_NAME;
        // The request is dropped for want of a route, but its entry stays in the pending list, and
        // the resend works from that.
        razi_res_send(RAZI_RES_TRACK, &m);
        Link::step(10);
        QVERIFY(Link::sent(RAZI_MSG_NAME).isEmpty());
        Link::feed(frame(RAZI_TYPE_NOTIFY, 0, late, kBroadcast, 0, heartbeatPayload(razi_clock)));
        // Ends 1011 ticks after the send. The first resend, at 1002, falls inside and the second,
        // at 2003, does not, so exactly one frame is expected.
        Link::step(1001);
        QCOMPARE(Link::sent(RAZI_MSG_NAME).size(), 1);
        QVERIFY(same(Link::sent(RAZI_MSG_NAME)[0].dst, late));
    }

    void moduleTable()
    {
        // razi_init took 13 entries: login 2, name, version, serial number, five attribute ids.
        int used = 0;
        for (const auto &m : module_msg_list)
            used += m.inuse;
        // Fills what is left of the table with ids that differ from each other. The count of used
        // entries is read from the table, so a change in what the library registers itself does
        // not break the test.
        for (int i = used; i < RAZI_MODULES; ++i)
            QCOMPARE(razi_module_register(uint16_t(0x9000 + i), onPrivate, nullptr), 0);
        QCOMPARE(razi_module_register(0x9999, onPrivate, nullptr), 1);
    }
};

QTEST_GUILESS_MAIN(TstRaziResponse)
#include "tst_razi_response.moc"
