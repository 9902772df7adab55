// LinkAlarm: a one-shot alarm at an absolute monotonic time, never early,
// once per setting; a new time replaces the old, a cancel drops it.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

#include "LinkAlarm.h"

class TestLinkAlarm : public QObject
{
    Q_OBJECT
private slots:
    void firesOnceNotBeforeItsTime()
    {
        LinkAlarm alarm;
        qint64 firedAt = -1;
        int fired = 0;
        connect(&alarm, &LinkAlarm::fired, this, [&] {
            firedAt = LinkAlarm::monotonicNs();
            ++fired;
        });
        // A time inside a millisecond: a millisecond timer would round it.
        const qint64 due = LinkAlarm::monotonicNs() + 20'500'000;
        alarm.setAt(due);
        QVERIFY(alarm.isSet());
        QTRY_COMPARE(fired, 1);
        QVERIFY2(firedAt >= due, "fired before its time");
        QVERIFY(!alarm.isSet());
        QTest::qWait(50);
        QCOMPARE(fired, 1);
    }

    void pastTimeFiresAtOnce()
    {
        LinkAlarm alarm;
        QSignalSpy fired(&alarm, &LinkAlarm::fired);
        alarm.setAt(LinkAlarm::monotonicNs() - 1'000'000);
        QTRY_COMPARE(fired.size(), 1);
    }

    void laterTimeReplacesEarlier()
    {
        LinkAlarm alarm;
        qint64 firedAt = -1;
        int fired = 0;
        connect(&alarm, &LinkAlarm::fired, this, [&] {
            firedAt = LinkAlarm::monotonicNs();
            ++fired;
        });
        const qint64 now = LinkAlarm::monotonicNs();
        alarm.setAt(now + 5'000'000);
        alarm.setAt(now + 80'000'000);
        QTRY_COMPARE(fired, 1);
        QVERIFY(firedAt >= now + 80'000'000);
        QTest::qWait(30);
        QCOMPARE(fired, 1);
    }

    // Set from another thread: fires once, on the alarm's own thread, not
    // before its time; and can be set again after it has fired.
    void setFromAnotherThread_data()
    {
        QTest::addColumn<qint64>("aheadNs");
        QTest::newRow("in 15.5 ms") << qint64(15'500'000);
        QTest::newRow("already past") << qint64(-2'000'000);
    }
    void setFromAnotherThread()
    {
        QFETCH(qint64, aheadNs);
        LinkAlarm alarm;
        QList<qint64> firedAt;
        bool onOwnThread = true;
        connect(&alarm, &LinkAlarm::fired, this, [&] {
            firedAt.append(LinkAlarm::monotonicNs());
            onOwnThread = onOwnThread && QThread::currentThread() == alarm.thread();
        });
        for (int round = 0; round < 2; ++round) {
            const qint64 due = LinkAlarm::monotonicNs() + aheadNs;
            std::thread setter([&] { alarm.setAtFromAnyThread(due); });
            setter.join();
            QTRY_COMPARE(firedAt.size(), round + 1);
            QVERIFY2(firedAt.last() >= due, "fired before its time");
        }
        QTest::qWait(30);
        QCOMPARE(firedAt.size(), 2);
        QVERIFY(onOwnThread);
        QVERIFY(!alarm.isSet());
    }

    void cancelDropsAnExpiryNotYetHandled()
    {
        LinkAlarm alarm;
        QSignalSpy fired(&alarm, &LinkAlarm::fired);
        const qint64 due = LinkAlarm::monotonicNs() + 1'000'000;
        alarm.setAt(due);
        // Expired while the event loop did not run, then cancelled.
        while (LinkAlarm::monotonicNs() < due)
            QTest::qSleep(1);
        alarm.cancel();
        QVERIFY(!alarm.isSet());
        QTest::qWait(50);
        QCOMPARE(fired.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinkAlarm)
#include "tst_linkalarm.moc"
