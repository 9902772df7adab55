// The simulated build starts offscreen with a simulated microphone, finds and
// identifies it, and quits cleanly.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Drives the built program as a child process and judges it only from outside, by its log file,
// its output and its exit code. The tests that need a running program start it, poll until an
// expected line appears, then ask it to quit and check how it ended; the firmware and
// unknown-model tests just wait for it to exit by itself. The log file is shared state: it sits at
// one fixed path, so a test that polls it deletes it before starting the program. The tests
// therefore cannot run in parallel under the same data folder.
class TestVelmoraSim : public QObject
{
    Q_OBJECT

    static QString readLog()
    {
        // The application's data folder: organisation "VEXO", application "VEXO Velmora".
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // A log that does not exist yet reads as an empty string, so callers can poll from the
        // moment the program starts.
        QFile f(QDir(base).filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void startsAndIdentifies_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("K7") << "k7" << "VEXO Rovent K7" << "V1.05";
        QTest::newRow("T90") << "t90" << "VEXO Dravtel T90" << "V3.07";
    }
    void startsAndIdentifies()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, version);
        // The log of an earlier row or run already holds a version line, which would end the wait
        // below before this process has identified anything.
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
        // A failed check returns from the test at once; the QProcess destructor then kills the
        // child, so it does not outlive the test.
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=") + model});
        QVERIFY(app.waitForStarted());

        // The version line serves as the signal that identification is complete: the checks below
        // read one snapshot and do not wait for their own lines.
        QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("版本:")), 30000);
        const QString log = readLog();
        QVERIFY(log.contains(QStringLiteral("设备已在线")));
        QVERIFY(log.contains(QStringLiteral("HIDDevice 连接成功")));
        QVERIFY(log.contains(QStringLiteral("设备名: \"%1\"").arg(name)));
        QVERIFY(log.contains(QStringLiteral("版本: \"%1\"").arg(version)));

        app.terminate(); // a quit request: the clean-up closes the device and ends with 0
        QVERIFY(app.waitForFinished(10000));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // The log is read afresh because the snapshot above was taken before the quit.
        QVERIFY(readLog().contains(QStringLiteral("stopAndDisconnectDevice")));
    }

    // --sim-report-first-frame prints one "first-frame <ms>" line, the time
    // from the process's start to the window's first frame on screen.
    void reportsFirstFrameOnce()
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        // Started before the process, so the elapsed time also covers launching it and bounds the
        // time it reports.
        QElapsedTimer sinceStart;
        sinceStart.start();
        app.start(QStringLiteral(VELMORA_SIM_EXE), {"--sim-model=none", "--sim-report-first-frame"});
        QVERIFY(app.waitForStarted());
        QByteArray out;
        // Each read drains the pipe and the macro evaluates its condition repeatedly, so the bytes
        // are accumulated; a line arriving in two pieces is still recognised.
        QTRY_VERIFY_WITH_TIMEOUT((out += app.readAllStandardOutput()).contains('\n'), 60000);
        const double elapsedMs = double(sinceStart.elapsed());
        // Frames drawn later are not reported.
        QTest::qWait(1000);
        out += app.readAllStandardOutput();
        // Without trimming, the final newline would yield an empty second element and the count
        // would be 2.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("first-frame "), lines[0].constData());
        bool ok = false;
        // The prefix is 12 characters long, so "first-frame 812.5" leaves "812.5" to parse.
        const double ms = lines[0].mid(12).toDouble(&ok);
        // The report may exceed the measured time by up to a second: with 900 ms measured here,
        // anything above 0 and up to 1900 passes.
        QVERIFY2(ok && ms > 0 && ms <= elapsedMs + 1000, lines[0].constData());

        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
    }

    // A second start hands over to the running instance and ends with 0,
    // tearing its own simulated microphone down without a sanitizer report.
    void secondStartExitsCleanly_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("K7 boot loader peer") << "k7";
        QTest::newRow("T90 link-upgrade peer") << "t90";
    }
    void secondStartExitsCleanly()
    {
        QFETCH(QString, model);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("1"));
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=") + model});
        QVERIFY(first.waitForStarted());
        // The first instance must have identified its microphone before another start competes
        // with it.
        QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("版本:")), 30000);

        // The second pass shows that the first instance still accepts a hand-over after having
        // served one.
        for (int i = 0; i < 2; ++i) {
            QProcess second;
            second.setProcessEnvironment(env);
            second.setProcessChannelMode(QProcess::MergedChannels);
            second.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=") + model});
            QVERIFY(second.waitForFinished(20000));
            const QByteArray out = second.readAll();
            // Checked before the exit status, so that a sanitizer report is printed as the failure
            // message.
            QVERIFY2(!out.contains("AddressSanitizer") && !out.contains("runtime error"), out.constData());
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

    void writesSampleFirmware_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("descriptor"); // at offset 32, after the header the host keeps
        QTest::newRow("K7") << "k7" << 4096 << QByteArray();
        // The expected size is 32 + 16 + 8192 = 8240 bytes, with the four descriptor bytes at
        // offsets 32 to 35.
        QTest::newRow("R40") << "r40" << 32 + 16 + 8192 << QByteArray("VXFW");
    }
    void writesSampleFirmware()
    {
        QFETCH(QString, model);
        QFETCH(int, size);
        QFETCH(QByteArray, descriptor);
        const QString path = QDir::temp().filePath(QStringLiteral("sample-%1.bin").arg(model));
        QProcess app;
        app.start(QStringLiteral(VELMORA_SIM_EXE),
                  {QStringLiteral("--sim-write-firmware=") + path, QStringLiteral("--sim-model=") + model});
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.size(), size);
        // An empty descriptor, as in the K7 row, means that only the size is checked.
        if (!descriptor.isEmpty())
            QCOMPARE(bytes.mid(32, descriptor.size()), descriptor);

        QProcess bad;
        // The folder does not exist, so the write fails and must be reported as exit code 1.
        bad.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-write-firmware=/nonexistent/dir/f.bin")});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 1);
    }

    void rejectsAnUnknownModel()
    {
        QProcess app;
        app.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=x9")});
        QVERIFY(app.waitForFinished(10000));
        // Code 2 keeps a rejected option distinct from the 1 of a failed firmware write.
        QCOMPARE(app.exitCode(), 2);
    }
};

// The windows belong to the child processes, so the test itself needs no GUI application object.
QTEST_GUILESS_MAIN(TestVelmoraSim)
#include "tst_velmora_sim.moc"
