/*
 * Sends HTTP requests, uploads and downloads, and reports their outcome through signals under an
 * integer id that the caller gets back at once. A request is built by createRequest, sent, entered
 * in m_pending with its id and, if it carries credentials, watched for redirects. Its finished
 * signal leads to handleRequestReply, which removes the entry and emits requestCompleted; errors
 * emit requestError first. m_mutex guards m_pending and the id counter, and a second mutex guards
 * the server origin that decides where credentials may go. Apart from this, a small probe on a
 * timer or on demand tracks whether the network is reachable.
 */
#include "NetworkManager.h"
#include "HttpAnswer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

NetworkManager *NetworkManager::m_instance = nullptr;

namespace {

// Per-reply state is kept as dynamic properties on the reply itself, since the signal handlers are
// given little more than the reply pointer.
const char kSavePathProperty[] = "savePath";
const char kTimedOutProperty[] = "velmoraTimedOut";
const char kBodyProperty[] = "velmoraBody";
const QString kTimeoutText = QStringLiteral("Transfer timed out");
const QString kDefaultProbeUrl = QStringLiteral("http://www.example.com/");

// Gives the enum name for the log, such as "TimeoutError" for 4. A value outside the enum, such as
// our own -1, has no key and is printed as a number.
QString errorName(int code)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString::number(code);
}

// Drops a user name and password written into the URL before it reaches the log.
QString loggable(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

// Creates the missing folders of dirPath, each readable by its owner only.
bool makePrivatePath(const QString &dirPath)
{
    QDir dir(dirPath);
    if (dir.exists())
        return true;
    // Works upwards until a folder exists, then creates downwards on the way back. With /a present
    // and /a/b/c wanted, the inner call makes /a/b before this one makes c. A root folder is its
    // own parent, which ends the recursion. Folders that already exist keep their permissions.
    const QString parent = QFileInfo(dir.absolutePath()).absolutePath();
    if (parent != dir.absolutePath() && !makePrivatePath(parent))
        return false;
    // mkdir also fails when something else created the folder since the check above, so its
    // existence counts as success.
    return QDir().mkdir(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || dir.exists();
}

// A transfer time-out aborts the reply, which Qt 6.4 reports as a cancel.
bool isTimedOut(QNetworkReply *reply)
{
    return reply->property(kTimedOutProperty).toBool();
}

// The error code shown to callers. It depends on onRequestError having marked the reply: a
// time-out then reads as TimeoutError here and again when the finished signal is handled, instead
// of as a cancel.
int effectiveCode(QNetworkReply *reply)
{
    return isTimedOut(reply) ? int(QNetworkReply::TimeoutError) : int(reply->error());
}

QString effectiveText(QNetworkReply *reply)
{
    return isTimedOut(reply) ? kTimeoutText : reply->errorString();
}

// Guards s_serverOrigin. createRequest takes it while m_mutex is held, so code holding this one
// must not go on to lock m_mutex.
QMutex s_originMutex;
QUrl s_serverOrigin;

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    // -1 is QUrl's value for "no port", so setPort() with it leaves the port unset.
    return -1;
}

} // namespace

// Reduces the address to scheme, host and port, the parts that decide where credentials may go;
// path and query are dropped. A missing port is filled in, so an https address without one is
// stored with 443. An unusable address stores an empty origin, which matches nothing and so stops
// credentials from being sent.
void NetworkManager::setServerUrl(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    QUrl origin;
    if (u.isValid() && !u.host().isEmpty()) {
        origin.setScheme(u.scheme().toLower());
        origin.setHost(u.host().toLower());
        origin.setPort(u.port(defaultPort(origin.scheme())));
    }
    QMutexLocker lock(&s_originMutex);
    s_serverOrigin = origin;
}

QUrl NetworkManager::serverOrigin()
{
    QMutexLocker lock(&s_originMutex);
    return s_serverOrigin;
}

