/*
 * Tests the channel between an application and an audio driver at three levels: CBOR bodies
 * through the wire encoder and decoders, real Unix sockets between SocketDriverChannel and
 * DriverChannelServer, and the naming of applications by their stream properties and desktop
 * entries. In the socket tests a call becomes a framed request, the server hands it to a callback,
 * and the status and value travel back as a reply. Those tests share one path from
 * driverSocketPath(), so a server must be destroyed before the next can listen there. Several
 * tests also open plain sockets to act as badly behaved peers.
 */
#include "AppIdentity.h"
#include "DriverWire.h"
#include "MixCore.h"
#include "SimVirtualDriver.h"
#include "ShmRingReader.h"
#include "SocketDriverChannel.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pal;

namespace {
const PropertyAddress kRouting {prop::AppRouting, scope::Global, kElementMain};
const PropertyAddress kLevels {prop::AppLevels, scope::Global, kElementMain};

// One input's settings as they stand inside a routing entry, under "input1" or "input2".
QVariantMap bus(bool enabled, double volume, bool muted)
{
    return {{"enabled", enabled}, {"volume", volume}, {"muted", muted}};
}

// Three entries of different shape: one with both inputs, one whose second input is off, and one
// with no "input1" or "streamID" at all. Stream numbers are made as quint64, the type the decoder
// gives back for non-negative integers, so a table that has been over the wire can be checked for
// type as well as value.
QVariantList sampleTable()
{
    QVariantMap app {{"bundleID", "org.example.Player"}, {"deviceName", "K7"}, {"solo", true},
                     {"streamID", QVariant::fromValue<quint64>(0)}, {"input1", bus(true, 0.5, false)},
                     {"input2", bus(true, 0.5, true)}};
    QVariantMap mic {{"bundleID", "%%Line In"}, {"streamID", QVariant::fromValue<quint64>(3)},
                     {"input1", bus(true, 1.0, false)}, {"input2", bus(false, 0.25, false)}};
    QVariantMap master {{"bundleID", "__input2_device__"}, {"input2", bus(true, 0.8, false)}, {"solo", false}};
    return {app, mic, master};
}

// The simulated driver behind the server, as the driver program puts its own.
struct SimBackedServer
{
    // Declared before the server on purpose: members are destroyed in reverse order, so the driver
    // is still there while the server, whose callback uses it, shuts down.
    SimVirtualDriver driver;
    DriverChannelServer server {[this](const PropertyAddress &a, bool set, QVariant &v) {
        // Unknown selectors are refused before reads and writes part ways, so both give the same
        // status. Only the selector counts here; scope and element are not looked at.
        if (a.selector != prop::AppRouting && a.selector != prop::AppLevels)
            return kErrUnknownProperty;
        if (!set) {
            v = a.selector == prop::AppRouting ? QVariant(driver.routingTable()) : QVariant(driver.levels());
            return kNoError;
        }
        // Levels are read-only. This is a different status from an unknown property, so a client
        // can tell "not writable" from "not there".
        if (a.selector == prop::AppLevels)
            return kErrIllegalOperation;
        // Validation comes before the store, so a refused table leaves the one last written in
        // force. The status of the check goes back to the client unchanged.
        if (const Status st = mix::validateRoutingTable(v); st != kNoError)
            return st;
        driver.setRoutingTable(v.toList());
        return kNoError;
    }};
};

QByteArray cbor(const QCborValue &v)
{
    return v.toCbor();
}
}

// Each slot is one test, and a slot ending in _data fills the rows for the test of the same name.
// Qt Test runs them one after another in one process, so anything a test changes in the
// environment has to be put back for those that follow.
class TestDriverChannel : public QObject
{
    Q_OBJECT
private slots:
    void wireRoundTrip();
    void wireRefusesMalformed_data();
    void wireRefusesMalformed();
    void wireReadsReplies_data();
    void wireReadsReplies();
    void socketCarriesTableAndStatuses();
    void socketIsPrivateAndSingle();
    void clientSurvivesDriverRestart();
    void levelPollNeverWaitsForTheDriver();
    void garbageFromOnePeerLeavesOthersServed();
    void noPeerDelaysAnother_data();
    void noPeerDelaysAnother();
    void stalledAndIdlePeersAreDroppedInTime();
    void routingTableIsBounded();
    void regionPrefixGoesWithEachWrite();
    void applicationBundleIds_data();
    void applicationBundleIds();
    void streamApplications_data();
    void streamApplications();
};

void TestDriverChannel::wireRoundTrip()
{
    wire::Request r;
    r.op = wire::Op::Set;
    // Element 7 is not what the other addresses here use, so a decoder that dropped the element
    // and filled in the main one would fail below.
    r.address = {prop::AppRouting, scope::Global, 7};
    r.value = sampleTable();
    const QByteArray body = wire::encodeRequest(r);
    QVERIFY(!body.isEmpty());
    const auto back = wire::decodeRequest(body.constData(), std::size_t(body.size()));
    QVERIFY(back);
    QCOMPARE(back->op, wire::Op::Set);
    QCOMPARE(back->address.selector, prop::AppRouting);
    QCOMPARE(back->address.element, 7u);
    QCOMPARE(back->value.toList(), sampleTable());
    // Types survive: the stream number stays unsigned, volumes stay doubles.
    const QVariantMap mic = back->value.toList().at(1).toMap();
    // The comparison of the lists above is not enough: QVariant treats numbers of different types
    // as equal when their values are, so a signed 3 would pass for an unsigned one. The type ids
    // are checked one by one for that reason.
    QCOMPARE(mic.value("streamID").metaType().id(), int(QMetaType::ULongLong));
    QCOMPARE(mic.value("input1").toMap().value("volume").metaType().id(), int(QMetaType::Double));
    QCOMPARE(mic.value("input2").toMap().value("enabled").metaType().id(), int(QMetaType::Bool));

    // A reply may be a bare status. A refusal has no value to send.
    wire::Reply rep {kErrIllegalOperation, {}};
    const QByteArray rb = wire::encodeReply(rep);
    const auto rback = wire::decodeReply(rb.constData(), std::size_t(rb.size()));
    QVERIFY(rback);
    QCOMPARE(rback->status, kErrIllegalOperation);

    // Values the wire cannot carry are not sent.
    r.value = QVariantList {QVariant::fromValue(QByteArray("raw"))};
    // An empty body is how the encoder reports failure, and a single byte string nested in a list
    // is enough to cause it. Callers must check for empty before framing.
    QVERIFY(wire::encodeRequest(r).isEmpty());
}

