// Two whole link stacks, each loaded from its own shared module, wired to
// each other: file transfer and clock comparison between real nodes.
#include <QtTest>

#include <dlfcn.h>

#include "razi_memfs.h"
#include "razi_node_api.h"

using namespace rt;

namespace {



struct Event {
    int code;
    uint32_t at;
};

// One side of the link, with what the test records about it. The stack's own state is in the
// loaded module and is reached through api, so this must not be used before initTestCase() has set
// that pointer.
struct Node {
    const razi_node_api *api = nullptr;
    int io = 0;
    QByteArray inbox;   // frames on their way to this node
    bool deaf = false;  // frames to this node are lost
    MemFs fs;
    QList<Event> events;
    QList<razi_time_t> results;
    uint32_t address() const { return api->self(); }
    // Reads through the pointer on each call, so events are stamped with the time at which they
    // happen.
    uint32_t clock() const { return *api->clock; }
    QList<int> codes() const
    {
        QList<int> c;
        // Block events are left out because their number depends on the file size. What remains
        // can be compared as an exact sequence.
        for (const Event &e : events)
            if (e.code != RAZI_FILE_EV_BLOCK)
                c.append(e.code);
        return c;
    }
    int count(int code) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.code == code;
        return n;
    }
    uint32_t when(int code) const
    {
        // Gives the time of the first event with this code. A result of 0 also stands for none at
        // all.
        for (const Event &e : events)
            if (e.code == code)
                return e.at;
        return 0;
    }
};

// The callbacks handed to the stacks carry no context pointer, so the nodes are globals and each
// has its own set of functions.
Node A;
Node B;

// Only stores the frame for the other side. Calling its input from here would let it react in the
// middle of this node's pass. A lost frame still returns 1, so the sender cannot tell.
int outA(int, int len, unsigned char *d)
{
    if (!B.deaf)
        B.inbox.append(reinterpret_cast<const char *>(d), len);
    return 1;
}
int outB(int, int len, unsigned char *d)
{
    if (!A.deaf)
        A.inbox.append(reinterpret_cast<const char *>(d), len);
    return 1;
}
void evA(int code, const razi_file_task_t *) { A.events.append({code, A.clock()}); }
void evB(int code, const razi_file_task_t *) { B.events.append({code, B.clock()}); }
void timeA(razi_time_t *t) { *t = razi_time_t{7, int64_t(A.clock())}; }
// Runs 250 ahead of A's time and has another tag. Both nodes tick together, so the difference
// stays constant and the tag shows whose clock was read.
void timeB(razi_time_t *t) { *t = razi_time_t{9, int64_t(B.clock()) + 250}; }
void resultA(razi_time_t r) { A.results.append(r); }
void resultB(razi_time_t r) { B.results.append(r); }

void deliver(Node &n)
{
    // Empties the inbox before handing the bytes over, so that anything appended during the call
    // is kept for the next round. Several frames may go in as one run of bytes.
    const QByteArray bytes = std::exchange(n.inbox, {});
    if (!bytes.isEmpty())
        n.api->io_in(n.io, int(bytes.size()), reinterpret_cast<const uint8_t *>(bytes.constData()));
}

void pump(int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        // Frames sent in a tick arrive before the next one, both ways alike.
        A.api->run();
        B.api->run();
        deliver(A);
        deliver(B);
        A.api->tick(1);
        B.api->tick(1);
    }
}

template <typename Pred>
bool pumpUntil(Pred done, int limit)
{
    // The condition is tested before each tick and once more at the end, so success on the last
    // allowed tick still counts.
    for (int i = 0; i < limit && !done(); ++i)
        pump(1);
    return done();
}

const razi_node_api *load(const char *path)
{
    // RTLD_LOCAL keeps the equally named symbols of the two modules apart. The handle is never
    // closed, because the returned table points into the module.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        qFatal("%s", dlerror());
    auto fn = reinterpret_cast<const razi_node_api *(*)()>(dlsym(h, "razi_node"));
    if (!fn)
        qFatal("%s", dlerror());
    return fn();
}

QByteArray pattern(int n, uint32_t seed)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits from the middle of the value, since the lowest bits of such a generator
        // repeat after very few steps. The same seed gives the same data.
        b[i] = char(seed >> 16);
    }
    return b;
}

uint32_t byteSum(const QByteArray &b)
{
    uint32_t s = 0;
    // The cast is needed where char is signed: a byte of 0xFF has to add 255 and not take away 1.
    for (char c : b)
        s += uint8_t(c);
    return s;
}

} // namespace

