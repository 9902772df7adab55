// LinkAlarm: a one-shot alarm at an absolute monotonic time, never early,
// once per setting; a new time replaces the old, a cancel drops it.
#include <QSignalSpy>
#include <QTest>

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

    void cancelDropsAnExpiryNotYetHandled()
    {
        LinkAlarm alarm;
        QSignalSpy fired(&alarm, &LinkAlarm::fired);
        alarm.setAt(LinkAlarm::monotonicNs() + 1'000'000);
        // Expired while the event loop did not run, then cancelled.
        QTest::qSleep(10);
        alarm.cancel();
        QVERIFY(!alarm.isSet());
        QTest::qWait(50);
        QCOMPARE(fired.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinkAlarm)
#include "tst_linkalarm.moc"
