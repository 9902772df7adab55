/*
 * Lets QML tests run the real network, settings and usage-event code against a local server whose
 * answers they script, then look at the requests it received and the files left on disk.
 * registerServerTestEnvironment has to run before QML imports these modules, and it also extends
 * the process-wide TLS defaults. A test then sets tls and the replies on a ScriptedServer, calls
 * start and hands url() to the code under test. Each connection goes from incomingConnection to
 * onRead, which adds the request to the list that QML reads and schedules the scripted reply.
 */
#pragma once

// Test doubles for the server-client, usage-event and update-check tests:
// a scriptable HTTP/HTTPS server on 127.0.0.1 and a reader of the files the
// code wrote; the system bridge, HID engine and signature verifier are the
// shared stand-ins of tests/ui/common.

#include "DataTrackerManager.h"
#include "NetworkManager.h"
#include "SettingsManager.h"
#include "TestVerifier.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJSValue>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlEngine>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqml.h>

// The folder is joined from adjacent literals at build time, so VELMORA_SOURCE_DIR must be defined
// as a quoted string.
inline QString tlsFile(const QString &name)
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/ui/MediaControls/tls/") + name;
}

// Serves scripted replies by path (query ignored); every connection carries
// one request and is closed after the reply.
class ScriptedServer : public QTcpServer
{
    Q_OBJECT
    Q_PROPERTY(bool tls MEMBER m_tls)
    Q_PROPERTY(bool trustedCertificate MEMBER m_trusted)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestsChanged)
    Q_PROPERTY(QVariantList requests READ requests NOTIFY requestsChanged)

public:
    explicit ScriptedServer(QObject *parent = nullptr) : QTcpServer(parent) {}

    Q_INVOKABLE bool start()
    {
        // Port 0 lets the system pick a free port, so several servers can run side by side. A
        // repeated call while listening keeps the port and returns true.
        return isListening() || listen(QHostAddress::LocalHost, 0);
    }
    Q_INVOKABLE QString url(const QString &path = {}) const
    {
        // The path goes in last, so a percent sequence inside it is not taken for a placeholder.
        // The port is 0 until start has succeeded, and the scheme follows tls as it stands at this
        // call.
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort())
            .arg(path);
    }
    // A reply for path: status, body, and an optional delay in ms; a
    // negative delay never answers.
    Q_INVOKABLE void setReply(const QString &path, int status, const QString &body, int delayMs = 0)
    {
        // A second reply for the same path replaces the first. Register the path without its
        // query, because onRead strips the query before the lookup.
        m_replies.insert(path, {status, body.toUtf8(), delayMs});
    }
    Q_INVOKABLE void setJson(const QString &path, const QJSValue &json, int delayMs = 0)
    {
        setReply(path, 200, QString::fromUtf8(QJsonDocument::fromVariant(json.toVariant()).toJson()), delayMs);
    }
    Q_INVOKABLE void clear()
    {
        // Drops only the history; the scripted replies stay in force.
        m_requests.clear();
        emit requestsChanged();
    }
    // The requests made to path, oldest first.
    Q_INVOKABLE QVariantList requestsTo(const QString &path) const
    {
        QVariantList out;
        for (const QVariant &r : m_requests)
            if (r.toMap().value("path").toString() == path)
                out.append(r);
        return out;
    }

    int requestCount() const { return int(m_requests.size()); }
    QVariantList requests() const { return m_requests; }