// Compares scheme, host and effective port. An https URL without a port equals one with :443 but
// differs from one with :8443, and from http on the same host. An empty or invalid URL on either
// side gives false, even when both are empty.
bool NetworkManager::sameOrigin(const QUrl &a, const QUrl &b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const QString scheme = a.scheme().toLower();
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

// Header names are case-insensitive in HTTP, so "Token" and "ACCESSKEY" match as well. A new kind
// of credential header has to be added here: both createRequest and onRedirected rely on this test
// to hold it back.
bool NetworkManager::isCredentialHeader(const QByteArray &name)
{
    return name.compare("accessKey", Qt::CaseInsensitive) == 0 || name.compare("token", Qt::CaseInsensitive) == 0;
}

NetworkManager *NetworkManager::instance()
{
    if (!m_instance)
        m_instance = new NetworkManager();
    return m_instance;
}

QObject *NetworkManager::qmlInstance(QQmlEngine *, QJSEngine *)
{
    QObject *obj = instance();
    // Without this the QML engine could take ownership and delete the object while m_instance
    // still points to it.
    QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
    return obj;
}

NetworkManager::NetworkManager(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_monitorTimer(new QTimer(this))
    , m_probeUrl(kDefaultProbeUrl)
{
    m_defaultHeaders.insert(QStringLiteral("User-Agent"), QStringLiteral("VEXO Velmora/1.0.0"));
    m_defaultHeaders.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    m_defaultHeaders.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    // The timer is connected here but stays idle until startNetworkMonitoring().
    connect(m_monitorTimer, &QTimer::timeout, this, &NetworkManager::onNetworkStatusCheck);
}

// Runs while the members and the access manager still exist. The manager is a child object and
// goes later, in the QObject destructor, by which time the replies no longer call back into this
// object.
NetworkManager::~NetworkManager()
{
    abortAllRequests();
}

// Builds the request from the default headers, then the caller's. Called with m_mutex held, so it
// must not lock that mutex itself.
QNetworkRequest NetworkManager::createRequest(const QString &url, const QVariantMap &headers, int timeoutMs) const
{
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    const QUrl server = serverOrigin();
    // Credentials go to the configured server only (nowhere while none is configured).
    const bool trusted = sameOrigin(request.url(), server);
    bool credentials = false;
    // Drops a credential header meant for a foreign address without a word and lets other headers
    // through. Once one credential header is set, the request is marked for checked redirects.
    auto put = [&](const QString &key, const QVariant &value) {
        const QByteArray name = key.toUtf8();
        if (isCredentialHeader(name)) {
            if (!trusted)
                return;
            credentials = true;
        }
        request.setRawHeader(name, value.toString().toUtf8());
    };
    for (auto it = m_defaultHeaders.cbegin(); it != m_defaultHeaders.cend(); ++it)
        put(it.key(), it.value());
    // The caller's headers come second because setRawHeader replaces a header of the same name: a
    // caller's Accept wins over the default one.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        put(it.key(), it.value());
    request.setTransferTimeout(timeoutMs);
    // Each redirect of a request with credentials is checked: see onRedirected.
    if (credentials)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

// Acts on requests that createRequest marked as carrying credentials; others follow Qt's own
// redirect policy. The body is kept so that it can be sent again after a 307 or 308. An invalid
// QVariant means that it cannot be repeated, which differs from an empty QByteArray, a valid body
// of length zero.
void NetworkManager::guardRedirects(QNetworkReply *reply, const QVariant &body)
{
    if (reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
        != QNetworkRequest::UserVerifiedRedirectPolicy)
        return;
    reply->setProperty(kBodyProperty, body);
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &url) { onRedirected(reply, url); });
}

// A request that carries the credentials follows a redirect within the
// server's origin as it is. One to another origin is made anew without them;
// like Qt's default policy, it may not go from https to http.
void NetworkManager::onRedirected(QNetworkReply *reply, const QUrl &target)
{
    if (sameOrigin(target, serverOrigin())) {
        // Under the user-verified policy Qt waits for this signal before it follows the redirect.
        emit reply->redirectAllowed();
        return;
    }
    int id;
    {
        QMutexLocker lock(&m_mutex);
        // Takes the id away from the old reply so that its replacement can carry it on, and the
        // caller sees a single request. No entry means that abortAllRequests() has already dealt
        // with the reply.
        auto it = m_pending.find(reply);
        if (it == m_pending.end())
            return;
        id = it.value();
        m_pending.erase(it);
    }
    const QNetworkRequest old = reply->request();
    // Must come before abort(), which emits errorOccurred and finished. Still connected,
    // onRequestError would no longer find the reply and would report an error for id -1. Deletion
    // is deferred because this code runs inside one of the reply's own signals.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 307 and 308 require the same method and body at the new address. After other redirect codes
    // the request goes on as a GET, except that HEAD stays HEAD: a POST answered with 302 becomes
    // a GET without a body, while a PUT answered with 308 is put again with its body.
    const bool keepMethod = status == 307 || status == 308;
    const QNetworkAccessManager::Operation op = reply->operation();
    const QVariant body = reply->property(kBodyProperty);
    const QVariant savePath = reply->property(kSavePathProperty);

    QString failure;
    int code = -1;
    if (old.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        code = QNetworkReply::InsecureRedirectError;
        failure = QStringLiteral("Insecure redirect");
    } else if (keepMethod && (op == QNetworkAccessManager::PostOperation || op == QNetworkAccessManager::PutOperation)
               && !body.isValid()) {
        failure = QStringLiteral("Cannot repeat the upload at the redirect address");
    }
    // The old reply is disconnected and gone from m_pending, so both signals must be sent from
    // here or the caller would hear no more of this id. The code is Qt's InsecureRedirectError for
    // a step down from https and -1 for an upload that cannot be repeated.
    if (!failure.isEmpty()) {
        qDebug() << "Request" << id << "redirect to" << loggable(target) << "refused:" << failure;
        emit requestError(id, code, failure);
        emit requestCompleted(id, false, {{QStringLiteral("error"), failure}, {QStringLiteral("error_code"), code}});
        return;
    }

    // The body goes again only for 307 and 308; Qt sets its length itself.
    const bool withBody =
        keepMethod && (op == QNetworkAccessManager::PostOperation || op == QNetworkAccessManager::PutOperation);
    // The new request does not take over the user-verified policy. It has no credentials left, so
    // Qt's default policy handles further redirects.
    QNetworkRequest next(target);
    const QList<QByteArray> names = old.rawHeaderList();
    for (const QByteArray &name : names) {
        if (isCredentialHeader(name) || name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || (!withBody && name.compare("Content-Type", Qt::CaseInsensitive) == 0))
            continue;
        next.setRawHeader(name, old.rawHeader(name));
    }
    next.setTransferTimeout(old.transferTimeout());

    QNetworkReply *again = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (op == QNetworkAccessManager::HeadOperation)
            again = m_manager->head(next);
        else if (keepMethod && op == QNetworkAccessManager::PostOperation)
            again = m_manager->post(next, body.toByteArray());
        else if (keepMethod && op == QNetworkAccessManager::PutOperation)
            again = m_manager->put(next, body.toByteArray());
        else if (keepMethod && op == QNetworkAccessManager::DeleteOperation)
            again = m_manager->deleteResource(next);
        else
            again = m_manager->get(next);
        // The property's presence, not its text, marks a download, so an empty save path still
        // goes the download way and fails there when the file is written.
        if (savePath.isValid())
            trackDownload(again, id, savePath.toString());
        else
            track(again, id, false);
    }
    qDebug() << "Request" << id << "redirected to another origin, without credentials:" << loggable(target);
}

