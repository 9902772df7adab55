/*
 * Tests the application log from end to end: Qt messages and the standard streams go in, and the
 * file on disk is read back and matched against the expected line shape. The same executable plays
 * three roles, chosen in main by its first argument: it runs the tests, or it is a child that
 * installs the logger, emits one message and ends. The slots of the parent share one installed
 * logger and one file, whose path initTestCase stores, so they depend on running in declaration
 * order, and several empty the file first so that their counts hold. The start-up switch and the
 * fatal message need a fresh process per case.
 */
#include "AppLogger.h"
#include "SettingsFormat.h"
#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <sys/stat.h>
#include <thread>

// Passed as the first argument when a test starts this same executable again; main compares them
// before QTest sees the command line.
static const char *kInstallChild = "--install-child";
static const char *kFatalChild = "--fatal-child";

// The expected log path, VEXO/VEXO Velmora below the data home, holds the organization name and
// then the application name. main calls this ahead of the child branches, so parent and children
// run under the same names.
static void nameApplication()
{
    QCoreApplication::setApplicationName("VEXO Velmora");
    QCoreApplication::setOrganizationName("VEXO");
}

// Returns an empty list for a file that can't be opened as well as for an empty one; a caller that
// must tell them apart checks the file itself. Splitting "a\nb\n" gives "a", "b" and "", and the
// last piece is dropped because it is just the final newline. Blank lines in between and an
// unterminated last line are kept.
static QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "yyyy-MM-dd HH:mm:ss.zzz [TAG  ] text"
static const QRegularExpression kLine(
    R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[(.{5})\] (.*)$)");

class TestAppLogger : public QObject
{
    Q_OBJECT

    QString path;

    // Reads the file afresh on each call. With no lines the index is -1, for which value() gives a
    // null string instead of asserting, so the caller's own check fails.
    QString lastLine() const { return readLines(path).value(readLines(path).size() - 1); }

private slots:
    // The variable is set before install(), so that a stored setting can't switch the log off for
    // the tests that follow. XDG_DATA_HOME has to be set by whoever starts the test: unset, the
    // expected path would begin at "/VEXO" and the comparison fails.
    void initTestCase()
    {
        qputenv("VEXO_LOG", "1");
        AppLogger::install();
        path = AppLogger::logFilePath();
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QCOMPARE(path, dataHome + "/VEXO/VEXO Velmora/vexo_velmora.log");
        QVERIFY(AppLogger::isEnabled());
    }

    void startLineAndSecondInstall()
    {
        const auto countStarts = [this] {
            return readLines(path).filter("==== VEXO Velmora log start (").size();
        };
        QCOMPARE(countStarts(), 1);
        // first() needs a line to exist, which the count above has shown. The start line must also
        // be the very first, so the data folder may hold no log from an earlier run.
        const QRegularExpressionMatch m = kLine.match(readLines(path).first());
        QVERIFY(m.hasMatch());
        // Tags are padded to five characters to keep the texts aligned, hence the space after
        // INFO.
        QCOMPARE(m.captured(2), QString("INFO "));
        QVERIFY(QRegularExpression(R"(^==== VEXO Velmora log start \( \d{4}-\d\d-\d\d \d\d:\d\d:\d\d , enabled= true \) ====$)")
                    .match(m.captured(3)).hasMatch());
        AppLogger::install();
        QCOMPARE(countStarts(), 1);
    }

