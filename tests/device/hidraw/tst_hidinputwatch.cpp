// The hidraw input watch waits on a second descriptor of the node and drains
// it after each wake. Nodes stand in: a FIFO with reports, one whose writer
// has gone, and /dev/null, whose reads return 0 while it stays readable.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HidInputWatch.h"

Q_DECLARE_METATYPE(HidInputWatch::Result)

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// wait() on its own thread, so a watch that spins fails the test instead of
// hanging it; a spinning thread is left behind.
struct Outcome {
    std::atomic_bool done{false};
    HidInputWatch::Result result = HidInputWatch::Unusable;
};

std::shared_ptr<Outcome> waitOnThread(const std::shared_ptr<HidInputWatch> &watch, int stopFd)
{
    auto out = std::make_shared<Outcome>();
    std::thread([watch, stopFd, out] {
        out->result = watch->wait(stopFd);
        out->done.store(true);
    }).detach();
    return out;
}

} // namespace

class TestHidInputWatch : public QObject
{
    Q_OBJECT

private slots:
    void wakesAndDrains_data()
    {
        QTest::addColumn<QString>("node");        // "fifo" or a path
        QTest::addColumn<int>("reports");         // written before the wait (fifo)
        QTest::addColumn<bool>("writerGone");     // fifo writer closed before the wait
        QTest::addColumn<bool>("stop");           // stop descriptor signalled
        QTest::addColumn<HidInputWatch::Result>("result");
        QTest::addColumn<bool>("usableAfter");

        QTest::newRow("reports waiting") << "fifo" << 3 << false << false << HidInputWatch::Input << true;
        QTest::newRow("stopped") << "fifo" << 0 << false << true << HidInputWatch::Stopped << true;
        QTest::newRow("writer gone") << "fifo" << 0 << true << false << HidInputWatch::Unusable << false;
        QTest::newRow("reads return 0") << "/dev/null" << 0 << false << false << HidInputWatch::Unusable << false;
    }

    void wakesAndDrains()
    {
        QFETCH(QString, node);
        QFETCH(int, reports);
        QFETCH(bool, writerGone);
        QFETCH(bool, stop);
        QFETCH(HidInputWatch::Result, result);
        QFETCH(bool, usableAfter);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = node;
        Fd writer;
        if (node == QLatin1String("fifo")) {
            path = dir.filePath(QStringLiteral("hidraw-node"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        auto watch = std::make_shared<HidInputWatch>(nullptr, path);
        QVERIFY(watch->usable());
        if (node == QLatin1String("fifo")) {
            writer.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(writer.fd >= 0);
            const char report[64] = {1};
            for (int i = 0; i < reports; ++i)
                QCOMPARE(::write(writer.fd, report, sizeof report), ssize_t(sizeof report));
            if (writerGone) {
                ::close(writer.fd);
                writer.fd = -1;
            }
        }
        Fd stopFd;
        stopFd.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        QVERIFY(stopFd.fd >= 0);
        if (stop) {
            const std::uint64_t one = 1;
            QCOMPARE(::write(stopFd.fd, &one, sizeof one), ssize_t(sizeof one));
        }

        const auto out = waitOnThread(watch, stopFd.fd);
        QTRY_VERIFY_WITH_TIMEOUT(out->done.load(), 20000);
        QCOMPARE(out->result, result);
        QCOMPARE(watch->usable(), usableAfter);

        // Drained: with the reports read, the next wait sleeps until the stop.
        if (result == HidInputWatch::Input) {
            const auto again = waitOnThread(watch, stopFd.fd);
            QTest::qWait(200);
            QVERIFY(!again->done.load());
            const std::uint64_t one = 1;
            QCOMPARE(::write(stopFd.fd, &one, sizeof one), ssize_t(sizeof one));
            QTRY_VERIFY_WITH_TIMEOUT(again->done.load(), 20000);
            QCOMPARE(again->result, HidInputWatch::Stopped);
        }
    }
};

QTEST_GUILESS_MAIN(TestHidInputWatch)
#include "tst_hidinputwatch.moc"
