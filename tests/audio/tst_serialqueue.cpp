/*
 * Exercises a serial task queue and a main-thread timer with real threads and short sleeps. Tasks
 * record what happened in locals captured by reference, mostly atomics, and the test thread
 * compares them once sync(), shutdown(), cancel() or a polling wait has let the work finish.
 * Because of those captures, the locals must outlive any task that can still run. Time limits are
 * kept loose enough for scheduling jitter.
 */
#include "SerialQueue.h"
#include "MainQueueTimer.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class TestSerialQueue : public QObject
{
    Q_OBJECT
private slots:
    void tasksFromManyThreadsRunOneAtATimeInPostOrder();
    void syncWaitsForEarlierTasksAndRunsInlineOnTheQueue();
    void shutdownFinishesRunningTaskDropsTheRestAndRefusesPosts();
    void delayedTaskRunsLaterAndNotAfterShutdown();
    void mainTimerTicksOnMainThreadAndStopsWhenCancelledFromAnyThread();
};

void TestSerialQueue::tasksFromManyThreadsRunOneAtATimeInPostOrder()
{
    SerialQueue q("test.order");
    std::vector<int> seen;
    std::atomic<int> inside{0}, overlap{0};
    for (int i = 0; i < 200; ++i) {
        QVERIFY(q.post([&, i] {
            // fetch_add returns the count before the increment, so a task running alone gets 0. A
            // second one entering before the first has left would get 1 and be recorded as an
            // overlap.
            if (inside.fetch_add(1) != 0)
                ++overlap;
            // The vector has no lock of its own; it relies on the queue running one task at a
            // time.
            seen.push_back(i);
            inside.fetch_sub(1);
        }));
    }
    std::vector<std::thread> posters;
    std::atomic<int> extra{0};
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                q.post([&] {
                    if (inside.fetch_add(1) != 0)
                        ++overlap;
                    ++extra;
                    inside.fetch_sub(1);
                });
        });
    for (auto &p : posters)
        p.join();
    // An empty sync serves as a barrier: it returns after the 200 ordered tasks and the 4 * 50 =
    // 200 from the posters, so seen can be read here.
    QVERIFY(q.sync([] {}));
    QCOMPARE(int(seen.size()), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(seen[i], i);
    QCOMPARE(extra.load(), 200);
    QCOMPARE(overlap.load(), 0);
}

void TestSerialQueue::syncWaitsForEarlierTasksAndRunsInlineOnTheQueue()
{
    SerialQueue q("test.sync");
    std::atomic<int> value{0};
    q.post([&] {
        // The sleep holds value at 0 for a while, so a sync that overtook this task would read 0
        // instead of 1.
        std::this_thread::sleep_for(30ms);
        value = 1;
    });
    int seenInSync = -1;
    bool nestedRan = false;
    QVERIFY(q.sync([&] {
        seenInSync = value;
        QVERIFY(q.isCurrent());
        q.sync([&] { nestedRan = true; }); // must not deadlock
    }));
    QCOMPARE(seenInSync, 1);
    QVERIFY(nestedRan);
    QVERIFY(!q.isCurrent());
}

void TestSerialQueue::shutdownFinishesRunningTaskDropsTheRestAndRefusesPosts()
{
    auto q = std::make_unique<SerialQueue>("test.shutdown");
    std::atomic<bool> entered{false}, finished{false};
    std::atomic<int> later{0};
    q->post([&] {
        entered = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    for (int i = 0; i < 10; ++i)
        q->post([&] { ++later; });
    // Shutdown drops tasks that have not started, so wait until the first is running; otherwise
    // finished could stay false.
    while (!entered)
        std::this_thread::yield();
    q->shutdown();
    QVERIFY(finished.load());
    QCOMPARE(later.load(), 0);
    QVERIFY(!q->post([&] { ++later; }));
    QVERIFY(!q->sync([&] { ++later; }));
    q.reset();
    QCOMPARE(later.load(), 0);
}

void TestSerialQueue::delayedTaskRunsLaterAndNotAfterShutdown()
{
    SerialQueue q("test.delay");
    std::atomic<int> ran{0};
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> at{0};
    q.postAfter(60, [&] {
        at = clock.elapsed();
        ++ran;
    });
    QTRY_COMPARE(ran.load(), 1);
    QVERIFY(at >= 55);

    SerialQueue q2("test.delay2");
    q2.postAfter(100, [&] { ++ran; });
    q2.shutdown();
    // Waiting 150 ms passes the 100 ms due time, so a task that survived shutdown would raise ran
    // to 2.
    QTest::qWait(150);
    QCOMPARE(ran.load(), 1);
}

void TestSerialQueue::mainTimerTicksOnMainThreadAndStopsWhenCancelledFromAnyThread()
{
    std::atomic<int> ticks{0};
    std::atomic<bool> offMain{false};
    auto timer = std::make_unique<MainQueueTimer>(20ms, [&] {
        if (QThread::currentThread() != qApp->thread())
            offMain = true;
        ++ticks;
    });
    // Started from a worker thread, it still ticks on the main thread.
    std::thread([&] { QVERIFY(timer->start()); }).join();
    QTRY_VERIFY(ticks.load() >= 3);
    QVERIFY(!offMain.load());
    std::thread([&] { timer->cancel(); }).join();
    const int after = ticks.load(); // no tick runs once cancel() has returned
    // 80 ms spans about four 20 ms periods, enough for a timer still active to show itself.
    QTest::qWait(80);
    QCOMPARE(ticks.load(), after);
    QVERIFY(!timer->isActive());
    timer.reset();
}

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serialqueue.moc"
