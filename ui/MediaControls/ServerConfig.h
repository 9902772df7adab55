#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Addresses of the update and statistics server and of the web pages, and
// the application version sent to the server; all fixed by the build.
class ServerConfig : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString serverUrl READ serverUrl CONSTANT)
    Q_PROPERTY(QString webUrl READ webUrl CONSTANT)
    Q_PROPERTY(QString webCnUrl READ webCnUrl CONSTANT)
    Q_PROPERTY(QString releaseUrl READ releaseUrl CONSTANT)
    Q_PROPERTY(QString chatUrl READ chatUrl CONSTANT)
    Q_PROPERTY(QString chatInviteKey READ chatInviteKey CONSTANT)
    Q_PROPERTY(QString webTitle READ webTitle CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    explicit ServerConfig(QObject *parent = nullptr) : QObject(parent) {}

    static QString serverUrl();
    static QString webUrl();
    static QString webCnUrl();
    static QString releaseUrl();
    static QString chatUrl();
    static QString chatInviteKey();
    static QString webTitle();
    static QString appVersion();
};
