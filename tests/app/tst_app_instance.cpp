// Subprocess tests of the application binary: single instance, quit paths.
#include "SettingsFormat.h"
#include "../bridge/XvfbServer.h"
#include "OpenGLDrawing.h"
#include "WestonServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Log messages of the application, compared to the character: cleanup done and leaving at once,
// cleanup starting, cleanup timed out after 2 seconds and exit forced, and another instance found
// and asked to show its window. A change of wording there must be made here too.
const QString kDone = QString::fromUtf8("资源清理完成，立即退出（跳过 Qt 引擎/渲染线程慢析构）");
const QString kStarting = QString::fromUtf8("应用程序即将退出，开始清理资源...");
const QString kTimeout = QString::fromUtf8("资源清理超时 2 秒，强制退出进程");
const QString kOtherRunning = QString::fromUtf8("检测到已有实例在运行，通知其显示窗口后退出本次启动");

QString qmlFile(const char *name)
{
    // The macro is joined to the path by the compiler, so it must be a string literal. The QML
    // files are read from the source tree, which has to be in place when the tests run.
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/app/qml/") + QLatin1String(name);
}

// Private folders shared by the processes of one case.
class Sandbox
{
public:
    Sandbox()
    {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
        for (const char *sub : {"config", "data", "runtime"})
            QDir(dir.path()).mkdir(sub);
        // The runtime folder is meant to be its user's alone (mode 0700); mkdir by itself would
        // leave the mode to the umask.
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner);
    }
    // A failed QVERIFY returns from the test at once, before the SIGTERM at its end, so whatever
    // still runs is killed here. This body runs before dir is destroyed, so the folder is removed
    // only after the processes have been dealt with.
    ~Sandbox()
    {
        for (QProcess *p : std::as_const(processes)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QString path(const QString &sub) const { return dir.path() + u'/' + sub; }
    // This path and the log's follow from the variables that start() sets: runtime is
    // XDG_RUNTIME_DIR and data is XDG_DATA_HOME. The names below them must match the
    // application's, or the waits on them time out.
    QString socketPath() const { return path("runtime/VEXO_Velmora_SingleInstance"); }
    QString logPath() const { return path("data/VEXO/VEXO Velmora/vexo_velmora.log"); }

    // Reads the whole file anew at each call. A log that is not there yet gives an empty list, so
    // a test can poll before the application has created it. Empty parts are dropped, so the final
    // newline does not make last() an empty string.
    QStringList logLines() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return lines;
    }
    // Counts the lines that end with the text, whatever time or level stands before it. Text in
    // the middle of a line is not counted, though waitForLog finds it there.
    int logCount(const QString &text) const
    {
        int n = 0;
        for (const QString &line : logLines())
            n += line.endsWith(text) ? 1 : 0;
        return n;
    }
    // Finds the text anywhere in a line, also in lines written before the call or by another
    // process of the sandbox. A time-out of 0 only looks at what is already written.
    bool waitForLog(const QString &text, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] { return !logLines().filter(text).isEmpty(); }, timeoutMs);
    }

    // Offscreen unless extra sets QT_QPA_PLATFORM; extra's variables are set
    // last, an empty value removes one.
    QProcess *start(const QString &program, const QStringList &args = {}, const QMap<QString, QString> &extra = {})
    {
        // Returns without waiting for the program to be up. The sandbox owns the process: the
        // pointer is good until the sandbox ends and must not be deleted by the caller.
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Values from the tester's own session must not reach the program: the two graphics
        // variables below would override the very choice that the scene graph tests check. As
        // extra is applied afterwards, a case can still set them.
        env.remove("VEXO_LOG");
        for (const char *var : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"})
            env.remove(var);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        p->setProcessEnvironment(env);
        // Standard error arrives together with standard output, so one readAll gives both, in the
        // tests that look at messages printed outside the log.
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program, args);
        processes << p;
        return p;
    }
    QProcess *startApp() { return start(QStringLiteral(VELMORA_EXE)); }
    // Runs the test host on a QML file of the tests, where startApp runs the real program. Both
    // get the same folders, so within one sandbox they share the log, the settings and the socket,
    // and a real second start meets a running host.
    QProcess *startHost(const char *qml, const QMap<QString, QString> &extra = {})
    {
        return start(QStringLiteral(VELMORA_TEST_HOST), {"--main", qmlFile(qml)}, extra);
    }

    QTemporaryDir dir;
    QList<QProcess *> processes;
};

