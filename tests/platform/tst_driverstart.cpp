// DriverSupervisor on the simulated audio system, whose driver can be
// removed and installed again, with a launcher the test stands in for; and
// DriverLauncher with a recording systemctl and a stand-in driver program.
#include "DriverLauncher.h"
#include "DriverSupervisor.h"
#include "Notifications.h"
#include "SimAudioSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using pal::DriverLauncher;
using pal::DriverSupervisor;
using pal::SimAudioSystem;

namespace {

// Launcher calls with their times; `installs` makes a call bring the driver back.
struct Launches
{
    // Guards `at`, which the launcher appends to while the test reads it through count() and
    // times(). The two switches are atomic and need no lock.
    std::mutex m;
    std::vector<qint64> at;
    QElapsedTimer clock;
    // Separate from `result`, so that a launch can report success and still bring no driver, which
    // is one of the cases the supervisor has to back off from.
    std::atomic<bool> installs {true};
    std::atomic<bool> result {true};

    Launches() { clock.start(); }
    // The returned callable holds a pointer to this object, so the Launches must outlive the
    // supervisor that calls it. The tests declare it before the supervisor, which is therefore
    // destroyed first.
    DriverSupervisor::Launch launcher()
    {
        return [this] {
            {
                // Held only for recording the time; the block ends before the call into the
                // simulated system, so that call never runs under this lock.
                std::lock_guard g(m);
                at.push_back(clock.elapsed());
            }
            if (installs)
                SimAudioSystem::instance().installDriver(true);
            return result.load();
        };
    }
    int count()
    {
        std::lock_guard g(m);
        return int(at.size());
    }
    std::vector<qint64> times()
    {
        // Copies the list under the lock, so the caller can walk it while further launches are
        // still being recorded.
        std::lock_guard g(m);
        return at;
    }
};

// Short times to keep the tests quick. With a first wait of 200 ms that doubles up to the cap of
// 800 ms, fruitless starts are spaced by 200, 400, 800, 800 ms. Tests change single fields of the
// returned copy.
DriverSupervisor::Options fast()
{
    DriverSupervisor::Options o;
    o.absentGrace = 50ms;
    o.startWait = 200ms;
    o.maxBackoff = 800ms;
    return o;
}

// Writes an executable shell script that stands in for systemctl or the driver. It is closed, and
// so flushed, before it is made executable and run. The result covers opening the file and setting
// its permissions; the write itself is not checked.
bool writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that cannot be opened reads as an empty string, so a test can poll a file which a started
// program has yet to create.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The first tests drive the supervisor with a fake launcher and the simulated system; the later
// ones run the real launcher against scripts in a temporary folder. The scripts log their
// arguments or leave marker files, which is how the tests see what was run.
class TestDriverStart : public QObject
{
    Q_OBJECT
private slots:
    // The simulated system is one instance shared by the whole process, so a driver removed by one
    // test would still be gone in the next. Qt Test calls this before each test function and each
    // data row.
    void init() { SimAudioSystem::instance().reset(); }
    void cleanup() { SimAudioSystem::instance().reset(); }

    void runningDriverIsLeftAlone()
    {
        Launches launches;
        // Without a grace an absent driver is started in the pass that finds it absent.
        std::atomic<int> passes {0};
        DriverSupervisor::Options o = fast();
        o.absentGrace = 0ms;
        // Serves as a pass counter here: it always answers ready, and its count shows that the
        // supervisor has really looked before the test concludes that nothing was started.
        o.systemReady = [&] {
            ++passes;
            return true;
        };
        DriverSupervisor s(SimAudioSystem::instance(), launches.launcher(), o);
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(passes.load() >= 1, 30000);
        s.stop(); // the pass under way ends first
        QCOMPARE(launches.count(), 0);
    }

    void absentDriverIsStartedOnceAndEachTimeItEnds()
    {
        SimAudioSystem &sys = SimAudioSystem::instance();
        // Removed before the supervisor starts, so that the first pass already finds it absent.
        sys.installDriver(false);
        Launches launches;
        DriverSupervisor s(sys, launches.launcher(), fast());
        s.start();
        QTRY_COMPARE_WITH_TIMEOUT(launches.count(), 1, 10000);
        QTRY_VERIFY(sys.driverOutputDevice() != 0);
        // 400 ms is twice the 200 ms start wait, so a needless second start of a driver that did
        // appear would show up in the count.
        QTest::qWait(400);
        QCOMPARE(launches.count(), 1);

        // It ends: started again, without waiting for the start back-off.
        sys.installDriver(false);
        QTRY_COMPARE_WITH_TIMEOUT(launches.count(), 2, 10000);
        QTRY_VERIFY(sys.driverOutputDevice() != 0);
        QTest::qWait(400);
        QCOMPARE(launches.count(), 2);
    }

