#pragma once

// Test doubles for the server-client, usage-event and update-check tests:
// a scriptable HTTP/HTTPS server on 127.0.0.1, stand-ins for the system
// bridge and the HID engine, and a signature verifier the test controls.

#include "CodeSignature.h"
#include "DataTrackerManager.h"
#include "NetworkManager.h"
#include "SettingsManager.h"
#include "TranslationManager.h"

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
        return isListening() || listen(QHostAddress::LocalHost, 0);
    }
    Q_INVOKABLE QString url(const QString &path = {}) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort())
            .arg(path);
    }
    // A reply for path: status, body, and an optional delay in ms; a
    // negative delay never answers.
    Q_INVOKABLE void setReply(const QString &path, int status, const QString &body, int delayMs = 0)
    {
        m_replies.insert(path, {status, body.toUtf8(), delayMs});
    }
    Q_INVOKABLE void setJson(const QString &path, const QJSValue &json, int delayMs = 0)
    {
        setReply(path, 200, QString::fromUtf8(QJsonDocument::fromVariant(json.toVariant()).toJson()), delayMs);
    }
    Q_INVOKABLE void clear()
    {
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
        if (m_tls) {
            auto *ssl = new QSslSocket(this);
            ssl->setSocketDescriptor(descriptor);
            const QString stem = m_trusted ? QStringLiteral("server") : QStringLiteral("untrusted");
            ssl->setLocalCertificate(QSslCertificate::fromPath(tlsFile(stem + ".pem")).value(0));
            QFile keyFile(tlsFile(stem + ".key"));
            keyFile.open(QIODevice::ReadOnly);
            ssl->setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
            connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    struct Reply
    {
        int status = 404;
        QByteArray body;
        int delayMs = 0;
    };

    void onRead(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QVariantMap headers;
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QString name = QString::fromLatin1(lines[i].left(colon).trimmed().toLower());
            const QString value = QString::fromUtf8(lines[i].mid(colon + 1).trimmed());
            headers.insert(name, value);
            if (name == QLatin1String("content-length"))
                length = value.toInt();
        }
        if (buf.size() < end + 4 + length)
            return;
        const QByteArray target = first.value(1);
        const QString path = QString::fromUtf8(target.split('?').value(0));
        QVariantMap req{{"method", QString::fromLatin1(first.value(0))},
                        {"path", path},
                        {"target", QString::fromUtf8(target)},
                        {"headers", headers},
                        {"body", QString::fromUtf8(buf.mid(end + 4, length))}};
        m_buffers.remove(s);
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        m_requests.append(req);
        emit requestsChanged();
        const Reply reply = m_replies.value(path, Reply{});
        if (reply.delayMs < 0)
            return;
        QPointer<QTcpSocket> guard(s);
        QTimer::singleShot(reply.delayMs, this, [guard, reply] {
            if (!guard)
                return;
            guard->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                         + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n"
                         + reply.body);
            guard->disconnectFromHost();
        });
    }

    bool m_tls = false;
    bool m_trusted = true;
    QHash<QString, Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QVariantList m_requests;
};

// The system bridge as the interface uses it here.
class FakeSystemBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tempDirectory MEMBER m_temp NOTIFY changed)
    Q_PROPERTY(bool installResult MEMBER m_installResult NOTIFY changed)
    Q_PROPERTY(QStringList installCalls MEMBER m_installCalls NOTIFY changed)
    Q_PROPERTY(int updateMonitorCount MEMBER m_updateMonitor NOTIFY changed)

public:
    explicit FakeSystemBridge(QObject *parent = nullptr)
        : QObject(parent), m_temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
    {
    }
    Q_INVOKABLE QString getTempDirectory() const { return m_temp; }
    Q_INVOKABLE QVariantMap getSystemInfo() const
    {
        return {{"osName", "Debian"}, {"kernelType", "linux"}, {"kernelVersion", "6.1.0-test"},
                {"machineType", "host"}, {"platform", "Linux"}};
    }
    Q_INVOKABLE bool installFile(const QString &path)
    {
        m_installCalls.append(path);
        emit changed();
        return m_installResult;
    }
    Q_INVOKABLE void updateMonitorDevice()
    {
        ++m_updateMonitor;
        emit changed();
    }
    Q_INVOKABLE void reset()
    {
        m_temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        m_installResult = true;
        m_installCalls.clear();
        m_updateMonitor = 0;
        emit changed();
    }

signals:
    void changed();

private:
    QString m_temp;
    bool m_installResult = true;
    QStringList m_installCalls;
    int m_updateMonitor = 0;
};