    // Types travel as int so that a row can hold a value outside the enum: Qt's types run from 0
    // to 4, and 5 must get the question marks. The fatal type has no row here because it would end
    // the process; fatalMessageReachesTheFile covers it in a child.
    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tag");
        QTest::newRow("debug") << int(QtDebugMsg) << "DEBUG";
        QTest::newRow("info") << int(QtInfoMsg) << "INFO ";
        QTest::newRow("warning") << int(QtWarningMsg) << "WARN ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "ERROR";
        QTest::newRow("unknown") << 5 << "?????";
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, tag);
        // Non-ASCII characters and quotation marks show that the text reaches the file as UTF-8
        // and without added quoting or escaping.
        const QString text = QString::fromUtf8("消息 \"quoted\" %1").arg(type);
        // A category of its own: the default category drops unknown types.
        qt_message_output(QtMsgType(type), QMessageLogContext(nullptr, 0, nullptr, "test"), text);
        const QRegularExpressionMatch m = kLine.match(lastLine());
        QVERIFY2(m.hasMatch(), qPrintable(lastLine()));
        QCOMPARE(m.captured(2), tag);
        QCOMPARE(m.captured(3), text);
        const QDateTime when = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
        // The stamp is parsed as local time, so one written in UTC would fail wherever the zone
        // has an offset. Five seconds leave room for a slow machine.
        QVERIFY(qAbs(when.msecsTo(QDateTime::currentDateTime())) < 5000);
    }

    // 5 * 1024 * 1024 is 5242880. The first two rows pin the limit as inclusive: at that size the
    // file is moved away before the new line is written, while at 5242879 it still takes the line.
    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("exactly 5 MiB") << qint64(5242880) << true;
        QTest::newRow("one byte less") << qint64(5242879) << false;
        QTest::newRow("above") << qint64(6000000) << true;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        const QString backup = path + ".1";
        {
            // Both files are rewritten behind the logger's back. The enclosing block closes them,
            // and so flushes the writes, before the next message is logged.
            QFile old(backup);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("older backup\n");
            QFile log(path);
            QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(log.resize(size));
        }
        qInfo("after fill");
        if (rotated) {
            // The backup has the size of the filled log, so the whole file was moved and replaced
            // the older backup; the new message stands alone in a fresh log.
            QCOMPARE(QFileInfo(backup).size(), size);
            const QStringList lines = readLines(path);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().endsWith("[INFO ] after fill"));
        } else {
            QCOMPARE(readLines(backup), QStringList{"older backup"});
            // The fill is zero bytes without a newline, so the message shares a line with them.
            // endsWith copes with that, where kLine would not match.
            QVERIFY(QFileInfo(path).size() > size);
            QVERIFY(lastLine().endsWith("[INFO ] after fill"));
        }
    }

    // The log holds serial numbers and addresses: only its user may read it.
    void logIsPrivate()
    {
        // Gives the permission bits together with setuid, setgid and sticky, or -1 when stat
        // fails, so that a missing file can't equal an expected mode.
        const auto mode = [](const QString &p) {
            struct stat st {};
            return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        qInfo("a line");
        QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(mode(path), 0600);
        // Deleting the file under the running logger makes the next message create it again. The
        // mode has to be right on that path too, not just at installation.
        QVERIFY(QFile::remove(path));
        qInfo("a line in a new file");
        QCOMPARE(mode(path), 0600);
        QVERIFY(lastLine().endsWith("[INFO ] a line in a new file"));
    }

    void clearLeavesEmptyLogAndNoBackup()
    {
        // Both files must exist beforehand, or the checks after clear() would prove nothing about
        // the backup.
        qInfo("something");
        QFile backup(path + ".1");
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.close();
        AppLogger::clear();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!QFileInfo::exists(path + ".1"));
    }

    void standardStreamsForwarded_data()
    {
        QTest::addColumn<int>("stream");
        QTest::newRow("cout") << 0;
        QTest::newRow("cerr") << 1;
        QTest::newRow("wcout") << 2;
        QTest::newRow("wcerr") << 3;
    }
    void standardStreamsForwarded()
    {
        QFETCH(int, stream);
        AppLogger::clear();
        const auto write = [stream](const char *narrow, const wchar_t *wide, bool flush) {
            if (stream < 2) {
                std::ostream &os = stream == 0 ? std::cout : std::cerr;
                os << narrow;
                if (flush)
                    os.flush();
            } else {
                std::wostream &os = stream == 2 ? std::wcout : std::wcerr;
                os << wide;
                if (flush)
                    os.flush();
            }
        };
        write("a\r\nb\n", L"a\r\nb\n", false);
        // std::cerr flushes after each output by default, yet its row expects the same joined
        // "n=5" as the buffered streams: a piece may not become a line of its own.
        write("n=", L"n=", false); // written in pieces, one line
        write("5\n", L"5\n", false);
        // Ends an empty line, which must not be logged: the expected list has nothing between
        // "n=5" and the last text.
        write("\n", L"\n", false);
        write("", L"", true); // a flush with nothing pending logs nothing
        // Without a newline the text stays pending, so the file still has three lines; the
        // explicit flush after the count adds the fourth. The wide streams get the same characters
        // as wide literals and must yield the same UTF-8.
        write("grüße", L"grüße", false);
        QCOMPARE(readLines(path).size(), 3);
        write("", L"", true);

        const QStringList lines = readLines(path);
        const QStringList expected{"a", "b", "n=5", QString::fromUtf8("grüße")};
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QRegularExpressionMatch m = kLine.match(lines.at(i));
            QVERIFY(m.hasMatch());
            QCOMPARE(m.captured(2), QString("DEBUG"));
            QCOMPARE(m.captured(3), expected.at(i));
        }
    }

    void threadsNeverInterleaveWithinALine()
    {
        AppLogger::clear();
        // A line is 4000 letters plus 32 characters of stamp and tag and a newline, so 1600 lines
        // make 6452800 bytes: more than one rotation limit and less than two. A second rotation
        // would replace the first backup and lose lines, so keep the product in that range.
        constexpr int kThreads = 8;
        constexpr int kLines = 200;
        constexpr int kLength = 4000; // 8 * 200 * 4000 bytes passes the rotation size
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Each thread repeats one letter, A to H, so a line mixed from two threads would
                // show a foreign letter.
                const QString text(kLength, QChar(u'A' + t));
                for (int i = 0; i < kLines; ++i)
                    qDebug().noquote() << text;
            });
        }
        for (auto &th : threads)
            th.join();

        QVERIFY(QFileInfo::exists(path + ".1")); // rotated once, between two lines
        const QStringList lines = readLines(path + ".1") + readLines(path);
        QCOMPARE(lines.size(), kThreads * kLines);
        QList<int> perThread(kThreads, 0);
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = kLine.match(line);
            QVERIFY(m.hasMatch());
            const QString text = m.captured(3);
            QCOMPARE(text.size(), kLength);
            const QChar c = text.at(0);
            QCOMPARE(text.count(c), kLength);
            // The text is known by now to hold a single character, so its first letter names the
            // thread: "C" counts for index 2.
            ++perThread[c.unicode() - u'A'];
        }
        QCOMPARE(perThread, QList<int>(kThreads, kLines));
        AppLogger::clear();
    }

    void setEnabledPersistsInUnscopedStore()
    {
        SettingsManager *s = SettingsManager::instance();
        // A scope is active while the switch changes, so a write that followed the current scope
        // would show up in the model's store.
        s->setDeviceScope("r40");
        AppLogger::clear();
        AppLogger::setEnabled(false);
        QVERIFY(!AppLogger::isEnabled());
        qInfo("while off");
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!s->contains("enable_log")); // not in the model's store

        // Opens the unscoped store by its path, independent of the scope the manager has at this
        // moment.
        QSettings unscoped(qEnvironmentVariable("XDG_CONFIG_HOME") + "/VEXO Velmora/Settings.vconf",
                           velmora::typedSettingsFormat());
        QCOMPARE(unscoped.value("enable_log"), QVariant(false));

        // An empty scope selects the unscoped store, so the manager now finds the same key.
        s->setDeviceScope(QString());
        QCOMPARE(s->getValue("enable_log"), QVariant(false));
        AppLogger::setEnabled(true);
        QCOMPARE(s->getValue("enable_log"), QVariant(true));
        qInfo("while on");
        QVERIFY(lastLine().endsWith("[INFO ] while on"));
    }

    // Each row runs the real install in a fresh process with its own folders.
    void switchAtInstall_data()
    {
        QTest::addColumn<QVariant>("env");    // invalid: unset
        QTest::addColumn<QVariant>("stored"); // invalid: no stored value
        QTest::addColumn<bool>("on");
        // A recognised value beats the stored one, whatever its case or surrounding spaces. An
        // unrecognised or empty one counts as unset: the stored value decides, and with nothing
        // stored the log is on.
        QTest::newRow("' On ' over stored off") << QVariant(" On ") << QVariant(false) << true;
        QTest::newRow("TRUE over stored off") << QVariant("TRUE") << QVariant(false) << true;
        QTest::newRow("yes over stored off") << QVariant("yes") << QVariant(false) << true;
        QTest::newRow("0 over stored on") << QVariant("0") << QVariant(true) << false;
        QTest::newRow("False over stored on") << QVariant("False") << QVariant(true) << false;
        QTest::newRow("2 leaves stored off") << QVariant("2") << QVariant(false) << false;
        QTest::newRow("enabled leaves default on") << QVariant("enabled") << QVariant() << true;
        QTest::newRow("empty leaves stored off") << QVariant("") << QVariant(false) << false;
        QTest::newRow("unset, stored off") << QVariant() << QVariant(false) << false;
        QTest::newRow("unset, stored on") << QVariant() << QVariant(true) << true;
        QTest::newRow("unset, nothing stored") << QVariant() << QVariant() << true;
    }
    void switchAtInstall()
    {
        QFETCH(QVariant, env);
        QFETCH(QVariant, stored);
        QFETCH(bool, on);

        QTemporaryDir config, data;
        // The QSettings object writes its file when it is destroyed at the end of this block,
        // before the child starts. Rows without a stored value leave the folder empty.
        if (stored.isValid()) {
            QSettings s(config.path() + "/VEXO Velmora/Settings.vconf",
                        velmora::typedSettingsFormat());
            s.setValue("enable_log", stored);
        }
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("XDG_CONFIG_HOME", config.path());
        pe.insert("XDG_DATA_HOME", data.path());
        // initTestCase put VEXO_LOG=1 into this process, and a child would inherit it; left in,
        // the unset rows would test the value 1.
        pe.remove("VEXO_LOG");
        if (env.isValid())
            pe.insert("VEXO_LOG", env.toString());

        QProcess child;
        child.setProcessEnvironment(pe);
        child.start(QCoreApplication::applicationFilePath(), {kInstallChild});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The previous handler sees every message, whatever the switch.
        QVERIFY(child.readAllStandardError().contains("child message"));

        const QString log = data.path() + "/VEXO/VEXO Velmora/vexo_velmora.log";
        // Switched off, the child may not even create an empty file.
        if (!on) {
            QVERIFY(!QFileInfo::exists(log));
            return;
        }
        const QStringList lines = readLines(log);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).contains("enabled= true"));
        QVERIFY(lines.at(1).endsWith("[WARN ] child message"));
    }

    void fatalMessageReachesTheFile()
    {
        QTemporaryDir data;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("XDG_DATA_HOME", data.path());
        QProcess child;
        child.setProcessEnvironment(pe);
        child.start(QCoreApplication::applicationFilePath(), {kFatalChild});
        QVERIFY(child.waitForFinished(30000));
        // qFatal normally aborts, which counts as a crash exit; a plain nonzero exit code is
        // accepted as well.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        const QStringList lines = readLines(data.path() + "/VEXO/VEXO Velmora/vexo_velmora.log");
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.last().endsWith("[FATAL] fatal in child"));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    nameApplication();
    // The child branches return before qExec, which would reject their flags as unknown options.
    // This one leaves VEXO_LOG alone because switchAtInstall sets it per row, while the fatal
    // child sets it itself.
    if (argc > 1 && qstrcmp(argv[1], kInstallChild) == 0) {
        AppLogger::install();
        qWarning("child message");
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], kFatalChild) == 0) {
        qputenv("VEXO_LOG", "1");
        AppLogger::install();
        qFatal("fatal in child");
    }
    TestAppLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_logger.moc"