// Enters the reply under its id and connects its signals. The caller must hold m_mutex, since this
// writes m_pending without locking. The upload flag picks the one direction whose progress is
// reported.
void NetworkManager::track(QNetworkReply *reply, int id, bool upload)
{
    m_pending.insert(reply, id);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRequestFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError code) { onRequestError(reply, code); });
    if (upload) {
        connect(reply, &QNetworkReply::uploadProgress, this,
                [this, reply](qint64 sent, qint64 total) { onUploadProgress(reply, sent, total); });
    } else {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64 total) { onDownloadProgress(reply, received, total); });
    }
}

// Same precondition as track(): m_mutex is held by the caller. The save path travels on the reply
// until handleRequestReply writes the file.
void NetworkManager::trackDownload(QNetworkReply *reply, int id, const QString &savePath)
{
    reply->setProperty(kSavePathProperty, savePath);
    m_pending.insert(reply, id);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRequestFinished(reply); });
    // The order matters: onRequestError marks a time-out on the reply, and onDownloadError reads
    // that mark. The other way round, a time-out would still look like a cancel and would not be
    // taken for a lost connection.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply](QNetworkReply::NetworkError code) {
        onRequestError(reply, code);
        onDownloadError(reply, code);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { onDownloadProgress(reply, received, total); });
}

