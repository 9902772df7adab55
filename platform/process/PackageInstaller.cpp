#include "PackageInstaller.h"

#include <QStandardPaths>

PackageInstaller::Command PackageInstaller::installCommand(const QString &packagePath)
{
    QString aptGet = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
    if (aptGet.isEmpty())
        aptGet = QStringLiteral("/usr/bin/apt-get");
    // The path is absolute, so it never reads as an option, and apt-get
    // takes it as a package file rather than a package name.
    return {QStringLiteral("pkexec"), {aptGet, QStringLiteral("install"), QStringLiteral("--yes"), packagePath}};
}

QString PackageInstaller::failureReason(bool finished, int exitCode)
{
    if (!finished || exitCode < 0)
        return QStringLiteral("the installer ended abnormally");
    switch (exitCode) {
    case 0:
        return {};
    case 126:
        return QStringLiteral("the administrator authorisation was refused or dismissed");
    case 127:
        return QStringLiteral("not authorised to install packages, or pkexec failed");
    default:
        return QStringLiteral("the package manager failed (exit code %1)").arg(exitCode);
    }
}
