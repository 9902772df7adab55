// Modules the application does not drive (alias, anything, attribute tree,
// file transfer, info, key, time), from a simulated peer's frames through the
// real codec to the bytes this node sends back.
#include <QtTest>

#include "razi_memfs.h"
#include "razi_peer.h"

using namespace rt;

namespace {

// The text ends at its first zero byte, so requests that need zeros inside are put together with
// bytes().
QByteArray text(const char *s)
{
    return QByteArray(s);
}

// Lowest byte first, as the protocol sends its numbers: 1000 becomes E8 03 00 00.
QByteArray le32(uint32_t v)
{
    return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// The shift works on an unsigned copy so that negative times are well defined. INT64_MIN becomes
// seven zero bytes and 0x80.
QByteArray le64(int64_t v)
{
    QByteArray b;
    for (int i = 0; i < 8; ++i)
        b.append(char((uint64_t(v) >> (8 * i)) & 0xFF));
    return b;
}

// A path names an item level by level, counting from 1, and a 0 ends it. path(2, 1) is the first
// child of the second item.
QByteArray path(int a, int b = 0, int c = 0, int d = 0)
{
    return bytes({a, b, c, d});
}

// One recorded callback. The bytes are copied, so they can be compared after the callback has
// returned, and hasData keeps null apart from empty.
struct Cb {
    CFCBH h;
    bool hasData;
    QByteArray data;
};
QList<Cb> cbs;
QList<razi_key_t> keys;
QList<razi_time_t> results;
QList<std::pair<int, uint32_t>> fileEvents;

void record(CFCBH h, const uint8_t *d, int n)
{
    cbs.append({h, d != nullptr, d ? QByteArray(reinterpret_cast<const char *>(d), n) : QByteArray()});
}
void onBytes(CFCBH h, uint8_t *d) { record(h, d, h.length); }
void onAnything(uint8_t *d, CFCBH h) { record(h, d, h.length); }
// The key arrives by value and not as a byte pointer, so it gets a list of its own. That list
// grows in step with cbs: keys[1] belongs to cbs[1].
void onKey(CFCBH h, razi_key_t k)
{
    record(h, nullptr, 0);
    keys.append(k);
}
void onResult(razi_time_t r) { results.append(r); }
// The time source follows the stack's clock at a fixed distance of 1000, so a test can work out
// the expected time from razi_clock.
void source(razi_time_t *t) { *t = razi_time_t{0x5A, int64_t(razi_clock) + 1000}; }
void onFile(int ev, const razi_file_task_t *) { fileEvents.append({ev, razi_clock}); }

// Hands out the six letters without a terminating zero and never more than cap bytes; the return
// value is the number written.
int aliasRead(uint8_t *buf, int cap, void *)
{
    const char a[] = "studio";
    const int n = std::min(cap, int(sizeof a - 1));
    std::memcpy(buf, a, size_t(n));
    return n;
}
QByteArray written;
// The text is stored before it is judged, so written also shows a refused one. More than 8 bytes
// return 5, which aliasReadWrite() expects as the status in the answer.
int aliasWrite(const uint8_t *d, int n, void *)
{
    written = QByteArray(reinterpret_cast<const char *>(d), n);
    return n > 8 ? 5 : 0;
}

} // namespace

class TstRaziPeerModules : public QObject {
    Q_OBJECT

    // The peer sends a request; the node's one answer, or none.
    static QList<Frame> ask(uint16_t msgid, const QByteArray &payload, uint16_t seq = 61)
    {
        // Earlier frames with the same id would otherwise be counted as answers to this request.
        Link::out.clear();
        Link::fromPeer(RAZI_TYPE_REQUEST, msgid, payload, seq);
        Link::step(2);
        return Link::sent(msgid);
    }

    static QByteArray answerTo(uint16_t msgid, const QByteArray &payload)
    {
        const QList<Frame> a = ask(msgid, payload);
        if (a.size() != 1)
            return QByteArray("<none>");
        // 61 is the default sequence number of ask(), and the answer has to repeat it.
        if (a[0].type != RAZI_TYPE_ANSWER || a[0].seq != 61 || !same(a[0].dst, kPeer) || !a[0].sumOk)
            return QByteArray("<bad frame>");
        return a[0].payload;
    }

    // The two items of the default tree as they go out. The names '%0' and '%1' are indexes into
    // the language text "[mic base;test;]", which is why a search for "test" finds the second
    // item.
    static QByteArray item1() { return text("{t:2,a:0,v:0,n:'%0'}"); }
    static QByteArray item2() { return text("{t:1,a:0,v:0,M:10,m:0,s:1,n:'%1'}"); }

    // The stack keeps a pointer to fs, so the object has to live as long as requests can reach it.
    // The tests therefore declare it before they start a transfer.
    static void useFs(MemFs &fs)
    {
        QCOMPARE(razi_filesys_set(&kMemFs, &fs), 0);
        razi_file_set_cb(onFile);
    }

private slots:
    // Starting the stack afresh also restores the default attribute tree, so tests may overwrite
    // razi_att_info without putting it back.
    void init()
    {
        Link::start();
        cbs.clear();
        keys.clear();
        results.clear();
        fileEvents.clear();
        written.clear();
        Link::hello();
    }