// Returns -1 for a reply that is not pending. It locks m_mutex, so it must not be called with that
// lock held.
int NetworkManager::lookup(QNetworkReply *reply)
{
    QMutexLocker lock(&m_mutex);
    return m_pending.value(reply, -1);
}

int NetworkManager::pendingCount()
{
    QMutexLocker lock(&m_mutex);
    return int(m_pending.size());
}

// For requests that fail before a reply exists. They report through requestError alone, as there
// is no reply whose finished signal could lead to requestCompleted.
void NetworkManager::emitErrorLater(int id, int code, const QString &text)
{
    // The caller gets the id only when we return; report on the next turn,
    // unless abortAllRequests() has run in between.
    const quint64 generation = m_abortGeneration;
    // If the error was queued at generation 4 and an abort has since raised the counter to 5, the
    // numbers differ and the error is dropped, just as aborted replies report nothing.
    QMetaObject::invokeMethod(
        this,
        [this, id, code, text, generation] {
            if (generation == m_abortGeneration)
                emit requestError(id, code, text);
        },
        Qt::QueuedConnection);
}

int NetworkManager::get(const QString &url, const QVariantMap &headers)
{
    return requestWithMethod(QStringLiteral("GET"), url, {}, headers, m_defaultTimeout);
}

int NetworkManager::post(const QString &url, const QVariantMap &data, const QVariantMap &headers)
{
    return requestWithMethod(QStringLiteral("POST"), url, data, headers, m_defaultTimeout);
}

int NetworkManager::postDataList(const QString &url, const QVariantMap &data, const QVariantMap &headers)
{
    return requestWithMethod(QStringLiteral("POST_LIST"), url, data, headers, m_defaultTimeout);
}

int NetworkManager::put(const QString &url, const QVariantMap &data, const QVariantMap &headers)
{
    return requestWithMethod(QStringLiteral("PUT"), url, data, headers, m_defaultTimeout);
}

int NetworkManager::deleteResource(const QString &url, const QVariantMap &headers)
{
    return requestWithMethod(QStringLiteral("DELETE"), url, {}, headers, m_defaultTimeout);
}

// Common path of the verb methods and of batchRequest. The verb is matched without regard to case,
// and data is used for POST, PUT and POST_LIST but ignored for GET and DELETE. An unknown verb
// creates no reply, yet still uses up an id, under which the error is reported later.
int NetworkManager::requestWithMethod(const QString &method, const QString &url, const QVariantMap &data,
                                      const QVariantMap &headers, int timeoutMs)
{
    int id;
    QNetworkReply *reply = nullptr;
    QByteArray body;
    const QString verb = method.toUpper();
    {
        // Held from taking the id until the reply is tracked, so that ids stay unique and
        // m_pending is not changed by two threads at once.
        QMutexLocker lock(&m_mutex);
        id = ++m_lastRequestId;
        const QNetworkRequest request = createRequest(url, headers, timeoutMs);
        if (verb == QLatin1String("GET")) {
            reply = m_manager->get(request);
        } else if (verb == QLatin1String("POST") || verb == QLatin1String("PUT")) {
            body = QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Indented);
            reply = verb == QLatin1String("POST") ? m_manager->post(request, body) : m_manager->put(request, body);
        } else if (verb == QLatin1String("POST_LIST")) {
            // QVariantMap iterates its keys in ascending text order ("10" before "2").
            QJsonArray array;
            // The keys are dropped and serve just for the order: entries "1", "2" and "10" go out
            // as the first, the "10" and then the "2". Keys of equal length, such as "01", "02"
            // and "10", keep number order.
            for (auto it = data.cbegin(); it != data.cend(); ++it)
                array.append(QJsonValue::fromVariant(it.value()));
            body = QJsonDocument(array).toJson(QJsonDocument::Indented);
            reply = m_manager->post(request, body);
        } else if (verb == QLatin1String("DELETE")) {
            reply = m_manager->deleteResource(request);
        }
        if (reply) {
            track(reply, id, false);
            guardRedirects(reply, body);
            qDebug() << "Request" << id << "started:" << verb << loggable(request.url());
        }
    }
    if (!reply) {
        qDebug() << "Failed to create request:" << method << loggable(QUrl(url));
        emitErrorLater(id, -1, QStringLiteral("Failed to create network request"));
    }
    return id;
}