    void startsThatBringNothingWaitLongerEachTime_data()
    {
        // Both rows bring no driver and expect the same waits: what counts is whether the driver
        // appears, not what the launcher returned.
        QTest::addColumn<bool>("launchSucceeds");
        QTest::newRow("started but never appears") << true;
        QTest::newRow("start fails") << false;
    }
    void startsThatBringNothingWaitLongerEachTime()
    {
        QFETCH(bool, launchSucceeds);
        SimAudioSystem &sys = SimAudioSystem::instance();
        sys.installDriver(false);
        Launches launches;
        launches.installs = false;
        launches.result = launchSucceeds;
        DriverSupervisor s(sys, launches.launcher(), fast());
        s.start();
        // At least five rather than exactly five, because another launch may come between two
        // polls. Five launches give the four gaps checked below.
        QTRY_VERIFY_WITH_TIMEOUT(launches.count() >= 5, 20000);
        s.stop();
        // Waits of at least 200, 400, 800, 800 ms (the cap) between them.
        const std::vector<qint64> t = launches.times();
        // Lower bounds only, since a busy machine can stretch a gap but must not shorten it. The 5
        // ms allowance in the loop absorbs the rounding of times kept in whole milliseconds.
        const qint64 least[] = {200, 400, 800, 800};
        for (std::size_t i = 1; i < 5; ++i)
            QVERIFY2(t[i] - t[i - 1] >= least[i - 1] - 5,
                     qPrintable(QStringLiteral("launch %1 after %2 ms").arg(i).arg(t[i] - t[i - 1])));
    }

