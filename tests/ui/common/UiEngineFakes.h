#pragma once
// Stand-ins for engine services that several Qt Quick test runners share:
// a device manager that records attribute writes, the HTTP client the test
// answers by id, a translator that marks the texts
// of one context, helpers that switch that translator and catch opened
// addresses, and the registration of a singleton under a module name.
// Runners derive from these for their own extra members.
#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QTranslator>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

// Registers T::instance() as a C++-owned singleton of module 1.0.
template <typename T>
void registerSingleton(const char *module, const char *type)
{
    qmlRegisterSingletonType<T>(module, 1, 0, type, [](QQmlEngine *, QJSEngine *) -> QObject * {
        QObject *object = T::instance();
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    });
}

// Device manager that keeps every attribute write, byte by byte, and
// otherwise does nothing; a device is present unless a runner says otherwise.
class SendRecordingHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList sent READ sent NOTIFY sentChanged)
public:
    QVariantList sent() const { return m_sent; }
    Q_INVOKABLE void clearSent()
    {
        m_sent.clear();
        emit sentChanged();
    }

    Q_INVOKABLE virtual QVariantMap getDeviceInfo() { return {}; }
    // Each write as {id, bytes} with the bytes as unsigned numbers.
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray value)
    {
        QVariantList bytes;
        for (char c : value)
            bytes.append(int(uchar(c)));
        m_sent.append(QVariantMap{{QStringLiteral("id"), int(attID)}, {QStringLiteral("bytes"), bytes}});
        emit sentChanged();
    }
    Q_INVOKABLE void messageGet(uint16_t) {}
    Q_INVOKABLE void upgradeFirmware(QString) {}
    Q_INVOKABLE void stopAndDisconnectDevice() {}
    Q_INVOKABLE void startAndConnectDevice() {}
    Q_INVOKABLE void sendPriMessage(uint32_t, QByteArray) {}
    Q_INVOKABLE virtual bool isDevicePresent() const { return true; }

signals:
    void sentChanged();
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();

private:
    QVariantList m_sent;
};

// Records every request and answers nothing by itself; the test answers
// requests by id.
class RecordingNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
    Q_PROPERTY(QVariantList requests MEMBER m_requests NOTIFY requestsChanged)
public:
    static RecordingNetwork *instance()
    {
        static auto *s = new RecordingNetwork;
        return s;
    }
    bool isOnline() const { return true; }
    Q_INVOKABLE int get(const QString &url, const QVariantMap & = {}) { return add(QStringLiteral("get"), url, {}); }
    Q_INVOKABLE int post(const QString &url, const QVariantMap &data = {}, const QVariantMap & = {})
    {
        return add(QStringLiteral("post"), url, data);
    }
    Q_INVOKABLE int postDataList(const QString &url, const QVariantMap &data = {}, const QVariantMap & = {})
    {
        return add(QStringLiteral("post"), url, data);
    }
    Q_INVOKABLE int downloadFile(const QString &url, const QString &target, const QVariantMap & = {})
    {
        return add(QStringLiteral("download"), url, {{QStringLiteral("target"), target}});
    }
    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &) {}
    Q_INVOKABLE void setTimeout(int) {}
    Q_INVOKABLE void setRetryCount(int) {}
    Q_INVOKABLE void abortAllRequests() {}

    Q_INVOKABLE void clearRequests()
    {
        m_requests.clear();
        emit requestsChanged();
    }
    Q_INVOKABLE void answer(int id, bool success, const QVariantMap &response)
    {
        emit requestCompleted(id, success, response);
    }
    Q_INVOKABLE void fail(int id, int code, const QString &text)
    {
        emit requestError(id, code, text);
        emit requestCompleted(id, false, {{QStringLiteral("error"), text}});
    }

signals:
    void onlineStatusChanged(bool isOnline);
    void requestCompleted(int requestId, bool success, const QVariantMap &response);
    void requestError(int requestId, int errorCode, const QString &errorString);
    void requestProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(int requestId, qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void fileUploaded(int requestId, const QString &response);
    void fileDownloaded(int requestId, const QString &filePath);
    void requestsChanged();

private:
    int add(const QString &method, const QString &url, const QVariantMap &data)
    {
        const int id = ++m_lastId;
        m_requests.append(QVariantMap{{QStringLiteral("id"), id},
                                      {QStringLiteral("method"), method},
                                      {QStringLiteral("url"), url},
                                      {QStringLiteral("data"), data}});
        emit requestsChanged();
        return id;
    }
    QVariantList m_requests;
    int m_lastId = 0;
};

// HTTP client that hands out request ids and never answers; its online
// state is fixed by the runner.
class IdleNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
public:
    explicit IdleNetwork(bool online = true) : m_online(online) {}
    bool isOnline() const { return m_online; }
    Q_INVOKABLE int get(const QString &, const QVariantMap & = {}) { return ++m_lastId; }
    Q_INVOKABLE int post(const QString &, const QVariantMap & = {}, const QVariantMap & = {}) { return ++m_lastId; }
    Q_INVOKABLE int postDataList(const QString &, const QVariantMap & = {}, const QVariantMap & = {})
    {
        return ++m_lastId;
    }
    Q_INVOKABLE int downloadFile(const QString &, const QString &, const QVariantMap & = {}) { return ++m_lastId; }
    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &) {}
    Q_INVOKABLE void setTimeout(int) {}
    Q_INVOKABLE void setRetryCount(int) {}
    Q_INVOKABLE void abortAllRequests() {}
signals:
    void onlineStatusChanged(bool isOnline);
    void requestCompleted(int requestId, bool success, const QVariantMap &response);
    void requestError(int requestId, int errorCode, const QString &errorString);
    void requestProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(int requestId, qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void fileUploaded(int requestId, const QString &response);
    void fileDownloaded(int requestId, const QString &filePath);

private:
    bool m_online;
    int m_lastId = 0;
};

// Marks every text of the given context, so a test sees what is re-translated.
class MarkingTranslator : public QTranslator
{
public:
    QString context;
    QString translate(const char *ctx, const char *source, const char *, int) const override
    {
        if (context == QLatin1String(ctx))
            return QStringLiteral("T:") + QString::fromUtf8(source);
        return {};
    }
    bool isEmpty() const override { return false; }
};

// Switches the marking translator for one context on and off and has the
// engine translate its texts again.
class MarkingHelper : public QObject
{
    Q_OBJECT
public:
    explicit MarkingHelper(QQmlEngine *engine) : m_engine(engine) {}
    Q_INVOKABLE void setMarkingTranslator(const QString &context)
    {
        QCoreApplication::removeTranslator(&m_translator);
        m_translator.context = context;
        if (!context.isEmpty())
            QCoreApplication::installTranslator(&m_translator);
        m_engine->retranslate();
    }

private:
    QQmlEngine *m_engine;
    MarkingTranslator m_translator;
};

// The marking helper that also catches the web addresses the interface opens.
class UrlCatchingHelper : public MarkingHelper
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
public:
    explicit UrlCatchingHelper(QQmlEngine *engine) : MarkingHelper(engine)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatchingHelper() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList openedUrls() const { return m_urls; }
    Q_INVOKABLE void clearUrls()
    {
        m_urls.clear();
        emit openedUrlsChanged();
    }

public slots:
    void open(const QUrl &url)
    {
        m_urls.append(url.toString());
        emit openedUrlsChanged();
    }

signals:
    void openedUrlsChanged();

private:
    QStringList m_urls;
};
