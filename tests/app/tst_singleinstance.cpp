// The single-instance channel against another local user: without
// XDG_RUNTIME_DIR the socket stays out of the shared temporary folder, and a
// listener of another user is never told "SHOW".
#include "../common/OtherUser.h"
#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Listens on every path given and prints what each connection sends.
const char kListener[] = R"(
import select, socket, sys
socks = []
for path in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.listen(8)
    socks.append(s)
print("ready", flush=True)
while True:
    ready, _, _ = select.select(socks, [], [])
    for s in ready:
        c, _ = s.accept()
        c.settimeout(2)
        try:
            data = c.recv(64)
        except OSError:
            data = b""
        print("got [%s]" % data.decode(errors="replace"), flush=True)
        c.close()
)";

// runuser and the listener it starts as the other user share a process group
// of their own, ended as a whole.
struct Listener
{
    QProcess process;
    bool start(const QStringList &paths)
    {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        otheruser::start(process, QStringLiteral("/usr/bin/python3"), QStringList{"-c", kListener} + paths);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!process.waitForStarted(10000))
            return false;
        while (!output.contains("ready")) {
            if (!process.waitForReadyRead(10000))
                return false;
            output += process.readAllStandardOutput();
        }
        return true;
    }
    QByteArray received()
    {
        process.waitForReadyRead(500);
        output += process.readAllStandardOutput();
        return output;
    }
    ~Listener()
    {
        if (const qint64 group = process.processId(); group > 0)
            ::kill(-pid_t(group), SIGKILL);
        process.waitForFinished(30000);
    }
    QByteArray output;
};

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A folder every user may write, as the shared temporary folder is.
struct SharedFolder
{
    QTemporaryDir dir{QStringLiteral("/tmp/velmora-shared-XXXXXX")};
    SharedFolder() { ::chmod(QFile::encodeName(dir.path()).constData(), 01777); }
    QString path() const { return dir.path(); }
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    int m_other = -1;
    QByteArray m_runtime;

private slots:
    void initTestCase()
    {
        m_other = otheruser::ensure();
        if (m_other < 0)
            QSKIP("needs root to make a second user");
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
    }
    void cleanup()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    }

    // With no runtime folder, another user's listeners where the shared
    // temporary folder would put the socket are not reached.
    void noRuntimeFolderKeepsToTheUser()
    {
        SharedFolder shared;
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        const QString squatted = shared.path() + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", "root");
        QCOMPARE(otheruser::run(QStringLiteral("mkdir"), {QStringLiteral("-m"), QStringLiteral("700"), squatted}), 0);
        Listener listener;
        QVERIFY(listener.start({shared.path() + QStringLiteral("/VEXO_Velmora_SingleInstance"),
                                squatted + QStringLiteral("/VEXO_Velmora_SingleInstance")}));

        QObject parent;
        const velmora::SingleInstance::Result first = velmora::SingleInstance::claim(&parent);
        QVERIFY(!first.otherRunning);
        QVERIFY(first.server && first.server->isListening());
        const QString folder = QFileInfo(velmora::SingleInstance::serverPath()).absolutePath();
        QVERIFY2(!folder.startsWith(shared.path()), qPrintable(folder));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(ownerOf(folder), ::geteuid());
        QVERIFY2(!listener.received().contains("SHOW"), listener.output.constData());

        // A second start of the same user still finds the first.
        const velmora::SingleInstance::Result second = velmora::SingleInstance::claim(&parent);
        QVERIFY(second.otherRunning);
        QVERIFY2(!listener.received().contains("SHOW"), listener.output.constData());
    }

    // A listener of another user at our socket's path is checked by its
    // credentials and ignored; this start becomes the running instance.
    void listenerOfAnotherUserIsIgnored()
    {
        QTemporaryDir runtime(QStringLiteral("/tmp/velmora-runtime-XXXXXX"));
        const QString path = runtime.path() + QStringLiteral("/VEXO_Velmora_SingleInstance");
        // Opened to let the other user in, then closed again.
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0777) == 0);
        Listener listener;
        const bool started = listener.start({path});
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        QVERIFY(started);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("单实例: 监听者不是当前用户.*"));
        QObject parent;
        const velmora::SingleInstance::Result result = velmora::SingleInstance::claim(&parent);
        QVERIFY(!result.otherRunning);
        QVERIFY(result.server && result.server->isListening());
        QCOMPARE(result.server->fullServerName(), path);
        QVERIFY2(!listener.received().contains("SHOW"), listener.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
