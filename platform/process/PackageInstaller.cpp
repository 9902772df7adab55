/*
 * Builds the pkexec command for an install, decides which files count as downloaded packages and
 * puts exit codes into words; it starts nothing itself. The canonical path from packageIn meets
 * installCommand's need for an absolute one.
 */
#include "PackageInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString &helperOverride()
{
    static QString path;
    return path;
}
} // namespace

QString PackageInstaller::helperPath()
{
    const QString &path = helperOverride();
    // Setting an empty path brings the built-in helper back.
    return path.isEmpty() ? QStringLiteral(VELMORA_INSTALL_HELPER) : path;
}

void PackageInstaller::setHelperPath(const QString &path)
{
    helperOverride() = path;
}

PackageInstaller::Command PackageInstaller::installCommand(const QString &packagePath)
{
    // pkexec runs the helper under its own polkit action; the path is
    // absolute, so it never reads as an option.
    return {QStringLiteral("pkexec"), {helperPath(), packagePath}};
}

QString PackageInstaller::downloadFolder(const QString &base)
{
    // QDir takes an empty path as the current directory, so the folder would land wherever the
    // process runs.
    if (base.isEmpty())
        return {};
    // The helper rebuilds this name from the asking user's uid and refuses other folders, so both
    // must change together.
    return QDir(base).absoluteFilePath(QStringLiteral("VEXOVelmora-%1").arg(::getuid()));
}

QString PackageInstaller::packageIn(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return {};
    const QFileInfo info(path);
    // lstat looks at the link itself, so a symbolic link to a regular file is refused.
    struct stat st {};
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // Both sides are canonical, so a folder reached through a link still matches. A package in a
    // subfolder does not.
    if (canonicalFolder.isEmpty() || QFileInfo(canonical).absolutePath() != canonicalFolder)
        return {};
    return canonical;
}

QString PackageInstaller::failureReason(bool finished, int exitCode)
{
    if (!finished || exitCode < 0)
        return QStringLiteral("the installer ended abnormally");
    // 64, 65 and 74 are the helper's own codes, 126 and 127 are pkexec's, and the rest come from
    // the package manager.
    switch (exitCode) {
    case 0:
        return {};
    case 64:
        return QStringLiteral("the package is not a file of the application's download folder");
    case 65:
        return QStringLiteral("the package's signature was refused");
    case 74:
        return QStringLiteral("the package could not be read or copied");
    case 126:
        return QStringLiteral("the administrator authorisation was refused or dismissed");
    case 127:
        return QStringLiteral("not authorised to install packages, or pkexec failed");
    default:
        return QStringLiteral("the package manager failed (exit code %1)").arg(exitCode);
    }
}