    // As in the application: nothing installed.
    void emptyAnswers_data()
    {
        QTest::addColumn<int>("msgid");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray none("<none>");
        const QByteArray z4 = bytes({0, 0, 0, 0});
        QTest::newRow("alias read") << 24 << bytes({0}) << bytes({1});
        QTest::newRow("alias write") << 24 << bytes({1, 'x'}) << bytes({1});
        QTest::newRow("info") << 21 << QByteArray() << bytes({0, 0});
        // F4 01 is 500, the largest payload the peer takes. A refusal keeps the full answer length
        // of 11 bytes: the status, then size, block size and block count as zeros.
        QTest::newRow("file open") << 9 << (bytes({0, 0xF4, 0x01}) + "fw.bin") << (bytes({16}) + QByteArray(10, 0));
        // With no file open the status is 18, and the requested block number is repeated so that
        // the peer can match the answer.
        QTest::newRow("file block") << 11 << le32(3) << (bytes({18}) + le32(3));
        // With no file open this node's own sum is 0. A request without a sum is accepted, one
        // with 77 is not, and both answers carry the node's sum.
        QTest::newRow("file end, no sum") << 12 << bytes({0}) << (bytes({0}) + z4);
        QTest::newRow("file end, sum differs") << 12 << (bytes({0}) + le32(77)) << (bytes({1}) + z4);
        QTest::newRow("file transfer") << 15 << (bytes({0}) + "a" + bytes({0}) + "b" + bytes({0})) << bytes({1});
        QTest::newRow("boot loader") << 8 << bytes({2}) << bytes({0});
        QTest::newRow("control other") << 8 << bytes({5}) << bytes({1});
        // A key event is nine bytes long. A shorter one is dropped without an answer.
        QTest::newRow("key") << 22 << QByteArray(9, 3) << bytes({0});
        QTest::newRow("key short") << 22 << QByteArray(3, 3) << none;
        // Without a time source the answer still has its ten bytes, with tag and time at 0.
        QTest::newRow("time mode 0") << 26 << QByteArray(10, 0) << (bytes({0, 0}) + QByteArray(8, 0));
        QTest::newRow("time short") << 26 << QByteArray(9, 0) << none;
        QTest::newRow("att info count") << 2 << bytes({0}) << bytes({0, 0, 2, 0});
        QTest::newRow("att info limit") << 2 << bytes({1}) << bytes({0, 1, 67, 0});
        QTest::newRow("att info other") << 2 << bytes({9}) << bytes({4, 9, 0, 0});
        QTest::newRow("att info short") << 2 << QByteArray() << none;
        // The answer repeats the path between the status and the item's text. A path that leads
        // nowhere returns status 1 and the path alone, whether it runs past the last item or goes
        // below an item without children.
        QTest::newRow("att item 1") << 3 << path(1) << (bytes({0}) + path(1) + item1());
        QTest::newRow("att item 2") << 3 << path(2) << (bytes({0}) + path(2) + item2());
        QTest::newRow("att item past end") << 3 << path(3) << (bytes({1}) + path(3));
        QTest::newRow("att item too deep") << 3 << path(1, 1) << (bytes({1}) + path(1, 1));
        QTest::newRow("att item short") << 3 << bytes({1, 0, 0}) << none;
        QTest::newRow("att get value") << 5 << path(2) << (bytes({0}) + path(2) + "0");
        QTest::newRow("att get value none") << 5 << path(7) << (bytes({1}) + path(7));
        QTest::newRow("att find") << 6 << (bytes({0}) + "test") << (bytes({0}) + path(2) + item2());
        QTest::newRow("att find none") << 6 << (bytes({0}) + "nope") << (bytes({1}) + z4);
        // Languages are two-letter codes strung together without a separator, so "encn" offers
        // "en" and "cn". A request with one letter is too short to be a code and stays unanswered.
        QTest::newRow("att languages") << 17 << QByteArray() << (bytes({0}) + "encn");
        QTest::newRow("att language") << 19 << text("cn") << (bytes({0}) + "[mic base;test;]");
        QTest::newRow("att language unknown") << 19 << text("de") << bytes({1});
        QTest::newRow("att language short") << 19 << text("c") << none;
        QTest::newRow("att subscribe short") << 7 << QByteArray(8, 0) << none;
        // Condition 0 asks for removal, and status 1 says that there was no such entry.
        QTest::newRow("att unsubscribe nothing") << 7 << (path(1) + bytes({0, 0, 0, 0, 0})) << bytes({1});
        QTest::newRow("anything request") << 18 << text("hi") << none;
    }

    void emptyAnswers()
    {
        QFETCH(int, msgid);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QCOMPARE(answerTo(uint16_t(msgid), request), answer);
    }

    // Requests cut short anywhere are never answered and never read past.
    void truncatedRequests()
    {
        // Each entry is a request just long enough to be answered. The loop below leaves out the
        // full length, so the three-byte open request is tried with 0, 1 and 2 bytes.
        const QList<std::pair<int, QByteArray>> full = {
            {9, bytes({0, 0xF4, 0x01})}, {11, le32(0)}, {22, QByteArray(9, 1)}, {26, QByteArray(10, 0)},
            {3, path(1)}, {4, path(2)}, {5, path(2)}, {7, path(1) + bytes({2, 0, 0, 0, 0})}, {19, text("en")},
        };
        for (const auto &[id, p] : full) {
            for (int n = 0; n < p.size(); ++n)
                QVERIFY2(ask(uint16_t(id), p.left(n)).isEmpty(), qPrintable(QString("id %1 len %2").arg(id).arg(n)));
        }
    }

    // A new value is written over the old one within its width: "12" on top of the single digit 0
    // leaves "1". Characters that have a meaning in the descriptor text, and zero bytes, are
    // refused, since they would change how the rest of it is read.
    void attSetValue_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("digit") << (path(2) + "7") << 0 << text("7");
        QTest::newRow("cut to width") << (path(2) + "12") << 0 << text("1");
        QTest::newRow("no item") << (path(3) + "1") << 1 << text("0");
        QTest::newRow("separator refused") << (path(2) + "1,x:2") << 1 << text("0");
        QTest::newRow("brace refused") << (path(2) + "}") << 1 << text("0");
        QTest::newRow("zero byte refused") << (path(2) + bytes({'1', 0})) << 1 << text("0");
        QTest::newRow("empty") << path(2) << 0 << text("");
    }

