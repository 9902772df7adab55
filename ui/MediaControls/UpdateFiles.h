#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// File-system side of the update flow: the private download folder and the
// system's signature check of installers.
class UpdateFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit UpdateFiles(QObject *parent = nullptr) : QObject(parent) {}

    // "<base>/VEXOVelmora-<uid>", a folder only this user can enter: made
    // with mode 0700, or an existing one that is a real folder of this user
    // (its mode is then set to 0700). Empty when neither holds.
    Q_INVOKABLE QString privateFolder(const QString &base) const;

    // True when the installer at path may be opened; a refusal is logged.
    Q_INVOKABLE bool verifyInstaller(const QString &path) const;
};
