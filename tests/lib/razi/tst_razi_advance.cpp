// Advancing the link by its deadlines is the same as stepping it tick by tick.
#include <QtTest>

#include <functional>
#include <random>

#include "razi_memfs.h"
#include "razi_peer.h"

using namespace rt;

namespace {

struct Trace {
    QList<QPair<uint32_t, QByteArray>> frames;
    QList<QPair<uint32_t, int>> logins;
    QList<uint32_t> nameCalls;
    uint32_t steps = 0;
};

QList<uint32_t> s_nameCalls;
QList<uint32_t> s_privates;
void onPrivate(int, razi_message_t *)
{
    s_privates.append(razi_clock);
}
void onName(CFCBH, uint8_t *)
{
    s_nameCalls.append(razi_clock);
}

using Advance = std::function<void(uint32_t)>;

// Route, a request never answered (three resends, then the failure), a
// paced fragmented send, a second peer that falls silent and ages out.
Trace scenario(const Advance &advance)
{
    Link::start();
    s_nameCalls.clear();
    razi_name_set_cb(onName);
    const CFID other{0x33, 0x05, 0x1397};
    Link::heartbeat(500, 100);
    Link::feed(frame(RAZI_TYPE_NOTIFY, 0, other, kBroadcast, 0, heartbeatPayload(razi_clock, 200, 50, 1, 1, 0x13)));
    advance(3);
    razi_name_get_device_name(kPeer);
    advance(417);
    razi_message_t big{};
    big.type = RAZI_TYPE_NOTIFY;
    big.dst = kPeer;
    big.msgid = 0x8003;
    QByteArray payload(1300, 'x');
    big.len = uint16_t(payload.size());
    big.payload = reinterpret_cast<uint8_t *>(payload.data());
    razi_res_send(0, &big);
    advance(263);
    for (int beat = 0; beat < 6; ++beat) {
        Link::heartbeat(500, 100);
        advance(1000 + uint32_t(beat) * 7);
    }
    razi_version_get(other);
    advance(9000);
    Trace t;
    for (const Frame &f : Link::out)
        t.frames.append({f.at, f.raw});
    for (const Login &l : Link::logins)
        t.logins.append({l.at, l.type});
    t.nameCalls = s_nameCalls;
    return t;
}

QList<QPair<uint32_t, int>> s_fileEvents;
void onFile(int event, const razi_file_task_t *)
{
    if (event != RAZI_FILE_EV_BLOCK)
        s_fileEvents.append({razi_clock, event});
}

// A download whose peer falls silent after opening: the retries and the
// abort are deadlines of the file module.
QList<QPair<uint32_t, int>> fileScenario(const Advance &advance)
{
    Link::start();
    s_fileEvents.clear();
    static MemFs fs;
    fs = MemFs{};
    razi_filesys_set(&kMemFs, &fs);
    razi_file_set_cb(onFile);
    Link::hello();
    advance(2);
    if (razi_file_start(kPeer, RAZI_FILE_DOWNLOAD, "fw.bin", "copy.bin") != 0)
        return {};
    advance(RAZI_FILE_TRIES * RAZI_FILE_RETRY + 3000);
    return s_fileEvents;
}

} // namespace

class TstRaziAdvance : public QObject {
    Q_OBJECT

private slots:
    void sameAsTickByTick_data()
    {
        QTest::addColumn<int>("seed");
        QTest::newRow("one call per gap") << 0;
        QTest::newRow("random pieces 1") << 1;
        QTest::newRow("random pieces 2") << 2;
    }

    void sameAsTickByTick()
    {
        QFETCH(int, seed);
        const Trace ticked = scenario([](uint32_t n) { Link::step(int(n)); });
        std::mt19937 rng{static_cast<unsigned>(seed)};
        const Trace advanced = scenario([&](uint32_t n) {
            while (n > 0) {
                const uint32_t piece = seed == 0 ? n : std::min<uint32_t>(n, 1 + rng() % 700);
                razi_advance(piece);
                n -= piece;
            }
        });
        QVERIFY(ticked.frames.size() > 20);
        QVERIFY(ticked.logins.size() >= 3);
        QCOMPARE(ticked.nameCalls.size(), 1);
        QCOMPARE(advanced.frames, ticked.frames);
        QCOMPARE(advanced.logins, ticked.logins);
        QCOMPARE(advanced.nameCalls, ticked.nameCalls);
    }