// The names come from /proc, so the process must still be running: afterwards the list is empty. A
// thread that ends between the listing and the open is passed over. The kernel keeps at most 15
// characters of a name, so search for a short part of it.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Wants a normal end and code 0, as a crash can leave any code. Call it while the QProcess still
// counts as running: waitForFinished also returns false for one whose end an earlier
// event-processing wait has noticed. On success the output is left unread for the caller; after a
// time-out the process is left to the sandbox.
bool finishedWithZero(QProcess *p, int timeoutMs)
{
    if (!p->waitForFinished(timeoutMs)) {
        qWarning() << "still running:" << p->program();
        return false;
    }
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
        qWarning() << "ended" << p->exitStatus() << p->exitCode() << p->readAll();
    return p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

} // namespace

// A test here usually starts a program in a Sandbox of its own, waits for a log line or the
// socket, sends a signal and then checks the exit code and the log. The wait before the signal is
// needed: until the program has its handler in place, SIGTERM ends it by the default action, with
// no cleanup, and finishedWithZero fails.
class TestAppInstance : public QObject
{
    Q_OBJECT

private slots:
    void connectionRaisesRunningWindow_data()
    {
        QTest::addColumn<bool>("secondStart");
        QTest::newRow("second start sends SHOW") << true;
        QTest::newRow("empty connection") << false;
    }
    // The window must be raised in both rows. In the second one the test connects and disconnects
    // without sending a byte, so the connection alone has to be enough.
    void connectionRaisesRunningWindow()
    {
        QFETCH(bool, secondStart);
        Sandbox box;
        QProcess *main = box.startHost("HiddenMain.qml");
        QVERIFY(box.waitForLog("test main ready"));
        // The window starts hidden, so the lines awaited below can only be due to the connection.
        QCOMPARE(box.logCount("window visible true"), 0);

        if (secondStart) {
            // It ends by itself (two waits of at most 300 ms, no event loop);
            // the time-out is for a loaded machine and the sanitizers' start-up.
            QProcess *second = box.startApp();
            QVERIFY(finishedWithZero(second, 60000));
            // The second process writes to the same log, as both have the same data folder.
            QCOMPARE(box.logCount(kOtherRunning), 1);
        } else {
            QLocalSocket socket;
            socket.connectToServer(box.socketPath());
            QVERIFY(socket.waitForConnected(2000));
            socket.disconnectFromServer();
        }
        QVERIFY(box.waitForLog("window visible true"));
        QVERIFY(box.waitForLog("window active true"));
        QCOMPARE(main->state(), QProcess::Running);

        ::kill(main->processId(), SIGTERM);
        QVERIFY(finishedWithZero(main, 60000));
    }

