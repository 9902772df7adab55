// threadlatency::setSlice: the calling thread's requested run slice changes,
// its policy and nice value do not; threads outside the fair policies are
// left alone. Each case runs on a thread of its own.
#include <QTest>

#include "ThreadLatency.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <thread>

namespace {

struct Attr {
    std::uint32_t size = sizeof(Attr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};

Attr current()
{
    Attr a;
    syscall(SYS_sched_getattr, 0, &a, unsigned(sizeof a), 0u);
    return a;
}

int threadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

void onThread(const std::function<void()> &body)
{
    std::thread t(body);
    t.join();
}

} // namespace

class TestThreadLatency : public QObject
{
    Q_OBJECT
private slots:
    void sliceKeepsPolicyAndNice_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("nice");
        QTest::addColumn<int>("sliceUs");
        QTest::newRow("normal, nice 0, 100 us") << int(SCHED_OTHER) << 0 << 100;
        QTest::newRow("normal, nice 7, 300 us") << int(SCHED_OTHER) << 7 << 300;
        QTest::newRow("batch, nice 3, 100 us") << int(SCHED_BATCH) << 3 << 100;
    }
    void sliceKeepsPolicyAndNice()
    {
        QFETCH(int, policy);
        QFETCH(int, nice);
        QFETCH(int, sliceUs);
        bool taken = false;
        Attr during, after;
        int niceDuring = -100, niceAfter = -100;
        onThread([&] {
            sched_param p{};
            if (sched_setscheduler(0, policy, &p) != 0 || setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice) != 0)
                return;
            const Attr before = current();
            taken = threadlatency::setSlice(sliceUs);
            during = current();
            niceDuring = threadNice();
            threadlatency::setSlice(0);
            after = current();
            niceAfter = threadNice();
            // A kernel that reports no slice of its own for fair threads ignores the request.
            if (before.runtime == 0)
                during.runtime = after.runtime = 0;
        });
        if (!taken)
            QSKIP("the scheduler takes no slice request here");
        QCOMPARE(int(during.policy), policy);
        QCOMPARE(niceDuring, nice);
        QCOMPARE(int(after.policy), policy);
        QCOMPARE(niceAfter, nice);
        if (during.runtime != 0) {
            QCOMPARE(during.runtime, std::uint64_t(sliceUs) * 1000);
            QVERIFY(after.runtime != during.runtime);
        }
    }

    void idleThreadIsLeftAlone()
    {
        bool taken = true;
        Attr after;
        bool idle = false;
        onThread([&] {
            sched_param p{};
            idle = sched_setscheduler(0, SCHED_IDLE, &p) == 0;
            taken = threadlatency::setSlice(100);
            after = current();
        });
        if (!idle)
            QSKIP("no SCHED_IDLE here");
        QVERIFY(!taken);
        QCOMPARE(int(after.policy), int(SCHED_IDLE));
    }
};

QTEST_GUILESS_MAIN(TestThreadLatency)
#include "tst_threadlatency.moc"
