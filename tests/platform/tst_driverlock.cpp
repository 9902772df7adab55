// One driver per channel: a second driver started while the first is still
// between binding its socket and listening on it (held there by strace)
// leaves, and the graph has one "FENRO Output".
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// FENRO Output nodes in the private PipeWire graph.
int outputNodes()
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(20000))
        return -1;
    int n = 0;
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    for (const QJsonValue &v : objects) {
        const QJsonObject props =
            v.toObject().value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (props.value(QStringLiteral("node.name")).toString() == QLatin1String("fenro.output.audio"))
            ++n;
    }
    return n;
}

} // namespace

class TestDriverLock : public QObject
{
    Q_OBJECT
private slots:
    void secondDriverLeavesWhileTheFirstSetsUp()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("PIPEWIRE_RUNTIME_DIR"));
        QCOMPARE(outputNodes(), 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(QStringLiteral("driver.sock"));
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QStringLiteral("strace"),
                    {"-f", "-qq", "-o", "/dev/null", "-e", "signal=none", "-e", "trace=listen", "-e",
                     "inject=listen:delay_enter=4000000", VELMORA_DRIVER_PROGRAM, "--socket", socket});
        QVERIFY(first.waitForStarted(10000));
        // Bound: the socket's name exists while listen() is held back.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000));

        QProcess second;
        second.start(QStringLiteral(VELMORA_DRIVER_PROGRAM), {"--socket", socket});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("another driver is running")), qPrintable(said));

        // The first goes on and is the only one.
        QVERIFY(QTest::qWaitFor([] { return outputNodes() >= 1; }, 60000));
        QCOMPARE(outputNodes(), 1);
        QCOMPARE(first.state(), QProcess::Running);
        // Ended as the service ends it (strace then ends with it).
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(first.processId()));
        QVERIFY(children.open(QIODevice::ReadOnly));
        const qint64 driver = children.readAll().trimmed().split(' ').value(0).toLongLong();
        QVERIFY(driver > 0);
        QCOMPARE(::kill(pid_t(driver), SIGTERM), 0);
        QVERIFY(first.waitForFinished(20000));
        QVERIFY(QTest::qWaitFor([] { return outputNodes() == 0; }, 20000));
    }
};

QTEST_GUILESS_MAIN(TestDriverLock)
#include "tst_driverlock.moc"
