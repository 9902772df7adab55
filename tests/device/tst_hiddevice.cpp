// HIDDevice over hidsim: interfaces opened, read threads, unplug, shutdown
// and the rule that a handle is never closed while it is being read.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "HIDDevice.h"
#include "hidsim.h"
#include "../bridge/LogCapture.h"

#include <cerrno>

namespace {

// The devices that spec() builds share this vendor and product id, so only the usage page can keep
// connect() from opening one of them.
constexpr quint16 kVid = 0x2F05;
constexpr quint16 kPid = 0x1396;
constexpr int kPage = 0x8C;

// The path is what tells interfaces apart: two specs with the same path but another usage stand
// for two collections of one interface.
hidsim::DeviceSpec spec(const std::string &path, quint16 page = kPage, quint16 usage = 1)
{
    hidsim::DeviceSpec s;
    s.path = path;
    s.vendorId = kVid;
    s.productId = kPid;
    s.usagePage = page;
    s.usage = usage;
    return s;
}

// Takes the first argument of each recorded signal in the order of emission, so a comparison with
// a list checks order and duplicates as well as names.
QStringList paths(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

// Reports as the test thread sees them: dataReceived is emitted on a read
// thread, so a QSignalSpy would append there while the test reads it.
class ReportLog : public QObject
{
public:
    // Passing this as context with a queued connection makes the lambda run on the thread that
    // owns the log. Reports are therefore added only while the test runs its event loop, as in
    // QTRY_COMPARE or qWait.
    explicit ReportLog(HIDDevice *dev)
    {
        QObject::connect(dev, &HIDDevice::dataReceived, this,
                         [this](const QString &path, const QByteArray &data) { reports.append({path, data}); },
                         Qt::QueuedConnection);
    }
    qsizetype count() const { return reports.size(); }
    QList<QPair<QString, QByteArray>> reports;
};

} // namespace

// hidsim is shared by all tests, so init() resets it and cleanup() checks its counters. Qt Test
// runs both around each data row too.
class TestHidDevice : public QObject
{
    Q_OBJECT
private slots:
    void init() { hidsim::reset(); }
    void cleanup()
    {
        // Must come before the counters are read: a handle closed late by a pool thread could
        // still break the rule after the checks had passed.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000)); // the handles are closed
        QCOMPARE(hidsim::record().closeDuringRead, 0);
        QCOMPARE(hidsim::record().useAfterClose, 0);
    }

    void opensEveryMatchingInterfaceOnce()
    {
        hidsim::addDevice(spec("a"));
        hidsim::addDevice(spec("a", kPage, 2)); // second collection of the same interface
        hidsim::addDevice(spec("b"));
        hidsim::addDevice(spec("c", 0x0C));     // other usage page
        HIDDevice dev;
        QSignalSpy connected(&dev, &HIDDevice::deviceConnected);
        ReportLog data(&dev);

        dev.connect(kVid, kPid, kPage);
        // No event loop has run since connect(), so the signals must have been emitted before it
        // returned. Path "a" was listed twice but is reported once.
        QCOMPARE(paths(connected), (QStringList{"a", "b"}));
        QCOMPARE(hidsim::openHandleCount("a"), 1);
        QCOMPARE(hidsim::openHandleCount("b"), 1);
        QCOMPARE(hidsim::openHandleCount("c"), 0);
        QCOMPARE(dev.getConnectedDevices(), (QStringList{"a", "b"}));

        // A second connect opens nothing new.
        dev.connect(kVid, kPid, kPage);
        // Both counts are totals since the start of the test: still the two from the first
        // connect, none from the second.
        QCOMPARE(connected.count(), 2);
        QCOMPARE(hidsim::record().opens, 2);

        // Each path has its own read thread; a full 65-byte report arrives whole.
        hidsim::pushInput("a", hidsim::Bytes(65, 0xA5));
        hidsim::pushInput("b", {1, 2, 3});
        QTRY_COMPARE(data.count(), 2);
        // Two threads deliver these reports and either may come first, so they are compared by
        // path and not by position.
        QMap<QString, QByteArray> got;
        for (const auto &r : data.reports)
            got.insert(r.first, r.second);
        QCOMPARE(got.value("a"), QByteArray(65, char(0xA5)));
        QCOMPARE(got.value("b"), QByteArray("\x01\x02\x03", 3));
        dev.stopAllDevices();
    }