void TestDriverChannel::wireRefusesMalformed_data()
{
    QTest::addColumn<QByteArray>("body");
    auto req = [](QCborMap m) { return cbor(QCborValue(m)); };
    // A valid "get" request. The rows below each spoil one thing in it, so a refusal can be put
    // down to that one thing.
    QCborMap ok {{QStringLiteral("op"), QStringLiteral("get")}, {QStringLiteral("sel"), 1},
                 {QStringLiteral("scope"), 2}, {QStringLiteral("elem"), 0}};
    QTest::newRow("empty") << QByteArray();
    // 0xff is the CBOR "break" code, which has no meaning outside an item of open length.
    QTest::newRow("not cbor") << QByteArray("\xff\xff\xff", 3);
    // The last pair is "elem" with the one-byte value 0, so dropping three bytes takes the value
    // and the final two letters of the key.
    QTest::newRow("truncated") << req(ok).chopped(3);
    QTest::newRow("an array") << cbor(QCborValue(QCborArray {1, 2}));
    QCborMap m = ok;
    m.insert(QStringLiteral("op"), QStringLiteral("delete"));
    QTest::newRow("unknown op") << req(m);
    m = ok;
    m.insert(QStringLiteral("sel"), -1);
    QTest::newRow("negative selector") << req(m);
    m = ok;
    // 1 << 33 is 8589934592, which a 32-bit field would cut down to 0. The decoder has to refuse
    // it, not wrap it to another scope.
    m.insert(QStringLiteral("scope"), qint64(1) << 33);
    QTest::newRow("scope past 32 bits") << req(m);
    m = ok;
    m.remove(QStringLiteral("elem"));
    QTest::newRow("no element") << req(m);
    m = ok;
    // From here on `m` is not reset: it stays a "set" request and only its "value" is replaced.
    // The request is valid but for the value, which is first absent and then of a kind the wire
    // does not take.
    m.insert(QStringLiteral("op"), QStringLiteral("set"));
    QTest::newRow("set without value") << req(m);
    m.insert(QStringLiteral("value"), QCborArray {QCborValue(QByteArray("bytes"))});
    QTest::newRow("byte string value") << req(m);
    m.insert(QStringLiteral("value"), QCborMap {{1, true}});
    QTest::newRow("map with a number key") << req(m);
    // One empty array wrapped twelve times gives 13 levels of nesting, which has to be past the
    // depth the decoder follows.
    QCborValue deep = QCborArray {};
    for (int i = 0; i < 12; ++i)
        deep = QCborArray {deep};
    m.insert(QStringLiteral("value"), deep);
    QTest::newRow("too deep") << req(m);
    m.insert(QStringLiteral("value"), QCborValue(QCborSimpleType(99)));
    QTest::newRow("simple type") << req(m);
    // Small in bytes, huge once decoded: a million empty entries.
    QCborArray many;
    // The <= makes kMaxNodes + 1 entries, so the elements alone pass the bound. An empty map takes
    // one byte in CBOR, which is why a limit on the body's length would not do in place of a limit
    // on the count.
    for (int i = 0; i <= wire::kMaxNodes; ++i)
        many.append(QCborMap {});
    m.insert(QStringLiteral("value"), many);
    QTest::newRow("more values than any table") << req(m);
}

void TestDriverChannel::wireRefusesMalformed()
{
    QFETCH(QByteArray, body);
    QVERIFY(!wire::decodeRequest(body.constData(), std::size_t(body.size())));
    // The reply decoder gets the same bodies and has to refuse them too. None of them has a
    // "status" key, and without one a reply is not accepted, as the row "no status" of the next
    // test shows.
    QVERIFY(!wire::decodeReply(body.constData(), std::size_t(body.size())));
}