signals:
    void requestsChanged();

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket;
        // Read anew for each connection, so a change of tls or trustedCertificate affects the next
        // connection and not the open ones.
        if (m_tls) {
            auto *ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(descriptor);
            const QString stem = m_trusted ? QStringLiteral("server") : QStringLiteral("untrusted");
            ssl->setLocalCertificate(QSslCertificate::fromPath(tlsFile(stem + ".pem")).value(0));
            QFile keyFile(tlsFile(stem + ".key"));
            keyFile.open(QIODevice::ReadOnly);
            ssl->setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
            // A handshake error drops the connection, so no request is recorded for it.
            connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        // An encrypted socket raises readyRead once decrypted data is there, so both kinds of
        // socket share onRead.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    struct Reply
    {
        // These defaults are the answer for a path without a script: 404, empty body, no delay.
        int status = 404;
        QByteArray body;
        int delayMs = 0;
    };

    void onRead(QTcpSocket *s)
    {
        // A request may arrive in several pieces, so the bytes are gathered per socket until
        // headers and body are complete.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line; the trimming below
        // removes it.
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QVariantMap headers;
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            // Names are stored in lower case, so tests look up "content-type" however the client
            // spelled it. A repeated header keeps its last value.
            const QString name = QString::fromLatin1(lines[i].left(colon).trimmed().toLower());
            const QString value = QString::fromUtf8(lines[i].mid(colon + 1).trimmed());
            headers.insert(name, value);
            if (name == QLatin1String("content-length"))
                length = value.toInt();
        }
        // The 4 is the blank line's length. For "POST /a?x=1 HTTP/1.1" with the single header
        // "Content-Length: 5", end is 39, so parsing goes on once 48 bytes are there. Without a
        // length header the body counts as empty.
        if (buf.size() < end + 4 + length)
            return;
        const QByteArray target = first.value(1);
        const QString path = QString::fromUtf8(target.split('?').value(0));
        QVariantMap req{{"method", QString::fromLatin1(first.value(0))},
                        {"path", path},
                        {"target", QString::fromUtf8(target)},
                        {"headers", headers},
                        {"body", QString::fromUtf8(buf.mid(end + 4, length))}};
        // Ends the reference buf, which must not be used below. With readyRead disconnected as
        // well, later bytes on this connection are ignored.
        m_buffers.remove(s);
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        m_requests.append(req);
        emit requestsChanged();
        // The reply is copied now, so a setReply made during the delay does not change this
        // answer.
        const Reply reply = m_replies.value(path, Reply{});
        // The request is already recorded, and the connection stays open without an answer, which
        // lets a test reach the client's timeout.
        if (reply.delayMs < 0)
            return;
        // The client may hang up during the delay and the socket is then deleted; the guard turns
        // null instead of dangling.
        QPointer<QTcpSocket> guard(s);
        QTimer::singleShot(reply.delayMs, this, [guard, reply] {
            if (!guard)
                return;
            guard->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                         + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n"
                         + reply.body);
            // Closes only after the pending reply bytes have been written.
            guard->disconnectFromHost();
        });
    }

    bool m_tls = false;
    bool m_trusted = true;
    QHash<QString, Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QVariantList m_requests;
};

// Reads the files that the code under test wrote.
class TestFiles : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool exists(const QString &path) const { return QFileInfo::exists(path); }
    Q_INVOKABLE QString read(const QString &path) const
    {
        QFile f(path);
        // A file that can't be opened and an empty file both give an empty string; exists tells
        // them apart.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    Q_INVOKABLE bool write(const QString &path, const QString &text) const
    {
        // Replaces the old content. Missing parent folders are not created, and the result is then
        // false.
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    }
    // Permission bits in octal text, e.g. "700".
    Q_INVOKABLE QString mode(const QString &path) const
    {
        const QFile::Permissions p = QFileInfo(path).permissions();
        // Each digit adds 4 for read, 2 for write and 1 for execute: rwx for the owner and r-x for
        // the group with nothing for others gives "750". A missing file gives "000".
        const int owner = (p & QFile::ReadOwner ? 4 : 0) | (p & QFile::WriteOwner ? 2 : 0) | (p & QFile::ExeOwner ? 1 : 0);
        const int group = (p & QFile::ReadGroup ? 4 : 0) | (p & QFile::WriteGroup ? 2 : 0) | (p & QFile::ExeGroup ? 1 : 0);
        const int other = (p & QFile::ReadOther ? 4 : 0) | (p & QFile::WriteOther ? 2 : 0) | (p & QFile::ExeOther ? 1 : 0);
        return QStringLiteral("%1%2%3").arg(owner).arg(group).arg(other);
    }
    Q_INVOKABLE QString dirOf(const QString &path) const { return QFileInfo(path).absolutePath(); }
};

// Registers the engine services (real ones on the isolated folders, fakes
// for the bridge and the HID engine), the test helpers, and trusts the
// test certificate authority in this process only.
inline void registerServerTestEnvironment()
{
    // Sockets take the default configuration when they are created, so the authority must be added
    // before the code under test opens a connection.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(tlsFile("ca.pem"));
    QSslConfiguration::setDefaultConfiguration(ssl);

    registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
    registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
    registerSingleton<NetworkManager>("VEXOVelmoraNetwork", "NetworkManager");
    registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
    registerSingleton<FakeSystemBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
    registerSingleton<FakeHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
    auto *verifier = new TestVerifier;
    // The verifier the code consults and the TestVerifier that QML sees are one object, so a test
    // can steer the check from its script.
    CodeSignatureVerifier::setCurrent(verifier);
    registerSingleton("VelmoraTest", "TestVerifier", verifier);
    registerSingleton("VelmoraTest", "TestFiles", new TestFiles);
    qmlRegisterType<ScriptedServer>("VelmoraTest", 1, 0, "ScriptedServer");
}