    void fileRetriesAreDeadlines()
    {
        const auto ticked = fileScenario([](uint32_t n) { Link::step(int(n)); });
        const auto advanced = fileScenario([](uint32_t n) { razi_advance(n); });
        QVERIFY(!ticked.isEmpty());
        QCOMPARE(ticked.last().second, int(RAZI_FILE_EV_ABORTED));
        QCOMPARE(advanced, ticked);
    }

    // The deadlines an idle host waits for.
    void idleTicksNameTheNextDeadline()
    {
        Link::start();
        QCOMPARE(razi_idle_ticks(), 1025u); // own heartbeat
        Link::step(1025);
        QCOMPARE(razi_idle_ticks(), 0u);
        Link::step(1);
        QCOMPARE(Link::out.size(), 1);
        QCOMPARE(razi_idle_ticks(), 1024u); // sent at tick 1025, next at 2050

        Link::hello();
        const uint32_t beatDue = razi_idle_ticks();
        QVERIFY(beatDue > 0 && beatDue <= 1025);
        razi_name_get_device_name(kPeer);
        QCOMPARE(razi_idle_ticks(), 0u); // queued for sending
        Link::step(1);
        // Resend after 1001 ticks unless the heartbeat comes first.
        QCOMPARE(razi_idle_ticks(), std::min<uint32_t>(1000u, beatDue - 1));

        // A fed report is work for the current tick.
        Link::heartbeat();
        QCOMPARE(razi_idle_ticks(), 0u);
    }

    // One received message per step, or, draining, all of them.
    void drainTakesEveryQueuedMessage_data()
    {
        QTest::addColumn<bool>("drain");
        QTest::newRow("one per step") << false;
        QTest::newRow("draining") << true;
    }

    void drainTakesEveryQueuedMessage()
    {
        QFETCH(bool, drain);
        Link::start();
        s_privates.clear();
        razi_module_register(0x8003, onPrivate, nullptr);
        Link::hello();
        razi_ro_set_drain(drain);
        const uint32_t at = razi_clock;
        for (int i = 0; i < 3; ++i)
            Link::feed(frame(RAZI_TYPE_NOTIFY, uint16_t(40 + i), kPeer, kHost, 0x8003, bytes({i})));
        Link::step(1);
        QCOMPARE(s_privates.size(), drain ? 3 : 1);
        Link::step(2);
        QCOMPARE(s_privates.size(), 3);
        QCOMPARE(s_privates.first(), at);
        QCOMPARE(s_privates.last(), drain ? at : at + 2);
        razi_ro_set_drain(false);
    }

    // A route with nobody refreshing it: the host wakes for its expiry, not
    // for the aging rounds before it.
    void routeExpiryIsADeadline()
    {
        Link::start();
        Link::feed(frame(RAZI_TYPE_NOTIFY, 0, kPeer, kBroadcast, 0, heartbeatPayload(razi_clock, 500, 0, 1, 1, 0x12))); // period 2 << 4 = 32 ticks, lifetime 96
        Link::step(2);
        razi_advance(1100); // past the own heartbeat
        QCOMPARE(Link::logins.size(), 2);
        QCOMPARE(Link::logins[1].type, 1);
        const uint32_t gone = Link::logins[1].at;
        Link::start();
        Link::feed(frame(RAZI_TYPE_NOTIFY, 0, kPeer, kBroadcast, 0, heartbeatPayload(razi_clock, 500, 0, 1, 1, 0x12)));
        Link::step(2);
        uint32_t wakes = 0;
        while (Link::logins.size() < 2) {
            const uint32_t idle = razi_idle_ticks();
            razi_advance(idle + 1);
            ++wakes;
        }
        QCOMPARE(Link::logins[1].at, gone);
        QVERIFY2(wakes <= 3, qPrintable(QString::number(wakes)));
    }
};

QTEST_GUILESS_MAIN(TstRaziAdvance)
#include "tst_razi_advance.moc"