void TestDriverChannel::wireReadsReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    // Where "read" is false the decoder must give nothing at all, and the "status" and "value"
    // columns are only placeholders that the test does not look at.
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariant>("value");
    auto reply = [](QCborMap m) { return cbor(QCborValue(m)); };
    const QCborMap entry {{QStringLiteral("bundleID"), QStringLiteral("com.a")},
                          {QStringLiteral("levelLeft"), 0.25},
                          {QStringLiteral("levelRight"), 1}};
    // The integer 1 comes back as an unsigned 64-bit number, not as a double, although the
    // neighbouring level is one. Whoever reads levels has to convert and not rely on the stored
    // type.
    const QVariantMap entryRead {{"bundleID", "com.a"}, {"levelLeft", 0.25}, {"levelRight", qulonglong(1)}};
    QTest::newRow("levels") << reply({{QStringLiteral("status"), 0},
                                      {QStringLiteral("value"), QCborArray {entry, entry}}})
                            << true << 0 << QVariant(QVariantList {entryRead, entryRead});
    QTest::newRow("status only") << reply({{QStringLiteral("status"), int(kErrUnknownProperty)}}) << true
                                 << int(kErrUnknownProperty) << QVariant();
    // Here "value" comes before "status": the order of the keys must not matter to a decoder that
    // goes through the stream once. Negative integers come back signed, so -3 is a qlonglong where
    // the 1 above is a qulonglong.
    QTest::newRow("types") << reply({{QStringLiteral("value"), QCborArray {-3, true, QStringLiteral("t"),
                                                                            QCborValue(float(1.5)), QCborMap {}}},
                                     {QStringLiteral("status"), 0}})
                           << true << 0
                           << QVariant(QVariantList {qlonglong(-3), true, "t", 1.5, QVariantMap {}});
    // Outside "value" anything well-formed is skipped: a number as key, a byte string, an array
    // holding QCborValue(). Inside "value" the number key and that same array are grounds for
    // refusal, as the rows further down show. This lets a reply gain new keys without breaking
    // older readers.
    QTest::newRow("other keys passed over")
        << reply({{7, QCborValue(QByteArray("x"))}, {QStringLiteral("note"), QCborArray {QCborValue()}},
                  {QStringLiteral("status"), 0}, {QStringLiteral("value"), QStringLiteral("v")}})
        << true << 0 << QVariant("v");
    QTest::newRow("no status") << reply({{QStringLiteral("value"), 1}}) << false << 0 << QVariant();
    // The text "0" is not taken for the number 0, which would turn a malformed reply into a
    // success.
    QTest::newRow("status not a number") << reply({{QStringLiteral("status"), QStringLiteral("0")}}) << false << 0
                                         << QVariant();
    // 1 << 40 cut to 32 bits would be 0, again a false success, so it is refused.
    QTest::newRow("status past 32 bits") << reply({{QStringLiteral("status"), qint64(1) << 40}}) << false << 0
                                         << QVariant();
    QTest::newRow("null in the value") << reply({{QStringLiteral("status"), 0},
                                                 {QStringLiteral("value"), QCborArray {QCborValue()}}})
                                       << false << 0 << QVariant();
    QTest::newRow("number key in the value")
        << reply({{QStringLiteral("status"), 0}, {QStringLiteral("value"), QCborMap {{1, true}}}}) << false << 0
        << QVariant();
    QCborValue deep = QCborArray {};
    for (int i = 0; i < 12; ++i)
        deep = QCborArray {deep};
    QTest::newRow("too deep") << reply({{QStringLiteral("status"), 0}, {QStringLiteral("value"), deep}}) << false
                              << 0 << QVariant();
    QCborArray many;
    for (int i = 0; i <= wire::kMaxNodes; ++i)
        many.append(QCborMap {});
    QTest::newRow("more values than any table")
        << reply({{QStringLiteral("status"), 0}, {QStringLiteral("value"), many}}) << false << 0 << QVariant();
    // The last pair of the entry is "levelRight" with the one-byte value 1, so two bytes less ends
    // the stream within that key, deep inside the value.
    const QByteArray ok = reply({{QStringLiteral("status"), 0}, {QStringLiteral("value"), QCborArray {entry}}});
    QTest::newRow("truncated") << ok.chopped(2) << false << 0 << QVariant();
    // Keys as the stream may carry them: in chunks, long, not in ASCII and
    // repeated; one that is not UTF-8 is refused.
    const auto oneKeyEntries = [](const QList<QByteArray> &keys) {
        // Written by hand because QCborValue would not produce these forms. 0xa2 opens a map of
        // two pairs; 0x66 and 0x65 announce texts of 6 and 5 bytes; the 0x00 between them is the
        // status. The length 15 is given since the zero byte would otherwise end the string.
        QByteArray b("\xa2\x66status\x00\x65value", 15);
        // 0x80 plus the count is an array header, so five keys give 0x85. This short form holds
        // for at most 23 elements, and so does the one-byte value `i` below.
        b += char(0x80 + keys.size());
        for (int i = 0; i < keys.size(); ++i)
            b += "\xa1" + keys[i] + char(i);
        return b;
    };
    const QString longKey(70, QLatin1Char('k'));
    // First "level" in two chunks: 0x7f opens a text of open length, "le" and "vel" follow, 0xff
    // closes it. Then 70 letters, whose length needs a byte of its own, 0x78 0x46. Then a two-byte
    // UTF-8 letter, twice, and at last "level" in one piece, which must read the same as the
    // chunked form.
    QTest::newRow("keys of every form")
        << oneKeyEntries({QByteArray("\x7f\x62le\x63vel\xff"), "\x78\x46" + longKey.toUtf8(),
                          QByteArray("\x62\xc3\xa9"), QByteArray("\x62\xc3\xa9"), QByteArray("\x65level")})
        << true << 0
        << QVariant(QVariantList {QVariantMap {{"level", qulonglong(0)}}, QVariantMap {{longKey, qulonglong(1)}},
                                  QVariantMap {{QStringLiteral("\u00e9"), qulonglong(2)}},
                                  QVariantMap {{QStringLiteral("\u00e9"), qulonglong(3)}},
                                  QVariantMap {{"level", qulonglong(4)}}});
    // 0xc3 begins a two-byte character and needs a continuation byte after it, which 0x28 is not.
    QTest::newRow("key not in UTF-8") << oneKeyEntries({QByteArray("\x62\xc3\x28")}) << false << 0 << QVariant();
    // The key announces 5 bytes and has 3. Cutting the value off as well makes the stream end
    // while the key is still owed two bytes.
    QTest::newRow("key cut short") << oneKeyEntries({QByteArray("\x65lev")}).chopped(1) << false << 0 << QVariant();
}

// Replies are read in one pass: the values, types and refusals of the
// request's decoder.
void TestDriverChannel::wireReadsReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    const auto reply = wire::decodeReply(body.constData(), std::size_t(body.size()));
    // Checked before the early return, because a refused reply has no status or value to look
    // into.
    QCOMPARE(reply.has_value(), read);
    if (!read)
        return;
    QFETCH(int, status);
    QFETCH(QVariant, value);
    QCOMPARE(int(reply->status), status);
    QCOMPARE(reply->value, value);
    // Equal numbers of different type pass the comparison above, so the type of the first list
    // element is compared on its own. In the row "types" that is the signed -3.
    if (value.isValid())
        QCOMPARE(reply->value.toList().value(0).metaType(), value.toList().value(0).metaType());
}

