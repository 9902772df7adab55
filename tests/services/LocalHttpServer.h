/*
 * Gives client tests canned answers picked by request path, and keeps what the client sent for
 * later checks. TestListener turns each incoming connection into a plain or encrypting socket;
 * onRead collects its bytes in m_buffers until the request is complete, records it in requests and
 * passes it to respond, which writes the answer. Listening starts in the constructor, so url() can
 * be used right after it. The work is driven by socket signals, so a test has to keep the event
 * loop running while it waits. For TLS, trustTestCertificates() has to run before the client
 * connects.
 */
#pragma once

// Small HTTP/1.1 server on 127.0.0.1 for the client tests, plain or over TLS
// with the test certificate of tls/ (trust tls/ca.pem). Runs on the test's
// event loop; every connection serves one request and is then closed.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

struct ReceivedRequest
{
    QByteArray method;
    // Holds the target as sent, query included, for example /redirect?status=307.
    QByteArray path;
    // A list, not a map, so that order and repeated names survive.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Returns the first match, ignoring case. A missing header and an empty one both give an empty
    // value; headerCount() tells them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    int headerCount(const QByteArray &name) const
    {
        int n = 0;
        for (const auto &h : headers)
            n += h.first.compare(name, Qt::CaseInsensitive) == 0;
        return n;
    }
};

inline QString testTlsFile(const QString &name)
{
    // The macro has to be a string literal, because it is joined to the path at compile time.
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/services/tls/") + name;
}

// Accepts plain connections, or TLS ones with the test server certificate.
class TestListener : public QTcpServer
{
public:
    bool tls = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        // Owned by the listener until the disconnected handler in LocalHttpServer deletes it.
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(QSslCertificate::fromPath(testTlsFile(QStringLiteral("server.pem"))).value(0));
        QFile key(testTlsFile(QStringLiteral("server.key")));
        key.open(QIODevice::ReadOnly);
        s->setPrivateKey(QSslKey(&key, QSsl::Rsa));
        addPendingConnection(s);
        // Only starts the handshake, which goes on in the event loop. readyRead later delivers
        // decrypted bytes, so onRead works the same for both kinds of socket.
        s->startServerEncryption();
    }
};

class LocalHttpServer : public QObject
{
public:
    // Lets this process trust the test certificate authority.
    static void trustTestCertificates()
    {
        // This is a copy, so the extended configuration has to be set again below to take effect
        // for the process.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(testTlsFile(QStringLiteral("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(ssl);
    }

    // Binary payload served by /bin and /bin-close: 200000 bytes of a fixed pattern.
    static QByteArray binaryPayload()
    {
        QByteArray data(200000, Qt::Uninitialized);
        // The start value must not be zero, since shifts and XOR would then give zero forever. The
        // fixed start and 32-bit arithmetic give the same bytes on each call, so a test can
        // compare a download with a fresh call.
        quint32 x = 2463534242u;
        for (char &c : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x & 0xff);
        }
        return data;
    }

    explicit LocalHttpServer(QObject *parent = nullptr, bool tls = false) : QObject(parent)
    {
        m_server.tls = tls;
        // Port 0 lets the system choose a free port, so servers running side by side do not
        // collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_buffers.insert(s, {});
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    // The path should begin with a slash. It is filled in last, because a later arg() could take
    // percent escapes in it for place markers.
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_server.tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server.serverPort())
            .arg(path);
    }

    // Filled before the answer is written, so a client that has its answer also finds its request
    // here.
    QList<ReceivedRequest> requests;

private:
    // Runs once per arriving chunk and parses from the start each time; nothing is consumed until
    // the whole request is there.
    void onRead(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        ReceivedRequest req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        // Splitting at the line feed leaves a carriage return at the end, which trimmed() removes.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const int length = req.header("Content-Length").toInt();
        // With the blank line found at 100 and a length of 20, the request is complete at 124
        // bytes. Without a Content-Length the length is 0 and the headers alone are enough.
        if (buf.size() < end + 4 + length)
            return;
        req.body = buf.mid(end + 4, length);
        // Ends the life of the buf reference, so the body has to be copied out before.
        m_buffers.remove(s);
        // Further bytes would otherwise create a new buffer and could be answered as a second
        // request.
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        requests.append(req);
        respond(s, req);
    }

    // Each header line in extra must bring its own line ending, as the length line follows
    // directly.
    static void send(QTcpSocket *s, int status, const QByteArray &reason, const QByteArray &body,
                     const QByteArray &extra = {})
    {
        s->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extra
                 + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, where abort() would drop them.
        s->disconnectFromHost();
    }

    void respond(QTcpSocket *s, const ReceivedRequest &req)
    {
        const QByteArray path = req.path.split('?').value(0);
        if (path == "/echo") {
            QJsonObject headers;
            // Names are put in lower case for easy lookup; of a repeated header only the last
            // value remains.
            for (const auto &h : req.headers)
                headers.insert(QString::fromLatin1(h.first.toLower()), QString::fromUtf8(h.second));
            QJsonObject o{{"method", QString::fromLatin1(req.method)},
                          {"headers", headers},
                          {"body", QString::fromUtf8(req.body)}};
            send(s, 200, "OK", QJsonDocument(o).toJson(QJsonDocument::Compact),
                 "Content-Type: application/json\r\nX-Test: one\r\n");
        } else if (path == "/object") {
            // The status_code in the body differs from the real 200, so a test can see which of
            // the two a client reports.
            send(s, 200, "OK", R"({"name":"velmora","count":3,"status_code":999,"nested":{"a":[1,2]}})");
        } else if (path == "/array") {
            send(s, 200, "OK", R"([1,"two",{"three":3}])");
        } else if (path == "/text") {
            send(s, 200, "OK", "plain words");
        } else if (path == "/empty") {
            send(s, 200, "OK", QByteArray());
        } else if (path == "/missing") {
            send(s, 404, "Not Found", R"({"msg":"nope"})");
        } else if (path == "/fail") {
            send(s, 500, "Internal Server Error", "boom");
        } else if (path == "/stall") {
            m_stalled.append(s); // never answered
        } else if (path == "/cut") {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
            s->write(QByteArray(100, 'x'));
            s->flush();
            // Promises 1000 bytes but sends 100. The pause gives the client time to receive them
            // before the connection breaks; with the socket as context, the timer does nothing
            // once that is deleted.
            QTimer::singleShot(50, s, [s] { s->abort(); });
        } else if (path == "/redirect") {
            // /redirect?status=307&to=<percent-encoded address>
            const QUrlQuery query(QString::fromLatin1(req.path.mid(req.path.indexOf('?') + 1)));
            // A missing or unreadable status becomes 0, which turns into 302 below.
            const int status = query.queryItemValue(QStringLiteral("status")).toInt();
            const QString to = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
            send(s, status ? status : 302, "Redirect", QByteArray(), "Location: " + to.toUtf8() + "\r\n");
        } else if (path == "/bin") {
            send(s, 200, "OK", binaryPayload(), "Content-Type: application/octet-stream\r\n");
        } else if (path == "/bin-close") {
            // No length: the body ends when the connection closes.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            s->write(binaryPayload());
            s->disconnectFromHost();
        } else {
            send(s, 404, "Not Found", QByteArray());
        }
    }

    TestListener m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Holds no ownership: an entry becomes null when its socket is deleted after a disconnect.
    QList<QPointer<QTcpSocket>> m_stalled;
};
