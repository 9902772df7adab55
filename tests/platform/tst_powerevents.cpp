/*
 * Checks how power event observers are called and removed: direct ones run on the thread that
 * posts, those given a context object run on that object's thread through its event loop. The
 * cases post from a second thread where the thread matters and use the token from addObserver to
 * remove. Removal has to hold in each situation tried: twice, during a running call, from inside
 * the handler, and with a queued call still pending.
 */
#include "PowerEvents.h"

#include <QtTest>

#include <atomic>
#include <thread>

using E = PowerEvents::Event;

class TestPowerEvents : public QObject
{
    Q_OBJECT
private slots:
    void directHandlersRunOnPostingThreadForTheirEventOnly();
    void removedHandlerNeverRunsAndRemovalWaitsForRunningCall();
    void handlerMayRemoveItself();
    void queuedHandlerRunsOnContextThreadUnlessRemovedFirst();
};

void TestPowerEvents::directHandlersRunOnPostingThreadForTheirEventOnly()
{
    std::atomic<int> wakes{0}, sleeps{0};
    // Written by the handler on the posting thread and read only after join, which orders the two.
    std::thread::id seen;
    const auto w = PowerEvents::addObserver(E::DidWake, [&] { ++wakes; seen = std::this_thread::get_id(); });
    const auto s = PowerEvents::addObserver(E::WillSleep, [&] { ++sleeps; });
    QCOMPARE(PowerEvents::observerCount(E::DidWake), 1);

    std::thread poster([] { PowerEvents::post(E::DidWake); });
    // Taken before join, since a joined thread no longer has its identifier.
    const auto posterId = poster.get_id();
    poster.join();
    QCOMPARE(wakes.load(), 1);
    QCOMPARE(sleeps.load(), 0);
    QVERIFY(seen == posterId);

    PowerEvents::post(E::ScreensDidWake);
    QCOMPARE(wakes.load(), 1);
    PowerEvents::removeObserver(w);
    PowerEvents::removeObserver(s);
    PowerEvents::removeObserver(w); // twice is harmless
    PowerEvents::post(E::DidWake);
    QCOMPARE(wakes.load(), 1);
    QCOMPARE(PowerEvents::observerCount(E::DidWake), 0);
}

void TestPowerEvents::removedHandlerNeverRunsAndRemovalWaitsForRunningCall()
{
    std::atomic<bool> entered{false}, release{false}, finished{false};
    const auto t = PowerEvents::addObserver(E::DidWake, [&] {
        entered = true;
        while (!release)
            std::this_thread::yield();
        finished = true;
    });
    std::thread poster([] { PowerEvents::post(E::DidWake); });
    QTRY_VERIFY(entered.load());

    std::atomic<bool> removing{false}, removed{false};
    std::thread remover([&] {
        // Set before the removal is asked for, so the wait below ends once this thread is at the
        // call.
        removing = true;
        PowerEvents::removeObserver(t);
        removed = true;
    });
    QTRY_VERIFY(removing.load());
    QTest::qWait(50); // a removal that does not wait returns within this
    QVERIFY(!removed.load()); // still inside the handler
    // The handler spins until this is set; joining either thread first would hang.
    release = true;
    remover.join();
    poster.join();
    QVERIFY(finished.load());
    QVERIFY(removed.load());
}

void TestPowerEvents::handlerMayRemoveItself()
{
    int calls = 0;
    // The handler captures the token by reference, because its value is known only after
    // addObserver returns.
    PowerEvents::Token t = 0;
    t = PowerEvents::addObserver(E::ScreensDidSleep, [&] {
        ++calls;
        PowerEvents::removeObserver(t);
    });
    PowerEvents::post(E::ScreensDidSleep);
    PowerEvents::post(E::ScreensDidSleep);
    QCOMPARE(calls, 1);
}

void TestPowerEvents::queuedHandlerRunsOnContextThreadUnlessRemovedFirst()
{
    QObject ctx;
    int calls = 0;
    QThread *ranOn = nullptr;
    const auto t = PowerEvents::addObserver(E::DidWake, &ctx, [&] {
        ++calls;
        ranOn = QThread::currentThread();
    });
    std::thread([] { PowerEvents::post(E::DidWake); }).join();
    QCOMPARE(calls, 0); // not before the context's loop turns
    QTRY_COMPARE(calls, 1);
    QCOMPARE(ranOn, ctx.thread());

    // No event loop turns between post and removal, so the call is still queued when its observer
    // goes and must be dropped.
    PowerEvents::post(E::DidWake);
    PowerEvents::removeObserver(t);
    // Queued calls run in order: one queued after the post has run after it.
    bool later = false;
    QMetaObject::invokeMethod(&ctx, [&] { later = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(later);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestPowerEvents)
#include "tst_powerevents.moc"
