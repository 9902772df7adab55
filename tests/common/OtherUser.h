#pragma once

// A second local user for tests of what another user can do to us: made
// with useradd when missing (the tests run as root), its commands run with
// runuser.
#include <QProcess>
#include <QStringList>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace otheruser {

inline const char *name()
{
    return "velmora-other";
}

// Its user id, or -1 when it cannot be had (not root).
inline int ensure()
{
    if (const passwd *pw = ::getpwnam(name()))
        return int(pw->pw_uid);
    if (::geteuid() != 0)
        return -1;
    QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                                   QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                                                   QString::fromLatin1(name())});
    const passwd *pw = ::getpwnam(name());
    return pw ? int(pw->pw_uid) : -1;
}

inline QStringList command(const QString &program, const QStringList &arguments)
{
    return QStringList{QStringLiteral("-u"), QString::fromLatin1(name()), QStringLiteral("--"), program} + arguments;
}

// Runs a command as the other user and waits for it; its exit code, or -1.
inline int run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("runuser"), command(program, arguments));
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// Starts a command as the other user; the caller owns the process.
inline void start(QProcess &p, const QString &program, const QStringList &arguments)
{
    p.start(QStringLiteral("runuser"), command(program, arguments));
}

} // namespace otheruser
