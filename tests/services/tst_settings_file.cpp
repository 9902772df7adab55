// The typed settings file: damaged bytes are refused quickly and kept aside,
// and a write interrupted by SIGKILL leaves the old or the new file whole.
#include "SettingsFormat.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

using velmora::readTypedSettings;
using velmora::writeTypedSettings;

static const char *kWriterArg = "--writer";

static QSettings::SettingsMap sampleMap()
{
    return {
        {"b", true},
        {"i", 42},
        {"d", 2.5},
        {"s", QString::fromUtf8("中文")},
        {"list", QStringList{"x", "y"}},
        {"nested", QVariantMap{{"v", QVariantList{1, QVariantMap{{"k", "v"}}, QVariant()}}}},
        {"bytes", QByteArray("\x00\x01", 2)},
    };
}

// Header, then a map of one entry whose value is the given bytes.
static QByteArray withValue(const QByteArray &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(0x56585354) << quint32(1) << quint32(1) << QString("k");
    bytes += value;
    return bytes;
}

static QByteArray be32(quint32 v)
{
    QByteArray b;
    QDataStream(&b, QIODevice::WriteOnly) << v;
    return b;
}

// Child: writes the store over and over until killed; each write holds a
// generation number and a payload derived from it.
static int runWriter(const QString &path)
{
    velmora::clearStaleSettingsLock(path);
    QSettings store(path, velmora::typedSettingsFormat());
    for (int gen = 1;; ++gen) {
        store.setValue("gen", gen);
        store.setValue("payload", QString(200000 + gen % 7, QChar(u'a' + gen % 26)));
        store.sync();
        if (store.status() != QSettings::NoError)
            return 2;
        if (gen == 1) {
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        }
    }
}

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QSettings::SettingsMap back;
        QVERIFY(readTypedSettings(writeTypedSettings(sampleMap()), back));
        QCOMPARE(back, sampleMap());
    }

    // Every prefix of a valid file is refused, and the map is left as it was.
    void truncatedAtEveryLength()
    {
        const QByteArray whole = writeTypedSettings(sampleMap());
        for (qsizetype n = 1; n < whole.size(); ++n) {
            QSettings::SettingsMap map{{"kept", 1}};
            QVERIFY2(!readTypedSettings(whole.left(n), map), qPrintable(QString::number(n)));
            QCOMPARE(map, (QSettings::SettingsMap{{"kept", 1}}));
        }
        QSettings::SettingsMap map;
        QVERIFY(!readTypedSettings(whole + '\0', map)); // trailing bytes
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const quint32 huge = 0xFFFFFFF0u;
        QTest::newRow("bad magic") << QByteArray("XXXXXXXXXXXX");
        QTest::newRow("map count") << (be32(0x56585354) + be32(1) + be32(huge));
        QTest::newRow("list count") << withValue(be32(QMetaType::QVariantList) + '\0' + be32(huge));
        QTest::newRow("string list count") << withValue(be32(QMetaType::QStringList) + '\0' + be32(huge));
        QTest::newRow("byte array list count") << withValue(be32(QMetaType::QByteArrayList) + '\0' + be32(huge));
        QTest::newRow("hash count") << withValue(be32(QMetaType::QVariantHash) + '\0' + be32(huge));
        QTest::newRow("string length") << withValue(be32(QMetaType::QString) + '\0' + be32(huge));
        QTest::newRow("byte array length") << withValue(be32(QMetaType::QByteArray) + '\0' + be32(huge));
        QTest::newRow("odd string length") << withValue(be32(QMetaType::QString) + '\0' + be32(3) + "abc");
        QTest::newRow("user type") << withValue(be32(QMetaType::User) + '\0' + be32(9) + "QList<int>");
        QTest::newRow("unknown type") << withValue(be32(0x7777) + '\0');
        QByteArray deep;
        for (int i = 0; i < 100000; ++i)
            deep += be32(QMetaType::QVariantList) + '\0' + be32(1);
        QTest::newRow("deep nesting") << withValue(deep + be32(0) + '\0');
        // Many short lists, each claiming more elements than the bytes hold.
        QByteArray wide = be32(QMetaType::QVariantList) + '\0' + be32(20000);
        for (int i = 0; i < 20000; ++i)
            wide += be32(QMetaType::QStringList) + '\0' + be32(0x00FFFFFF);
        QTest::newRow("wide lists") << withValue(wide);
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QSettings::SettingsMap map;
        QVERIFY(!readTypedSettings(bytes, map));
        QVERIFY(map.isEmpty());
    }

    // A damaged store opens with its defaults, the file is kept aside under
    // another name with its bytes, the log says so, and the next write works.
    void damagedFileKeptAside()
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/aside";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/Settings.vconf";
        const QByteArray damaged = writeTypedSettings(sampleMap()).left(40);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damaged);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Settings: .*Settings\\.vconf is damaged; kept as .*Settings\\.vconf\\.damaged-\\d{8}-\\d{6}, using the defaults"));
        {
            QSettings store(path, velmora::typedSettingsFormat());
            QCOMPARE(store.value("i", -1), QVariant(-1));
            QCOMPARE(store.status(), QSettings::FormatError);
            store.setValue("i", 7);
        }
        const QStringList aside = QDir(dir).entryList({"Settings.vconf.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(dir + '/' + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        QSettings again(path, velmora::typedSettingsFormat());
        QCOMPARE(again.value("i"), QVariant(7));
        QCOMPARE(again.status(), QSettings::NoError);
    }

    // A writer killed at a random moment leaves a file that reads whole:
    // one generation's number with that generation's payload.
    void killedWriterLeavesWholeFile()
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/killed";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/AppSettings.vconf";
        int lastGen = 0;
        for (int round = 0; round < 25; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {kWriterArg, path});
            QVERIFY(writer.waitForStarted());
            // Kill it at a random moment of its writing loop.
            QVERIFY(writer.waitForReadyRead(30000));
            QTest::qWait(int(QRandomGenerator::global()->bounded(0, 120)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QSettings::SettingsMap map;
            QVERIFY2(readTypedSettings(f.readAll(), map), qPrintable(QString("round %1").arg(round)));
            const int gen = map.value("gen").toInt();
            QVERIFY(gen >= 1);
            QCOMPARE(map.value("payload").toString(), QString(200000 + gen % 7, QChar(u'a' + gen % 26)));
            lastGen = gen;
        }
        QVERIFY(lastGen > 0);
        QVERIFY(QDir(dir).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], kWriterArg) == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]));
    TestSettingsFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_file.moc"