// Posts the file as one multipart field called "file". A missing or unreadable file still yields
// an id, and the error follows under it on a later turn of the event loop.
int NetworkManager::uploadFile(const QString &url, const QString &filePath, const QVariantMap &headers)
{
    int id;
    QString failure;
    {
        QMutexLocker lock(&m_mutex);
        id = ++m_lastRequestId;
        if (!QFileInfo::exists(filePath)) {
            qDebug() << "File does not exist:" << filePath;
            failure = QStringLiteral("File does not exist: ") + filePath;
        } else {
            auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                               .arg(QFileInfo(filePath).fileName()));
            part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
            // The file belongs to the multipart object, so deleting that object on failure frees
            // the file as well.
            auto *file = new QFile(filePath, multi);
            if (!file->open(QIODevice::ReadOnly)) {
                qDebug() << "Cannot open file:" << filePath;
                failure = QStringLiteral("Cannot open file: ") + filePath;
                delete multi;
            } else {
                part.setBodyDevice(file);
                multi->append(part);
                QNetworkRequest request = createRequest(url, headers, m_defaultTimeout);
                // The multipart body needs its own content type with the boundary.
                request.setHeader(QNetworkRequest::ContentTypeHeader,
                                  QByteArray("multipart/form-data; boundary=") + multi->boundary());
                QNetworkReply *reply = m_manager->post(request, multi);
                // The body is read from the open file while it is being sent, so both must outlive
                // this method. The reply owns the multipart object, which owns the file, and
                // deleting the reply frees the whole chain.
                multi->setParent(reply);
                track(reply, id, true);
                guardRedirects(reply, QVariant()); // the multipart body cannot be sent again
                qDebug() << "File upload" << id << "started:" << filePath << "->" << loggable(request.url());
            }
        }
    }
    if (!failure.isEmpty())
        emitErrorLater(id, -1, failure);
    return id;
}

// A GET whose reply carries a save path. The answer is collected in memory and written once it has
// arrived in full, so a transfer that breaks off leaves nothing at savePath.
int NetworkManager::downloadFile(const QString &url, const QString &savePath, const QVariantMap &headers)
{
    int id;
    {
        QMutexLocker lock(&m_mutex);
        id = ++m_lastRequestId;
        const QNetworkRequest request = createRequest(url, headers, m_defaultTimeout);
        QNetworkReply *reply = m_manager->get(request);
        trackDownload(reply, id, savePath);
        guardRedirects(reply, QByteArray());
        qDebug() << "File download" << id << "started:" << loggable(request.url()) << "->" << savePath;
    }
    return id;
}

// Starts the entries one after another without waiting for answers. An entry without a url is
// skipped; a missing method means GET and a missing timeout 30000 ms, whatever setTimeout() was
// given. The ids are not returned, so results can be followed through the signals alone.
void NetworkManager::batchRequest(const QVariantList &requests)
{
    for (const QVariant &entry : requests) {
        const QVariantMap req = entry.toMap();
        const QString url = req.value(QStringLiteral("url")).toString();
        if (url.isEmpty())
            continue;
        requestWithMethod(req.value(QStringLiteral("method"), QStringLiteral("GET")).toString(), url,
                          req.value(QStringLiteral("data")).toMap(), req.value(QStringLiteral("headers")).toMap(),
                          req.value(QStringLiteral("timeout"), 30000).toInt());
    }
}

// Replaces the whole set, including the User-Agent, Accept and Content-Type put in by the
// constructor; pass them again to keep them. Just the names are logged, which keeps accessKey and
// token values out of the log.
void NetworkManager::setDefaultHeaders(const QVariantMap &headers)
{
    m_defaultHeaders = headers;
    qDebug() << "Default headers updated:" << headers.keys();
}

// Affects requests started from now on, as the value is copied into a request when it is built.
void NetworkManager::setTimeout(int timeoutMs)
{
    m_defaultTimeout = timeoutMs;
    qDebug() << "Default timeout set to:" << timeoutMs << "ms";
}

void NetworkManager::setRetryCount(int count)
{
    m_retryCount = count;
    qDebug() << "Retry count set to:" << count;
}

