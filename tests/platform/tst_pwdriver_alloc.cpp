// The driver's process thread never allocates nor frees: the driver's core
// runs in this program on the private PipeWire server of pw-fixture.sh, the
// allocation counter is armed on the thread of its process callbacks, and
// meanwhile a microphone region and application streams are mixed while the
// routing table changes, an application joins and leaves and the region is
// recreated.
#include "AllocationCounter.h"
#include "DriverChannel.h"
#include "DriverSignals.h"
#include "DriverWire.h"
#include "PwDriver.h"
#include "PwRecord.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pipewire/pipewire.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>
#include <unistd.h>

using namespace pal;
using namespace drvtest;

namespace {
const PropertyAddress kRouting {prop::AppRouting, scope::Global, kElementMain};
const PropertyAddress kLevels {prop::AppLevels, scope::Global, kElementMain};

bool nodePresent(const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().contains(QStringLiteral("node.name = \"%1\"").arg(name).toUtf8());
}

// veldrv::Driver on a thread of its own running its main loop, as
// velmora-driver runs it.
class InProcessDriver
{
public:
    ~InProcessDriver() { stop(); }

    bool start()
    {
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        m_thread = std::thread([this, &ready] { run(ready); });
        if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready || !started.get()) {
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        if (m_loop && m_quit)
            pw_loop_signal_event(pw_main_loop_get_loop(m_loop), m_quit);
        m_thread.join();
    }

    Status handle(const PropertyAddress &address, QVariant &value) { return m_driver->handle(address, true, value); }
    Status set(const QVariantList &table)
    {
        QVariant v = table;
        return m_driver->handle(kRouting, true, v);
    }

    double level(const QString &bundleId)
    {
        QVariant v;
        if (m_driver->handle(kLevels, false, v) != kNoError)
            return -1;
        for (const QVariant &e : v.toList())
            if (e.toMap().value("bundleID").toString() == bundleId)
                return e.toMap().value("levelLeft").toDouble();
        return -1;
    }

    bool playing(const QString &bundleId)
    {
        QVariant v;
        if (m_driver->handle({wire::kPlayingApplications, scope::Global, kElementMain}, false, v) != kNoError)
            return false;
        for (const QVariant &e : v.toList())
            if (e.toMap().value("bundleID").toString() == bundleId)
                return true;
        return false;
    }

    // Runs `fn` on the thread of the process callbacks, between two cycles;
    // true once it ran.
    bool onProcessThread(void (*fn)())
    {
        m_fn = fn;
        m_ran = false;
        pw_loop_signal_event(pw_main_loop_get_loop(m_loop), m_invoke);
        for (int i = 0; i < 1000 && !m_ran.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_ran.load();
    }

private:
    void run(std::promise<bool> &ready)
    {
        m_loop = pw_main_loop_new(nullptr);
        pw_loop *loop = pw_main_loop_get_loop(m_loop);
        m_quit = pw_loop_add_event(
            loop, [](void *self, uint64_t) { pw_main_loop_quit(static_cast<InProcessDriver *>(self)->m_loop); },
            this);
        // Handed to the data loop from the main loop, the only thread that
        // queues work there.
        m_invoke = pw_loop_add_event(
            loop,
            [](void *self, uint64_t) {
                auto *d = static_cast<InProcessDriver *>(self);
                pw_loop_invoke(
                    d->m_driver->processLoop(),
                    [](spa_loop *, bool, uint32_t, const void *, size_t, void *data) {
                        auto *d = static_cast<InProcessDriver *>(data);
                        d->m_fn();
                        d->m_ran = true;
                        return 0;
                    },
                    0, nullptr, 0, false, d);
            },
            this);
        m_driver = std::make_unique<veldrv::Driver>(m_loop);
        std::string error;
        const bool ok = m_driver->start(&error) && m_driver->processLoop();
        if (!ok)
            qWarning() << "driver:" << error.c_str();
        ready.set_value(ok);
        if (ok)
            m_driver->run();
        m_driver->stop();
        m_driver.reset();
        pw_loop_destroy_source(loop, m_invoke);
        pw_loop_destroy_source(loop, m_quit);
        pw_main_loop_destroy(m_loop);
    }

    std::thread m_thread;
    pw_main_loop *m_loop = nullptr;
    spa_source *m_quit = nullptr;
    spa_source *m_invoke = nullptr;
    std::unique_ptr<veldrv::Driver> m_driver;
    void (*m_fn)() = nullptr;
    std::atomic<bool> m_ran {false};
};
} // namespace

class TestPwDriverAlloc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        pw_init(nullptr, nullptr);
        QVERIFY(QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                                  {QStringLiteral("reset"), qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")})
                == 0);
    }

