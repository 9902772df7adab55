// Modules the application drives: login, name, serial number, version and
// simple attributes, against peer bytes.
#include <QtTest>

#include "razi_peer.h"

using namespace rt;

namespace {
// One callback as the application would see it. hasData tells a null pointer from an empty value,
// and attid is -1 for callbacks that carry no attribute id.
struct Call {
    CFCBH h;
    int attid;
    bool hasData;
    QByteArray data;
};
QList<Call> calls;

void record(CFCBH h, int attid, uint8_t *d, int n)
{
    calls.append({h, attid, d != nullptr, d ? QByteArray(reinterpret_cast<char *>(d), n) : QByteArray()});
}
// The whole name field is copied rather than h.length bytes, so that nameAnswer() can also check
// the bytes after the name.
void onName(CFCBH h, uint8_t *d) { record(h, -1, d, d ? RAZI_NAME_FIELD : 0); }
void onSn(CFCBH h, uint8_t *d) { record(h, -1, d, h.length); }
// The version buffer is copied at full size. Bytes beyond the current answer are included, so
// versionAnswer() compares just the part that the answer covers.
void onVersion(CFCBH h, uint8_t *d) { record(h, -1, d, d ? RAZI_VERSION_MAX : 0); }
void onAttr(CFCBH h, uint16_t id, uint8_t *d) { record(h, id, d, h.length); }

// Builds an 18-byte answer with status 0. The two arguments land at offsets 9 and 10, where
// versionAnswer() looks for them again.
QByteArray versionRecord(uint8_t majorSum, uint8_t minorSum)
{
    QByteArray v = bytes({0, 1, 0, 0, 0, 28, 0, 0, 0, majorSum, minorSum, 123, 0, 0, 0, 7, 8, 0});
    return v;
}
} // namespace

class TstRaziModules : public QObject {
    Q_OBJECT

    // Sends a request through op, lets it leave and answers it with payload.
    template <typename Op>
    static Frame requestAndAnswer(uint16_t msgid, Op op, const QByteArray &payload)
    {
        // The call just queues the request, and the step after it lets the frame leave. The first
        // frame with this id is then answered, so a test that asks twice must clear Link::out in
        // between or the old request would be answered again.
        op();
        Link::step();
        const Frame req = Link::sent(msgid).value(0);
        Link::answer(req, payload);
        return req;
    }

private slots:
    // Link::hello() also leaves a login request from this node waiting for its answer. Tests that
    // wait for timeouts have to let that one run out first, as identityFailures() does.
    void init()
    {
        Link::start();
        calls.clear();
        razi_name_set_cb(onName);
        razi_sn_cb(onSn);
        razi_version_cb(onVersion);
        razi_sattribute_set_cb(onAttr);
        Link::hello();
    }

    // The stack is started again without Link::hello(), so the heartbeat is the first this node
    // hears of the peer. The login that follows carries this node's own address as its payload.
    void loginOnNewRoute()
    {
        Link::start();
        Link::heartbeat();
        Link::step();
        const QList<Frame> login = Link::sent(RAZI_MSG_LOGIN);
        QCOMPARE(login.size(), 1);
        QCOMPARE(int(login[0].type), int(RAZI_TYPE_REQUEST));
        QVERIFY(same(login[0].dst, kPeer));
        QCOMPARE(login[0].payload, bytes({0x01, 0x01, 0x1C, 0x00}));
        Link::answer(login[0], bytes({0}));
        // An unanswered request is given up after about 4000, so a wait of 5000 would reveal a
        // login that was still being tracked.
        Link::stepAlive(5000);
        QCOMPARE(Link::sent(RAZI_MSG_LOGIN).size(), 1); // acknowledged, not resent
    }