    // A driver that keeps failing is no longer started (the user is told
    // once), until it comes back by other means.
    void repeatedFailuresStopTheStartsAndTellTheUserOnce()
    {
        SimAudioSystem &sys = SimAudioSystem::instance();
        sys.installDriver(false);
        Launches launches;
        launches.installs = false;
        std::atomic<int> told {0};
        DriverSupervisor::Options o = fast();
        // Three starts that bring nothing exhaust the limit, so the give-up callback is expected
        // once, with the launch count at exactly three.
        o.maxFailedStarts = 3;
        o.onGiveUp = [&] { ++told; };
        DriverSupervisor s(sys, launches.launcher(), o);
        s.start();
        QTRY_COMPARE_WITH_TIMEOUT(told.load(), 1, 20000);
        QCOMPARE(launches.count(), 3);
        // Past the longest wait between starts: none more.
        QTest::qWait(int(o.maxBackoff.count()) * 2);
        QCOMPARE(launches.count(), 3);

        // Brought back by hand, it is looked after again; failing again
        // tells nobody a second time.
        static std::atomic<bool> up {false};
        // A Qt message handler is a plain function pointer and its lambda cannot capture, hence
        // the static flag. It is cleared here, before the handler is installed, because a static
        // keeps its value from an earlier run.
        up = false;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &text) {
            if (text.contains(QLatin1String("the virtual driver is up")))
                up = true;
        });
        // Done after the handler is in place, so the supervisor's message cannot slip by. The test
        // waits for that message before removing the driver again; otherwise the supervisor might
        // never notice that it had been back.
        sys.installDriver(true);
        const bool seen = QTest::qWaitFor([] { return up.load(); }, 10000);
        // Restored before the check, because a failing QVERIFY returns from the function and would
        // leave the handler installed for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY(seen);
        sys.installDriver(false);
        // The launcher still installs nothing, so the one new launch, the fourth, shows that the
        // return of the driver lifted the stop on starts.
        QTRY_COMPARE_WITH_TIMEOUT(launches.count(), 4, 10000);
        QCOMPARE(told.load(), 1);
    }

    // The notice of a supervisor that gave up reaches the desktop in the
    // interface's language, from the application's own catalogue.
    void giveUpNoticeIsInTheInterfaceLanguage_data()
    {
        // One row per language. A missing catalogue fails at load(), and a missing entry fails
        // where the text is compared with its English source.
        QTest::addColumn<QString>("code");
        for (const char *code : {"zh_CN", "zh_TW", "ja_JP", "ru_RU", "de_DE", "fr_FR", "es_ES", "it_IT"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void giveUpNoticeIsInTheInterfaceLanguage()
    {
        QFETCH(QString, code);
        QTranslator catalogue;
        QVERIFY(catalogue.load(QStringLiteral(":/translations/VEXOVelmora_%1.qm").arg(code)));
        QVERIFY(QCoreApplication::installTranslator(&catalogue));
        // Drops requests recorded earlier, so that the single one expected below comes from this
        // call alone.
        Notifications::reset();
        pal::notifyDriverOff();
        Notifications::waitForCompletions();
        QCoreApplication::removeTranslator(&catalogue);
        const auto notes = Notifications::requests();
        QCOMPARE(notes.size(), 1);
        // These must match the source strings in the catalogue letter for letter, since the source
        // text is the lookup key together with the context "DriverSupervisor".
        const char *title = "Virtual audio devices are off";
        const char *body = "The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. "
                           "Quit VEXO Velmora and start it again to turn them back on.";
        // The text must first differ from the English source: an entry missing from the catalogue
        // would leave the notice in English. Only then is it compared with the catalogue's own
        // translation.
        QVERIFY2(notes.first().title != QLatin1String(title), qPrintable(notes.first().title));
        QCOMPARE(notes.first().title, catalogue.translate("DriverSupervisor", title));
        QVERIFY2(notes.first().body != QLatin1String(body), qPrintable(notes.first().body));
        QCOMPARE(notes.first().body, catalogue.translate("DriverSupervisor", body));
    }

    void driverThatAnswersWithoutItsDevicesIsNotStartedAgain()
    {
        SimAudioSystem &sys = SimAudioSystem::instance();
        sys.installDriver(false);
        Launches launches;
        std::atomic<int> asked {0};
        DriverSupervisor::Options o = fast();
        // Stands for a driver that still answers although its devices are absent from the system.
        // Its count lets the test wait for several such decisions instead of for a fixed time.
        o.driverAnswers = [&] {
            ++asked;
            return true;
        };
        DriverSupervisor s(sys, launches.launcher(), o);
        s.start();
        // Each pass that finds it answering decides against a start.
        QTRY_VERIFY_WITH_TIMEOUT(asked.load() >= 3, 30000);
        QCOMPARE(launches.count(), 0);
    }

    void nothingIsStartedBeforeTheSystemIsReady()
    {
        SimAudioSystem &sys = SimAudioSystem::instance();
        sys.installDriver(false);
        Launches launches;
        // Atomic, as the test changes it while the supervisor may be asking.
        std::atomic<bool> ready {false};
        std::atomic<int> asked {0};
        DriverSupervisor::Options o = fast();
        o.systemReady = [&] {
            ++asked;
            return ready.load();
        };
        DriverSupervisor s(sys, launches.launcher(), o);
        s.start();
        // Waits until the supervisor has asked at least once; before that, a launch count of zero
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(asked.load() >= 1, 30000);
        QCOMPARE(launches.count(), 0);
        ready = true;
        // The next check (at most 2 s later) finds the server ready.
        QTRY_COMPARE_WITH_TIMEOUT(launches.count(), 1, 10000);
    }

    // ---- the launcher ----

    void installedServiceIsStartedThroughSystemctl()
    {
        // The stub systemctl and its call log live here and go away with the object when the test
        // ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString calls = dir.filePath("calls");
        QVERIFY(writeScript(dir.filePath("systemctl"),
                            "echo \"$*\" >> '" + calls.toUtf8() + "'\n"
                            "case \"$*\" in *show*) echo loaded ;; esac\nexit 0\n"));
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        // This path does not exist, so a launcher that fell back to the program could not succeed;
        // success has to come from the service.
        o.program = dir.filePath("no-such-driver");
        DriverLauncher launcher(o);
        QVERIFY(launcher.launch());
        QCOMPARE(launcher.how(), DriverLauncher::How::Service);
        // The log holds one line per call, so this checks the order too: the unit's load state is
        // asked first, and the start follows only because the stub answered "loaded".
        QCOMPARE(readAll(calls).split('\n', Qt::SkipEmptyParts),
                 QStringList({"--user show --property=LoadState --value velmora-driver.service",
                              "--user start velmora-driver.service"}));
    }

    void serviceHeldBackByItsStartLimitIsResetOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString calls = dir.filePath("calls");
        // The first start fails; after reset-failed it succeeds.
        QVERIFY(writeScript(dir.filePath("systemctl"),
                            "echo \"$*\" >> '" + calls.toUtf8() + "'\n"
                            "case \"$*\" in\n"
                            "*show*) echo loaded ;;\n"
                            "*reset-failed*) touch '" + dir.filePath("reset").toUtf8() + "' ;;\n"
                            "*start*) [ -e '" + dir.filePath("reset").toUtf8() + "' ] || exit 1 ;;\n"
                            "esac\nexit 0\n"));
        // The stub keeps its state in a marker file: a start exits with 1 until reset-failed has
        // created the file "reset". One launch() therefore goes through show, start, reset-failed
        // and start again.
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        o.program = dir.filePath("no-such-driver");
        DriverLauncher launcher(o);
        QVERIFY(launcher.launch());
        QCOMPARE(launcher.how(), DriverLauncher::How::Service);
        QCOMPARE(readAll(calls).split('\n', Qt::SkipEmptyParts),
                 QStringList({"--user show --property=LoadState --value velmora-driver.service",
                              "--user start velmora-driver.service", "--user reset-failed velmora-driver.service",
                              "--user start velmora-driver.service"}));

        // Failing again later in the same run: the start limit holds.
        QVERIFY(QFile::remove(dir.filePath("reset")));
        // With the marker gone a start fails again, and with the log gone the next comparison sees
        // the second launch alone.
        QVERIFY(QFile::remove(calls));
        // The same launcher object is used on purpose: it has spent its one reset, so this launch
        // asks, starts once, fails and does not call reset-failed.
        QVERIFY(!launcher.launch());
        QCOMPARE(readAll(calls).split('\n', Qt::SkipEmptyParts),
                 QStringList({"--user show --property=LoadState --value velmora-driver.service",
                              "--user start velmora-driver.service"}));
    }

    // While the unit is loaded the program is never started beside it, also
    // when the unit does not start or systemctl does not answer.
    void loadedUnitIsNeverJoinedByTheProgram_data()
    {
        // Shell text placed into the start branch of the stub. With "exec sleep 600" the sleep
        // replaces the shell, so ending that one process ends the hang and leaves no child behind.
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QStringList>("calls");
        // The expected calls differ by row: a start that fails is tried again after a reset, while
        // one that times out gets neither a reset nor a second try.
        const QString show = "--user show --property=LoadState --value velmora-driver.service";
        const QString start = "--user start velmora-driver.service";
        // Every call answers: a time-out no busy machine reaches.
        QTest::newRow("start fails") << QByteArray("exit 1") << 120000
                                     << QStringList{show, start, "--user reset-failed velmora-driver.service", start};
        // The launcher's time-out ends the wait for an answer; the other
        // calls answer well inside it.
        QTest::newRow("start hangs") << QByteArray("exec sleep 600") << 5000 << QStringList{show, start};
    }
    void loadedUnitIsNeverJoinedByTheProgram()
    {
        QFETCH(QByteArray, start);
        QFETCH(int, timeoutMs);
        QFETCH(QStringList, calls);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // In the stub's pattern for a start the word must have a space on both sides, so only the
        // start command itself takes that branch.
        const QString log = dir.filePath("calls");
        QVERIFY(writeScript(dir.filePath("systemctl"),
                            "echo \"$*\" >> '" + log.toUtf8() + "'\n"
                            "case \"$*\" in\n"
                            "*show*) echo loaded ;;\n"
                            "*\\ start\\ *) " + start + " ;;\n"
                            "esac\nexit 0\n"));
        // The program exists and could run, and it would leave this file. Its absence at the end
        // shows that the launcher held back by choice and not because the program was missing.
        const QString ran = dir.filePath("program-ran");
        QVERIFY(writeScript(dir.filePath("velmora-driver"), "touch '" + ran.toUtf8() + "'\n"));
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        o.program = dir.filePath("velmora-driver");
        o.timeoutMs = timeoutMs;
        DriverLauncher launcher(o);
        QVERIFY(!launcher.launch());
        QCOMPARE(launcher.how(), DriverLauncher::How::None);
        QCOMPARE(readAll(log).split('\n', Qt::SkipEmptyParts), calls);
        QVERIFY(!QFileInfo::exists(ran));
    }

    // Without a user manager the program is run, and the log says so once.
    void withoutAUserManagerTheLogSaysSoOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeScript(dir.filePath("systemctl"), "echo 'Failed to connect to bus' >&2\nexit 1\n"));
        const QString ran = dir.filePath("program-ran");
        // Appends one "x" per run, so the number of letters is the number of times the program was
        // started.
        QVERIFY(writeScript(dir.filePath("velmora-driver"), "echo x >> '" + ran.toUtf8() + "'\n"));
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        o.program = dir.filePath("velmora-driver");
        DriverLauncher launcher(o);
        // Static for the captureless message handler below, and cleared because it would otherwise
        // keep the lines of an earlier run.
        static QStringList said;
        said.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &text) { said << text; });
        // Both launches run, and the handler is put back, before anything is checked, so a failure
        // cannot leave the handler installed.
        const bool first = launcher.launch();
        const bool second = launcher.launch();
        qInstallMessageHandler(previous);
        QVERIFY(first && second);
        QCOMPARE(launcher.how(), DriverLauncher::How::Program);
        QCOMPARE(said.filter("no systemd user manager").size(), 1);
        // Two letters mean that the second launch ran the program as well, although it did not
        // repeat the log line. Polled, because a started program may not have written yet when
        // launch() returns.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(ran).count('x'), 2, 10000);
    }

    void withoutTheServiceTheProgramRunsInASessionOfItsOwn_data()
    {
        // The body of the stub systemctl. Either answer, a unit that is not found or a failing
        // call, has to lead to the program being run.
        QTest::addColumn<QByteArray>("systemctl");
        QTest::addColumn<bool>("fifoLog"); // a FIFO nobody reads in the log's place
        QTest::newRow("no such unit") << QByteArray("echo not-found\nexit 0\n") << false;
        QTest::newRow("no user manager") << QByteArray("echo 'Failed to connect to bus' >&2\nexit 1\n") << false;
        QTest::newRow("FIFO as its log") << QByteArray("echo not-found\nexit 0\n") << true;
    }
    void withoutTheServiceTheProgramRunsInASessionOfItsOwn()
    {
        QFETCH(QByteArray, systemctl);
        QFETCH(bool, fifoLog);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeScript(dir.filePath("systemctl"), systemctl));
        // Opening a FIFO for writing normally blocks until someone reads it. The row checks that a
        // launch with one in the log's place still returns and starts the program.
        if (fifoLog)
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("velmora-driver.log")).constData(), 0600), 0);
        const QString out = dir.filePath("program-out");
        // The stand-in driver reports its session and the descriptors it
        // inherited, and writes to its output.
        QFile program(dir.filePath("velmora-driver"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // The report is written under a temporary name and then renamed, so once the final name
        // exists both lines are complete. The print comes after the rename and is meant for the
        // log.
        program.write("#!/usr/bin/env python3\n"
                      "import os\n"
                      "fds = sorted(int(f) for f in os.listdir('/proc/self/fd'))\n"
                      "with open('" + out.toUtf8() + ".tmp', 'w') as f:\n"
                      "    f.write('sid %d\\n' % os.getsid(0))\n"
                      "    f.write(' '.join(str(d) for d in fds) + '\\n')\n"
                      "os.rename('" + out.toUtf8() + ".tmp', '" + out.toUtf8() + "')\n"
                      "print('driver-output', flush=True)\n");
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        o.program = dir.filePath("velmora-driver");
        // Set in every row; in the FIFO row this path is the FIFO made above.
        o.logFile = dir.filePath("velmora-driver.log");
        DriverLauncher launcher(o);
        QVERIFY(launcher.launch());
        QCOMPARE(launcher.how(), DriverLauncher::How::Program);
        // A new session's first process can take many seconds to run on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out), 90000);
        const QStringList lines = readAll(out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The first line is the program's session id. It must differ from the test's own, which
        // shows that the program does not share the session it was launched from.
        QVERIFY2(lines.first() != QStringLiteral("sid %1").arg(getsid(0)), qPrintable(lines.first()));
        // Standard input, output and error only, and the folder being listed.
        QVERIFY2(lines[1].split(' ').size() <= 4 && lines[1].startsWith("0 1 2"), qPrintable(lines[1]));
        if (fifoLog)
            return; // started, logging nowhere
        // Polled separately, because the program prints only after its report is in place; the
        // report being there does not mean the log has been written.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(o.logFile).contains("driver-output"), 90000);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(o.logFile).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: only the owner may read
        // and write the log.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void missingProgramIsAFailure()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The unit is reported as not found, which sends the launcher to the program, and that
        // file is never created here.
        QVERIFY(writeScript(dir.filePath("systemctl"), "echo not-found\n"));
        DriverLauncher::Options o;
        o.systemctl = dir.filePath("systemctl");
        o.program = dir.filePath("velmora-driver");
        DriverLauncher launcher(o);
        // Has to come before the launch. It keeps the expected warning out of the output and also
        // fails the test if the warning never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot start the virtual driver"));
        QVERIFY(!launcher.launch());
        QCOMPARE(launcher.how(), DriverLauncher::How::None);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestDriverStart)
#include "tst_driverstart.moc"