    // The result is true as soon as one interface took the report; it is false only when both
    // writes fail.
    void sendDataToAll_data()
    {
        QTest::addColumn<bool>("failA");
        QTest::addColumn<bool>("failB");
        QTest::addColumn<bool>("result");
        QTest::newRow("both succeed") << false << false << true;
        QTest::newRow("one fails") << true << false << true;
        QTest::newRow("both fail") << true << true << false;
    }
    void sendDataToAll()
    {
        QFETCH(bool, failA);
        QFETCH(bool, failB);
        QFETCH(bool, result);
        hidsim::addDevice(spec("a"));
        hidsim::addDevice(spec("b"));
        HIDDevice dev;
        dev.connect(kVid, kPid, kPage);
        hidsim::setWriteFails("a", failA);
        hidsim::setWriteFails("b", failB);
        // The explicit length is needed because the report starts with a zero byte, at which a
        // plain string literal would end and give an empty array.
        const QByteArray report("\x00\x55\x10", 3);
        QCOMPARE(dev.sendData(report), result);
        // A failed write leaves no record. In the row "one fails", "a" has 0 reports and "b" still
        // has 1, so a failure on the first does not stop the second.
        QCOMPARE(hidsim::writtenReports("a").size(), size_t(failA ? 0 : 1));
        QCOMPARE(hidsim::writtenReports("b").size(), size_t(failB ? 0 : 1));
        if (!failA)
            QCOMPARE(hidsim::writtenReports("a").front(), (hidsim::Bytes{0x00, 0x55, 0x10}));
        // Sending to a path that was never opened fails, even while other interfaces are
        // connected.
        QVERIFY(!dev.sendData(QStringLiteral("nope"), report));
        dev.stopAllDevices();
    }

    // The opens column counts handles actually obtained: 0 when the open itself fails, 1 when the
    // handle was opened but could not be made non-blocking.
    void openFailuresSkipTheInterface_data()
    {
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<bool>("nonblockingFails");
        QTest::addColumn<int>("opens");
        QTest::newRow("open fails") << true << false << 0;
        QTest::newRow("non-blocking fails") << false << true << 1;
    }
    void openFailuresSkipTheInterface()
    {
        QFETCH(bool, openFails);
        QFETCH(bool, nonblockingFails);
        QFETCH(int, opens);
        hidsim::addDevice(spec("a"));
        hidsim::setOpenFails("a", openFails);
        hidsim::setNonblockingFails("a", nonblockingFails);
        HIDDevice dev;
        QSignalSpy connected(&dev, &HIDDevice::deviceConnected);
        dev.connect(kVid, kPid, kPage);
        QCOMPARE(connected.count(), 0);
        QVERIFY(!dev.isConnected());
        QCOMPARE(hidsim::record().opens, opens);
        // In the non-blocking row one handle was opened, so 0 here means it was closed again and
        // not leaked.
        QCOMPARE(hidsim::record().openHandles, 0);

        // The next attempt succeeds once the fault is gone.
        hidsim::setOpenFails("a", false);
        hidsim::setNonblockingFails("a", false);
        dev.connect(kVid, kPid, kPage);
        QCOMPARE(connected.count(), 1);
        dev.stopAllDevices();
    }