void TestDriverChannel::socketCarriesTableAndStatuses()
{
    SimBackedServer s;
    const std::string path = driverSocketPath();
    QVERIFY(!path.empty());
    std::string error;
    QVERIFY2(s.server.listen(path, &error), error.c_str());
    SocketDriverChannel channel(path);

    // The first call also opens the connection. The table is then read back in two ways, over the
    // socket and straight from the driver, so an error in one direction cannot be hidden by the
    // same error in the other.
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    QVariant back;
    QCOMPARE(channel.getProperty(kRouting, back), kNoError);
    QCOMPARE(back.toList(), sampleTable());
    QCOMPARE(s.driver.routingTable(), sampleTable());

    // Refused writes keep the table last written.
    QCOMPARE(channel.setProperty(kRouting, QVariant(QStringLiteral("a table"))), kErrBadPropertySize);
    QCOMPARE(channel.setProperty(kRouting, QVariantList {QStringLiteral("not an entry")}), kErrIllegalOperation);
    QCOMPARE(channel.setProperty(kLevels, QVariantList {}), kErrIllegalOperation);
    QCOMPARE(channel.setProperty({fourCC("xxxx"), scope::Global, 0}, QVariantList {}), kErrUnknownProperty);
    // This value cannot be encoded at all, since encodeRequest gives an empty body for a byte
    // string. The caller still gets a status about the value and not one about the connection.
    QCOMPARE(channel.setProperty(kRouting, QVariantList {QVariant::fromValue(QByteArray("x"))}),
             kErrBadPropertySize);
    QCOMPARE(channel.getProperty(kRouting, back), kNoError);
    QCOMPARE(back.toList(), sampleTable());

    // Levels: one per entry, under the entries' bundle IDs.
    s.driver.processBlock();
    QCOMPARE(channel.getProperty(kLevels, back), kNoError);
    const QVariantList levels = back.toList();
    QCOMPARE(levels.size(), 3);
    QCOMPARE(levels.at(1).toMap().value("bundleID").toString(), QStringLiteral("%%Line In"));
    QVERIFY(levels.at(0).toMap().contains("levelLeft"));
}

void TestDriverChannel::socketIsPrivateAndSingle()
{
    const std::string path = driverSocketPath();
    {
        // A file that is not a socket is never removed.
        QFile f(QString::fromStdString(path));
        // An ordinary empty file takes the place of the socket. It is removed again at the end of
        // this block, or the first server below could not listen there either.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SimBackedServer s;
        std::string error;
        QVERIFY(!s.server.listen(path, &error));
        QVERIFY(QFile::exists(QString::fromStdString(path)));
        QFile::remove(QString::fromStdString(path));
    }
    SimBackedServer first;
    QVERIFY(first.server.listen(path));
    struct stat st {};
    // lstat looks at the path itself and does not follow a symbolic link, so the checks on type
    // and mode are about the very thing the server created. Mode 0600 lets only the owner connect.
    QVERIFY(lstat(path.c_str(), &st) == 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // A second driver does not take over a live one.
    SimBackedServer second;
    std::string error;
    QVERIFY(!second.server.listen(path, &error));
    QVERIFY(QString::fromStdString(error).contains("another driver"));
    SocketDriverChannel channel(path);
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    QCOMPARE(first.driver.routingTable(), sampleTable());
    QCOMPARE(second.driver.routingTable(), QVariantList {});
    QCOMPARE(first.server.refusedPeers(), 0);

    // Without XDG_RUNTIME_DIR there is no socket path at all.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(driverSocketPath().empty());
    qputenv("XDG_RUNTIME_DIR", "relative/dir");
    QVERIFY(driverSocketPath().empty());
    qputenv("XDG_RUNTIME_DIR", saved);
}

void TestDriverChannel::clientSurvivesDriverRestart()
{
    const std::string path = driverSocketPath();
    // The time-out is 500 ms and the first call must fail within 400: a missing driver is reported
    // at once and not by waiting the time-out out.
    SocketDriverChannel channel(path, 500);
    QVariant v;
    const auto t0 = std::chrono::steady_clock::now();
    QCOMPARE(channel.getProperty(kRouting, v), kErrNotRunning);   // no driver yet
    QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(400));
    {
        SimBackedServer s;
        QVERIFY(s.server.listen(path));
        // The channel that failed a moment ago connects now, without being made anew. The server
        // goes at the end of this block, while the channel still holds its connection, so the next
        // call meets a broken one.
        QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    }
    QCOMPARE(channel.getProperty(kRouting, v), kErrNotRunning);   // driver gone
    SimBackedServer again;
    QVERIFY(again.server.listen(path));
    // The same channel reaches the new driver, which starts without a table.
    QCOMPARE(channel.getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), QVariantList {});
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    QCOMPARE(again.driver.routingTable(), sampleTable());
}

