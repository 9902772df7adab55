// The fixed arena: placement, release, limits and failures that leave
// every other block untouched.
#include <QtTest>

#include "razi_peer.h"

using namespace rt;

// Exercises the arena allocator through the pointers it returns, its public bookkeeping and the
// error codes collected in Link::errors. Blocks are laid out one after the other, and released
// space is reused either as dead space below the lowest block or as the gap above a remaining one.
// init() restarts the link before each test, because the tests expect exact addresses, totals and
// an empty error list.
class TstRaziArena : public QObject {
    Q_OBJECT

    static QList<int> codes()
    {
        QList<int> c;
        for (const Err &e : Link::errors)
            c.append(e.code);
        return c;
    }

private slots:
    void init() { Link::start(); }

    // Size zero and a null pointer are quiet no-ops, while a pointer outside the arena is reported
    // by both the release and the size query, hence 13 twice.
    void zeroAndNull()
    {
        QVERIFY(razi_ema_malloc(0) == nullptr);
        QCOMPARE(razi_ema_free(nullptr), 0);
        QVERIFY(Link::errors.isEmpty());
        int local = 0;
        QCOMPARE(razi_ema_free(&local), 0);
        QCOMPARE(razi_ema_size(&local), 0u);
        QCOMPARE(codes(), (QList<int>{13, 13}));
    }

    void placement()
    {
        // The three sizes add up to exactly RAZI_EMA_SIZE, so the later request for a single byte
        // has to fail.
        auto a = static_cast<uint8_t *>(razi_ema_malloc(100));
        auto b = static_cast<uint8_t *>(razi_ema_malloc(50));
        // The rest of the arena, so that the head keeps no gap.
        auto c = static_cast<uint8_t *>(razi_ema_malloc(RAZI_EMA_SIZE - 150));
        QVERIFY(a && b && c);
        QCOMPARE(b, a + 100); // after the head
        QCOMPARE(c, b + 50);
        // An address inside a block identifies it: b + 49 is its last byte and still gives the
        // full 50.
        QCOMPARE(razi_ema_size(b + 49), 50u);
        QCOMPARE(razi_ema_get_address(b + 10), razi_ema_get_address(b));
        QCOMPARE(razi_ema_start.inuse, RAZI_EMA_SIZE);
        QVERIFY(razi_ema_malloc(1) == nullptr);
        QCOMPARE(Link::errors.size(), 1);
        Link::errors.clear();

        // Releasing the lowest block gives its space back below the chain.
        QCOMPARE(razi_ema_free(a), 1);
        QCOMPARE(razi_ema_dead_mem, 100u);
        auto d = static_cast<uint8_t *>(razi_ema_malloc(60));
        QCOMPARE(d, a); // dead space first
        // 60 of the 100 dead bytes went to d and the other 40 became the gap above it, so none
        // count as dead.
        QCOMPARE(razi_ema_dead_mem, 0u);

        // A middle block's space goes to its lower neighbour's gap and is found by search.
        QCOMPARE(razi_ema_free(b), 1);
        QCOMPARE(razi_ema_info[razi_ema_get_address(d)].gap, 40u + 50u);
        auto e = static_cast<uint8_t *>(razi_ema_calloc(10, 8));
        QCOMPARE(e, d + 60); // found by the search from the head down
        QCOMPARE(QByteArray(reinterpret_cast<char *>(e), 80), QByteArray(80, '\0'));
        // The peak stays, although only 60 + 80 + (RAZI_EMA_SIZE - 150), ten bytes less, are in
        // use now.
        QCOMPARE(razi_ema_start.maxuse, RAZI_EMA_SIZE);

        razi_ema_free(c);
        razi_ema_free(d);
        razi_ema_free(e);
        QCOMPARE(razi_ema_start.inuse, 0u);
        // Releasing the last block resets the peak as well.
        QCOMPARE(razi_ema_start.maxuse, 0u);
        QCOMPARE(razi_ema_dead_mem, RAZI_EMA_SIZE);
        QCOMPARE(razi_ema_start.head, RAZI_EMA_NONE);
        QVERIFY(Link::errors.isEmpty());
    }

