#pragma once

#include <QHash>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkRequest;
class QTimer;
class QQmlEngine;
class QJSEngine;

// HTTP client used by the interface: every call returns a request id at once,
// the outcome arrives later through the signals below, on the main thread.
class NetworkManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)

public:
    static NetworkManager *instance();
    // Singleton provider for the QML engine; the instance stays owned by C++.
    static QObject *qmlInstance(QQmlEngine *engine, QJSEngine *scriptEngine);

    explicit NetworkManager(QObject *parent = nullptr);
    ~NetworkManager() override;

    bool isOnline() const { return m_isOnline; }

    Q_INVOKABLE int get(const QString &url, const QVariantMap &headers = {});
    Q_INVOKABLE int post(const QString &url, const QVariantMap &data = {}, const QVariantMap &headers = {});
    Q_INVOKABLE int postDataList(const QString &url, const QVariantMap &data = {}, const QVariantMap &headers = {});
    Q_INVOKABLE int put(const QString &url, const QVariantMap &data = {}, const QVariantMap &headers = {});
    Q_INVOKABLE int deleteResource(const QString &url, const QVariantMap &headers = {});
    Q_INVOKABLE int requestWithMethod(const QString &method, const QString &url, const QVariantMap &data = {},
                                      const QVariantMap &headers = {}, int timeoutMs = 30000);
    Q_INVOKABLE int uploadFile(const QString &url, const QString &filePath, const QVariantMap &headers = {});
    Q_INVOKABLE int downloadFile(const QString &url, const QString &savePath, const QVariantMap &headers = {});
    Q_INVOKABLE void batchRequest(const QVariantList &requests);

    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &headers);
    Q_INVOKABLE void setTimeout(int timeoutMs);
    Q_INVOKABLE void setRetryCount(int count);
    Q_INVOKABLE int getNextRequestId();

    Q_INVOKABLE void checkNetworkStatus();
    Q_INVOKABLE void startNetworkMonitoring(int intervalMs = 5000);
    Q_INVOKABLE void stopNetworkMonitoring();

    // Cancels every running request; no signal follows for any of them.
    void abortAllRequests();

    QVariantMap defaultHeaders() const { return m_defaultHeaders; }
    int defaultTimeout() const { return m_defaultTimeout; }
    int retryCount() const { return m_retryCount; }
    int pendingCount();

    // The configured server: the access key and token headers go only to its
    // origin (scheme, host, port) and never follow a redirect to another one.
    // Until a server is configured they go with no request.
    Q_INVOKABLE static void setServerUrl(const QString &url);
    static QUrl serverOrigin();
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    static bool isCredentialHeader(const QByteArray &name);

    // Address of the online probe (root of a public web site).
    void setProbeUrl(const QUrl &url) { m_probeUrl = url; }
    QUrl probeUrl() const { return m_probeUrl; }

    static QVariantMap parseJsonResponse(const QByteArray &body);

signals:
    void onlineStatusChanged(bool isOnline);
    void requestCompleted(int requestId, bool success, const QVariantMap &response);
    void requestError(int requestId, int errorCode, const QString &errorString);
    void requestProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(int requestId, qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void fileUploaded(int requestId, const QString &response);
    void fileDownloaded(int requestId, const QString &filePath);

private slots:
    void onNetworkStatusCheck();

private:
    QNetworkRequest createRequest(const QString &url, const QVariantMap &headers, int timeoutMs) const;
    void track(QNetworkReply *reply, int id, bool upload);
    void trackDownload(QNetworkReply *reply, int id, const QString &savePath);
    void guardRedirects(QNetworkReply *reply, const QVariant &body);
    void onRedirected(QNetworkReply *reply, const QUrl &target);
    int lookup(QNetworkReply *reply);
    void onRequestError(QNetworkReply *reply, QNetworkReply::NetworkError code);
    void onRequestFinished(QNetworkReply *reply);
    void onDownloadError(QNetworkReply *reply, QNetworkReply::NetworkError code);
    void onDownloadProgress(QNetworkReply *reply, qint64 received, qint64 total);
    void onUploadProgress(QNetworkReply *reply, qint64 sent, qint64 total);
    void handleRequestReply(QNetworkReply *reply);
    void emitErrorLater(int id, int code, const QString &text);
    void updateNetworkStatus();
    void setOnline(bool online, const char *reason);

    static NetworkManager *m_instance;

    QNetworkAccessManager *m_manager;
    QTimer *m_monitorTimer;
    bool m_isOnline = false;
    QVariantMap m_defaultHeaders;
    int m_defaultTimeout = 10000;
    int m_retryCount = 3;
    QHash<QNetworkReply *, int> m_pending;
    int m_lastRequestId = 0;
    QMutex m_mutex;
    QUrl m_probeUrl;
    quint64 m_abortGeneration = 0;
};