// The periodic level read asks and takes the answer at the next call: a
// driver that is slow to answer never holds the caller, one that never
// answers is given up after the time-out, a restarted one is found again.
void TestDriverChannel::levelPollNeverWaitsForTheDriver()
{
    const std::string path = driverSocketPath();
    const QVariantList levels {QVariantMap {{"bundleID", "%0%K7"}, {"levelLeft", 0.5}, {"levelRight", 0.25}}};
    // The test takes this lock to stall the driver: the callback needs it before it can answer.
    // That works only because the callback runs on another thread than the polls. The lock, the
    // counter and the levels are declared before the server and so outlive the callback that
    // refers to them.
    std::mutex gate;
    int answered = 0;
    auto makeServer = [&] {
        return std::make_unique<DriverChannelServer>([&](const PropertyAddress &a, bool set, QVariant &v) {
            if (set || a.selector != prop::AppLevels)
                return kErrIllegalOperation;
            std::lock_guard held(gate);
            ++answered;
            v = levels;
            return kNoError;
        });
    };
    auto server = makeServer();
    QVERIFY(server->listen(path));
    SocketDriverChannel channel(path, 3000);
    QVariant v;
    // One poll, checked for both its status and its duration. The limit of 1000 ms lies well below
    // the channel's 3000 ms, so a poll that waited for a stalled driver would be caught even on a
    // slow machine.
    auto pollTakes = [&](Status expected) {
        const auto t0 = std::chrono::steady_clock::now();
        const Status st = channel.pollProperty(kLevels, v);
        const auto took = std::chrono::steady_clock::now() - t0;
        // Far below the time-out a waiting read would take.
        if (st != expected || took > std::chrono::milliseconds(1000))
            qWarning() << "a poll gave" << st << "in" << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                       << "ms";
        return st == expected && took < std::chrono::milliseconds(1000);
    };

    // Polls until the result is no longer kStillReading (each call sends
    // the next request, so the result is taken once).
    auto answer = [&](int timeoutMs = 10000) {
        Status st = kStillReading;
        QTest::qWaitFor([&] { return (st = channel.pollProperty(kLevels, v)) != kStillReading; }, timeoutMs);
        return st;
    };

    // The first call has no earlier request to collect from, so it can only send one. Once the
    // callback has counted it, the next call takes the answer and at the same time asks again.
    QVERIFY(pollTakes(kStillReading));   // asked, nothing back yet
    QTRY_VERIFY(answered == 1);
    QVERIFY(pollTakes(kNoError));
    QCOMPARE(v.toList(), levels);

    // A driver busy elsewhere: the calls return at once, still reading.
    {
        std::unique_lock busy(gate);
        channel.pollProperty(kLevels, v);   // takes an answer given before the lock, if any
        // Cleared so that the check after the loop means something: a poll that is still reading
        // must leave the caller's value alone.
        v.clear();
        for (int i = 0; i < 5; ++i)
            QVERIFY(pollTakes(kStillReading));
        QVERIFY(!v.isValid());
    }
    // The lock is free again, so the request held up by it is answered and collected. The driver's
    // delay cost no reconnection.
    QCOMPARE(answer(), kNoError);
    QCOMPARE(v.toList(), levels);

    // One that never answers is given up after the time-out.
    {
        std::unique_lock stuck(gate);
        // As above, this takes an answer that may have come before the lock, so that the request
        // now pending is one the driver cannot answer.
        channel.pollProperty(kLevels, v);
        QElapsedTimer t;
        t.start();
        QCOMPARE(answer(), kErrNotRunning);
        // The bound is 2900 and not 3000 because the timer starts after the poll that may have
        // sent the request, when a little of the time-out has already gone.
        QVERIFY2(t.elapsed() >= 2900, qPrintable(QString::number(t.elapsed())));
    }

    // Restarted: found again on the next calls.
    server.reset();
    server = makeServer();
    QVERIFY(server->listen(path));
    v.clear();
    Status st = kErrNotRunning;
    // A poll may first report the lost connection, which ends answer() with kErrNotRunning. It is
    // therefore repeated until a poll on a new connection succeeds.
    QTest::qWaitFor([&] { return (st = answer()) == kNoError; }, 10000);
    QCOMPARE(st, kNoError);
    QCOMPARE(v.toList(), levels);
}

void TestDriverChannel::garbageFromOnePeerLeavesOthersServed()
{
    const std::string path = driverSocketPath();
    SimBackedServer s;
    QVERIFY(s.server.listen(path));
    auto rawConnect = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // A frame is four bytes of length, lowest byte first, and then the body. The first item says 5
    // and carries "hello"; the second says 0x7fffffff, which is 2147483647, and must be refused on
    // the length alone, as no body follows; the third says 0.
    const QList<QByteArray> garbage {
        QByteArray("\x05\x00\x00\x00hello", 9),          // a body that is not a request
        QByteArray("\xff\xff\xff\x7f", 4),               // a length past the limit
        QByteArray("\x00\x00\x00\x00", 4),               // an empty body
    };
    for (const QByteArray &g : garbage) {
        const int fd = rawConnect();
        QVERIFY(fd >= 0);
        // MSG_NOSIGNAL turns a connection closed by the server into an error of this call. Without
        // it SIGPIPE would end the test program.
        QCOMPARE(::send(fd, g.constData(), std::size_t(g.size()), MSG_NOSIGNAL), ssize_t(g.size()));
        char c;
        timeval tv {2, 0};
        // With this limit recv gives -1 after 2 s without news. The check asks for 0, the end of
        // the stream, so a server that merely stays silent fails the test too.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        QCOMPARE(::recv(fd, &c, 1, 0), ssize_t(0));   // closed without an answer
        ::close(fd);
    }
    // A peer that connects and says nothing does not hold the others up.
    const int idle = rawConnect();
    SocketDriverChannel channel(path);
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    QVariant v;
    QCOMPARE(channel.getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), sampleTable());
    ::close(idle);
}

