// The simulated build starts offscreen with a simulated microphone, finds and
// identifies it, and quits cleanly.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestVelmoraSim : public QObject
{
    Q_OBJECT

    static QString readLog()
    {
        // The application's data folder: organisation "VEXO", application "VEXO Velmora".
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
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
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=") + model});
        QVERIFY(app.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("版本:")), 30000);
        const QString log = readLog();
        QVERIFY(log.contains(QStringLiteral("设备已在线")));
        QVERIFY(log.contains(QStringLiteral("HIDDevice 连接成功")));
        QVERIFY(log.contains(QStringLiteral("设备名: \"%1\"").arg(name)));
        QVERIFY(log.contains(QStringLiteral("版本: \"%1\"").arg(version)));

        app.terminate(); // a quit request: the clean-up closes the device and ends with 0
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(readLog().contains(QStringLiteral("stopAndDisconnectDevice")));
    }

    void rejectsAnUnknownModel()
    {
        QProcess app;
        app.start(QStringLiteral(VELMORA_SIM_EXE), {QStringLiteral("--sim-model=x9")});
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestVelmoraSim)
#include "tst_velmora_sim.moc"