    void processThreadNeverAllocates()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        InProcessDriver driver;
        QVERIFY(driver.start());
        QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.output.audio")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.streammix.audio")), 30000);

        // Names of this process: regions are system-wide.
        const QString tag = QString::number(::getpid());
        const QString mic = QStringLiteral("%0%Alloc Mic ") + tag;
        const QString appA = QStringLiteral("org.velmora.test.alloc%1.A").arg(tag);
        const QString appB = QStringLiteral("org.velmora.test.alloc%1.B").arg(tag);
        const QString sink = QStringLiteral("fenro.output.audio");

        // As the application's channel does on connecting: the prefix of its regions.
        QVariant prefix(QString::fromStdString(regionPrefix()));
        QCOMPARE(driver.handle({wire::kRegionPrefix, scope::Global, kElementMain}, prefix), kNoError);
        auto micTone = std::make_unique<MicTone>(mic, 0.5f);
        QVERIFY(micTone->ok());
        AppPlayer a(dir.path(), appA, 0.5f, sink);
        QCOMPARE(driver.set({entry(mic, 1.0), entry(appA, 0.5)}), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(driver.level(mic) - 0.5) < 0.05, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(driver.level(appA) - 0.25) < 0.05, 30000);

        // The counter counts on that thread.
        alloccount::reset();
        QVERIFY(driver.onProcessThread([] {
            alloccount::arm();
            // The pointer goes through an opaque barrier: an optimiser may
            // otherwise drop a new whose result is only deleted.
            int *probe = new int(1);
            asm volatile("" : : "r"(probe) : "memory");
            delete probe;
            alloccount::disarm();
        }));
        QCOMPARE(alloccount::allocations(), 1L);
        QCOMPARE(alloccount::frees(), 1L);

        alloccount::reset();
        QVERIFY(driver.onProcessThread(&alloccount::arm));

        // Routing changes: volume, mutes, solo, an entry gone and back, each
        // mixed (its levels show: the microphone's -1 without an entry)
        // before the next.
        struct Change
        {
            QVariantList table;
            double mic, app;
        };
        const QList<Change> changes {
            {{entry(mic, 0.5), entry(appA, 1.0)}, 0.25, 0.5},
            {{entry(mic, 1.0, true, false), entry(appA, 0.5, false, true)}, 0.5, 0.25},
            {{entry(mic, 0.9, false, false, true), entry(appA, 0.5)}, 0.45, 0.25},
            {{entry(appA, 0.8)}, -1, 0.4},
            {{entry(mic, 1.0), entry(appA, 0.5)}, 0.5, 0.25},
        };
        for (const Change &c : changes) {
            QCOMPARE(driver.set(c.table), kNoError);
            QTRY_VERIFY_WITH_TIMEOUT(std::fabs(driver.level(mic) - c.mic) < 0.02
                                         && std::fabs(driver.level(appA) - c.app) < 0.02,
                                     30000);
        }
        // An application joins, is routed, and leaves.
        {
            AppPlayer b(dir.path(), appB, 0.5f, sink);
            QCOMPARE(driver.set({entry(mic, 1.0), entry(appA, 0.5), entry(appB, 0.5)}), kNoError);
            QTRY_VERIFY_WITH_TIMEOUT(driver.playing(appB), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(std::fabs(driver.level(appB) - 0.25) < 0.05, 30000);
        }
        // The region is recreated under the driver.
        micTone.reset();
        micTone = std::make_unique<MicTone>(mic, 0.5f);
        QVERIFY(micTone->ok());
        QCOMPARE(driver.set({entry(mic, 1.0), entry(appA, 0.5, true, true)}), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.playing(appB), 30000);   // B left
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(driver.level(mic) - 0.5) < 0.05, 30000);

        // The stream bus carries the microphone alone, mixed on the armed thread.
        double db = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            db = pwrec::recordDb(dir.path(), QStringLiteral("fenro.streammix.audio"));
            if (std::fabs(db + 6.02) < 0.5)
                break;
        }
        QVERIFY2(std::fabs(db + 6.02) < 0.5, qPrintable(QString::number(db)));

        QVERIFY(driver.onProcessThread(&alloccount::disarm));
        QCOMPARE(alloccount::allocations(), 0L);
        QCOMPARE(alloccount::frees(), 0L);

        QCOMPARE(driver.set({}), kNoError);
        micTone.reset();
        driver.stop();
    }

    void cleanupTestCase()
    {
        QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                          {QStringLiteral("reset"), qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")});
        pw_deinit();
    }
};

QTEST_GUILESS_MAIN(TestPwDriverAlloc)
#include "tst_pwdriver_alloc.moc"