class TstRaziTwoNodes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        A.api = load(RAZI_NODE_A);
        B.api = load(RAZI_NODE_B);
        // Loading the same library twice would give the same table and one shared state, and the
        // node would then be talking to itself.
        QVERIFY(A.api != B.api);
        QVERIFY(A.api->clock != B.api->clock);
    }

    // Two fresh nodes with a file system each, known to each other.
    void init()
    {
        for (Node *n : {&A, &B}) {
            n->api->init();
            n->inbox.clear();
            n->deaf = false;
            n->fs = MemFs{};
            n->events.clear();
            n->results.clear();
            QCOMPARE(n->api->filesys_set(&kMemFs, &n->fs), 0);
        }
        // Done before the links are added, so that no frame leaves under an id that both nodes
        // share and no collision makes one of them move.
        B.api->set_chid(2);
        A.io = A.api->io_add(outA);
        B.io = B.api->io_add(outB);
        A.api->file_set_cb(evA);
        B.api->file_set_cb(evB);
        QVERIFY(A.address() != B.address());
        // Each side learns the other from a heartbeat, and the first regular one comes only after
        // about a thousand ticks.
        QVERIFY(pumpUntil([] { return A.api->route(B.address()) && B.api->route(A.address()); }, 3000));
        // A new route brings a heartbeat and a login request in return. These ticks let them pass
        // before a test starts its own traffic.
        pump(10);
    }

    void cleanup()
    {
        // Releases every buffer the stacks hold.
        A.api->init();
        B.api->init();
    }

    void downloadSeveralBlocks()
    {
        // Cut into blocks of 495 this makes 495 + 495 + 244, hence the three block events below.
        const QByteArray data = pattern(1234, 1);
        B.fs.files["fw.bin"] = data;
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "fw.bin", "copy.bin"), 0);
        QCOMPARE(int(A.api->file_state()), int(RAZI_FILE_STEP_OPEN));
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 20000));
        // A may be idle while its last message is still on the way, so B needs a few more ticks to
        // report and close its file.
        pump(5);
        QCOMPARE(A.codes(), (QList<int>{RAZI_FILE_EV_OPENED, RAZI_FILE_EV_DONE}));
        QCOMPARE(A.count(RAZI_FILE_EV_BLOCK), 3); // 495-byte blocks
        QCOMPARE(B.codes(), (QList<int>{RAZI_FILE_EV_SERVE_OPEN, RAZI_FILE_EV_SERVED}));
        QCOMPARE(A.fs.files["copy.bin"], data);
        QCOMPARE(A.fs.openCount(), 0);
        QCOMPARE(B.fs.openCount(), 0);
    }

    void uploadThroughTransferRequest()
    {
        const QByteArray data = pattern(2000, 2);
        A.fs.files["local.bin"] = data;
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_UPLOAD, "remote.bin", "local.bin"), 0);
        // In an upload B fetches the file from A. The end is therefore awaited at B, and A shows
        // only the events of the serving side.
        QVERIFY(pumpUntil([] { return B.count(RAZI_FILE_EV_DONE) > 0; }, 20000));
        pump(5);
        QCOMPARE(B.fs.files["remote.bin"], data);
        QCOMPARE(A.codes(), (QList<int>{RAZI_FILE_EV_SERVE_OPEN, RAZI_FILE_EV_SERVED}));
        QCOMPARE(B.codes(), (QList<int>{RAZI_FILE_EV_OPENED, RAZI_FILE_EV_DONE}));
    }

    void pullThroughTransferRequest()
    {
        const QByteArray data = pattern(600, 3);
        B.fs.files["log.txt"] = data;
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_PULL, "log.txt", "got.txt"), 0);
        QVERIFY(pumpUntil([] { return A.count(RAZI_FILE_EV_DONE) > 0; }, 20000));
        QCOMPARE(A.fs.files["got.txt"], data);
        QCOMPARE(B.count(RAZI_FILE_EV_SERVED), 1);
    }

    void emptyFile()
    {
        B.fs.files["empty"] = QByteArray();
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "empty", "e"), 0);
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 20000));
        QCOMPARE(A.codes(), (QList<int>{RAZI_FILE_EV_OPENED, RAZI_FILE_EV_DONE}));
        // Has to come before the lookup with [], which would itself create a missing entry.
        QVERIFY(A.fs.files.count("e"));
        QVERIFY(A.fs.files["e"].isEmpty());
    }

    void missingFileIsRefused()
    {
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "nothing", "x"), 0);
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 20000));
        QCOMPARE(A.codes(), QList<int>{RAZI_FILE_EV_REFUSED});
        // The local file is created only once the peer has agreed, so a refusal leaves nothing
        // behind.
        QVERIFY(!A.fs.files.count("x"));
    }

    void sumMismatch()
    {
        B.fs.files["fw.bin"] = pattern(1500, 4);
        B.fs.corruptAtRead = 2; // the file changes after its first block left
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "fw.bin", "copy.bin"), 0);
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 20000));
        pump(5);
        QCOMPARE(A.codes().last(), int(RAZI_FILE_EV_SUM_MISMATCH));
        QCOMPARE(B.codes().last(), int(RAZI_FILE_EV_SUM_MISMATCH));
        // Makes sure the change really altered the byte sum. A swap of two bytes, for example,
        // would keep it and could not be noticed.
        QVERIFY(byteSum(A.fs.files["copy.bin"]) != byteSum(B.fs.files["fw.bin"]));
        QCOMPARE(A.fs.openCount(), 0);
        QCOMPARE(B.fs.openCount(), 0);
    }

    void silentPeerAbortsAndIdleFileCloses()
    {
        // Ten full blocks, so the transfer is still under way when the link is cut after the
        // second.
        B.fs.files["big.bin"] = pattern(495 * 10, 5);
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "big.bin", "copy.bin"), 0);
        QVERIFY(pumpUntil([] { return A.count(RAZI_FILE_EV_BLOCK) >= 2; }, 20000));
        // The link goes dead both ways.
        A.deaf = true;
        B.deaf = true;
        // Frames already stored would still be delivered, as deaf only stops new ones.
        A.inbox.clear();
        B.inbox.clear();
        // Lets both sides send what they had begun, after which the times read below no longer
        // move except through retries.
        pump(5);
        const uint32_t lastTry = A.api->task->time;
        const uint32_t lastServed = B.api->task->time;
        QCOMPARE(A.api->task->tries, 1);
        QCOMPARE(B.fs.openCount(), 1);
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 10000));
        QCOMPARE(A.codes().last(), int(RAZI_FILE_EV_ABORTED));
        // The first try counts as one of RAZI_FILE_TRIES, and the abort comes a full retry
        // interval after the last of them.
        QCOMPARE(A.when(RAZI_FILE_EV_ABORTED), lastTry + RAZI_FILE_TRIES * RAZI_FILE_RETRY);
        QCOMPARE(A.fs.openCount(), 0);
        QVERIFY(pumpUntil([] { return B.fs.openCount() == 0; }, 10000));
        QCOMPARE(B.codes().last(), int(RAZI_FILE_EV_IDLE_CLOSED));
        // B is not told of the abort and counts for itself, from the last time it served
        // something.
        QCOMPARE(B.when(RAZI_FILE_EV_IDLE_CLOSED), lastServed + RAZI_FILE_IDLE);
    }

    void busyAndOpenRefusals()
    {
        // Seven blocks, which keeps the file open at B long enough to test the refusal there.
        B.fs.files["fw.bin"] = pattern(3000, 6);
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "fw.bin", "c"), 0);
        QCOMPARE(A.api->file_start(B.address(), RAZI_FILE_DOWNLOAD, "fw.bin", "c"), 790);
        // A transfer is running here too, yet the result is 788 and not 790: the node's own
        // address is checked first.
        QCOMPARE(A.api->file_start(A.address(), RAZI_FILE_DOWNLOAD, "fw.bin", "c"), 788);
        QVERIFY(pumpUntil([] { return B.fs.openCount() == 1; }, 5000));
        // B serves a file: it starts nothing of its own meanwhile.
        QCOMPARE(B.api->file_start(A.address(), RAZI_FILE_DOWNLOAD, "x", "y"), 791);
        // The refused calls must leave the running transfer as it was, so it has to finish
        // normally.
        QVERIFY(pumpUntil([] { return A.api->file_state() == RAZI_FILE_IDLE_STEP; }, 20000));
        QCOMPARE(A.codes().last(), int(RAZI_FILE_EV_DONE));
    }

    void clockComparison()
    {
        A.api->time_set(timeA, resultA);
        B.api->time_set(timeB, resultB);
        QCOMPARE(A.api->time_sync(B.address(), 0), 0);
        QVERIFY(pumpUntil([] { return !A.results.isEmpty(); }, 5000));
        QCOMPARE(int(A.results[0].tag), 9);
        // The result is the peer's time minus the node's own, so A sees B ahead by 250.
        QCOMPARE(int64_t(A.results[0].time), int64_t(250));
        // In mode 0 only the node that asked gets a result.
        QVERIFY(B.results.isEmpty());

        // Mode 1: the peer compares its clock with this node's too.
        A.results.clear();
        QCOMPARE(A.api->time_sync(B.address(), 1), 0);
        QVERIFY(pumpUntil([] { return !A.results.isEmpty() && !B.results.isEmpty(); }, 5000));
        QCOMPARE(int64_t(A.results[0].time), int64_t(250));
        // B reports A's tag, and the sign turns round, as A is behind when seen from B.
        QCOMPARE(int(B.results[0].tag), 7);
        // B's request leaves a tick after its answer (one frame per tick),
        // half a tick off after truncation.
        const int64_t back = B.results[0].time;
        QVERIFY2(back == -250 || back == -249, qPrintable(QString::number(back)));
    }
};

QTEST_GUILESS_MAIN(TstRaziTwoNodes)
#include "tst_razi_two_nodes.moc"