namespace {
// Connects past SocketDriverChannel, so that a test can send what a proper client would not.
// Returns -1 if the connection fails; otherwise the caller has to close the descriptor.
int rawConnect(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what the socket takes without blocking.
void sendSome(int fd, const QByteArray &bytes)
{
    // A short send moves `sent` on and the rest is tried again; a full buffer or an error ends the
    // loop. MSG_DONTWAIT matters because the server may stop reading from such a peer, and a
    // blocking send would then hang the test. What was sent may end in the middle of a frame.
    std::size_t sent = 0;
    while (sent < std::size_t(bytes.size())) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size()) - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
}

// The same framed level read `count` times over, sent without waiting for a reply in between. The
// request is encoded once and its bytes are copied.
QByteArray levelRequests(int count)
{
    wire::Request r;
    r.address = kLevels;
    const QByteArray one = wire::frame(wire::encodeRequest(r));
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(one);
    return out;
}

// Seconds until the server closes `fd` (recv sees the end), at most 60.
double secondsUntilClosed(int fd)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The limit is for one recv call. A server that never closes thus gives about 60 s here, which
    // lies above the upper bounds the caller checks.
    timeval tv {60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    // Replies that arrive are read and thrown away. The loop ends at 0, when the server has
    // closed, or at -1, on an error or after the time-out.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}

// Connections that idle, that leave a request half-sent or that never read
// their replies took every place of the server or held it a second per
// reply; the application's calls (each bounded by its 1 s time-out) failed.
void TestDriverChannel::noPeerDelaysAnother_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("count");
    QTest::newRow("idle, more than the places") << "idle" << 40;
    QTest::newRow("requests left half-sent") << "half-sent" << 16;
    QTest::newRow("peers that never read their replies") << "no reader" << 4;
}

void TestDriverChannel::noPeerDelaysAnother()
{
    QFETCH(QString, peer);
    QFETCH(int, count);
    const std::string path = driverSocketPath();
    SimBackedServer s;
    QVERIFY(s.server.listen(path));
    SocketDriverChannel channel(path, 1000);
    // The channel connects before the other peers come, so the rounds below test a connection that
    // already has its place, next to the fresh ones that must still get one.
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    std::vector<int> peers;
    for (int i = 0; i < count; ++i) {
        const int fd = rawConnect(path);
        QVERIFY(fd >= 0);
        if (peer == "half-sent")
            sendSome(fd, QByteArray("\x00\x00\x10\x00", 4) + QByteArray(256 * 1024, '\xa0'));
        else if (peer == "no reader")
            sendSome(fd, levelRequests(50000));
        peers.push_back(fd);
    }
    // Twenty rounds, because a single call could slip through before the peers' load is felt. A
    // delay past 1000 ms in any of them shows as a failed status.
    for (int round = 0; round < 20; ++round) {
        QVariant v;
        QCOMPARE(channel.getProperty(kLevels, v), kNoError);
        QCOMPARE(channel.getProperty(kRouting, v), kNoError);
        QCOMPARE(v.toList(), sampleTable());
        // A new application connection gets in too.
        SocketDriverChannel fresh(path, 1000);
        QCOMPARE(fresh.getProperty(kRouting, v), kNoError);
    }
    for (int fd : peers)
        ::close(fd);
}

// At the real limits: a request left half-sent goes after 5 s, an idle
// connection after 10 s; a channel closed as idle reconnects unnoticed.
void TestDriverChannel::stalledAndIdlePeersAreDroppedInTime()
{
    const std::string path = driverSocketPath();
    SimBackedServer s;
    QVERIFY(s.server.listen(path));
    SocketDriverChannel channel(path, 1000);
    QCOMPARE(channel.setProperty(kRouting, sampleTable()), kNoError);
    const int half = rawConnect(path);
    const int idle = rawConnect(path);
    QVERIFY(half >= 0 && idle >= 0);
    // A body of 1 MiB is announced and 1000 bytes of it are sent. This peer is stalled inside a
    // request, while `idle` has sent nothing, and the two have different limits.
    sendSome(half, QByteArray("\x00\x00\x10\x00", 4) + QByteArray(1000, '\xa0'));
    double halfGone = 0, idleGone = 0;
    // The two are timed side by side. One after the other, the second measurement would begin only
    // when the first peer had been dropped and would come out too short.
    std::thread watchHalf([&] { halfGone = secondsUntilClosed(half); });
    idleGone = secondsUntilClosed(idle);
    // Joined before halfGone is read, since the other thread writes it.
    watchHalf.join();
    // The lower bounds are half a second under the limits of 5 and 10 s, because the clocks start
    // a little after the connections do. The upper ones leave room for a slow machine but stay
    // under the 60 s at which the measuring gives up.
    QVERIFY2(halfGone >= 4.5 && halfGone < 30, qPrintable(QString::number(halfGone)));
    QVERIFY2(idleGone >= 9.5 && idleGone < 40, qPrintable(QString::number(idleGone)));
    QTRY_VERIFY(s.server.droppedPeers() >= 3);   // the channel's idle connection too
    QVariant v;
    // The channel's own connection was dropped as idle just before. The call has to reconnect by
    // itself, and the table is still there because it belongs to the driver and not to the
    // connection.
    QCOMPARE(channel.getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), sampleTable());
    ::close(half);
    ::close(idle);
}

// A table far above any real mixer is taken; past the bound it is refused
// and the table last written stays.
void TestDriverChannel::routingTableIsBounded()
{
    const std::string path = driverSocketPath();
    SimBackedServer s;
    QVERIFY(s.server.listen(path));
    SocketDriverChannel channel(path, 5000);
    QVariantList table;
    // Exactly as many entries as are allowed, so the limit itself must be accepted.
    for (int i = 0; i < mix::kMaxRoutingEntries; ++i)
        table.append(QVariantMap {{"bundleID", QStringLiteral("org.example.App%1").arg(i)},
                                  {"input1", bus(true, 0.5, false)}, {"input2", bus(true, 0.5, false)}});
    QCOMPARE(channel.setProperty(kRouting, table), kNoError);
    QCOMPARE(s.driver.routingTable().size(), mix::kMaxRoutingEntries);
    QVariantList more = table;
    // One entry more than the limit. The status is that of a wrong size and not the one for a bad
    // entry, so it is the count that is refused.
    more.append(QVariantMap {});
    QCOMPARE(channel.setProperty(kRouting, more), kErrBadPropertySize);
    QCOMPARE(s.driver.routingTable(), table);
    const mix::Plan plan(table);
    // Numbering starts at 0, so the name ending in 1023 stands at index 1023, near the far end of
    // a large table. An unknown name gives -1.
    QCOMPARE(plan.find(QStringLiteral("org.example.App1023")), 1023);
    QCOMPARE(plan.find(QStringLiteral("org.example.none")), -1);
}

