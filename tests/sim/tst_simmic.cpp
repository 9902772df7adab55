// The simulated microphone seen from a host speaking hidapi and the
// microphone's own codec: report framing, answers, notifications and faults.
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include "SimLinkCodec.h"
#include "SimMicrophone.h"
#include "hidsim.h"

using simlink::Address;
using simlink::Message;
using Model = SimMicrophone::Model;

// Lets Model be used as a column type in the data functions and in QFETCH.
Q_DECLARE_METATYPE(Model)

namespace {

// Put into each outgoing message as its source, so answers and notifications can be checked for
// coming back to it.
const Address kHost{0x01, 0x01, 0x001C};

// The host's end of the connection. send() cuts an encoded message into reports, pump() turns
// incoming reports back into messages, and waitFor() picks from what has been collected. The
// device is opened in the constructor and not again, so the microphone must be plugged in before,
// and it must outlive the host, which keeps a reference to it.
class Host
{
public:
    Host(SimMicrophone &mic) : m_mic(mic)
    {
        m_handle = hid_open_path(mic.path().c_str());
    }
    ~Host()
    {
        if (m_handle)
            hid_close(m_handle);
    }
    bool isOpen() const { return m_handle != nullptr; }

    int send(Message m)
    {
        m.src = kHost;
        // An address left at its default means "the microphone under test".
        if (m.dst == Address{})
            m.dst = m_mic.address();
        const QByteArray frame = simlink::encode(m);
        // The K7 takes reports with a 0x01, a length byte and up to 58 link bytes; the others take
        // up to 64 bare link bytes. A frame of 139 bytes goes out as 58, 58 and 23 bytes to a K7,
        // and as 64, 64 and 11 to an R40.
        const bool k7 = m_mic.model() == Model::K7;
        const int chunk = k7 ? 58 : 64;
        for (int at = 0; at < frame.size(); at += chunk) {
            QByteArray part = frame.mid(at, chunk);
            // hidapi expects the report ID in the first byte. For devices without numbered reports
            // that is a 0, which is not part of the data.
            QByteArray report = k7 ? QByteArray("\x01", 1) + char(part.size()) + part
                                   : QByteArray(1, 0) + part;
            if (hid_write(m_handle, reinterpret_cast<const uchar *>(report.constData()), report.size()) < 0)
                return -1;
        }
        return 0;
    }

    // Collects messages until one matches or the time runs out; heartbeats are
    // kept apart.
    std::optional<Message> waitFor(std::function<bool(const Message &)> match, int ms = 20000)
    {
        // Messages are looked through in order of arrival. The match is removed and the others
        // stay, so a later call can still find them, and waiting twice for the same thing needs
        // two messages. The wait between rounds runs the event loop, which lets the simulation's
        // timers and queued calls proceed.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            pump();
            for (int i = 0; i < pending.size(); ++i)
                if (match(pending[i]))
                    return pending.takeAt(i);
            QTest::qWait(5);
        }
        return std::nullopt;
    }
    std::optional<Message> answerTo(quint16 msgid, int ms = 20000)
    {
        // The type is compared as well, because a notification can carry the same ID as an answer:
        // 34 is used for both.
        return waitFor([msgid](const Message &m) { return m.msgid == msgid && m.type == simlink::Answer; }, ms);
    }

    void pump()
    {
        unsigned char buf[65];
        int n;
        // With a timeout of 0 the read returns at once: a positive count is a report, 0 means
        // nothing is waiting, and a negative value means that the device can no longer be read.
        while ((n = hid_read_timeout(m_handle, buf, sizeof buf, 0)) > 0) {
            QByteArray r(reinterpret_cast<const char *>(buf), n);
            reports.append(r);
            // Drops the four leading bytes 01, length, 00, 00 of a K7 report, leaving the link
            // bytes.
            if (m_mic.model() == Model::K7)
                r = r.mid(4);
            // A frame may spread over several reports, so the decoder is a member that keeps the
            // unfinished part between calls.
            for (const Message &m : m_dec.feed(r)) {
                // ID 0 marks a heartbeat. Those arrive unasked, and among the pending messages
                // they would only pile up.
                if (m.msgid == 0)
                    heartbeats.append(m);
                else
                    pending.append(m);
            }
        }
        if (n < 0)
            readFailed = true;
    }

