#pragma once

// Helpers for tests that play another local user or need a /dev/shm of
// their own. Both need root, which the tests have here and in CI.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <pwd.h>

namespace localusers {

// A second local user, made on first use.
inline QString otherUser()
{
    static const QString name = [] {
        const QString n = QStringLiteral("velmora-other");
        if (!getpwnam(n.toLocal8Bit().constData()))
            QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                                          QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), n});
        return n;
    }();
    return name;
}

inline uid_t otherUid()
{
    const passwd *pw = getpwnam(otherUser().toLocal8Bit().constData());
    return pw ? pw->pw_uid : uid_t(-1);
}

// Runs a program as the other user; its exit code (-1 when it did not run).
inline int runAsOther(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("runuser"), QStringList {QStringLiteral("-u"), otherUser(), QStringLiteral("--"), program} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

inline bool inPrivateShm()
{
    return qEnvironmentVariableIsSet("VELMORA_PRIVATE_SHM");
}

// Runs one test function of this program again in a mount namespace of its
// own whose /dev/shm is a fresh tmpfs of `kib` KiB. True when it passed;
// its output goes to `output`.
inline bool runInPrivateShm(const char *function, int kib, QByteArray *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_PRIVATE_SHM"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1k,mode=1777 velmora-shm /dev/shm && exec \"$0\" \"$1\"")
                               .arg(kib);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("sh"), QStringLiteral("-c"), script,
                                        QCoreApplication::applicationFilePath(), QString::fromLatin1(function)});
    const bool finished = p.waitForFinished(240000);
    *output = p.readAll();
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace localusers

// In a test function: runs the function's body in a private /dev/shm of
// `kib` KiB (see runInPrivateShm) and returns, unless already there.
#define VELMORA_IN_PRIVATE_SHM(kib)                                                                                    \
    do {                                                                                                               \
        if (!localusers::inPrivateShm()) {                                                                             \
            QByteArray output_;                                                                                        \
            const bool passed_ = localusers::runInPrivateShm(QTest::currentTestFunction(), kib, &output_);            \
            QVERIFY2(passed_, output_.constData());                                                                    \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