// The driver reads the regions of whoever wrote its table: the prefix comes
// before every write, on a fresh connection too, and never from a peer that
// only reads (its process has no regions).
void TestDriverChannel::regionPrefixGoesWithEachWrite()
{
    const std::string path = driverSocketPath();
    const std::string mine = regionPrefix();
    // A second prefix, valid for this user but different from our own, so the recorded order shows
    // which channel a prefix came from.
    const std::string other = "/drx_mic_" + std::to_string(geteuid()) + ".1.0123456789abcdef0123456789abcdef";
    QVERIFY(validRegionPrefix(other, geteuid()));
    // What the driver was told, in order: the prefix or "table".
    struct Recorder
    {
        // The callback adds to `seen` on the server's side while the test takes from it, so both
        // hold this lock.
        std::mutex mutex;
        QStringList seen;
        // False makes the callback act like a driver without this property. It has to be set
        // before listen(), when no callback can be running yet.
        bool knowsPrefix = true;
        DriverChannelServer server {[this](const PropertyAddress &a, bool set, QVariant &v) {
            std::lock_guard lock(mutex);
            // The prefix is noted with its text and a table only with a fixed word, so one list
            // shows which prefix came before which write.
            if (a.selector == wire::kRegionPrefix) {
                if (!knowsPrefix)
                    return kErrUnknownProperty;
                seen << v.toString();
                return kNoError;
            }
            if (set)
                seen << QStringLiteral("table");
            else
                v = QVariantList {};
            return kNoError;
        }};
        QStringList take()
        {
            std::lock_guard lock(mutex);
            // Takes the list and leaves an empty one, so each check sees only what came since the
            // last.
            return std::exchange(seen, {});
        }
    };
    const QString p = QString::fromStdString(mine), q = QString::fromStdString(other);
    const QString t = QStringLiteral("table");
    // None of these needs a server yet; they connect with their first call. `app` is given no
    // prefix and is expected to send the one from regionPrefix(), while `reader` has one but never
    // writes.
    SocketDriverChannel app(path, 1000), writer(path, 1000, other), reader(path, 1000, other);
    QVariant v;
    {
        Recorder r;
        QVERIFY(r.server.listen(path));
        QCOMPARE(reader.getProperty(kRouting, v), kNoError);
        QCOMPARE(reader.getProperty(kLevels, v), kNoError);
        QCOMPARE(r.take(), QStringList {});
        // This read opens the connection of `app` without a prefix. The write that follows must
        // still send it, so it cannot be tied to connecting alone.
        QCOMPARE(app.getProperty(kLevels, v), kNoError);
        QCOMPARE(app.setProperty(kRouting, QVariantList {}), kNoError);
        QCOMPARE(reader.getProperty(kRouting, v), kNoError);
        QCOMPARE(writer.setProperty(kRouting, QVariantList {}), kNoError);
        QCOMPARE(app.setProperty(kRouting, QVariantList {}), kNoError);
        // The reads left no trace. The last pair is the point: `app` sends its prefix again on the
        // same connection, because `writer` has replaced it at the driver in the meantime.
        QCOMPARE(r.take(), (QStringList {p, t, q, t, p, t}));
    }
    {
        // A restarted driver hears the prefix with the first write on the
        // new connection; one that does not know the property still takes
        // the table.
        Recorder r;
        r.knowsPrefix = false;
        QVERIFY(r.server.listen(path));
        // The refusal of the prefix is not passed on to the caller: the write itself succeeds, and
        // only the table is recorded.
        QCOMPARE(app.setProperty(kRouting, QVariantList {}), kNoError);
        QCOMPARE(r.take(), QStringList {t});
    }
    Recorder r;
    QVERIFY(r.server.listen(path));
    // The refusal met with the previous driver must not be remembered. This one knows the property
    // and has to hear it again.
    QCOMPARE(app.setProperty(kRouting, QVariantList {}), kNoError);
    QCOMPARE(r.take(), (QStringList {p, t}));
    // A channel with no prefix (the driver's own check) never sends one.
    SocketDriverChannel check(path, 1000, {});
    QCOMPARE(check.setProperty(kRouting, QVariantList {}), kNoError);
    QCOMPARE(r.take(), QStringList {t});
}

void TestDriverChannel::applicationBundleIds_data()
{
    // The first four columns are what is known of an application, the last two what must come of
    // it. An empty "entryName" means that no desktop entry was found. The entries are those
    // written in applicationBundleIds().
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("portalAppId");
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bundleId");
    QTest::addColumn<QString>("entryName");
    QTest::newRow("entry named by application.id") << "org.example.Player" << "" << "/usr/bin/player" << "Player"
                                                   << "org.example.Player" << "Example Player";
    QTest::newRow("entry named by the portal") << "" << "org.example.Player" << "" << "" << "org.example.Player"
                                               << "Example Player";
    // The bundle ID is the file name without ".desktop". The match is on the binary's last path
    // part and looks past the launcher in "env A=1 ed-it".
    QTest::newRow("entry found by Exec") << "" << "" << "/opt/x/bin/ed-it" << "ed" << "editor" << "Editor";
    // The class is written "viewer" and the binary "Viewer", so case does not count. The Exec line
    // of that entry names another program and cannot be what matched.
    QTest::newRow("entry found by StartupWMClass") << "" << "" << "/usr/lib/y/Viewer" << "" << "viewer-app"
                                                   << "Viewer";
    QTest::newRow("no entry: application.id") << "com.other.App" << "" << "/usr/bin/other" << "Other"
                                              << "com.other.App" << "";
    // One entry does have pw-cat in its Exec line, but it is of type Link and must not be taken.
    // The binary's name also comes before the application's name.
    QTest::newRow("no entry: the binary's name") << "" << "" << "/usr/bin/pw-cat" << "pw-play" << "pw-cat" << "";
    QTest::newRow("no entry: the name") << "" << "" << "" << "Some Game" << "Some Game" << "";
    QTest::newRow("hidden entry is not used") << "" << "" << "/usr/bin/hidden-tool" << "" << "hidden-tool" << "";
    QTest::newRow("nothing") << "" << "" << "" << "" << "" << "";
    // An application that states an ID is not looked up by its binary, or it would take the name
    // of the editor whose program it runs.
    QTest::newRow("a named application running another's program") << "com.other.App" << "" << "/usr/bin/ed-it"
                                                                    << "Other" << "com.other.App" << "";
    // A sandboxed application is what the portal says, whatever it claims.
    QTest::newRow("portal over a claimed id") << "org.example.Player" << "com.sandboxed.Game" << "/usr/bin/player"
                                              << "Player" << "com.sandboxed.Game" << "";
    QTest::newRow("portal's entry over a claimed binary") << "" << "org.example.Player" << "/opt/x/bin/ed-it" << "ed"
                                                          << "org.example.Player" << "Example Player";
}

