#pragma once

// Helpers for tests that play another local user or need a region folder
// of a size of their own. Both need root, which the tests have here and in CI.
#include "OtherUser.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace localusers {

// The second local user of OtherUser.h, by the names these tests use.
inline uid_t otherUid()
{
    return uid_t(otheruser::ensure());
}

// Runs a program as the other user; its exit code (-1 when it did not run).
inline int runAsOther(const QString &program, const QStringList &args)
{
    return otheruser::run(program, args);
}

inline bool inPrivateShm()
{
    return qEnvironmentVariableIsSet("VELMORA_PRIVATE_SHM");
}

// Runs one test function of this program again in a mount namespace of its
// own whose region folder (pal::regionFolderPath) is a fresh tmpfs of `kib`
// KiB. True when it passed; its output goes to `output`.
inline bool runInPrivateShm(const char *function, int kib, QByteArray *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_PRIVATE_SHM"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("d=\"$XDG_RUNTIME_DIR/velmora-regions\" && mkdir -p -m 700 \"$d\" && "
                                          "mount -t tmpfs -o size=%1k,mode=0700 velmora-regions \"$d\" && "
                                          "exec \"$0\" \"$1\"")
                               .arg(kib);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QStringLiteral("sh"), QStringLiteral("-c"), script,
                                        QCoreApplication::applicationFilePath(), QString::fromLatin1(function)});
    const bool finished = p.waitForFinished(240000);
    *output = p.readAll();
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace localusers

// In a test function: runs the function's body in a private region folder of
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
