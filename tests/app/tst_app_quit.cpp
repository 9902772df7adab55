/*
 * Tests how the application ends: an event filter swallows quit events and calls a clean-up, which
 * closes windows, the local server and shared memory and then calls a terminate function, while a
 * watchdog calls that function too if the clean-up takes too long. The tests inject a terminate
 * function that records its calls and returns, so the process lives on and what the clean-up left
 * behind can be examined. Log messages are caught in a shared list, and their exact texts and
 * positions show which steps ran and in what order.
 */
#include "AppQuitInterceptor.h"
#include "QuitCleanup.h"
#include "ShmWriter.h"
#include "SettingsManager.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <memory>

namespace {

// Guards g_log, since messages can arrive from the watchdog's thread as well as from the test's.
QMutex g_logMutex;
QStringList g_log;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_logMutex);
    g_log << msg;
}

// Returns a copy made under the lock, so that a test can search it while other threads still log.
QStringList capturedLog()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

// Compared as whole texts, so a change to one of these messages in the program has to be repeated
// here.
const QString kIntercepted = QString::fromUtf8("拦截到应用退出请求(QEvent::Quit)，直接执行干净退出");
const QString kStarting = QString::fromUtf8("应用程序即将退出，开始清理资源...");
const QString kDone = QString::fromUtf8("资源清理完成，立即退出（跳过 Qt 引擎/渲染线程慢析构）");
const QString kTimeout = QString::fromUtf8("资源清理超时 2 秒，强制退出进程");

// Records calls of the injected terminate function.
struct Terminations
{
    // Atomic because terminate may be called on the watchdog's thread. The initial status -1 can't
    // be mistaken for the expected 0.
    std::atomic<int> count{0};
    std::atomic<int> lastStatus{-1};
    std::atomic<bool> fromOtherThread{false};
    QSemaphore called;
};

// Must be called on the test's own thread, whose id is taken here to recognise calls from others.
// The function holds the counters by shared pointer, so they outlive the test if a call comes
// late.
velmora::QuitOptions recordingOptions(const std::shared_ptr<Terminations> &t,
                                      std::chrono::milliseconds delay)
{
    velmora::QuitOptions o;
    o.watchdogDelay = delay;
    Qt::HANDLE mainThread = QThread::currentThreadId();
    o.terminate = [t, mainThread](int status) {
        t->lastStatus = status;
        if (QThread::currentThreadId() != mainThread)
            t->fromOtherThread = true;
        ++t->count;
        // Released last, so a thread that wakes on it finds the counters already updated.
        t->called.release();
    };
    return o;
}

// A window whose close handling blocks until released.
class BlockingWindow : public QWindow
{
public:
    QSemaphore release;
    std::atomic<bool> closing{false};

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Close) {
            // Set before the wait, so that the test can tell the block was really reached.
            closing = true;
            release.acquire();
        }
        return QWindow::event(e);
    }
};

// Records the events that get past the filters.
class RecordingObject : public QObject
{
public:
    QList<int> received;

protected:
    bool event(QEvent *e) override
    {
        // Event filters run before event(), so a consumed event leaves no entry here.
        received << e->type();
        return QObject::event(e);
    }
};

} // namespace