void TestDriverChannel::streamApplications_data()
{
    QTest::addColumn<PropertyMap>("node");
    QTest::addColumn<PropertyMap>("client");
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("portalAppId");
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("pid");
    // This process ID of 4242 is the node's own. The rows using it show when it holds and when the
    // client's "pipewire.sec.pid" goes before it.
    const PropertyMap player {{"application.id", "org.example.Player"}, {"application.process.binary", "player"},
                              {"application.name", "Player"}, {"application.process.id", "4242"}};
    const PropertyMap pwCat {{"application.process.binary", "pw-cat"}, {"application.name", "pw-cat"},
                             {"application.process.id", "777"}, {"pipewire.sec.pid", "777"}};
    // With no portal ID the node's process ID wins over the client's 99.
    QTest::newRow("all on the node") << player << PropertyMap {{"pipewire.sec.pid", "99"}} << "org.example.Player" << ""
                                     << "player" << "Player" << qint64(4242);
    QTest::newRow("on the client only") << PropertyMap {} << pwCat << "" << "" << "pw-cat" << "pw-cat" << qint64(777);
    // The choice is made for each field on its own: the name comes from the node, the binary and
    // the process ID from the client.
    QTest::newRow("node first, client for the rest")
        << PropertyMap {{"application.name", "pw-play"}} << pwCat << "" << "" << "pw-cat" << "pw-play" << qint64(777);
    QTest::newRow("the server's pid before the client's word")
        << PropertyMap {} << PropertyMap {{"application.process.id", "5"}, {"pipewire.sec.pid", "6"}} << "" << ""
        << "" << "" << qint64(6);
    QTest::newRow("a sound server's node stands for its application")
        << player << PropertyMap {{"application.process.binary", "pipewire-pulse"}, {"pipewire.sec.pid", "10"}}
        << "org.example.Player" << "" << "player" << "Player" << qint64(4242);
    // With a portal ID on the client the order of the process IDs changes: 31337 is taken over
    // both the node's 4242 and the client's own 2. The node's application ID is still reported
    // next to the portal's.
    QTest::newRow("portal id from the client, the server's pid")
        << player
        << PropertyMap {{"pipewire.access.portal.app_id", "com.sandboxed.Game"}, {"pipewire.sec.pid", "31337"},
                        {"application.process.id", "2"}}
        << "org.example.Player" << "com.sandboxed.Game" << "player" << "Player" << qint64(31337);
    QTest::newRow("a portal id on the node is the application's own claim")
        << PropertyMap {{"pipewire.access.portal.app_id", "org.example.Player"}} << PropertyMap {} << "" << "" << ""
        << "" << qint64(0);
    // A negative number and a text that is no number both count as missing, and 0 stands for no
    // process ID.
    QTest::newRow("garbage pid") << PropertyMap {{"application.process.id", "-3"}}
                                 << PropertyMap {{"pipewire.sec.pid", "x"}} << "" << "" << "" << "" << qint64(0);
}

void TestDriverChannel::streamApplications()
{
    QFETCH(PropertyMap, node);
    QFETCH(PropertyMap, client);
    const StreamApplication a = streamApplication(node, client);
    // QTEST compares with the column of that name in the current row.
    QTEST(a.appId, "appId");
    QTEST(a.portalAppId, "portalAppId");
    QTEST(a.binary, "binary");
    QTEST(a.name, "name");
    QTEST(a.pid, "pid");
}

void TestDriverChannel::applicationBundleIds()
{
    QFETCH(QString, appId);
    QFETCH(QString, portalAppId);
    QFETCH(QString, binary);
    QFETCH(QString, name);
    QFETCH(QString, bundleId);
    QFETCH(QString, entryName);
    QTemporaryDir home, system;
    // The file is closed, and with that written out, when the lambda ends, so the entries are
    // complete on disk before fromFolders() reads them.
    auto write = [](const QString &dir, const QString &file, const QByteArray &text) {
        QFile f(dir + '/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(home.path(), "org.example.Player.desktop",
          "[Desktop Entry]\nType=Application\nName=Example Player\nIcon=player\nExec=player %U\n");
    // The user's own entry hides the system's of the same id.
    write(system.path(), "org.example.Player.desktop", "[Desktop Entry]\nType=Application\nName=System Player\n");
    write(system.path(), "editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=env A=1 ed-it\n");
    write(system.path(), "viewer-app.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/usr/lib/y/run\nStartupWMClass=viewer\n");
    write(system.path(), "hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nExec=hidden-tool\nHidden=true\n");
    write(system.path(), "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nExec=pw-cat\n");
    // The order of the folders is their rank: the user's folder comes first, so its "Example
    // Player" hides the system's "System Player".
    const DesktopEntries entries = DesktopEntries::fromFolders({home.path(), system.path()});
    const DesktopEntry *entry = nullptr;
    QCOMPARE(applicationBundleId({appId, portalAppId, binary, name, {}}, entries, &entry), bundleId);
    // The pointer stays null when no entry fits, which the rows express as an empty name.
    QCOMPARE(entry ? entry->name : QString(), entryName);
}

// Runs without a display, as nothing here needs a window. The include after it brings in the code
// moc makes for the test class, which is needed because the class is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestDriverChannel)
#include "tst_driverchannel.moc"
