// threadlatency::setSlice: the calling thread's requested run slice changes,
// its policy and nice value do not; threads outside the fair policies are
// left alone. Each case runs on a thread of its own.
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>

#include "DBusTestBus.h"
#include "ThreadLatency.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Passed straight to sched_getattr, so field order and widths must match the kernel's struct
// sched_attr: 4+4+8+4+4+8+8+8 = 48 bytes with no padding. For a fair thread, runtime carries the
// slice in nanoseconds.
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

// Pid 0 means the calling thread, so this must run inside the onThread body whose scheduling is
// being examined.
Attr current()
{
    Attr a;
    syscall(SYS_sched_getattr, 0, &a, unsigned(sizeof a), 0u);
    return a;
}

// Linux keeps a nice value per thread, and PRIO_PROCESS with a thread id reads that one thread's
// value.
int threadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// Joins before returning, so the body may capture the caller's locals by reference and plain
// variables can be read afterwards. Scheduling changes end with the thread and don't reach the
// next case.
void onThread(const std::function<void()> &body)
{
    std::thread t(body);
    t.join();
}

// The RealtimeKit service as the test makes it answer: its limits, and
// each request it was asked.
class RtkitStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority MEMBER maxPriority)
    Q_PROPERTY(qlonglong RTTimeUSecMax MEMBER maxRtTimeUs)
public:
    int maxPriority = 20;
    qlonglong maxRtTimeUs = 200000;
    QString refuseWith;   // a D-Bus error's text, or empty to grant
    std::atomic<quint64> tid{0};
    std::atomic<quint32> priority{0};
    // -2 means no request came and -1 means unlimited; otherwise it is the hard limit in
    // microseconds.
    std::atomic<qlonglong> limitSeen{-2};   // the caller's RLIMIT_RTTIME when asked

public slots:
    // Runs on the test thread's event loop, not on the thread that asked. Reading the limit here
    // still gives the caller's, because resource limits belong to the whole process.
    void MakeThreadRealtime(qulonglong thread, uint prio)
    {
        tid = thread;
        priority = prio;
        rlimit l{};
        getrlimit(RLIMIT_RTTIME, &l);
        limitSeen = l.rlim_max == RLIM_INFINITY ? -1 : qlonglong(l.rlim_max);
        // The request is recorded before this point, so a refused one can be checked too. The
        // error takes the place of the empty reply QtDBus would send when the slot returns.
        if (!refuseWith.isEmpty())
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), refuseWith);
    }
};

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
        // Outside the nice range of -20 to 19, so a value that was never filled in can't pass for
        // a real one.
        int niceDuring = -100, niceAfter = -100;
        onThread([&] {
            sched_param p{};
            // If the policy or nice value can't be set, taken stays false and the case is skipped
            // below.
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
            // The request is in microseconds and the kernel reports nanoseconds: 100 becomes
            // 100000.
            QCOMPARE(during.runtime, std::uint64_t(sliceUs) * 1000);
            QVERIFY(after.runtime != during.runtime);
        }
    }

    void idleThreadIsLeftAlone()
    {
        // Starts true, so the check below passes only if setSlice itself returned false.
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

    void realtimeDirectWhereAllowed()
    {
        bool granted = false;
        int policy = -1;
        sched_param param{};
        onThread([&] {
            granted = threadlatency::setRealtime(7);
            policy = sched_getscheduler(0);
            sched_getparam(0, &param);
        });
        // Skips only if the refused thread is still a normal one; a refusal that left another
        // policy behind fails the next check.
        if (!granted && policy == SCHED_OTHER)
            QSKIP("this machine grants no real-time scheduling and runs no RealtimeKit");
        QVERIFY(granted);
        // sched_getscheduler returns the reset-on-fork flag or'ed into the policy, so it is masked
        // off before comparing.
        QCOMPARE(policy & ~SCHED_RESET_ON_FORK, int(SCHED_FIFO));
        QVERIFY(policy & SCHED_RESET_ON_FORK);   // children start as normal threads
        QCOMPARE(param.sched_priority, 7);
    }

    // The request through RealtimeKit, with a stand-in service on a private bus.
    void realtimeThroughRtkit_data()
    {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<int>("maxPriority");
        QTest::addColumn<qlonglong>("maxRtTimeUs");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("askedPriority");
        QTest::newRow("granted") << true << 20 << 200000LL << QString() << true << 10;
        // The test asks for 10; with a highest of 4, the service must see 4.
        QTest::newRow("priority held to the service's highest") << true << 4 << 150000LL << QString() << true << 4;
        QTest::newRow("refused") << true << 20 << 150000LL << QStringLiteral("not in this session") << false << 10;
        // With a highest of 0 no request may be sent, so the recorded priority keeps its initial
        // 0.
        QTest::newRow("no real-time priority offered") << true << 0 << 150000LL << QString() << false << 0;
        QTest::newRow("no service") << false << 0 << 0LL << QString() << false << 0;
    }
    void realtimeThroughRtkit()
    {
        QFETCH(bool, serve);
        QFETCH(int, maxPriority);
        QFETCH(qlonglong, maxRtTimeUs);
        QFETCH(QString, refuse);
        QFETCH(bool, granted);
        QFETCH(int, askedPriority);
        DBusTestBus bus;
        QVERIFY(bus.isRunning());
        RtkitStandIn rtkit;
        rtkit.maxPriority = maxPriority;
        rtkit.maxRtTimeUs = maxRtTimeUs;
        rtkit.refuseWith = refuse;
        QDBusConnection service = bus.connect();
        if (serve) {
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &rtkit,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        }
        const QDBusConnection client = bus.connect();
        // Set last by the caller thread; result, why and tid are plain variables and are read only
        // after the join.
        std::atomic<bool> done{false};
        bool result = false;
        QString why;
        quint64 tid = 0;
        // The stand-in answers on this thread's loop while the caller blocks.
        std::thread caller([&] {
            tid = quint64(syscall(SYS_gettid));
            result = threadlatency::setRealtimeThroughRtkit(client, 10, &why);
            done = true;
        });
        // The wait spins this thread's event loop, which answers the caller's D-Bus calls. Joining
        // straight away would block the loop and leave them unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        caller.join();
        QCOMPARE(result, granted);
        // A reason must be given on every failure and none on success.
        QCOMPARE(why.isEmpty(), granted);
        QCOMPARE(rtkit.priority.load(), quint32(askedPriority));
        // Zero marks the rows where no request goes out, so tid and limitSeen were never recorded.
        if (askedPriority > 0) {
            QCOMPARE(rtkit.tid.load(), tid);
            // The process's real-time threads were bounded before the request.
            QVERIFY(rtkit.limitSeen.load() >= 0);
            // An upper bound, not an equality: the limit is process-wide and an unprivileged
            // process can't raise a hard limit again, so an earlier row may have left a lower one.
            QVERIFY(rtkit.limitSeen.load() <= maxRtTimeUs);
        }
        if (!refuse.isEmpty())
            QVERIFY2(why.contains(refuse), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestThreadLatency)
#include "tst_threadlatency.moc"