// The HID engine: records what the interface asks of it, and lets the test
// raise its signals.
class FakeHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls MEMBER m_calls NOTIFY changed)

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap getDeviceInfo() const { return m_info; }
    Q_INVOKABLE void messageGet(int attID) { record("messageGet", attID); }
    Q_INVOKABLE void messageSend(int attID, const QByteArray &value)
    {
        record("messageSend", attID, value);
    }
    Q_INVOKABLE void sendPriMessage(uint msgid, const QByteArray &payload)
    {
        record("sendPriMessage", msgid, payload);
    }
    Q_INVOKABLE void upgradeFirmware(const QString &path) { record("upgradeFirmware", path); }
    Q_INVOKABLE void stopAndDisconnectDevice() { record("stopAndDisconnectDevice"); }
    Q_INVOKABLE void startAndConnectDevice() { record("startAndConnectDevice"); }
    Q_INVOKABLE bool isDevicePresent() const { return true; }

    // Test side.
    Q_INVOKABLE void plug(const QVariantMap &info)
    {
        m_info = info;
        emit deviceConnected(info, true);
    }
    Q_INVOKABLE void unplug() { emit deviceConnected(m_info, false); }
    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        emit changed();
    }

signals:
    void deviceConnected(const QVariantMap &deviceInfo, bool isConnected);
    void messageReceived(int attID, const QVariantList &byteArray);
    void upgradeFirmwareProgress(int progress, const QString &message);
    void upgradeFirmwareSignal();
    void priMsgCallback(uint msgid, int value);
    void changed();

private:
    void record(const char *name, const QVariant &a = {}, const QVariant &b = {})
    {
        m_calls.append(QVariantMap{{"name", QString::fromLatin1(name)}, {"a", a}, {"b", b}});
        emit changed();
    }
    QVariantMap m_info;
    QVariantList m_calls;
};

// Signature verifier that accepts or refuses by the test's choice and
// remembers what it was asked.
class TestVerifier : public QObject, public CodeSignatureVerifier
{
    Q_OBJECT
    Q_PROPERTY(bool accept MEMBER m_accept NOTIFY changed)
    Q_PROPERTY(QStringList checked READ checked NOTIFY changed)

public:
    using QObject::QObject;
    bool verify(const QString &path, QString *reason) const override
    {
        m_checked.append(path);
        emit const_cast<TestVerifier *>(this)->changed();
        if (!m_accept && reason)
            *reason = QStringLiteral("refused by test");
        return m_accept;
    }
    QStringList checked() const { return m_checked; }
    Q_INVOKABLE void reset()
    {
        m_accept = true;
        m_checked.clear();
        emit changed();
    }

signals:
    void changed();

private:
    bool m_accept = true;
    mutable QStringList m_checked;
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
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    Q_INVOKABLE bool write(const QString &path, const QString &text) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    }
    // Permission bits in octal text, e.g. "700".
    Q_INVOKABLE QString mode(const QString &path) const
    {
        const QFile::Permissions p = QFileInfo(path).permissions();
        const int owner = (p & QFile::ReadOwner ? 4 : 0) | (p & QFile::WriteOwner ? 2 : 0) | (p & QFile::ExeOwner ? 1 : 0);
        const int group = (p & QFile::ReadGroup ? 4 : 0) | (p & QFile::WriteGroup ? 2 : 0) | (p & QFile::ExeGroup ? 1 : 0);
        const int other = (p & QFile::ReadOther ? 4 : 0) | (p & QFile::WriteOther ? 2 : 0) | (p & QFile::ExeOther ? 1 : 0);
        return QStringLiteral("%1%2%3").arg(owner).arg(group).arg(other);
    }
    Q_INVOKABLE QString dirOf(const QString &path) const { return QFileInfo(path).absolutePath(); }
};

template <typename T>
void registerInstance(const char *module, const char *type, T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance(module, 1, 0, type, object);
}

// Registers the engine services (real ones on the isolated folders, fakes
// for the bridge and the HID engine), the test helpers, and trusts the
// test certificate authority in this process only.
inline void registerServerTestEnvironment()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(tlsFile("ca.pem"));
    QSslConfiguration::setDefaultConfiguration(ssl);

    registerInstance("VEXOVelmoraSettings", "SettingsManager", SettingsManager::instance());
    registerInstance("VEXOVelmoraTracker", "DataTrackerManager", DataTrackerManager::instance());
    registerInstance("VEXOVelmoraNetwork", "NetworkManager", NetworkManager::instance());
    registerInstance("VEXOVelmoraTranslation", "TranslationManager", TranslationManager::instance());
    registerInstance("VEXOVelmoraSystemBridge", "SystemBridge", new FakeSystemBridge);
    registerInstance("VEXOVelmoraHIDHotplug", "HIDHotplugManager", new FakeHotplug);
    auto *verifier = new TestVerifier;
    CodeSignatureVerifier::setCurrent(verifier);
    registerInstance("VelmoraTest", "TestVerifier", verifier);
    registerInstance("VelmoraTest", "TestFiles", new TestFiles);
    qmlRegisterType<ScriptedServer>("VelmoraTest", 1, 0, "ScriptedServer");
}