// Reports the id handed out last and does not reserve a new one.
int NetworkManager::getNextRequestId()
{
    QMutexLocker lock(&m_mutex);
    return m_lastRequestId;
}

// Reports the error but leaves the entry in m_pending, because the finished signal that follows
// still needs the id for requestCompleted. A failed request therefore gives requestError first and
// then requestCompleted with false.
void NetworkManager::onRequestError(QNetworkReply *reply, QNetworkReply::NetworkError code)
{
    int id;
    {
        QMutexLocker lock(&m_mutex);
        id = m_pending.value(reply, -1);
        // Replies we cancel ourselves are disconnected first, so a cancel
        // seen here is the transfer time-out firing.
        if (code == QNetworkReply::OperationCanceledError && id != -1)
            reply->setProperty(kTimedOutProperty, true);
    }
    const int effective = effectiveCode(reply);
    const QString text = effectiveText(reply);
    qDebug() << "Request" << id << "error:" << errorName(effective) << text;
    emit requestError(id, effective, text);
}

// Sends a second requestError for downloads that broke off because the connection was lost. A
// time-out is reported first as "Transfer timed out" and then as "Network disconnection", with the
// same id and code; a 404 falls to the default branch and gets just the first report.
void NetworkManager::onDownloadError(QNetworkReply *reply, QNetworkReply::NetworkError)
{
    const int code = effectiveCode(reply);
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        break;
    default:
        return;
    }
    qDebug() << "Network disconnection detected from download error:" << errorName(code);
    emit requestError(lookup(reply), code, QStringLiteral("Network disconnection"));
}

void NetworkManager::onDownloadProgress(QNetworkReply *reply, qint64 received, qint64 total)
{
    emit downloadProgress(lookup(reply), received, total);
}

void NetworkManager::onUploadProgress(QNetworkReply *reply, qint64 sent, qint64 total)
{
    emit uploadProgress(lookup(reply), sent, total);
}

void NetworkManager::onRequestFinished(QNetworkReply *reply)
{
    handleRequestReply(reply);
    // This runs inside the reply's own finished signal, so it may not be deleted directly.
    reply->deleteLater();
}