    // Asked for help or the version, a program prints it and ends: with an
    // instance running too, which is neither raised nor told anything.
    void helpAndVersionPrintAndExit_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        // Without the escape, the dots of the version would match any character.
        const QString version = QRegularExpression::escape(QStringLiteral(VELMORA_VERSION));
        QTest::newRow("velmora --help") << VELMORA_EXE << "--help" << "^Usage: velmora .*--version";
        QTest::newRow("velmora -h") << VELMORA_EXE << "-h" << "^Usage: velmora ";
        QTest::newRow("velmora --version") << VELMORA_EXE << "--version" << "^velmora " + version + "\n$";
#ifdef VELMORA_DRIVER_PROGRAM
        QTest::newRow("velmora-driver --version")
            << VELMORA_DRIVER_PROGRAM << "--version" << "^velmora-driver " + version + "\n$";
#endif
    }
    void helpAndVersionPrintAndExit()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, expected);
        Sandbox box;
        QProcess *main = box.startHost("HiddenMain.qml");
        QVERIFY(box.waitForLog("test main ready"));
        QProcess *asked = box.start(program, {option});
        QVERIFY(finishedWithZero(asked, 60000));
        const QString out = QString::fromLocal8Bit(asked->readAll());
        // With this option the dot also matches newlines, so in the first row --version may stand
        // on a later line than the usage. Without the multiline option ^ is the start of the whole
        // output, so a warning printed first would fail the match.
        QVERIFY2(QRegularExpression(expected, QRegularExpression::DotMatchesEverythingOption).match(out).hasMatch(),
                 qPrintable(out));
        QCOMPARE(box.logCount(kOtherRunning), 0);
        QCOMPARE(main->state(), QProcess::Running);
        ::kill(main->processId(), SIGTERM);
        QVERIFY(finishedWithZero(main, 60000));
        // Counted after the main has ended, so that a window raised late would be in the log too.
        QCOMPARE(box.logCount("window visible true"), 0);
    }

    // SIGKILL leaves the program no chance to clean up, so its socket file stays although nobody
    // listens. The next start must not take that file for a running instance, but put a socket of
    // its own in its place.
    void staleSocketIsReplaced()
    {
        Sandbox box;
        QProcess *crashed = box.startApp();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(box.socketPath()); }, 60000));
        crashed->kill();
        QVERIFY(crashed->waitForFinished(30000));
        QVERIFY(QFileInfo::exists(box.socketPath())); // left behind

        QProcess *next = box.startApp();
        QVERIFY(box.waitForLog("==== VEXO Velmora log start"));
        // The file's existence proves nothing here, since the killed process left one: only an
        // accepted connection shows that the new process listens.
        QVERIFY(QTest::qWaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(box.socketPath());
            return probe.waitForConnected(200);
        }, 60000));
        QCOMPARE(next->state(), QProcess::Running);
        QCOMPARE(box.logCount(kOtherRunning), 0);

        // The new socket must do the full single-instance work again: the third start finds the
        // second and leaves, which brings the count from 0 to 1.
        QProcess *third = box.startApp();
        QVERIFY(finishedWithZero(third, 60000));
        QCOMPARE(box.logCount(kOtherRunning), 1);
        ::kill(next->processId(), SIGTERM);
        QVERIFY(finishedWithZero(next, 60000));
    }

    // Both processes start with no wait between them and race to be the main instance. Either may
    // win, so the test first sees which one ended and takes the other as the main. Each round has
    // a fresh sandbox and so begins without a socket.
    void simultaneousStartsHaveOneMain()
    {
        for (int round = 0; round < 2; ++round) {
            Sandbox box;
            QProcess *a = box.startApp();
            QProcess *b = box.startApp();
            QVERIFY(QTest::qWaitFor([&] {
                return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning;
            }, 60000));
            // The one left is the main: it answers on the socket.
            QVERIFY(QTest::qWaitFor([&] {
                QLocalSocket probe;
                probe.connectToServer(box.socketPath());
                return probe.waitForConnected(200);
            }, 60000));
            QProcess *ended = a->state() == QProcess::NotRunning ? a : b;
            QProcess *main = ended == a ? b : a;
            // The code is read directly because the wait above has already noticed the end, and
            // finishedWithZero would report false for such a process.
            QCOMPARE(ended->exitCode(), 0);
            QCOMPARE(main->state(), QProcess::Running);
            QCOMPARE(box.logCount(kOtherRunning), 1);
            ::kill(main->processId(), SIGTERM);
            QVERIFY(finishedWithZero(main, 60000));
        }
    }

    void quitSignalRunsCleanupOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("times");
        QTest::newRow("SIGTERM") << SIGTERM << 1;
        QTest::newRow("SIGINT") << SIGINT << 1;
        QTest::newRow("SIGHUP") << SIGHUP << 1;
        QTest::newRow("SIGTERM twice") << SIGTERM << 2;
    }
    // With times at 2 the second signal follows at once, before the first can be expected to have
    // run its course. Equal signals that are still pending may merge into one; whether one or two
    // arrive, the cleanup must start once.
    void quitSignalRunsCleanupOnce()
    {
        QFETCH(int, signal);
        QFETCH(int, times);
        Sandbox box;
        QProcess *app = box.startHost("HiddenMain.qml");
        QVERIFY(box.waitForLog("test main ready"));
        for (int i = 0; i < times; ++i)
            ::kill(app->processId(), signal);
        QVERIFY(finishedWithZero(app, 60000));
        QCOMPARE(box.logCount(kStarting), 1);
        // The message must be the last line: nothing may log after it, as the process leaves at
        // that point.
        QVERIFY(box.logLines().last().endsWith(kDone));
        // An orderly quit removes the socket, unlike the kill in staleSocketIsReplaced.
        QVERIFY(!QFileInfo::exists(box.socketPath()));
    }

    void realApplicationQuitsOnSigterm()
    {
        Sandbox box;
        QProcess *app = box.startApp();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(box.socketPath()); }, 60000));
        // The socket can appear before start-up is over; the pause gives libraries that are loaded
        // later time to show in the memory map.
        QTest::qWait(500);
        // GStreamer comes with the first screen recording, not with the start.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app->processId()));
        // The map lists the files mapped into the process, shared libraries included, by path. It
        // is there only while the process runs, so it is read before the signal.
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libgstreamer"));
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
        QCOMPARE(box.logCount(kStarting), 1);
        QVERIFY(box.logLines().last().endsWith(kDone));
    }

    void settingsReachableFromQmlAndSyncedAtQuit()
    {
        Sandbox box;
        QProcess *app = box.startHost("SettingsMain.qml");
        QVERIFY(box.waitForLog("test main ready"));
        QCOMPARE(box.logCount("qml read 5 false 1 2.5 1"), 1);
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));

        // Opened only after the process has ended, so the values come from what it left on disk
        // and not from its memory.
        QSettings device(box.path("config/VEXO Velmora/Settings.vconf"),
                         velmora::typedSettingsFormat());
        QCOMPARE(device.value("qml_number"), QVariant(5));
        QCOMPARE(device.value("qml_flag"), QVariant(false));
        // A map that holds a list: nested values have to come through the file format too. The
        // entry checked is the third of the list, at index 2.
        const QVariantMap eq = device.value("device_equalizer_current").toMap();
        QCOMPARE(eq.value("type").toInt(), 1);
        QCOMPARE(eq.value("value").toList().value(2).toDouble(), -3.0);
        QSettings app2(box.path("config/VEXO Velmora/AppSettings.vconf"),
                       velmora::typedSettingsFormat());
        QCOMPARE(app2.value("appList"), QVariant(QStringList{"one"}));
    }

    // Xvfb has no graphics hardware: its OpenGL is Mesa's, drawn on the
    // processor, and the window gets the software scene graph, which redraws
    // only what changed, without loading the OpenGL driver to find that out
    // (its rasteriser threads would stay for the life of the process). A
    // backend the user chose is kept.
    void sceneGraphOnProcessorDrawnOpenGL_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("noted");
        QTest::newRow("chosen here") << QString() << QString() << "scene graph software" << true;
        QTest::newRow("OpenGL asked for") << "QSG_RHI_BACKEND" << "opengl" << "scene graph opengl" << false;
        QTest::newRow("software asked for") << "QT_QUICK_BACKEND" << "software" << "scene graph software" << false;
    }

    void sceneGraphOnProcessorDrawnOpenGL()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(bool, noted);
        // Declared before the sandbox and so destroyed after it: the application is stopped before
        // its display goes away. The compositor in the Wayland test is placed likewise.
        XvfbServer x;
        QVERIFY(x.isRunning());
        QMap<QString, QString> env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", QString::fromLatin1(x.display())}};
        // The first row names no variable, which leaves the choice to the application.
        if (!variable.isEmpty())
            env.insert(variable, value);
        Sandbox box;
        QProcess *app = box.startHost("GraphicsMain.qml", env);
        QVERIFY2(box.waitForLog("scene graph ", 60000), qPrintable(box.logLines().join(u'\n')));
        QVERIFY2(box.logCount(expected) == 1, qPrintable(box.logLines().filter("scene graph ").join(u'\n')));
        // The note must be there exactly when the application chose by itself; a backend set by
        // the user is taken without it.
        QCOMPARE(!box.logLines().filter("draws on the processor: using the software scene graph").isEmpty(), noted);
        // Checked while the application runs, as its threads are gone afterwards. The OpenGL row
        // is left out: there the driver is asked for, and its threads may exist.
        if (expected.endsWith("software")) {
            const QStringList threads = threadNames(app->processId());
            QVERIFY2(threads.filter("llvmpipe").isEmpty(), qPrintable(threads.join(u' ')));
        }
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
    }

    // On Wayland, Mesa draws with the graphics device's render node; a
    // machine with none that draws in 3D (this one, a virtual machine without
    // a GPU) has Mesa's rasteriser behind OpenGL, and the window gets the
    // software scene graph, again without loading the OpenGL driver.
    void sceneGraphOnWaylandWithoutGraphicsDevice()
    {
        // A node in the answer means that this machine can draw in 3D, where the software scene
        // graph is not what the test could expect; only an empty answer lets it go on.
        const QString node = pal::renderNodeWith3D(QStringLiteral("/sys/class/drm"), QStringLiteral("/dev/dri"));
        if (!node.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this machine draws in 3D with ") + node));
        WestonServer compositor;
        QVERIFY2(compositor.isRunning(), qPrintable(compositor.output()));
        Sandbox box;
        // The empty DISPLAY makes start() remove the variable, so the program sees no X server of
        // the tester's session beside the compositor.
        QProcess *app = box.startHost("GraphicsMain.qml", {{"QT_QPA_PLATFORM", "wayland"},
                                                           {"WAYLAND_DISPLAY", compositor.display()},
                                                           {"DISPLAY", ""}});
        QVERIFY2(box.waitForLog("scene graph ", 60000), qPrintable(box.logLines().join(u'\n')));
        QVERIFY2(box.logCount("scene graph software") == 1, qPrintable(box.logLines().filter("scene graph ").join(u'\n')));
        QCOMPARE(box.logLines().filter("no graphics device this user may draw with in 3D) draws on the processor").size(), 1);
        const QStringList threads = threadNames(app->processId());
        QVERIFY2(threads.filter("llvmpipe").isEmpty(), qPrintable(threads.join(u' ')));
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
    }

    // Desktop shells tie the running window to its launcher: on X11 by the
    // window's WM_CLASS against the entry's StartupWMClass, on Wayland by the
    // application id, which is the entry's file name.
    void windowTiedToItsDesktopEntry()
    {
        // The expected class and application id are both taken from the shipped entry, so renaming
        // the file or changing StartupWMClass without the program fails here.
        const QString entryPath = QStringLiteral(VELMORA_SOURCE_DIR "/resources/linux/com.vexo.Velmora.desktop");
        QSettings entry(entryPath, QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        const QString wmClass = entry.value(QStringLiteral("StartupWMClass")).toString();
        QVERIFY(!wmClass.isEmpty());
        XvfbServer x;
        QVERIFY(x.isRunning());
        const QString display = QString::fromLatin1(x.display());
        Sandbox box;
        QProcess *app = box.start(QStringLiteral(VELMORA_EXE), {},
                                  {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}});
        // The classes of the windows the application shows.
        const auto classes = [&] {
            // xwininfo lists the children of the root window and xprop is asked about each of
            // them. The list is made anew at each call, because windows come and go during
            // start-up.
            QStringList found;
            QProcess tree;
            tree.start(QStringLiteral("xwininfo"), {"-display", display, "-root", "-children"});
            tree.waitForFinished(10000);
            // A child's line is indented and begins with its id, as in "     0x200007 ...". The
            // line for the root window is indented too but begins with words, so it does not
            // match.
            static const QRegularExpression id(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
            for (const QString &line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split(u'\n')) {
                const QRegularExpressionMatch m = id.match(line);
                if (!m.hasMatch())
                    continue;
                QProcess prop;
                prop.start(QStringLiteral("xprop"), {"-display", display, "-id", m.captured(1), "WM_CLASS"});
                prop.waitForFinished(10000);
                const QString out = QString::fromLocal8Bit(prop.readAllStandardOutput()).trimmed();
                // The prefix is 19 characters long, so mid(19) leaves the quoted names: for
                // WM_CLASS(STRING) = "a", "B" that is "a", "B". A window without the property
                // gives another text and is left out.
                if (out.startsWith(QLatin1String("WM_CLASS(STRING) = ")))
                    found << out.mid(19);
            }
            return found;
        };
        QStringList shown;
        // The list that ends the wait is kept in shown, so the check below is on the same windows
        // and not on a later listing.
        QVERIFY2(QTest::qWaitFor([&] { return !(shown = classes()).isEmpty(); }, 60000),
                 qPrintable(box.logLines().join(u'\n')));
        // WM_CLASS holds the instance name and then the class. StartupWMClass is compared with the
        // second, hence the comma and the quotes in the expected ending. Every window found must
        // carry it.
        for (const QString &c : std::as_const(shown))
            QVERIFY2(c.endsWith(QStringLiteral(", \"%1\"").arg(wmClass)), qPrintable(c));
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
        // Said before the log file is set up: on the standard error.
        const QStringList said = QString::fromLocal8Bit(app->readAll()).split(u'\n').filter(QRegularExpression("^Desktop session: .* app id "));
        QVERIFY(!said.isEmpty());
        // completeBaseName drops only the last suffix: com.vexo.Velmora.desktop gives
        // com.vexo.Velmora, where baseName would stop at com.
        QVERIFY2(said.first().endsWith(QStringLiteral("app id \"%1\"").arg(QFileInfo(entryPath).completeBaseName())),
                 qPrintable(said.first()));
    }

    // Start-up never waits for ever on a file of ours: a FIFO nobody writes
    // in place of the log or of a settings lock is passed over, and a lock
    // another process keeps is waited for a bounded time, after which the
    // user is told that another instance does not answer.
    void startUpNeverHangs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("FIFO as the application log") << "data/VEXO/VEXO Velmora/vexo_velmora.log" << false;
        QTest::newRow("FIFO as the device settings lock") << "config/VEXO Velmora/Settings.vconf.lock" << false;
        QTest::newRow("FIFO as the application settings lock") << "config/VEXO Velmora/AppSettings.vconf.lock" << false;
        QTest::newRow("single-instance lock held") << "runtime/VEXO_Velmora_SingleInstance.lock" << true;
    }
    void startUpNeverHangs()
    {
        QFETCH(QString, file);
        QFETCH(bool, lockHeld);
        Sandbox box;
        const QString path = box.path(file);
        // The program has not run in this sandbox yet, so the folders it would make itself are
        // made here.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QProcess *holder = nullptr;
        if (lockHeld) {
            // Another process keeps the lock and never listens.
            holder = box.start(QStringLiteral("flock"), {path, QStringLiteral("sh"), QStringLiteral("-c"),
                                                         QStringLiteral("echo held; exec sleep 600")});
            // flock runs the command only once it has the lock, so "held" means that the lock is
            // taken. Without this wait the application could get there first and start as usual.
            QVERIFY(QTest::qWaitFor([&] { return holder->readAll().contains("held"); }, 60000));
        } else {
            // A plain open of a FIFO blocks until the other end is opened too. Nobody does that
            // here, so a start that opened the file in that way would hang and the waits below
            // would time out.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QProcess *app = box.startApp();
        QByteArray output;
        const auto said = [&](const QString &text) {
            // readAll hands out each piece once, so the pieces are gathered: a message may arrive
            // in parts, and a failure prints all of it. The log is searched as well because the
            // text may go to either; when the log itself is the FIFO, the output is the place for
            // it.
            output += app->readAll();
            return QString::fromUtf8(output).contains(text) || !box.logLines().filter(text).isEmpty();
        };
        if (lockHeld) {
            // The message says that the user has been told that the other instance does not
            // respond.
            QVERIFY2(QTest::qWaitFor([&] { return said(QString::fromUtf8("单实例: 已提示用户另一个实例没有响应")); },
                                     60000),
                     output.constData());
            QCOMPARE(app->state(), QProcess::Running); // the message stays until the user closes it
            ::kill(app->processId(), SIGTERM);
            QVERIFY(app->waitForFinished(60000));
            // This start never became the main instance: it ends with code 1, so finishedWithZero
            // does not fit, and it leaves no socket behind.
            QCOMPARE(app->exitCode(), 1);
            QVERIFY(!QFileInfo::exists(box.socketPath()));
            return;
        }
        // In the FIFO rows the program must come up in full: it answers on the socket, writes its
        // opening line and later quits with code 0.
        QVERIFY(QTest::qWaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(box.socketPath());
            return probe.waitForConnected(200);
        }, 60000));
        QVERIFY2(QTest::qWaitFor([&] { return said(QStringLiteral("==== VEXO Velmora log start")); }, 60000),
                 output.constData());
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
    }

    // No signal is sent: the process ends by itself, and still goes through the same cleanup,
    // once, with the usual last line and code 0.
    void brokenMainEndsWithZero()
    {
        Sandbox box;
        QProcess *app = box.startHost("BrokenMain.qml");
        QVERIFY(finishedWithZero(app, 60000));
        QCOMPARE(box.logCount(kStarting), 1);
        QVERIFY(box.logLines().last().endsWith(kDone));
    }

    void blockedCleanupEndsAtTwoSeconds()
    {
        Sandbox box;
        QProcess *app = box.startHost("BlockingCloseMain.qml");
        QVERIFY(box.waitForLog("test main ready"));
        QElapsedTimer timer;
        timer.start();
        ::kill(app->processId(), SIGTERM);
        QVERIFY(finishedWithZero(app, 60000));
        const qint64 elapsed = timer.elapsed();
        // The lower bound leaves 100 ms below the two seconds for differences between the clocks;
        // an end after 1500 ms, say, would mean that the limit was not waited for. The upper bound
        // leaves room for a loaded machine. The timer starts before the signal, so its delivery is
        // counted too.
        QVERIFY2(elapsed >= 1900 && elapsed < 6000, qPrintable(QString::number(elapsed)));
        // The process is over, so there is nothing to wait for: the line is in the log or never
        // will be.
        QVERIFY(box.waitForLog("closing, blocking", 0));
        // The time-out message takes the place of the ordinary last line, though the exit code
        // stays 0: only the log tells the two ways out apart.
        QVERIFY(box.logLines().last().endsWith(kTimeout));
        QCOMPARE(box.logCount(kDone), 0);
    }
};

// The test itself runs without a GUI application and needs no display; the windows belong to the
// processes it starts.
QTEST_GUILESS_MAIN(TestAppInstance)
#include "tst_app_instance.moc"