    void attSetValue()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, value);
        QCOMPARE(answerTo(RAZI_MSG_ATT_SET_VALUE, request), bytes({status}) + request.left(4));
        QCOMPARE(answerTo(RAZI_MSG_ATT_GET_VALUE, path(2)), bytes({0}) + path(2) + value);
        // The descriptor keeps its shape.
        QCOMPARE(razi_att_get_arr_len(razi_att_info), 2);
        // The length of the whole text must stay the same even when an empty value is written,
        // because later items are found by scanning this text. sizeof counts the terminating zero,
        // hence the 1 taken off.
        QCOMPARE(int(std::strlen(razi_att_info)), int(sizeof "[{t:2,a:0,v:0,n:'%0'};{t:1,a:0,v:0,M:10,m:0,s:1,n:'%1'}]") - 1);
    }

    void attReferenceValueUnchanged()
    {
        std::strcpy(razi_att_info, "[{t:1,v:'%1',n:'x'};{t:5,i:[{t:1,v:3};{t:1,v:4}],n:'g'}]");
        // A value in quotes refers to a language text and is not a number that can be replaced, so
        // the write is refused and the old reference stays.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SET_VALUE, path(1) + "'%2'"), bytes({1}) + path(1));
        QCOMPARE(answerTo(RAZI_MSG_ATT_GET_VALUE, path(1)), bytes({0}) + path(1) + "'%1'");
        // A group's child list becomes its count; its children are reached by path.
        QCOMPARE(answerTo(RAZI_MSG_ATT_ITEM, path(2)), bytes({0}) + path(2) + "{t:5,i:2,n:'g'}");
        // The second child of the group at position 2. Its text is returned by itself, without the
        // list around it.
        QCOMPARE(answerTo(RAZI_MSG_ATT_ITEM, path(2, 2)), bytes({0}) + path(2, 2) + "{t:1,v:4}");
        QCOMPARE(answerTo(RAZI_MSG_ATT_SET_VALUE, path(2, 1) + "9"), bytes({0}) + path(2, 1));
        QCOMPARE(answerTo(RAZI_MSG_ATT_FIND, bytes({0}) + "g"), bytes({0}) + path(2) + "{t:5,i:2,n:'g'}");
        // The write through the path changed the child inside the group's list, from 3 to 9, and
        // nothing beside it.
        QCOMPARE(answerTo(RAZI_MSG_ATT_ITEM, path(2, 1)), bytes({0}) + path(2, 1) + "{t:1,v:9}");
    }

    // An item text that is too long is cut rather than refused, so the answer has exactly the head
    // plus the largest text size.
    void attItemTextCut()
    {
        std::strcpy(razi_att_info, "[{t:1,v:0,n:'a very long name that goes on and on past sixty-two bytes'}]");
        const QByteArray a = answerTo(RAZI_MSG_ATT_ITEM, path(1));
        QCOMPARE(a.size(), RAZI_ATT_HEAD + RAZI_ATT_TEXT);
    }

    // Conditions on a written value; a is 3 and b is 6 throughout.
    void attSubscriptions_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<QList<int>>("fireFor"); // values 0..9 that notify
        // The bounds count as inside. Condition 5 fires for 3, 4, 5 and 6, while condition 6 fires
        // up to 3 and from 6 on, so the values 3 and 6 satisfy both.
        QTest::newRow("2 always") << 2 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("3 at least a") << 3 << QList<int>{3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("4 at most a") << 4 << QList<int>{0, 1, 2, 3};
        QTest::newRow("5 from a to b") << 5 << QList<int>{3, 4, 5, 6};
        QTest::newRow("6 outside or on a bound") << 6 << QList<int>{0, 1, 2, 3, 6, 7, 8, 9};
    }

    void attSubscriptions()
    {
        QFETCH(int, condition);
        QFETCH(QList<int>, fireFor);
        // The request has the path, the condition and then two 16-bit numbers, low byte first: 3 0
        // is a and 6 0 is b.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(2) + bytes({condition, 3, 0, 6, 0})), bytes({0}));
        QList<int> fired;
        // Single digits fit the width of the value, so each is stored uncut. The first write puts
        // 0 over 0 and condition 2 still fires, which shows that a write counts even if the value
        // stays the same.
        for (int v = 0; v <= 9; ++v) {
            Link::out.clear();
            Link::fromPeer(RAZI_TYPE_REQUEST, RAZI_MSG_ATT_SET_VALUE, path(2) + QByteArray::number(v), 70);
            Link::step(2);
            const QList<Frame> n = Link::sent(RAZI_MSG_ATT_SUBSCRIBE);
            QVERIFY(n.size() <= 1);
            if (n.isEmpty())
                continue;
            QCOMPARE(int(n[0].type), int(RAZI_TYPE_NOTIFY));
            QVERIFY(same(n[0].dst, kPeer));
            QByteArray item = item2();
            // The text "v:0" occurs once in the item, so just the value is replaced. The
            // notification has to show the item as it is after the write.
            item.replace("v:0", "v:" + QByteArray::number(v));
            QCOMPARE(n[0].payload, bytes({condition}) + path(2) + item);
            fired.append(v);
        }
        QCOMPARE(fired, fireFor);
        // A write to another item does not notify.
        Link::out.clear();
        Link::fromPeer(RAZI_TYPE_REQUEST, RAZI_MSG_ATT_SET_VALUE, path(1) + "5", 71);
        Link::step(2);
        QVERIFY(Link::sent(RAZI_MSG_ATT_SUBSCRIBE).isEmpty() || condition != 2);
        // Condition 0 removes the entry; a second removal finds nothing.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(2) + bytes({0, 0, 0, 0, 0})), bytes({0}));
        // The first removal has already freed the entry, so this one gets status 1.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(2) + bytes({0, 0, 0, 0, 0})), bytes({1}));
        Link::out.clear();
        Link::fromPeer(RAZI_TYPE_REQUEST, RAZI_MSG_ATT_SET_VALUE, path(2) + "5", 72);
        Link::step(2);
        QVERIFY(Link::sent(RAZI_MSG_ATT_SUBSCRIBE).isEmpty());
    }

    // Condition 1 uses the first number as an interval. With 100 over a period of 1000, nine or
    // ten notifications fit, depending on where the first one falls.
    void attPeriodicPush()
    {
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(1) + bytes({1, 100, 0, 0, 0})), bytes({0}));
        Link::out.clear();
        Link::stepAlive(1000);
        const QList<Frame> n = Link::sent(RAZI_MSG_ATT_SUBSCRIBE);
        QVERIFY2(n.size() >= 9 && n.size() <= 10, qPrintable(QString::number(n.size())));
        QCOMPARE(n[0].payload, bytes({1}) + path(1) + item1());
        for (int i = 1; i < n.size(); ++i)
            QVERIFY(n[i].at - n[i - 1].at >= 100 && n[i].at - n[i - 1].at <= 102);
        // Every item for a path starting with 0; none for an interval of 0.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(1) + bytes({0, 0, 0, 0, 0})), bytes({0}));
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(0) + bytes({1, 0, 0, 0, 0})), bytes({1}));
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(0) + bytes({1, 50, 0, 0, 0})), bytes({0}));
        Link::out.clear();
        // A wait of 60 covers the interval of 50 once but not twice, so exactly one round goes
        // out, with the items in tree order.
        Link::stepAlive(60);
        const QList<Frame> all = Link::sent(RAZI_MSG_ATT_SUBSCRIBE);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].payload, bytes({1}) + path(1) + item1());
        QCOMPARE(all[1].payload, bytes({1}) + path(2) + item2());
    }

    // Entries are not checked against the tree: the default tree has two items, yet subscriptions
    // to later paths are accepted until the table is full.
    void attSubscriptionTableFull()
    {
        for (int p = 1; p <= RAZI_ATT_SUBSCRIPTIONS; ++p)
            QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(p) + bytes({2, 0, 0, 0, 0})), bytes({0}));
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(11) + bytes({2, 0, 0, 0, 0})), bytes({1}));
        // The same path again replaces its entry.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(3) + bytes({4, 1, 0, 0, 0})), bytes({0}));
        // Condition 7 does not exist and is refused, although this path already has an entry.
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(3) + bytes({7, 0, 0, 0, 0})), bytes({1}));
    }

    // A question to this node's own address is answered inside the call. The callback gets the
    // same bytes that a peer would receive, status and path included, so the application can treat
    // both cases alike.
    void attOwnAddressAndPeerAnswers()
    {
        razi_att_set_cb(onBytes);
        const uint8_t p1[4] = {1, 0, 0, 0};
        QCOMPARE(razi_att_get_item(razi_ro_get_self(), p1), 0);
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(cbs[0].data, bytes({0}) + path(1) + item1());
        QCOMPARE(int(cbs[0].h.error), 0);
        QCOMPARE(razi_att_get_language_entry(razi_ro_get_self(), "en"), 0);
        QCOMPARE(cbs[1].data, bytes({0}) + "[mic base;test;]");
        // To a peer: the request leaves, and its answer reaches the callback.
        cbs.clear();
        Link::out.clear();
        QCOMPARE(razi_att_get_value(razi_cfid_to_u32(kPeer), p1), 0);
        Link::step();
        const QList<Frame> req = Link::sent(RAZI_MSG_ATT_GET_VALUE);
        QCOMPARE(req.size(), 1);
        QCOMPARE(req[0].payload, path(1));
        Link::answer(req[0], bytes({0}) + path(1) + "42");
        QCOMPARE(cbs.size(), 1);
        // The payload reaches the callback whole. Unlike the alias module, the attribute tree does
        // not strip the status.
        QCOMPARE(cbs[0].data, bytes({0}) + path(1) + "42");
        QVERIFY(same(cbs[0].h.address, kPeer));
        // A peer's notification.
        Link::fromPeer(RAZI_TYPE_NOTIFY, RAZI_MSG_ATT_SUBSCRIBE, bytes({2}) + path(1) + "{v:1}");
        QCOMPARE(cbs.size(), 2);
        QCOMPARE(int(cbs[1].h.kind), 2);
    }

    // The same id may be added twice. A change then applies to both entries and returns how many
    // it touched, here 2.
    void infoItems()
    {
        QCOMPARE(razi_info_add(0x11223344, 5), 0);
        QCOMPARE(razi_info_add(7, 1), 0);
        QCOMPARE(razi_info_add(7, 2), 0);
        QCOMPARE(razi_info_change(7, 9), 2);
        QCOMPARE(int(razi_info_get_self(7)), 9);
        QCOMPARE(int(razi_info_get_self(0x11223344)), 5);
        QCOMPARE(int(razi_info_get_self(99)), 0);
        // After the status and the count come five bytes per entry: the id with its low byte
        // first, then the value. 0x11223344 with 5 becomes 44 33 22 11 05.
        QCOMPARE(answerTo(RAZI_MSG_INFO, QByteArray()),
                 bytes({0, 3, 0x44, 0x33, 0x22, 0x11, 5, 7, 0, 0, 0, 9, 7, 0, 0, 0, 9}));
        // Three entries exist already, so starting at 3 fills the table to its last place. The
        // next one must return 1 and leave the count alone.
        for (int i = 3; i < RAZI_INFO_MAX; ++i)
            QCOMPARE(razi_info_add(uint32_t(i), 0), 0);
        QCOMPARE(razi_info_add(1000, 0), 1);
        QCOMPARE(int(razi_info[1]), RAZI_INFO_MAX);
    }

    // Just whole entries are passed on. A count of 3 with eight bytes behind it holds one complete
    // entry of five bytes, so the length is 5 and the three remaining bytes are dropped.
    void infoAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("length");
        QTest::newRow("two items") << bytes({0, 2, 1, 0, 0, 0, 4, 2, 0, 0, 0, 8}) << 0 << 10;
        QTest::newRow("count beyond bytes") << bytes({0, 3, 1, 0, 0, 0, 4, 2, 0, 0}) << 0 << 5;
        QTest::newRow("count only") << bytes({0, 200}) << 0 << 0;
        QTest::newRow("refused") << bytes({3, 2, 1, 2, 3}) << 3 << 0;
    }

    void infoAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        QFETCH(int, length);
        razi_info_set_cb(onBytes);
        QCOMPARE(razi_info_get_data(kPeer), 0);
        Link::step();
        const Frame req = Link::sent(RAZI_MSG_INFO).value(0);
        QCOMPARE(int(req.len), 0);
        Link::answer(req, answer);
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(int(cbs[0].h.error), error);
        QCOMPARE(int(cbs[0].h.length), length);
        // The callback gets the entries alone: status and count, the first two bytes, are left
        // out.
        QCOMPARE(cbs[0].data, answer.mid(2, length));
    }

    // The query for the own address calls back at once, while the one to the silent peer ends
    // after about 4000 with error 1 and the address of that peer.
    void infoOwnAndFailed()
    {
        razi_info_set_cb(onBytes);
        razi_info_add(0x0A0B0C0D, 3);
        QCOMPARE(razi_info_get_data(razi_ro_get_self()), 0);
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(cbs[0].data, bytes({0x0D, 0x0C, 0x0B, 0x0A, 3}));
        QCOMPARE(razi_info_get_data(kPeer), 0);
        Link::stepAlive(4010);
        QCOMPARE(cbs.size(), 2);
        QCOMPARE(int(cbs[1].h.error), 1);
        QVERIFY(same(cbs[1].h.address, kPeer));
    }

    void keyEvents()
    {
        razi_key_set_cb(onKey);
        const QByteArray ev = bytes({1, 2, 3, 4, 5, 6, 7, 8, 0x41});
        QCOMPARE(answerTo(RAZI_MSG_KEY, ev), bytes({0}));
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(int(cbs[0].h.kind), 1);
        QCOMPARE(int(cbs[0].h.length), 9);
        // The key struct has the same nine bytes as the message, in the same order, with the code
        // as the last of them.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&keys[0]), 9), ev);
        // Sent: a tracked request of nine bytes; its answer gives the status.
        Link::out.clear();
        razi_key_t k{};
        k.code = 0x42;
        QCOMPARE(razi_key_send(kPeer, &k), 0);
        Link::step();
        const Frame req = Link::sent(RAZI_MSG_KEY).value(0);
        QCOMPARE(req.payload, QByteArray(8, 0) + bytes({0x42}));
        Link::answer(req, bytes({3}));
        QCOMPARE(cbs.size(), 2);
        QCOMPARE(int(cbs[1].h.error), 3);
        QCOMPARE(int(cbs[1].h.length), 0);
        // An answer to a sent key brings a status and no key, so the callback gets an empty one.
        QCOMPARE(int(keys[1].code), 0);
    }

    void timeAnswersAndResults()
    {
        razi_time_set(source, onResult);
        razi_time_set_cb(onBytes);
        // The clock is read before the request arrives, and the answer has to match it exactly.
        // The source must therefore be asked on arrival, not when the answer leaves two steps
        // later.
        const uint32_t now = razi_clock;
        const QByteArray a = answerTo(RAZI_MSG_TIME, QByteArray(10, 0));
        QCOMPARE(a.left(2), bytes({0, 0x5A}));
        // The peer's time in the request is 0, and the answer holds twice the source time. The
        // factor of two saves the peer a half when it takes the mean of two readings.
        QCOMPARE(a.mid(2), le64(2 * (int64_t(now) + 1000)));
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(int(cbs[0].h.kind), int(RAZI_TYPE_REQUEST));
        QCOMPARE(int(cbs[0].h.length), 10);
        // This node asks; the peer's clock runs 300 ahead of the source.
        cbs.clear();
        Link::out.clear();
        QCOMPARE(razi_time_sync(kPeer, 0), 0);
        Link::step();
        const Frame req = Link::sent(RAZI_MSG_TIME).value(0);
        QCOMPARE(req.payload, bytes({0, 0x5A}) + QByteArray(8, 0));
        // The source's time one tick before the frame left. The peer answers with twice its own
        // time, so half of that minus t1 gives the 300 by which it is ahead.
        const int64_t t1 = int64_t(req.at) + 1000 - 1;
        Link::answer(req, bytes({0, 3}) + le64(2 * (t1 + 300)));
        QCOMPARE(results.size(), 1);
        QCOMPARE(int(results[0].tag), 3);
        // The answer is handled slightly later than t1, which lowers the result a little, so a
        // difference of 2 is allowed.
        QVERIFY(results[0].time >= 298 && results[0].time <= 300);
        // Extreme times from the peer do not overflow.
        QCOMPARE(razi_time_sync(kPeer, 0), 0);
        Link::step();
        // Earlier requests with this id are still in the list, so the newest one is taken with
        // last().
        Link::answer(Link::sent(RAZI_MSG_TIME).last(), bytes({0, 3}) + le64(INT64_MIN));
        QVERIFY(results.last().time < 0);
        // A non-zero status: one call without data first, and no result.
        cbs.clear();
        QCOMPARE(razi_time_sync(kPeer, 0), 0);
        Link::step();
        Link::answer(Link::sent(RAZI_MSG_TIME).last(), bytes({2, 0}) + QByteArray(8, 0));
        QCOMPARE(cbs.size(), 2);
        QVERIFY(!cbs[0].hasData);
        QCOMPARE(int(cbs[0].h.length), 0);
        QCOMPARE(int(cbs[1].h.error), 2);
        // The two results come from the earlier comparisons. The refused one calls the callback
        // twice but adds no result.
        QCOMPARE(results.size(), 2);
    }

    // Mode 1 asks this node to make a comparison of its own after answering. Its request uses mode
    // 0, which does not start another one, so the two sides do not keep asking each other.
    void timeModeOneStartsOwnComparison()
    {
        Link::out.clear();
        Link::fromPeer(RAZI_TYPE_REQUEST, RAZI_MSG_TIME, bytes({1}) + QByteArray(9, 0));
        Link::step(2);
        const QList<Frame> f = Link::sent(RAZI_MSG_TIME);
        QCOMPARE(f.size(), 2);
        QCOMPARE(int(f[0].type), int(RAZI_TYPE_ANSWER));
        QCOMPARE(int(f[1].type), int(RAZI_TYPE_REQUEST));
        QCOMPARE(int(uint8_t(f[1].payload[0])), 0);
    }

    // Reading and writing are installed together, and leaving one out returns 1. After a write the
    // answer holds the name as it reads now, which is still "studio" because aliasRead() returns a
    // fixed text.
    void aliasReadWrite()
    {
        QCOMPARE(razi_alias_io_set(aliasRead, nullptr, nullptr), 1);
        QCOMPARE(razi_alias_io_set(aliasRead, aliasWrite, nullptr), 0);
        QCOMPARE(answerTo(RAZI_MSG_ALIAS, bytes({0})), bytes({0}) + "studio");
        QCOMPARE(answerTo(RAZI_MSG_ALIAS, bytes({1}) + "desk"), bytes({0}) + "studio");
        QCOMPARE(written, text("desk"));
        QCOMPARE(answerTo(RAZI_MSG_ALIAS, bytes({1}) + "much too long"), bytes({5}));
        razi_alias_cb(onBytes);
        QCOMPARE(razi_alias_get(kPeer), 0);
        Link::step();
        Link::answer(Link::sent(RAZI_MSG_ALIAS).last(), bytes({0}) + "booth");
        QCOMPARE(cbs.size(), 1);
        // The status is taken off before the callback, so the data is the name alone.
        QCOMPARE(cbs[0].data, text("booth"));
        QCOMPARE(int(cbs[0].h.msgid), 24);
    }

    void anythingNotifications()
    {
        razi_anything_set_cb(onAnything);
        Link::fromPeer(RAZI_TYPE_NOTIFY, RAZI_MSG_ANYTHING, text("hello"));
        // An answer with this id is ignored, since the module works with notifications.
        Link::fromPeer(RAZI_TYPE_ANSWER, RAZI_MSG_ANYTHING, text("ignored"));
        QCOMPARE(cbs.size(), 1);
        QCOMPARE(int(cbs[0].h.kind), 3);
        QCOMPARE(cbs[0].data, text("hello"));
        Link::out.clear();
        const QByteArray big(1200, 'x');
        QCOMPARE(razi_anything_send(razi_cfid_to_u32(kPeer), int(big.size()), reinterpret_cast<const uint8_t *>(big.constData())), 0);
        // Data for the own address is accepted with 0 but not put on the line, so no frame of 3
        // bytes appears among the sizes below.
        QCOMPARE(razi_anything_send(razi_ro_get_self(), 3, reinterpret_cast<const uint8_t *>("abc")), 0);
        Link::stepAlive(50);
        QList<int> sizes;
        for (const Frame &f : Link::sent(RAZI_MSG_ANYTHING))
            sizes.append(f.len);
        // A long block is split at the payload limit: 1200 bytes leave as 500, 500 and 200.
        QCOMPARE(sizes, (QList<int>{500, 500, 200}));
        Link::out.clear();
        QCOMPARE(razi_anything_printf(kPeer.chid, kPeer.type, kPeer.id, "%s", QByteArray(300, 'y').constData()), 0);
        Link::stepAlive(5);
        // Formatted text is cut to 200 characters, so 100 of the 300 are dropped.
        QCOMPARE(Link::sent(RAZI_MSG_ANYTHING).value(0).payload, QByteArray(200, 'y'));
    }

    // Each missing function has its own code, 758 plus its position in the record, so leaving out
    // the third one returns 760.
    void fileSystemRecord_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("result");
        for (int i = 0; i < 6; ++i)
            QTest::addRow("op %d", i) << i << 758 + i;
        QTest::newRow("complete") << -1 << 0;
    }

    void fileSystemRecord()
    {
        QFETCH(int, missing);
        QFETCH(int, result);
        razi_filesys_t fs = kMemFs;
        void **ops = reinterpret_cast<void **>(&fs);
        if (missing >= 0)
            ops[missing] = nullptr;
        MemFs mem;
        QCOMPARE(razi_filesys_set(&fs, &mem), result);
        // Nothing installed on failure: an open is still answered 16.
        mem.files["f"] = QByteArray(10, 1);
        const QByteArray a = answerTo(RAZI_MSG_FILE_OPEN, bytes({0, 0xF4, 0x01}) + "f");
        QCOMPARE(int(uint8_t(a[0])), result ? 16 : 0);
    }

    void fileStartArguments_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << 0 << text("a") << text("b") << 0;
        QTest::newRow("empty name") << 0 << text("") << text("b") << 808;
        QTest::newRow("long name") << 0 << QByteArray(64, 'n') << text("b") << 808;
        QTest::newRow("empty path") << 0 << text("a") << text("") << 810;
        QTest::newRow("long path") << 0 << text("a") << QByteArray(70, 'p') << 810;
        QTest::newRow("bad kind") << 3 << text("a") << text("b") << 811;
    }

    void fileStartArguments()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, path);
        QFETCH(int, result);
        // The missing file system is noticed before the arguments matter, as these ones are valid.
        QCOMPARE(razi_file_start(kPeer, 0, "a", "b"), 789); // no file system yet
        MemFs mem;
        useFs(mem);
        QCOMPARE(razi_file_start(kPeer, uint8_t(kind), name.constData(), path.constData()), result);
        // After a start that worked, the running transfer is noticed first and returns 790. After
        // a refused one nothing is running, so the null name is reached and returns 807.
        QCOMPARE(razi_file_start(kPeer, 0, nullptr, "b"), result ? 807 : 790);
    }

    // The side that serves: block sizes, alignment, reads past the end.
    void fileServe_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<uint16_t>("limit");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray size = le32(1000);
        // Each block answer needs 5 bytes for status and number, which leaves 495 of 500. A file
        // of 1000 bytes then takes three blocks: 495, 495 and 10.
        QTest::newRow("max block") << (bytes({0, 0xF4, 0x01}) + "f") << uint16_t(500)
                                   << (bytes({0}) + size + bytes({0xEF, 0x01}) + le32(3));
        // The smaller of the two limits counts. The peer's route allows 105, so a block has 100
        // bytes and the file takes 10 of them.
        QTest::newRow("peer limit") << (bytes({0, 0xF4, 0x01}) + "f") << uint16_t(105)
                                    << (bytes({0}) + size + bytes({100, 0}) + le32(10));
        QTest::newRow("small max") << (bytes({0, 55, 0}) + "f") << uint16_t(500)
                                   << (bytes({0}) + size + bytes({50, 0}) + le32(20));
        // The first byte asks for blocks that are a multiple of 64. The 495 bytes available are
        // rounded down to 448, or 7 times 64, and the file still takes three blocks.
        QTest::newRow("aligned 64") << (bytes({0x60, 0xF4, 0x01}) + "f") << uint16_t(500)
                                    << (bytes({0}) + size + bytes({0xC0, 0x01}) + le32(3));
        QTest::newRow("alignment 8 refused") << (bytes({0x80, 0xF4, 0x01}) + "f") << uint16_t(500)
                                             << (bytes({16}) + QByteArray(10, 0));
        // A maximum of 5 is used up by status and number. A block size of 0 could never finish the
        // file, so the open is refused.
        QTest::newRow("block of 0") << (bytes({0, 5, 0}) + "f") << uint16_t(500) << (bytes({16}) + QByteArray(10, 0));
        QTest::newRow("no such file") << (bytes({0, 0xF4, 0x01}) + "g") << uint16_t(500)
                                      << (bytes({16}) + QByteArray(10, 0));
        QTest::newRow("no name") << bytes({0, 0xF4, 0x01}) << uint16_t(500) << (bytes({16}) + QByteArray(10, 0));
        QTest::newRow("name too long") << (bytes({0, 0xF4, 0x01}) + QByteArray(64, 'f')) << uint16_t(500)
                                       << (bytes({16}) + QByteArray(10, 0));
    }

    void fileServe()
    {
        QFETCH(QByteArray, open);
        QFETCH(uint16_t, limit);
        QFETCH(QByteArray, answer);
        // The limit belongs to the route and is passed with Link::hello(), so the stack is started
        // again with the value of this row.
        Link::start();
        Link::hello(limit);
        MemFs mem;
        mem.files["f"] = QByteArray(1000, 'z');
        useFs(mem);
        QCOMPARE(answerTo(RAZI_MSG_FILE_OPEN, open), answer);
        if (answer[0] != 0)
            return;
        QCOMPARE(answerTo(RAZI_MSG_FILE_OPEN, open), answer); // a repeated open
        // One file can be served at a time. While "f" is open, another name gets 17, whereas the
        // same name is simply answered again in case the first answer was lost.
        QCOMPARE(answerTo(RAZI_MSG_FILE_OPEN, bytes({0, 0xF4, 0x01}) + "h"), bytes({17}) + QByteArray(10, 0));
        const uint16_t block = uint16_t(uint8_t(answer[5]) | uint8_t(answer[6]) << 8);
        // The low byte is enough, because the rows have at most 20 blocks.
        const uint32_t count = uint32_t(uint8_t(answer[7]));
        QCOMPARE(answerTo(RAZI_MSG_FILE_BLOCK, le32(0)), bytes({0}) + le32(0) + QByteArray(block, 'z'));
        // The last block holds what is left: 1000 - 2 * 495 = 10 bytes with the largest block, and
        // 1000 - 2 * 448 = 104 with the aligned one.
        const int last = int(1000 - (count - 1) * block);
        QCOMPARE(answerTo(RAZI_MSG_FILE_BLOCK, le32(count - 1)), bytes({0}) + le32(count - 1) + QByteArray(last, 'z'));
        QCOMPARE(answerTo(RAZI_MSG_FILE_BLOCK, le32(count)), bytes({19}) + le32(count));
        QCOMPARE(answerTo(RAZI_MSG_FILE_BLOCK, le32(0xFFFFFFFF)), bytes({19}) + le32(0xFFFFFFFF));
        // The sum covers all 1000 bytes, 1000 * 122 = 122000, although some rows have blocks that
        // were not requested. It thus depends on the file and not on which blocks were served.
        QCOMPARE(answerTo(RAZI_MSG_FILE_END, bytes({0}) + le32(1000 * 'z')), bytes({0}) + le32(1000 * 'z'));
        QCOMPARE(mem.openCount(), 0);
        // The end request has closed the file, so a block request now gets the same 18 as with no
        // file open.
        QCOMPARE(answerTo(RAZI_MSG_FILE_BLOCK, le32(0)), bytes({18}) + le32(0));
    }

    // The side that fetches, against a peer whose answers are checked.
    void fileFetchChecksAnswers()
    {
        MemFs mem;
        useFs(mem);
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "remote", "local"), 0);
        Link::step();
        const Frame open = Link::sent(RAZI_MSG_FILE_OPEN).value(0);
        QCOMPARE(open.payload, bytes({0, 0xF4, 0x01}) + "remote");
        // Short, or with a block the buffer cannot take, or a count that
        // does not fit the size: short is ignored, the others refused.
        Link::answer(open, bytes({0}) + le32(1000) + bytes({0xEF, 0x01}) + le32(3).left(3));
        // An answer that is too short leaves the transfer waiting for a usable one.
        QCOMPARE(int(razi_file_get_state()), int(RAZI_FILE_STEP_OPEN));
        // A block of 496 is one byte more than fits beside status and number. The count of 3 would
        // suit the size, so the block size alone causes the refusal.
        Link::answer(open, bytes({0}) + le32(1000) + bytes({0xF0, 0x01}) + le32(3));
        QCOMPARE(fileEvents.value(0).first, int(RAZI_FILE_EV_REFUSED));
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "remote", "local"), 0);
        Link::out.clear();
        Link::step();
        const Frame open2 = Link::sent(RAZI_MSG_FILE_OPEN).value(0);
        // Here the block size is fine, but 1000 bytes in blocks of 495 make three blocks and not
        // four.
        Link::answer(open2, bytes({0}) + le32(1000) + bytes({0xEF, 0x01}) + le32(4));
        QCOMPARE(fileEvents.value(1).first, int(RAZI_FILE_EV_REFUSED));

        fileEvents.clear();
        Link::out.clear();
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "remote", "local"), 0);
        Link::step();
        // 600 bytes in blocks of 495 make two blocks, the second with 105 bytes. The transfer
        // accepts this and asks for block 0.
        Link::answer(Link::sent(RAZI_MSG_FILE_OPEN).value(0), bytes({0}) + le32(600) + bytes({0xEF, 0x01}) + le32(2));
        QCOMPARE(int(razi_file_get_state()), int(RAZI_FILE_STEP_BLOCK));
        QCOMPARE(razi_file_get_size(), 600u);
        const Frame b0 = Link::sent(RAZI_MSG_FILE_BLOCK).value(0);
        QCOMPARE(b0.payload, le32(0));
        // A block one byte longer than the block size, another block's
        // number, and a short one are all refused.
        Link::answer(b0, bytes({0}) + le32(0) + QByteArray(496, 'a'));
        Link::answer(b0, bytes({0}) + le32(1) + QByteArray(495, 'a'));
        Link::answer(b0, bytes({0}) + le32(0) + QByteArray(494, 'a'));
        Link::answer(b0, bytes({0}) + le32(0).left(3));
        // None of the four wrong answers may move the transfer on or write to the file; otherwise
        // the data would be shifted or doubled.
        QCOMPARE(razi_task.block, 0u);
        QVERIFY(mem.files["local"].isEmpty());
        Link::answer(b0, bytes({0}) + le32(0) + QByteArray(495, 'a'));
        QCOMPARE(razi_task.block, 1u);
        const Frame b1 = Link::sent(RAZI_MSG_FILE_BLOCK).last();
        QCOMPARE(b1.payload, le32(1));
        Link::answer(b1, bytes({0}) + le32(1) + QByteArray(105, 'b'));
        const Frame end = Link::sent(RAZI_MSG_FILE_END).value(0);
        // The sum adds up all bytes received: 495 * 97 + 105 * 98 = 58305. The fetching side sends
        // it, and the transfer is done when the peer answers with the same sum.
        const uint32_t sum = 495 * 'a' + 105 * 'b';
        QCOMPARE(end.payload, bytes({0}) + le32(sum));
        Link::answer(end, bytes({0}) + le32(sum));
        QCOMPARE(fileEvents.last().first, int(RAZI_FILE_EV_DONE));
        QCOMPARE(mem.files["local"], QByteArray(495, 'a') + QByteArray(105, 'b'));
        QCOMPARE(mem.openCount(), 0);
    }

    // A non-zero status for a block ends the transfer at once. The local file must be closed and
    // the state must return to 0, or no new transfer could start.
    void fileBlockErrorFromPeer()
    {
        MemFs mem;
        useFs(mem);
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "remote", "local"), 0);
        Link::step();
        Link::answer(Link::sent(RAZI_MSG_FILE_OPEN).value(0), bytes({0}) + le32(10) + bytes({10, 0}) + le32(1));
        Link::answer(Link::sent(RAZI_MSG_FILE_BLOCK).value(0), bytes({19}) + le32(0));
        QCOMPARE(fileEvents.last().first, int(RAZI_FILE_EV_BLOCK_ERROR));
        QCOMPARE(mem.openCount(), 0);
        QCOMPARE(int(razi_file_get_state()), 0);
    }

    // The request has a kind and two names, each ended by a zero byte. Both zeros must be present
    // and neither name may be empty, so "b" without its zero is refused.
    void fileTransferRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray z = bytes({0});
        QTest::newRow("download") << (bytes({0}) + "a" + z + "b" + z) << 0;
        QTest::newRow("prepare") << (bytes({1}) + "a" + z + "b" + z) << 0;
        QTest::newRow("bad kind") << (bytes({3}) + "a" + z + "b" + z) << 1;
        QTest::newRow("one name") << (bytes({0}) + "a" + z) << 1;
        QTest::newRow("unterminated") << (bytes({0}) + "a" + z + "b") << 1;
        QTest::newRow("empty name") << (bytes({0}) + z + "b" + z) << 1;
        QTest::newRow("long name") << (bytes({0}) + QByteArray(64, 'a') + z + "b" + z) << 1;
        QTest::newRow("kind only") << bytes({0}) << 1;
    }

    void fileTransferRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        MemFs mem;
        useFs(mem);
        QCOMPARE(answerTo(RAZI_MSG_FILE_TRANSFER, request), bytes({status}));
        const QList<Frame> open = Link::sent(RAZI_MSG_FILE_OPEN);
        // Just kind 0 makes this node fetch the file, and its open request leaves within the same
        // two steps as the answer. Kind 1 is accepted with status 0 but sends no open request.
        if (status == 0 && request[0] == 0) {
            QCOMPARE(open.size(), 1);
            QCOMPARE(open[0].payload, bytes({0, 0xF4, 0x01}) + "a");
            // Busy now.
            QCOMPARE(answerTo(RAZI_MSG_FILE_TRANSFER, request), bytes({1}));
        } else {
            QVERIFY(open.isEmpty());
        }
    }

    void fileExtAndBootload()
    {
        // The callback is a plain function pointer, so the lambda cannot capture and the list has
        // to be static. It is cleared for that reason.
        static QList<QByteArray> ext;
        ext.clear();
        razi_file_set_ext_cb([](CFCBH h, uint8_t b, uint8_t *d) {
            ext.append(bytes({b}) + QByteArray(reinterpret_cast<char *>(d), d ? h.length : 0));
        });
        Link::fromPeer(RAZI_TYPE_NOTIFY, RAZI_MSG_FILE_END, bytes({9}) + "xy");
        Link::fromPeer(RAZI_TYPE_NOTIFY, RAZI_MSG_FILE_END, bytes({8}));
        // The first byte is passed on separately and the rest as data. A notification with just
        // that byte arrives with nothing behind it.
        QCOMPARE(ext, (QList<QByteArray>{bytes({9}) + "xy", bytes({8})}));
        Link::out.clear();
        QCOMPARE(razi_file_ext(razi_cfid_to_u32(kPeer), 4, reinterpret_cast<const uint8_t *>("q"), 1), 0);
        QCOMPARE(razi_file_bootload(razi_cfid_to_u32(kPeer)), 0);
        Link::step(3);
        const QList<Frame> e = Link::sent(RAZI_MSG_FILE_END);
        QCOMPARE(e.size(), 1);
        QCOMPARE(int(e[0].type), int(RAZI_TYPE_NOTIFY));
        QCOMPARE(e[0].payload, bytes({4}) + "q");
        // Sends the same byte 2 that emptyAnswers_data() uses from the other side, in the row for
        // the boot loader.
        QCOMPARE(Link::sent(RAZI_MSG_FILE_CTRL).value(0).payload, bytes({2}));
    }

    // A new razi_init forgets subscriptions, the transfer and the info table.
    void initResetsModules()
    {
        // Static, because a transfer that uses this file system is still running when the stack is
        // started again. The next line empties it.
        static MemFs mem;
        mem = MemFs{};
        useFs(mem);
        razi_info_add(1, 1);
        QCOMPARE(answerTo(RAZI_MSG_ATT_SUBSCRIBE, path(2) + bytes({2, 0, 0, 0, 0})), bytes({0}));
        QCOMPARE(answerTo(RAZI_MSG_ATT_SET_VALUE, path(2) + "5"), bytes({0}) + path(2));
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "a", "b"), 0);
        Link::start();
        Link::hello();
        QCOMPARE(int(razi_file_get_state()), 0);
        QCOMPARE(answerTo(RAZI_MSG_INFO, QByteArray()), bytes({0, 0}));
        // The value 5 written before the restart is gone and the default 0 is back, so the
        // descriptor itself is restored too.
        QCOMPARE(answerTo(RAZI_MSG_ATT_GET_VALUE, path(2)), bytes({0}) + path(2) + "0");
        QCOMPARE(answerTo(RAZI_MSG_ATT_SET_VALUE, path(2) + "5"), bytes({0}) + path(2));
        // answerTo() cleared the list before the write, so a frame here could just come from a
        // subscription that outlived the restart.
        QVERIFY(Link::sent(RAZI_MSG_ATT_SUBSCRIBE).isEmpty());
        QCOMPARE(answerTo(RAZI_MSG_FILE_OPEN, bytes({0, 0xF4, 0x01}) + "a"), bytes({16}) + QByteArray(10, 0));
        QCOMPARE(razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "a", "b"), 789);
    }

    // The new ids take their places after the existing ones in the order
    // the stack registers them.
    void registrationOrder()
    {
        // The list is read in table order and free places are skipped, so a module that is added,
        // removed or moved changes the result.
        QList<int> ids;
        for (const razi_module_t &m : module_msg_list)
            if (m.inuse)
                ids.append(m.msgid);
        QCOMPARE(ids, (QList<int>{13, 14, 18, 1, 19, 2, 3, 4, 5, 6, 17, 7, 16, 8, 9, 11, 12, 15, 21, 22, 23, 24, 26,
                                  30, 31, 32, 33, 34}));
        // Modules with a failure handler learn that a request of theirs went unanswered. The
        // others stay silent in that case, so losing a handler would go unnoticed without this
        // list.
        QList<int> withFailure;
        for (const razi_module_t &m : module_msg_list)
            if (m.inuse && m.err)
                withFailure.append(m.msgid);
        QCOMPARE(withFailure, (QList<int>{1, 16, 21, 22, 23, 24, 26, 30, 31, 32, 33, 34}));
    }
};

QTEST_GUILESS_MAIN(TstRaziPeerModules)
#include "tst_razi_peer_modules.moc"