    void failuresKeepOtherBlocks_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("error");
        QTest::newRow("more than the free total") << 0 << 10;
        QTest::newRow("no free block record") << 1 << 11;
        QTest::newRow("no gap large enough") << 2 << 12;
    }

    void failuresKeepOtherBlocks()
    {
        QFETCH(int, scenario);
        QFETCH(int, error);
        QList<uint8_t *> held;
        auto take = [&](uint32_t n) {
            auto p = static_cast<uint8_t *>(razi_ema_malloc(n));
            QVERIFY(p);
            memset(p, int(held.size() & 0xFF), n);
            held.append(p);
        };
        // Starts non-null so that the null checked below must come from the failing request.
        void *failed = reinterpret_cast<void *>(1);
        if (scenario == 0) {
            take(200000);
            failed = razi_ema_malloc(100001);
        } else if (scenario == 1) {
            for (int i = 0; i < RAZI_EMA_BLOCKS; ++i)
                take(4);
            failed = razi_ema_malloc(4);
        } else {
            // 1000-byte holes everywhere, none of 2000.
            for (int i = 0; i < 200; ++i)
                take(1000);
            // Leaves 500 bytes free. With the 100 holes made next, 100500 bytes are free in total,
            // so the request for 2000 fails only because no single gap holds it.
            take(RAZI_EMA_SIZE - 200 * 1000 - 500);
            for (int i = 0; i < 200; i += 2)
                razi_ema_free(held[i]);
            // Goes from the back so that the lower indexes still name the released blocks.
            for (int i = 198; i >= 0; i -= 2)
                held.removeAt(i);
            failed = razi_ema_malloc(2000);
        }
        QVERIFY(failed == nullptr);
        QCOMPARE(codes(), QList<int>{error});
        for (int i = 0; i < held.size(); ++i)
            QVERIFY(razi_ema_get_address(held[i]) >= 0);
        // The arena still works after the failure.
        for (uint8_t *p : held)
            QCOMPARE(razi_ema_free(p), 1);
        QCOMPARE(razi_ema_start.inuse, 0u);
    }

    void contentsSurvive()
    {
        QList<QPair<uint8_t *, int>> blocks;
        for (int i = 0; i < 150; ++i) {
            // Sizes stay within 1 to 700; i = 19 gives 1 + 703 % 700 = 4.
            const int n = 1 + (i * 37) % 700;
            auto p = static_cast<uint8_t *>(razi_ema_malloc(uint32_t(n)));
            QVERIFY(p);
            memset(p, i, size_t(n));
            blocks.append({p, n});
            // Every third round releases the oldest block, so new blocks are placed while older
            // space comes free; 100 of the 150 remain.
            if (i % 3 == 0) {
                razi_ema_free(blocks.takeFirst().first);
            }
        }
        for (int i = 0; i < blocks.size(); ++i) {
            const int tag = uint8_t(blocks[i].first[0]);
            for (int k = 0; k < blocks[i].second; ++k)
                QCOMPARE(int(blocks[i].first[k]), tag);
        }
        for (auto &b : blocks)
            QCOMPARE(razi_ema_free(b.first), 1);
        QCOMPARE(razi_ema_start.inuse, 0u);
        QVERIFY(Link::errors.isEmpty());
    }

    void readers()
    {
        // Read as little-endian, the first two bytes are 0xFFFE, which is -2 when signed, and all
        // four are 0x1234FFFE.
        const uint8_t v[4] = {0xFE, 0xFF, 0x34, 0x12};
        QCOMPARE(CF_INT8(v), -2);
        QCOMPARE(CF_UINT8(v), 0xFEu);
        QCOMPARE(CF_INT16(v), -2);
        QCOMPARE(CF_UINT16(v + 2), 0x1234u);
        QCOMPARE(CF_UINT32(v), 0x1234FFFEu);
        QCOMPARE(CF_INT32(nullptr), 0);
        const uint8_t one[4] = {0, 0, 0x80, 0x3F};
        QCOMPARE(CF_FLOAT(one), 1.0f);
    }
};

QTEST_GUILESS_MAIN(TstRaziArena)
#include "tst_razi_arena.moc"