    // A login or logout needs all four address bytes and must be a request; otherwise it is
    // dropped without an answer and the route stays. A valid logout is not answered either, but it
    // removes the route and raises two events, one with from 0 and one with from 1.
    void peerLoginAndLogout_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<int>>("logins"); // from*10 + type
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("routeLeft");
        const QByteArray peer = bytes({0x21, 0x05, 0x96, 0x13});
        QTest::newRow("login") << 14 << 0 << peer << QList<int>{10} << true << true;
        QTest::newRow("logout") << 13 << 0 << peer << QList<int>{1, 11} << false << false;
        QTest::newRow("short login") << 14 << 0 << peer.left(3) << QList<int>{} << false << true;
        QTest::newRow("short logout") << 13 << 0 << peer.left(3) << QList<int>{} << false << true;
        QTest::newRow("logout as notification") << 13 << 2 << peer << QList<int>{} << false << true;
    }

    void peerLoginAndLogout()
    {
        QFETCH(int, msgid);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QList<int>, logins);
        QFETCH(bool, answered);
        QFETCH(bool, routeLeft);
        Link::fromPeer(uint8_t(type), uint16_t(msgid), payload, 88);
        Link::step();
        QList<int> seen;
        for (const Login &l : Link::logins) {
            seen.append(l.from * 10 + l.type);
            QVERIFY(same(l.addr, kPeer));
        }
        QCOMPARE(seen, logins);
        const QList<Frame> ans = Link::sent(uint16_t(msgid));
        QCOMPARE(ans.size(), answered ? 1 : 0);
        if (answered) {
            QCOMPARE(ans[0].payload, bytes({0}));
            // The answer has to carry the sequence number of the request, since that is what ties
            // the two together for the peer.
            QCOMPARE(int(ans[0].seq), 88);
        }
        QCOMPARE(razi_ro_get_port(razi_cfid_to_u32(kPeer)) != nullptr, routeLeft);
    }

    // An answer holds a status, a length and the name. The reported length is the smallest of the
    // announced length, the bytes present and the field size of 20: 40 announced with 30 present
    // gives 20, and 9 announced with 2 present gives 2. The length of "ZI-RO" is 6 because its
    // terminating zero counts.
    void nameAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("name"); // null: no data
        QTest::newRow("ZI-RO") << QByteArray("\x00\x06ZI-RO\x00", 8) << 6 << 0 << QByteArray("ZI-RO\x00", 6);
        QTest::newRow("status 1") << bytes({1, 0}) << 0 << 1 << QByteArray();
        QTest::newRow("length past the field")
            << (bytes({0, 40}) + QByteArray(30, 'N')) << 20 << 0 << QByteArray(20, 'N');
        QTest::newRow("length past the payload") << (bytes({0, 9}) + "AB") << 2 << 0 << QByteArray("AB");
    }

    void nameAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, length);
        QFETCH(int, error);
        QFETCH(QByteArray, name);
        // An earlier, longer name must not shine through.
        requestAndAnswer(RAZI_MSG_NAME, [] { razi_name_get_device_name(kPeer); },
                         bytes({0, 20}) + QByteArray(20, 'x'));
        calls.clear();
        // With the first request still listed, requestAndAnswer() would pick that one instead of
        // the second.
        Link::out.clear();
        const Frame req = requestAndAnswer(RAZI_MSG_NAME, [] { razi_name_get_device_name(kPeer); }, answer);
        QCOMPARE(int(req.len), 0);
        QCOMPARE(calls.size(), 1);
        const Call &c = calls[0];
        QCOMPARE(int(c.h.kind), 0);
        QCOMPARE(int(c.h.msgid), int(RAZI_MSG_NAME));
        QVERIFY(same(c.h.address, kPeer));
        QCOMPARE(int(c.h.length), length);
        QCOMPARE(int(c.h.error), error);
        // A null QByteArray in the table stands for a callback without data. An empty but non-null
        // array would mean something else, so isNull() is needed here rather than isEmpty().
        QCOMPARE(c.hasData, !name.isNull());
        // The name is padded with zeros to the full field, so "ZI-RO" with its zero is followed by
        // 14 more. Any x left over from the first answer would show up here.
        if (c.hasData)
            QCOMPARE(c.data, name + QByteArray(RAZI_NAME_FIELD - name.size(), '\0'));
    }

    // A query for this node's own address is answered from local data. The callback has already
    // run when the function returns, and no frame goes out.
    void nameOwnAddress()
    {
        QCOMPARE(razi_name_get_device_name(razi_ro_get_self()), 0);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].h.length), 6);
        QCOMPARE(calls[0].data.left(6), QByteArray("ZI-RO\x00", 6));
        Link::step(2);
        QVERIFY(Link::sent(RAZI_MSG_NAME).isEmpty());
    }

    // The serial number has no length byte: whatever follows the status is the value. A refused
    // request reports length 0 even though bytes follow, and a status of 0 with nothing behind it
    // gives a callback without data.
    void serialAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("sn");
        QTest::newRow("serial") << (bytes({0}) + "SN123") << 5 << 0 << QByteArray("SN123");
        QTest::newRow("refused") << (bytes({2}) + "junk") << 0 << 2 << QByteArray();
        QTest::newRow("status only") << bytes({0}) << 0 << 0 << QByteArray();
    }

    void serialAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, length);
        QFETCH(int, error);
        QFETCH(QByteArray, sn);
        const Frame req = requestAndAnswer(RAZI_MSG_SN, [] { razi_sn_get(kPeer); }, answer);
        QCOMPARE(req.payload, bytes({0}));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].h.length), length);
        QCOMPARE(int(calls[0].h.error), error);
        // Comparing the bytes alone would not be enough, because QByteArray treats a null array
        // and an empty one as equal.
        QCOMPARE(calls[0].hasData, !sn.isNull());
        QCOMPARE(calls[0].data, sn);
    }

    // Here the reported length is that of the whole answer, status byte included: 18 bytes, or 18
    // + 12 = 30. An answer of 5 bytes is too short to hand out, so the callback gets no data
    // although the error is 0.
    void versionAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("18 bytes") << versionRecord(2, 5) << 18 << 0 << true;
        QTest::newRow("four entries") << (versionRecord(2, 5) + bytes({1, 1, 2, 2, 1, 3, 3, 0, 0, 4, 0, 0})) << 30 << 0 << true;
        QTest::newRow("too short") << bytes({0, 1, 0, 0, 0}) << 5 << 0 << false;
        QTest::newRow("status 1") << bytes({1}) << 1 << 1 << false;
    }

    void versionAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, length);
        QFETCH(int, error);
        QFETCH(bool, hasData);
        // The first answer puts 9 and 99 into the stored record. If the second answer were not
        // copied in, these values would turn up in place of 2 and 5.
        requestAndAnswer(RAZI_MSG_VERSION, [] { razi_version_get(kPeer); }, versionRecord(9, 99));
        calls.clear();
        Link::out.clear();
        requestAndAnswer(RAZI_MSG_VERSION, [] { razi_version_get(kPeer); }, answer);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].h.length), length);
        QCOMPARE(int(calls[0].h.error), error);
        QCOMPARE(calls[0].hasData, hasData);
        if (hasData) {
            QCOMPARE(calls[0].data.left(answer.size()), answer);
            QCOMPARE(int(uint8_t(calls[0].data[9])), 2);
            QCOMPARE(int(uint8_t(calls[0].data[10])), 5);
        }
    }

    void identityFailures_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::newRow("name") << int(RAZI_MSG_NAME);
        QTest::newRow("serial") << int(RAZI_MSG_SN);
        QTest::newRow("version") << int(RAZI_MSG_VERSION);
        QTest::newRow("attribute get") << int(RAZI_MSG_SATT_GET);
    }

    void identityFailures()
    {
        QFETCH(int, msgid);
        // Let the login request fail first so that it does not share the step.
        Link::stepAlive(4100);
        calls.clear();
        if (msgid == RAZI_MSG_NAME)
            razi_name_get_device_name(kPeer);
        else if (msgid == RAZI_MSG_SN)
            razi_sn_get(kPeer);
        else if (msgid == RAZI_MSG_VERSION)
            razi_version_get(kPeer);
        else
            razi_sattribute_get(kPeer, 7);
        // Nothing answers the request, so it fails shortly after 4000. The callback then gets
        // error 1 and no data, with the message id and the address taken from the request, as no
        // frame came back.
        Link::stepAlive(4005);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].h.kind), 0);
        QCOMPARE(int(calls[0].h.error), 1);
        QCOMPARE(int(calls[0].h.length), 0);
        QCOMPARE(int(calls[0].h.msgid), msgid);
        QVERIFY(same(calls[0].h.address, kPeer));
        QVERIFY(!calls[0].hasData);
    }

    // With nothing set by the application, the name and version requests still succeed, while both
    // serial number requests get status 1. In the name answer, the length 6 covers the five
    // letters and the first of the fifteen zeros.
    void peerRequests_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("name") << int(RAZI_MSG_NAME) << QByteArray()
                              << (QByteArray("\x00\x06ZI-RO", 7) + QByteArray(15, '\0'));
        QTest::newRow("version") << int(RAZI_MSG_VERSION) << QByteArray()
                                 << bytes({0, 1, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("serial read") << int(RAZI_MSG_SN) << bytes({0}) << bytes({1});
        QTest::newRow("serial write") << int(RAZI_MSG_SN) << bytes({1, 'A'}) << bytes({1});
        QTest::newRow("attribute set") << 30 << bytes({7, 1, 1}) << bytes({0, 7});
        // The request announces four value bytes and brings one, so it is refused. The answer
        // still names attribute 7.
        QTest::newRow("attribute set cut short") << 30 << bytes({7, 4, 1}) << bytes({1, 7});
        QTest::newRow("attribute get") << 31 << bytes({7}) << bytes({1, 7, 0});
        QTest::newRow("attribute set several") << 32 << bytes({7, 1, 1, 8, 1, 0}) << bytes({0});
        QTest::newRow("attribute get all") << 33 << bytes({0}) << bytes({1});
        QTest::newRow("subscribe") << 34 << bytes({0}) << bytes({0});
    }

    void peerRequests()
    {
        QFETCH(int, msgid);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        Link::fromPeer(RAZI_TYPE_REQUEST, uint16_t(msgid), request, 501);
        Link::step();
        const QList<Frame> ans = Link::sent(uint16_t(msgid));
        QCOMPARE(ans.size(), 1);
        QCOMPARE(int(ans[0].type), int(RAZI_TYPE_ANSWER));
        QCOMPARE(int(ans[0].seq), 501);
        QVERIFY(same(ans[0].dst, kPeer));
        QCOMPARE(ans[0].payload.toHex(), answer.toHex());
        // Requests from the peer are answered inside the stack; these callbacks are kept for
        // answers and notifications.
        QVERIFY(calls.isEmpty());
    }

    void attributeRequestsOut()
    {
        QByteArray v198(198, 'v');
        // Id and length take two bytes, so a value of 198 bytes makes a payload of 200, the
        // longest one accepted.
        QCOMPARE(razi_sattribute_set(kPeer, 5, 198, reinterpret_cast<const uint8_t *>(v198.constData())), 0);
        QByteArray v300(300, 'w');
        // 199 and 300 (which would read 44 as a byte) are refused whole.
        QCOMPARE(razi_sattribute_set(kPeer, 5, 199, reinterpret_cast<const uint8_t *>(v300.constData())), -1);
        QCOMPARE(razi_sattribute_set(kPeer, 5, 300, reinterpret_cast<const uint8_t *>(v300.constData())), -1);
        razi_sattribute_get(kPeer, 27);
        razi_sattribute_get_all(kPeer, 0, nullptr);
        const uint16_t ids[3] = {1, 0x102, 3};
        razi_sattribute_get_all(kPeer, 3, ids);
        razi_sattribute_subscribe(kPeer);
        // Five requests were accepted above, and ten steps give each of them time to leave.
        Link::step(10);
        const QList<Frame> set = Link::sent(30);
        QCOMPARE(set.size(), 1);
        QCOMPARE(int(set[0].len), 200);
        QCOMPARE(set[0].payload.left(2), bytes({5, 198}));
        QCOMPARE(Link::sent(31).value(0).payload, bytes({27}));
        QCOMPARE(Link::sent(33).value(0).payload, bytes({0}));
        // Ids travel as single bytes behind their count, so 0x102 is sent as 2. A count of 0
        // without a list gives the single byte 0.
        QCOMPARE(Link::sent(33).value(1).payload, bytes({3, 1, 2, 3}));
        QCOMPARE(Link::sent(34).value(0).payload, bytes({0}));
        // Frames with id 0 are notifications that the stack sends on its own account, mixed in
        // with the requests under test.
        for (const Frame &f : Link::out)
            QCOMPARE(int(f.type), f.msgid == 0 ? int(RAZI_TYPE_NOTIFY) : int(RAZI_TYPE_REQUEST));
    }

    // The layouts differ by message. A single get answers with status, id, length and value, a get
    // of several has one status and then such records, and a notification has no status at all. An
    // announced length beyond the bytes present is cut down: 9 announced with 1 present is
    // reported as 1.
    void attributeAnswers_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("expected"); // "kind/id/len/err/hex"
        QTest::newRow("set ok") << 30 << 1 << bytes({0, 5}) << QStringList{"0/5/0/0/"};
        QTest::newRow("set refused") << 30 << 1 << bytes({1, 5}) << QStringList{"0/5/0/1/"};
        QTest::newRow("get") << 31 << 1 << bytes({0, 7, 2, 0x10, 0x20}) << QStringList{"0/7/2/0/1020"};
        QTest::newRow("get no value") << 31 << 1 << bytes({1, 7, 0}) << QStringList{"0/7/0/1/"};
        QTest::newRow("get cut short") << 31 << 1 << bytes({0, 7, 9, 0x10}) << QStringList{"0/7/1/0/10"};
        QTest::newRow("set several ok") << 32 << 1 << bytes({0}) << QStringList{"0/0/0/0/"};
        // The ids behind a non-zero status are the refused ones. Each gets a callback of its own,
        // with length 1 but no data.
        QTest::newRow("set several refused") << 32 << 1 << bytes({1, 3, 4}) << QStringList{"0/3/1/1/", "0/4/1/1/"};
        QTest::newRow("get several") << 33 << 1 << bytes({0, 1, 1, 5, 2, 2, 8, 9})
                                     << QStringList{"0/1/1/0/05", "0/2/2/0/0809"};
        QTest::newRow("get several none") << 33 << 1 << bytes({1}) << QStringList{"0/0/0/1/"};
        QTest::newRow("get several cut short") << 33 << 1 << bytes({0, 1, 1, 5, 2, 6, 8})
                                               << QStringList{"0/1/1/0/05", "0/2/1/0/08"};
        QTest::newRow("subscribed") << 34 << 1 << bytes({0}) << QStringList{"0/0/0/0/"};
        QTest::newRow("change notification") << 34 << 2 << bytes({7, 1, 1}) << QStringList{"2/7/1/0/01"};
        QTest::newRow("notification cut short") << 34 << 2 << bytes({7, 3, 1}) << QStringList{"2/7/1/0/01"};
        // Without even a status byte there is nothing to report, so no callback is expected.
        QTest::newRow("empty answer") << 31 << 1 << QByteArray() << QStringList{};
    }

    // No attribute request was sent beforehand. The modules read an answer by its id and payload
    // alone, so the rows can be delivered directly.
    void attributeAnswers()
    {
        QFETCH(int, msgid);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, expected);
        Link::fromPeer(uint8_t(type), uint16_t(msgid), payload);
        QStringList seen;
        for (const Call &c : calls) {
            QVERIFY(same(c.h.address, kPeer));
            QCOMPARE(int(c.h.msgid), msgid);
            seen << QString("%1/%2/%3/%4/%5").arg(c.h.kind).arg(c.attid).arg(c.h.length).arg(c.h.error)
                        .arg(QString::fromLatin1(c.data.toHex()));
        }
        QCOMPARE(seen, expected);
    }

    // The bytes are written out instead of built by frame(), so a mistake shared by that helper
    // and the decoder would still be noticed. They hold type 2 with version 1, length 3, sequence
    // 7, peer, host, id 34 and the payload 07 01 01. The sum is 0x189, hence the last byte 89.
    void recordedNotification()
    {
        // Change of attribute 7 to 1 as the peer sends it, sum worked out by hand.
        Link::feed(QByteArray::fromHex("5512030007002105" "961301011C002200" "07010189"));
        Link::step();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].h.kind), 2);
        QCOMPARE(calls[0].attid, 7);
        QCOMPARE(int(calls[0].h.length), 1);
        QCOMPARE(calls[0].data, bytes({1}));
        QVERIFY(Link::errors.isEmpty());
    }

    void subscribers()
    {
        Link::fromPeer(RAZI_TYPE_REQUEST, 34, bytes({0}));
        Link::fromPeer(RAZI_TYPE_REQUEST, 34, bytes({0}));
        int used = 0;
        // A type of 0 marks a free place in the table. The second subscription from the same peer
        // must not take another one, or each change would be sent twice.
        for (const CFID &s : razi_sattribute_subscriber)
            used += s.type != 0;
        QCOMPARE(used, 1);
        QVERIFY(same(razi_sattribute_subscriber[0], kPeer));
        // The answers to the two subscriptions have id 34 too and would be counted as
        // notifications if they stayed in the list.
        Link::out.clear();
        razi_sattribute_change(9);
        Link::step();
        const QList<Frame> note = Link::sent(34);
        QCOMPARE(note.size(), 1);
        QCOMPARE(int(note[0].type), int(RAZI_TYPE_NOTIFY));
        // No value is held for attribute 9, so the notification has the id and a length of 0.
        QCOMPARE(note[0].payload, bytes({9, 0}));
        // The byte 255 cancels the subscription, and the peer's place in the table becomes free
        // again.
        Link::fromPeer(RAZI_TYPE_REQUEST, 34, bytes({255}));
        QCOMPARE(razi_sattribute_subscriber[0].type, uint8_t(0));
    }
};

QTEST_GUILESS_MAIN(TstRaziModules)
#include "tst_razi_modules.moc"