void NetworkManager::handleRequestReply(QNetworkReply *reply)
{
    int id;
    {
        QMutexLocker lock(&m_mutex);
        // Removing the entry makes completion a one-time event: a reply that is no longer pending
        // is ignored. The lock ends before the signals below, so that a connected slot can start
        // another request, which needs m_mutex.
        auto it = m_pending.find(reply);
        if (it == m_pending.end())
            return;
        id = it.value();
        m_pending.erase(it);
    }

    QVariantMap result;
    bool success = reply->error() == QNetworkReply::NoError;
    // Qt also treats HTTP statuses from 400 up as errors. A 404 ends here with error_code 203, and
    // its body is not read.
    if (!success) {
        result.insert(QStringLiteral("error"), effectiveText(reply));
        result.insert(QStringLiteral("error_code"), effectiveCode(reply));
        qDebug() << "Request" << id << "failed:" << effectiveText(reply);
        emit requestCompleted(id, false, result);
        return;
    }

    const QByteArray body = reply->readAll();
    result = parseJsonResponse(body);
    // Added after parsing, so these two replace members of the same name in the server's object. A
    // body that is not JSON still counts as success here; the map then holds "error" and
    // "raw_data" beside the status.
    result.insert(QStringLiteral("status_code"), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    result.insert(QStringLiteral("headers"), velmora::headerMap(reply->rawHeaderPairs()));

    const QString savePath = reply->property(kSavePathProperty).toString();
    // A plain request lacks the property altogether, while a download with an empty path has it
    // and must fail rather than pass as a plain answer.
    if (reply->property(kSavePathProperty).isValid()) {
        // Written whole through a temporary file, or not at all.
        bool written = false;
        if (!savePath.isEmpty() && makePrivatePath(QFileInfo(savePath).absolutePath())) {
            QSaveFile file(savePath);
            // Owner only, whatever the creation mask or a file it replaces had.
            if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
                written = file.write(body) == body.size() && file.commit();
        }
        // The transfer itself went well, so no requestError has been sent yet; both signals are
        // needed to match the other failures.
        if (!written) {
            const QString text = QStringLiteral("Cannot open file: ") + savePath;
            qDebug() << "Request" << id << "failed:" << text;
            emit requestError(id, -1, text);
            emit requestCompleted(id, false,
                                  {{QStringLiteral("error"), text}, {QStringLiteral("error_code"), -1}});
            return;
        }
        qDebug() << "File downloaded:" << savePath;
        // Comes before requestCompleted, and the file is already in place under its final name
        // when a slot runs.
        emit fileDownloaded(id, savePath);
    }
    qDebug() << "Request" << id << "completed successfully";
    emit requestCompleted(id, true, result);
}

QVariantMap NetworkManager::parseJsonResponse(const QByteArray &body)
{
    return velmora::parseJsonBody(body);
}

// Cancels what is pending without telling listeners: neither requestError nor requestCompleted
// follows for these ids. Raising the generation silences errors still queued by emitErrorLater.
// The online probe is not in m_pending and runs on.
void NetworkManager::abortAllRequests()
{
    QList<QNetworkReply *> replies;
    {
        QMutexLocker lock(&m_mutex);
        // The list is copied and cleared under the lock, and the replies are aborted after it is
        // released, so no outside call is made while m_mutex is held.
        replies = m_pending.keys();
        m_pending.clear();
    }
    ++m_abortGeneration;
    for (QNetworkReply *reply : replies) {
        // Disconnecting first keeps the signals that abort() emits away from our handlers.
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    qDebug() << "所有网络请求已取消，数量:" << replies.size();
}

void NetworkManager::checkNetworkStatus()
{
    updateNetworkStatus();
}

// Calling this again restarts the timer with the new interval. The first check comes after one
// full interval; call checkNetworkStatus() for an immediate one.
void NetworkManager::startNetworkMonitoring(int intervalMs)
{
    m_monitorTimer->setInterval(intervalMs);
    m_monitorTimer->start();
    qDebug() << "Network monitoring started with interval:" << intervalMs << "ms";
}

void NetworkManager::stopNetworkMonitoring()
{
    m_monitorTimer->stop();
    qDebug() << "Network monitoring stopped";
}

void NetworkManager::onNetworkStatusCheck()
{
    updateNetworkStatus();
}

// Announces changes only, so repeated checks with the same result stay silent. The reason is used
// for the log line.
void NetworkManager::setOnline(bool online, const char *reason)
{
    if (m_isOnline == online)
        return;
    m_isOnline = online;
    emit onlineStatusChanged(online);
    qDebug() << "Online status changed" << reason << online;
}

// Works in two stages: without a running interface other than loopback it reports offline at once,
// otherwise it sends a HEAD request to the probe address and decides by the outcome. The result
// arrives later through setOnline, not when this method returns.
void NetworkManager::updateNetworkStatus()
{
    bool haveInterface = false;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
            haveInterface = true;
            break;
        }
    }
    if (!haveInterface) {
        setOnline(false, "(no interface):");
        return;
    }

    QNetworkRequest request(m_probeUrl);
    // This limit covers a stalled transfer, while the guard timer below caps the whole probe at
    // 3000 ms, even if data still trickles in.
    request.setTransferTimeout(2000);
    QNetworkReply *reply = m_manager->head(request);
    if (!reply) {
        // Unlike the other outcomes, a missing reply always announces the change.
        m_isOnline = false;
        emit onlineStatusChanged(false);
        qDebug() << "Online status changed (no reply):" << false;
        return;
    }
    auto *guard = new QTimer(this);
    guard->setSingleShot(true);
    // Ends the probe from either reply signal. A failing reply emits errorOccurred and then
    // finished; disconnecting on the first keeps the second from handling the same probe again.
    auto done = [reply, guard] {
        guard->stop();
        guard->deleteLater();
        reply->disconnect();
        reply->deleteLater();
    };
    connect(guard, &QTimer::timeout, this, [this, reply, guard] {
        // Disconnected before abort(), whose signals would otherwise run the error handler below
        // as well.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        guard->deleteLater();
        setOnline(false, "(timeout):");
    });
    connect(reply, &QNetworkReply::errorOccurred, this, [this, done] {
        done();
        setOnline(false, "(HTTP error):");
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        const bool ok = reply->error() == QNetworkReply::NoError;
        done();
        setOnline(ok, "(HTTP check):");
    });
    guard->start(3000);
}
