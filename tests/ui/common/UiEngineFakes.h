#pragma once
// Stand-ins for engine services that several Qt Quick test runners share:
// device managers that record what the interface asks, a system bridge, the
// HTTP client the test answers by id, a translator that marks the texts
// of one context, helpers that switch that translator or load a real
// catalogue and catch opened addresses, and the registration of a singleton
// under a module name. Runners derive from these for their own extra members.
#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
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

// Registers an object the runner made as a C++-owned singleton of module 1.0.
inline void registerSingleton(const char *module, const char *type, QObject *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance(module, 1, 0, type, object);
}

// The device manager: records every call the interface makes and lets the
// test raise its signals. A device is present unless the test says otherwise.
class FakeHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

public:
    static FakeHotplug *instance()
    {
        static auto *s = new FakeHotplug;
        return s;
    }

    // Engine side.
    Q_INVOKABLE QVariantMap getDeviceInfo() { return m_info; }
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray byteArray)
    {
        record(QStringLiteral("send"), attID, byteArray);
    }
    Q_INVOKABLE void messageGet(uint16_t attID) { record(QStringLiteral("get"), attID, {}); }
    Q_INVOKABLE void upgradeFirmware(QString filePath) { record(QStringLiteral("upgrade"), 0, filePath.toUtf8()); }
    Q_INVOKABLE void stopAndDisconnectDevice() { record(QStringLiteral("stop"), 0, {}); }
    Q_INVOKABLE void startAndConnectDevice() { record(QStringLiteral("start"), 0, {}); }
    Q_INVOKABLE void sendPriMessage(uint32_t msgid, QByteArray byteArray)
    {
        record(QStringLiteral("pri"), msgid, byteArray);
    }
    Q_INVOKABLE bool isDevicePresent() const { return m_present; }

    // Test side.
    QVariantList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        emit callsChanged();
    }
    Q_INVOKABLE void setDeviceInfo(const QVariantMap &info) { m_info = info; }
    Q_INVOKABLE void setPresent(bool present) { m_present = present; }
    Q_INVOKABLE void emitConnected(const QVariantMap &info, bool connected)
    {
        m_info = info;
        emit deviceConnected(info, connected);
    }
    Q_INVOKABLE void plug(const QVariantMap &info) { emitConnected(info, true); }
    Q_INVOKABLE void unplug() { emit deviceConnected(m_info, false); }
    Q_INVOKABLE void emitReport(int attID, const QVariantList &bytes) { emit messageReceived(uint16_t(attID), bytes); }
    Q_INVOKABLE void emitProgress(int progress, const QString &message)
    {
        emit upgradeFirmwareProgress(progress, message);
    }
    Q_INVOKABLE void emitUpgradeSignal() { emit upgradeFirmwareSignal(); }

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();
    void callsChanged();

private:
    // Each call as {op, id, bytes: [unsigned byte values], text}.
    void record(const QString &op, quint32 id, const QByteArray &bytes)
    {
        QVariantList values;
        for (char c : bytes)
            values.append(int(uchar(c)));
        m_calls.append(QVariantMap{{QStringLiteral("op"), op},
                                   {QStringLiteral("id"), int(id)},
                                   {QStringLiteral("bytes"), values},
                                   {QStringLiteral("text"), QString::fromUtf8(bytes)}});
        emit callsChanged();
    }

    QVariantMap m_info;
    QVariantList m_calls;
    bool m_present = true;
};

// The system bridge: application lists the test sets, a temporary folder,
// installer hand-offs answered as the test chooses, and counts of what the
// interface asks.
class FakeSystemBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tempDirectory MEMBER m_temp NOTIFY changed)
    Q_PROPERTY(bool installResult MEMBER m_installResult NOTIFY changed)
    Q_PROPERTY(QStringList installCalls MEMBER m_installCalls NOTIFY changed)
    Q_PROPERTY(int monitorUpdates MEMBER m_monitorUpdates NOTIFY changed)
    Q_PROPERTY(QVariantList runningApps MEMBER m_running NOTIFY changed)
    Q_PROPERTY(QVariantList installedApps MEMBER m_installed NOTIFY changed)
    Q_PROPERTY(int cachedCalls MEMBER m_cachedCalls NOTIFY changed)