    // Reports are kept as read, header included, so that their framing can be checked afterwards.
    QList<QByteArray> reports;
    QList<Message> pending;
    QList<Message> heartbeats;
    bool readFailed = false;

private:
    SimMicrophone &m_mic;
    hid_device *m_handle = nullptr;
    simlink::Decoder m_dec;
};

// Leaves both addresses unset; send() fills them in.
Message request(quint16 msgid, const QByteArray &payload, quint16 seq = 7)
{
    Message m;
    m.type = simlink::Request;
    m.seq = seq;
    m.msgid = msgid;
    m.payload = payload;
    return m;
}

// Takes ints so that values above 0x7F can be listed without a cast, which an initializer list of
// char would refuse.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

} // namespace

class TestSimMic : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each data row as well, so no row sees devices left by the one before.
    void init() { hidsim::reset(); }

    void codecFrames_data()
    {
        // Numbers of two bytes are sent low byte first, so sequence 0x0102 appears as 2, 1. The
        // last byte is the sum of all before it: 0xD5 for the empty payload. Three payload bytes
        // add 3 for the length and 7 + 1 + 1, giving 0xE1.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        // 0x55, 0x12, len, seq 0x0102, src 21 03 0007, dst 01 01 001C, id 0x0022, payload, sum
        QTest::newRow("empty payload: 17 bytes")
            << QByteArray()
            << bytes({0x55, 0x12, 0, 0, 2, 1, 0x21, 3, 7, 0, 1, 1, 0x1C, 0, 0x22, 0, 0xD5});
        QTest::newRow("three bytes")
            << bytes({7, 1, 1})
            << bytes({0x55, 0x12, 3, 0, 2, 1, 0x21, 3, 7, 0, 1, 1, 0x1C, 0, 0x22, 0, 7, 1, 1, 0xE1});
    }
    void codecFrames()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        Message m;
        m.type = simlink::Notification;
        m.seq = 0x0102;
        m.src = {0x21, 3, 7};
        m.dst = kHost;
        m.msgid = 0x22;
        m.payload = payload;
        QCOMPARE(simlink::encode(m).toHex(' '), expected.toHex(' '));

        // Noise, a corrupted copy and the frame in pieces decode to one message.
        QByteArray corrupt = expected;
        // Changing the last byte by one breaks just the checksum, so the copy looks like a proper
        // frame until its end.
        corrupt[corrupt.size() - 1] = char(corrupt.back() + 1);
        simlink::Decoder dec;
        // The first call ends with five bytes of the good frame. The decoder has to find its place
        // again after the bad copy and hold these bytes until the rest comes.
        QList<Message> out = dec.feed(bytes({0x00, 0x13}) + corrupt + expected.left(5));
        out += dec.feed(expected.mid(5));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].payload, payload);
        QCOMPARE(out[0].seq, quint16(0x0102));
        QVERIFY(out[0].src == m.src);
        // The two noise bytes in front do not count as a bad frame; the corrupted copy does.
        QCOMPARE(dec.badFrames(), 1);
    }

    void answersRequests_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<quint16>("msgid");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("answer");
        QByteArray name(22, 0);
        // The length of 16 must be given because the literal begins with a zero byte and would
        // otherwise count as empty. The remaining bytes up to 22 stay zero.
        name.replace(0, 16, QByteArray("\x00\x0fVEXO Rovent K7", 16));
        QTest::newRow("login") << Model::K7 << quint16(14) << bytes({1, 1, 0x1C, 0}) << bytes({0});
        QTest::newRow("name") << Model::K7 << quint16(1) << QByteArray() << name;
        QTest::newRow("serial") << Model::R40 << quint16(23) << bytes({0})
                                << QByteArray("\x00R40SIM00001", 12);
        QTest::newRow("attribute set") << Model::K7 << quint16(30) << bytes({27, 1, 1}) << bytes({0, 27});
        // An answer with a value holds a 0, the attribute, the length and the value: here
        // attribute 5, one byte, 15.
        QTest::newRow("attribute get") << Model::K7 << quint16(31) << bytes({5}) << bytes({0, 5, 1, 15});
        // For an attribute without a value the first byte is 1 and the length 0.
        QTest::newRow("attribute get, no value") << Model::T90 << quint16(31) << bytes({99})
                                                 << bytes({1, 99, 0});
        // The request starts with the number of attributes asked for. Those without a value are
        // left out of the answer, so 99 is missing here; if none has one, a single 1 comes back.
        QTest::newRow("get several") << Model::R40 << quint16(33) << bytes({2, 5, 99})
                                     << bytes({0, 5, 1, 9});
        QTest::newRow("get several, none") << Model::R40 << quint16(33) << bytes({1, 99}) << bytes({1});
        QTest::newRow("subscribe") << Model::K7 << quint16(34) << bytes({0}) << bytes({0});
    }
    void answersRequests()
    {
        QFETCH(Model, model);
        QFETCH(quint16, msgid);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, answer);
        SimMicrophone mic(model);
        mic.plugIn();
        Host host(mic);
        QVERIFY(host.isOpen());
        // A sequence number unlike the default 7 shows that the answer copies it from the request.
        QCOMPARE(host.send(request(msgid, payload, 0x4321)), 0);
        auto a = host.answerTo(msgid);
        QVERIFY(a);
        QCOMPARE(a->payload.toHex(' '), answer.toHex(' '));
        QCOMPARE(a->seq, quint16(0x4321));
        QVERIFY(a->src == mic.address());
        QVERIFY(a->dst == kHost);
        QCOMPARE(mic.received().size(), 1);
    }

    void versionRecord_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::newRow("K7") << Model::K7 << 1 << 5;
        QTest::newRow("R40") << Model::R40 << 2 << 123;
        QTest::newRow("T90") << Model::T90 << 3 << 7;
    }
    void versionRecord()
    {
        QFETCH(Model, model);
        QFETCH(int, major);
        QFETCH(int, minor);
        SimMicrophone mic(model);
        mic.plugIn();
        Host host(mic);
        host.send(request(16, {}));
        auto a = host.answerTo(16);
        QVERIFY(a);
        QCOMPARE(a->payload.size(), 18 + 3);
        QCOMPARE(quint8(a->payload[0]), quint8(0));
        // Major and minor version sit at bytes 9 and 10. They are read as unsigned first, since
        // char may be signed.
        QCOMPARE(int(quint8(a->payload[9])), major);
        QCOMPARE(int(quint8(a->payload[10])), minor);
        QCOMPARE(int(a->payload[17]), 1);
    }

    void reportFramingAndHeartbeat_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<int>("head");
        QTest::newRow("K7: 01 len 00 00, 60 link bytes") << Model::K7 << 4;
        QTest::newRow("R40: bare link bytes") << Model::R40 << 0;
    }
    void reportFramingAndHeartbeat()
    {
        QFETCH(Model, model);
        QFETCH(int, head);
        SimMicrophone mic(model);
        mic.setHeartbeatInterval(20);
        mic.plugIn();
        Host host(mic);
        // A 120-byte value makes an answer of more than one report.
        host.send(request(30, bytes({10, 120}) + QByteArray(120, 7)));
        QVERIFY(host.answerTo(30));
        // The answer carries 0, 10, 120 and the value, 123 bytes, plus 17 bytes of framing. That
        // makes 140 link bytes, or three reports on either model.
        host.send(request(31, bytes({10})));
        QVERIFY(host.answerTo(31));
        // The comma expression reads new reports and then yields false, so the macro keeps trying
        // until a heartbeat has been collected.
        QTRY_VERIFY(!host.heartbeats.isEmpty() || (host.pump(), false));
        for (const QByteArray &r : std::as_const(host.reports)) {
            // Both kinds stay within 64 bytes: 4 + 60 for the K7, 0 + 64 for the R40. The length
            // byte of a K7 report counts the link bytes alone.
            QVERIFY(r.size() <= head + (head ? 60 : 64));
            if (head) {
                QCOMPARE(quint8(r[0]), quint8(0x01));
                QCOMPARE(int(quint8(r[1])), r.size() - head);
            }
        }
        const Message hb = host.heartbeats.first();
        QVERIFY(hb.src == mic.address());
        QVERIFY(hb.dst.isBroadcast());
        QCOMPARE(hb.type, quint8(simlink::Notification));
        QCOMPARE(hb.payload.size(), 13);
        QCOMPARE(quint8(hb.payload[12]), quint8(0x24));
        QCOMPARE(mic.attribute(10), QByteArray(120, 7));
    }

    void notifiesSubscribers()
    {
        SimMicrophone mic(Model::K7);
        mic.plugIn();
        Host host(mic);
        host.send(request(34, bytes({0})));
        // A second subscription from the same address, with another sequence number, is answered
        // like the first but must not add a subscriber, or each change would be reported twice.
        host.send(request(34, bytes({0}), 8));
        QVERIFY(host.answerTo(34));
        QVERIFY(host.answerTo(34));
        QCOMPARE(mic.subscriberCount(), 1);
        mic.changeAttribute(5, bytes({22}));
        // The change arrives under the subscription's ID 34, as attribute, length and value.
        auto n = host.waitFor([](const Message &m) { return m.msgid == 34 && m.type == simlink::Notification; });
        QVERIFY(n);
        QCOMPARE(n->payload, bytes({5, 1, 22}));
        QVERIFY(n->dst == kHost);

        // Private messages go to the host learnt from its traffic.
        QVERIFY(mic.sendPrivate(0x8003, bytes({1})));
        auto p = host.waitFor([](const Message &m) { return m.msgid == 0x8003; });
        QVERIFY(p);
        QCOMPARE(p->payload, bytes({1}));
    }

    void faults()
    {
        SimMicrophone mic(Model::R40);
        mic.setHeartbeatInterval(20);
        mic.plugIn();
        QVERIFY(!mic.sendPrivate(0x8003, bytes({1}))); // host not known yet
        Host host(mic);

        // Message 16 is sent after the ignored one. Once it is answered the microphone has gone
        // past message 1, so a short wait is enough to show that no answer follows.
        mic.setIgnored(1, true);
        host.send(request(1, {}));
        host.send(request(16, {}));
        QVERIFY(host.answerTo(16));
        QVERIFY(!host.answerTo(1, 100));

        mic.setSilent(true);
        // Heartbeats sent before the silence may still be queued, so they are read and dropped
        // first. The 150 ms wait then covers several intervals of 20 ms in which nothing may
        // arrive.
        host.pump();
        host.heartbeats.clear();
        host.send(request(16, {}));
        QVERIFY(!host.answerTo(16, 150));
        QVERIFY(host.heartbeats.isEmpty());
        mic.setSilent(false);

        bool handled = false;
        // The handler does not return an answer; it sends one itself through answer(), passing the
        // request it belongs to.
        mic.setPrivateHandler(0x8006, [&](const Message &m) {
            handled = true;
            mic.answer(m, bytes({0x80, 0}));
        });
        host.send(request(0x8006, bytes({0x80})));
        auto a = host.answerTo(0x8006);
        QVERIFY(handled && a);
        QCOMPARE(a->payload, bytes({0x80, 0}));

        mic.unplug();
        // Reports already queued may still be read after unplugging, so pumping goes on until a
        // read fails.
        QTRY_VERIFY((host.pump(), host.readFailed));
        QVERIFY(!hidsim::hasDevice(mic.path()));
        mic.plugIn();
        // The old handle belongs to the connection that was cut, so a new host opens the device
        // again.
        Host again(mic);
        QVERIFY(again.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestSimMic)
#include "tst_simmic.moc"
