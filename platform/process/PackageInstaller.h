#pragma once

#include <QString>
#include <QStringList>

// Installing a downloaded Debian package of the application: the package's
// privileged helper started through pkexec (the desktop's polkit agent asks
// the user), with an argument list and no shell. The helper copies the
// package into a folder only root can write, checks the copy's signature
// and installs that copy.
class PackageInstaller
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;
    };
    // The command that installs the package at the absolute path.
    static Command installCommand(const QString &packagePath);
    // Why an install that ended with this exit code failed; empty for 0.
    static QString failureReason(bool finished, int exitCode);

    // The folder downloads go to under base: "<base>/VEXOVelmora-<uid>".
    static QString downloadFolder(const QString &base);
    // The package's canonical path when it is a regular file right in
    // folder (not a link); empty otherwise.
    static QString packageIn(const QString &path, const QString &folder);

    // The helper's installed path; tests point it at the built one.
    static QString helperPath();
    static void setHelperPath(const QString &path);
};
