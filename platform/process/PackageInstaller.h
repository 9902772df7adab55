#pragma once

#include <QString>
#include <QStringList>

// Installing a downloaded Debian package of the application: the package
// manager run with administrator rights through pkexec (the desktop's
// polkit agent asks the user), with an argument list and no shell.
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
};