    void openFailureIsLoggedOncePerPath()
    {
        hidsim::addDevice(spec("/dev/hidraw-velmora-test"));
        hidsim::setOpenFails("/dev/hidraw-velmora-test", true);
        HIDDevice dev;
        LogCapture log;
        dev.connect(kVid, kPid, kPage);
        dev.connect(kVid, kPid, kPage);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("hid_open_path failed:")), 1);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("does not exist")), 1);
        // Once it opened, a later failure is told again.
        hidsim::setOpenFails("/dev/hidraw-velmora-test", false);
        dev.connect(kVid, kPid, kPage);
        dev.stopAllDevices();
        QTRY_VERIFY(!dev.isConnected());
        hidsim::setOpenFails("/dev/hidraw-velmora-test", true);
        dev.connect(kVid, kPid, kPage);
        // The log is not cleared in between: one warning from the first two attempts plus one from
        // this attempt makes 2.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("hid_open_path failed:")), 2);
    }

    // Each row gives an errno value and a fragment the text must contain. An error of 0 means the
    // node itself is accessible, so the text points to another program.
    void openFailureReason_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("says");
        QTest::newRow("denied") << EACCES << QStringLiteral("70-velmora-microphones.rules");
        QTest::newRow("not permitted") << EPERM << QStringLiteral("replug");
        QTest::newRow("gone") << ENOENT << QStringLiteral("does not exist");
        QTest::newRow("accessible") << 0 << QStringLiteral("another program");
        QTest::newRow("other") << EIO << QStringLiteral("cannot access /dev/hidraw3");
    }
    void openFailureReason()
    {
        QFETCH(int, error);
        QFETCH(QString, says);
        const QString text = HIDDevice::openFailureReason(QStringLiteral("/dev/hidraw3"), error);
        QVERIFY2(text.contains(says), qPrintable(text));
    }

    // An unplug and a read error must end the same way: one signal for "a", its handle closed, and
    // "b" untouched.
    void readEndsThePath_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("unplugged") << true;
        QTest::newRow("read error") << false;
    }
    void readEndsThePath()
    {
        QFETCH(bool, unplug);
        hidsim::addDevice(spec("a"));
        hidsim::addDevice(spec("b"));
        HIDDevice dev;
        QSignalSpy gone(&dev, &HIDDevice::deviceDisconnected);
        dev.connect(kVid, kPid, kPage);
        if (unplug)
            hidsim::removeDevice("a");
        else
            hidsim::failReads("a", 1);
        QTRY_COMPARE(gone.count(), 1);
        QTest::qWait(150); // the thread's own queued stop must not signal again
        QCOMPARE(paths(gone), QStringList{"a"});
        QVERIFY(dev.isConnected());
        QCOMPARE(dev.getConnectedDevices(), QStringList{"b"});
        // The handle may be closed later than the signal arrives, so this is polled.
        QTRY_COMPARE(hidsim::openHandleCount("a"), 0);
        QCOMPARE(dev.sendData(QStringLiteral("a"), QByteArray(1, 0)), false);
        dev.stopAllDevices();
    }

    void stopAllWhileReadingReturnsAtOnce()
    {
        hidsim::addDevice(spec("a"));
        hidsim::addDevice(spec("b"));
        HIDDevice dev;
        QSignalSpy gone(&dev, &HIDDevice::deviceDisconnected);
        dev.connect(kVid, kPid, kPage);
        // Both threads must be inside a read before the stop, otherwise the test could pass
        // without meeting the blocking case.
        QTRY_COMPARE(hidsim::record().readsInProgress, 2);

        QElapsedTimer t;
        t.start();
        dev.stopAllDevices();
        // The reads wait for a report that never comes: a stop that waited
        // for them would not return.
        QVERIFY2(t.elapsed() < 10000, "stopAllDevices blocked on the read threads");
        // Checked without running the event loop, so both signals must come from within
        // stopAllDevices().
        QCOMPARE(paths(gone), (QStringList{"a", "b"}));
        QVERIFY(!dev.isConnected());

        // Handles are closed by the pool once each thread has left its read.
        QTRY_COMPARE(hidsim::record().closes, 2);
        // Gives late signals from the ending threads time to arrive; the count must stay at one
        // per path.
        QTest::qWait(100);
        QCOMPARE(gone.count(), 2);
        // Stopping a path that is already stopped must not signal a second time.
        dev.stopDevice(QStringLiteral("a"));
        QCOMPARE(gone.count(), 2);
    }

    void reopenedPathSurvivesTheOldThread()
    {
        hidsim::addDevice(spec("a"));
        HIDDevice dev;
        QSignalSpy gone(&dev, &HIDDevice::deviceDisconnected);
        ReportLog data(&dev);
        dev.connect(kVid, kPid, kPage);
        QTRY_COMPARE(hidsim::record().readsInProgress, 1);
        dev.stopAllDevices();
        dev.connect(kVid, kPid, kPage); // reopened while the old thread still reads
        // Time for the old thread to finish and report its end. If that were applied to whatever
        // is now open under "a", it would close the new handle and raise the count to 2.
        QTest::qWait(200);
        QCOMPARE(gone.count(), 1);
        QVERIFY(dev.isConnected());
        hidsim::pushInput("a", {7});
        QTRY_COMPARE(data.count(), 1);
        dev.stopAllDevices();
    }

    void silentDeviceCostsNoReads()
    {
        // The read thread sleeps until a report comes instead of reading
        // with a time-out over and over.
        hidsim::addDevice(spec("a"));
        HIDDevice dev;
        ReportLog data(&dev);
        dev.connect(kVid, kPid, kPage);
        QTRY_COMPARE(hidsim::record().readsInProgress, 1);
        // Taken once the thread is inside its read. A loop of reads with a time-out would raise
        // this number during the 300 ms wait.
        const int before = hidsim::record().reads;
        QTest::qWait(300);
        QCOMPARE(hidsim::record().reads, before);

        // Queued reports all come through, in order.
        hidsim::pushInput("a", {1});
        hidsim::pushInput("a", {2});
        QTRY_COMPARE(data.count(), 2);
        // One byte of value 2, not two bytes: the first argument is the size.
        QCOMPARE(data.reports.at(1).second, QByteArray(1, 2));
        // The thread must be back in a read before the stop, so that the stop meets a sleeping
        // thread.
        QTRY_COMPARE(hidsim::record().readsInProgress, 1);
        // Stopped while it sleeps: the thread leaves at once and the pool closes the handle.
        dev.stopAllDevices();
        QTRY_COMPARE(hidsim::record().closes, 1);
        QCOMPARE(hidsim::record().readsInProgress, 0);
    }

    // The inner scope ends without stopAllDevices(), so the destructor alone has to end the read.
    // The close is polled outside the scope because it may come after the object is gone.
    void destroyedWhileReading()
    {
        hidsim::addDevice(spec("a"));
        {
            HIDDevice dev;
            dev.connect(kVid, kPid, kPage);
            QTRY_COMPARE(hidsim::record().readsInProgress, 1);
        }
        QTRY_COMPARE(hidsim::record().closes, 1);
    }
};

QTEST_GUILESS_MAIN(TestHidDevice)
#include "tst_hiddevice.moc"