class TestAppQuit : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test and each data row, so messages of an earlier one don't
    // count.
    void init()
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void interceptorConsumesOnlyQuit_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("quit, callback") << int(QEvent::Quit) << true << true;
        QTest::newRow("quit, no callback") << int(QEvent::Quit) << false << true;
        QTest::newRow("close") << int(QEvent::Close) << true << false;
        QTest::newRow("user") << int(QEvent::User) << true << false;
    }
    void interceptorConsumesOnlyQuit()
    {
        QFETCH(int, type);
        QFETCH(bool, withCallback);
        QFETCH(bool, consumed);
        AppQuitInterceptor interceptor;
        int calls = 0;
        if (withCallback)
            interceptor.quitCallback = [&calls] { ++calls; };
        RecordingObject target;
        target.installEventFilter(&interceptor);
        QEvent event{QEvent::Type(type)};
        QtMessageHandler prev = qInstallMessageHandler(captureMessages);
        QCoreApplication::sendEvent(&target, &event);
        qInstallMessageHandler(prev);
        QCOMPARE(target.received.isEmpty(), consumed);
        // Without a callback the quit event is still swallowed and logged, and the count stays 0.
        QCOMPARE(calls, consumed && withCallback ? 1 : 0);
        QCOMPARE(capturedLog().contains(kIntercepted), consumed);
    }

    // Quit events and the loop's about-to-quit: the clean-up runs once and
    // does its steps before ending the process with status 0.
    void cleanupRunsOnceAndStopsEverything()
    {
        auto t = std::make_shared<Terminations>();
        const QString serverPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quit-test.sock";
        auto *server = new QLocalServer(this);
        QVERIFY(server->listen(serverPath));
        QVERIFY(QFileInfo::exists(serverPath));

        QWindow window;
        window.show();
        QVERIFY(window.isVisible());
        // Gives the settings something to store; the device store's file must exist after the
        // clean-up.
        SettingsManager::instance()->setValue("quit_marker", 1);
        // A microphone's region: the quick exit skips the writer's destructor.
        ShmWriter region;
        QVERIFY(region.open(DraxelDeriveShmName("%0%Quit Mic"), 2, kShmCapacity));
        const std::string regionFile = pal::regionFilePath(region.name);
        QVERIFY(QFileInfo::exists(QString::fromStdString(regionFile)));

        // Thirty seconds are far more than the clean-up needs, so the watchdog can't add a call of
        // its own.
        const velmora::QuitCleanup cleanup(server, recordingOptions(t, std::chrono::seconds(30)));
        AppQuitInterceptor interceptor;
        // The clean-up is hooked up twice, to the filter and to about-to-quit, and is triggered
        // three times below: by two quit events and by the end of the loop. A single terminate
        // call shows that the later triggers do nothing.
        interceptor.quitCallback = cleanup;
        qApp->installEventFilter(&interceptor);
        const QMetaObject::Connection c =
            connect(qApp, &QCoreApplication::aboutToQuit, qApp, cleanup, Qt::DirectConnection);

        QtMessageHandler prev = qInstallMessageHandler(captureMessages);
        QEvent quit1(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit1);
        QEvent quit2(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit2);
        // Posted, because exit() has no effect before the loop runs. It ends the loop without a
        // quit event, so the filter still logs just two.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(-1); });
        QCoreApplication::exec(); // leaving it raises about-to-quit
        qInstallMessageHandler(prev);
        // A failing check returns from the slot at once, so the handler, the filter and the
        // connection are all undone before the first one.
        qApp->removeEventFilter(&interceptor);
        disconnect(c);

        QCOMPARE(t->count.load(), 1);
        QCOMPARE(t->lastStatus.load(), 0);
        QVERIFY(!t->fromOtherThread);
        const QStringList log = capturedLog();
        QCOMPARE(log.count(kIntercepted), 2);
        QCOMPARE(log.count(kStarting), 1);
        QCOMPARE(log.count(kDone), 1);
        QVERIFY(log.indexOf(kStarting) < log.indexOf(kDone));
        QVERIFY(!log.contains(kTimeout));

        QVERIFY(!window.isVisible());
        QVERIFY(!server->isListening());
        QVERIFY(!QFileInfo::exists(serverPath));
        QVERIFY(QFileInfo::exists(SettingsManager::instance()->deviceStoreFileName()));
        // The region object is still alive at this point, so its file was removed by the clean-up
        // and not by the destructor.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(regionFile)));
    }

    void cleanupLeavesForeignServerName()
    {
        // A server that is not listening (listen failed) must not remove the
        // name another instance may own.
        auto t = std::make_shared<Terminations>();
        const QString serverPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/foreign.sock";
        QLocalServer foreign;
        QVERIFY(foreign.listen(serverPath));
        QLocalServer ours;
        const velmora::QuitCleanup cleanup(&ours, recordingOptions(t, std::chrono::seconds(30)));
        QtMessageHandler prev = qInstallMessageHandler(captureMessages);
        cleanup();
        qInstallMessageHandler(prev);
        QCOMPARE(t->count.load(), 1);
        QVERIFY(foreign.isListening());
        QVERIFY(QFileInfo::exists(serverPath));
    }

    void watchdogEndsBlockedCleanup()
    {
        // The close event blocks the clean-up; after 300 ms the watchdog calls terminate from its
        // own thread, which wakes the releaser; that frees the window, and the clean-up runs to
        // its end and calls terminate a second time.
        auto t = std::make_shared<Terminations>();
        BlockingWindow window;
        window.show();
        const velmora::QuitCleanup cleanup(nullptr,
                                           recordingOptions(t, std::chrono::milliseconds(300)));
        // The watchdog's terminate lets the blocked step go on.
        std::thread releaser([t, &window] {
            t->called.acquire();
            window.release.release();
        });

        QElapsedTimer timer;
        timer.start();
        QtMessageHandler prev = qInstallMessageHandler(captureMessages);
        cleanup();
        qInstallMessageHandler(prev);
        // Joined before any check, since a failing one would return and destroy a thread that is
        // still joinable, which ends the program. The thread also uses the window by reference.
        releaser.join();

        QVERIFY(window.closing);
        QVERIFY(timer.elapsed() >= 300);
        QCOMPARE(t->count.load(), 2); // the watchdog's, then the clean-up's own
        QVERIFY(t->fromOtherThread);
        const QStringList log = capturedLog();
        QVERIFY(log.contains(kTimeout));
        QVERIFY(log.indexOf(kTimeout) < log.indexOf(kDone));
    }
};

QTEST_MAIN(TestAppQuit)
#include "tst_app_quit.moc"