public:
    static FakeSystemBridge *instance()
    {
        static auto *s = new FakeSystemBridge;
        return s;
    }

    Q_INVOKABLE QString getTempDirectory() const { return m_temp; }
    Q_INVOKABLE QVariantMap getSystemInfo() const
    {
        return {{QStringLiteral("osName"), QStringLiteral("Debian")},
                {QStringLiteral("kernelType"), QStringLiteral("linux")},
                {QStringLiteral("kernelVersion"), QStringLiteral("6.1.0-test")},
                {QStringLiteral("machineType"), QStringLiteral("host")},
                {QStringLiteral("platform"), QStringLiteral("Linux")}};
    }
    Q_INVOKABLE bool installFile(const QString &path)
    {
        m_installCalls.append(path);
        emit changed();
        return m_installResult;
    }
    Q_INVOKABLE void updateMonitorDevice()
    {
        ++m_monitorUpdates;
        emit changed();
    }
    Q_INVOKABLE QVariantList getRunningApplicationsCached()
    {
        ++m_cachedCalls;
        return m_running;
    }
    Q_INVOKABLE QVariantList getRunningApplicationsByQt() { return m_installed; }

    // Test side.
    Q_INVOKABLE void reset()
    {
        m_temp = QDir::tempPath();
        m_installResult = true;
        m_installCalls.clear();
        m_monitorUpdates = 0;
        emit changed();
    }
    Q_INVOKABLE void emitRunningAppsChanged() { emit runningAppsChanged(); }
    Q_INVOKABLE void emitAudioDeviceListChanged() { emit audioDeviceListChanged(); }

signals:
    void runningAppsChanged();
    void audioDeviceListChanged();
    // What the real bridge reports when the installer it started fails.
    void installFailed(QString filePath, QString reason);
    void changed();

private:
    QString m_temp = QDir::tempPath();
    bool m_installResult = true;
    QStringList m_installCalls;
    int m_monitorUpdates = 0;
    QVariantList m_running;
    QVariantList m_installed;
    int m_cachedCalls = 0;
};

// Catches the lines of the application's log between start() and stop(),
// as "warning: text" or "critical: text", and passes them on as before.
class LogCatcher : public QObject
{
    Q_OBJECT
public:
    static LogCatcher *instance()
    {
        static auto *s = new LogCatcher;
        return s;
    }
    Q_INVOKABLE void start()
    {
        lines().clear();
        previous() = qInstallMessageHandler(&LogCatcher::handle);
    }
    Q_INVOKABLE QStringList stop()
    {
        qInstallMessageHandler(previous());
        return lines();
    }

private:
    static QStringList &lines()
    {
        static QStringList s;
        return s;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler s = nullptr;
        return s;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        static const char *names[] = {"debug", "warning", "critical", "fatal", "info"};
        lines().append(QString::fromLatin1(names[type]) + QStringLiteral(": ") + text);
        if (previous())
            previous()(type, context, text);
    }
};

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
    bool isOnline() const { return m_online; }
    // Runners that want the interface to see no network set this before use.
    void setOnline(bool online) { m_online = online; }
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
    bool m_online = true;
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

// Switches the marking translator for one context on and off, or a real
// interface catalogue, and has the engine translate its texts again.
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
    // The catalogue of a language code from ":/translations" (the runner links
    // the resources library); the empty code leaves the source texts.
    Q_INVOKABLE bool loadCatalogue(const QString &code)
    {
        QCoreApplication::removeTranslator(&m_catalogue);
        bool loaded = code.isEmpty();
        if (!loaded) {
            loaded = m_catalogue.load(QStringLiteral("VEXOVelmora_") + code, QStringLiteral(":/translations"));
            if (loaded)
                QCoreApplication::installTranslator(&m_catalogue);
        }
        m_engine->retranslate();
        return loaded;
    }

private:
    QQmlEngine *m_engine;
    MarkingTranslator m_translator;
    QTranslator m_catalogue;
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
