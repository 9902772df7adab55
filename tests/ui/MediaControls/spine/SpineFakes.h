/*
 * Replaces the device, system and network singletons with objects that do no real work, so tests
 * can check what the interface asked for and play the engine's answers by hand. Calls from the
 * interface end up in lists or counters that QML can read, and a change signal follows each
 * recorded entry. Nothing answers by itself: device events come only from the emit methods, and
 * network requests stay pending. The instances live as long as the process, so recorded state
 * lasts from one test to the next until it is cleared.
 */
#pragma once
// Stand-ins for the engine singletons the interface state spine talks to.
// Each has the invokables and signals the interface uses, and records calls.
#include <QByteArray>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// The interface calls the engine side, and the test reads calls and triggers the signals. Starting
// or stopping the device is only recorded; it changes neither the presence flag nor the device
// info.
class FakeHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

public:
    static FakeHotplug *instance()
    {
        static FakeHotplug *s = new FakeHotplug;
        return s;
    }

    // Engine side.
    Q_INVOKABLE QVariantMap getDeviceInfo() { return m_info; }
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray byteArray)
    {
        record(QStringLiteral("send"), attID, byteArray);
    }
    Q_INVOKABLE void messageGet(uint16_t attID) { record(QStringLiteral("get"), attID, {}); }
    Q_INVOKABLE void upgradeFirmware(QString filePath)
    {
        // The path travels as UTF-8 bytes, so a test finds it again in the entry's text field. The
        // id is 0 for operations that have none.
        record(QStringLiteral("upgrade"), 0, filePath.toUtf8());
    }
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
    // Raises no signal, so it prepares what the next getDeviceInfo returns; emitConnected also
    // announces the change.
    Q_INVOKABLE void setDeviceInfo(const QVariantMap &info) { m_info = info; }
    Q_INVOKABLE void setPresent(bool present) { m_present = present; }
    Q_INVOKABLE void emitConnected(const QVariantMap &info, bool connected)
    {
        // Stored before the signal, so a handler that calls getDeviceInfo sees the same data as
        // its argument. The presence flag is separate and needs setPresent.
        m_info = info;
        emit deviceConnected(info, connected);
    }
    Q_INVOKABLE void emitReport(int attID, const QVariantList &bytes)
    {
        // The id is cut to 16 bits, so pass 0 to 65535.
        emit messageReceived(uint16_t(attID), bytes);
    }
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
            values.append(int(static_cast<unsigned char>(c)));
        m_calls.append(QVariantMap{{QStringLiteral("op"), op},
                                   {QStringLiteral("id"), int(id)},
                                   {QStringLiteral("bytes"), values},
                                   {QStringLiteral("text"), QString::fromUtf8(bytes)}});
        emit callsChanged();
    }

    QVariantMap m_info;
    QVariantList m_calls;
    // A device counts as present from the start; a test for the empty state calls
    // setPresent(false) first.
    bool m_present = true;
};

// Only counts the monitor refreshes. The counter is writable from QML, so a test can set it back
// to 0.
class FakeBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int monitorUpdates MEMBER m_monitorUpdates NOTIFY monitorUpdatesChanged)

public:
    static FakeBridge *instance()
    {
        static FakeBridge *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE void updateMonitorDevice()
    {
        ++m_monitorUpdates;
        emit monitorUpdatesChanged();
    }
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }

signals:
    void monitorUpdatesChanged();

private:
    int m_monitorUpdates = 0;
};

// Answers no request; counts what is asked.
class FakeNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
    Q_PROPERTY(QVariantList requests MEMBER m_requests NOTIFY requestsChanged)

public:
    static FakeNetwork *instance()
    {
        static FakeNetwork *s = new FakeNetwork;
        return s;
    }
    // Constant, so code that checks the connection first takes its offline path.
    bool isOnline() const { return false; }
    // Stored with empty data, just like a download, so get and downloadFile entries differ only in
    // their url. Headers are not recorded.
    Q_INVOKABLE int get(const QString &url, const QVariantMap & = {}) { return add(url, {}); }
    Q_INVOKABLE int post(const QString &url, const QVariantMap &data = {}, const QVariantMap & = {})
    {
        return add(url, data);
    }
    Q_INVOKABLE int postDataList(const QString &url, const QVariantMap &data = {},
                                 const QVariantMap & = {})
    {
        return add(url, data);
    }
    Q_INVOKABLE int downloadFile(const QString &url, const QString &, const QVariantMap & = {})
    {
        return add(url, {});
    }
    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &) {}
    Q_INVOKABLE void setTimeout(int) {}
    Q_INVOKABLE void setRetryCount(int) {}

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
    int add(const QString &url, const QVariantMap &data)
    {
        m_requests.append(QVariantMap{{QStringLiteral("url"), url}, {QStringLiteral("data"), data}});
        emit requestsChanged();
        // Ids start at 1 and keep rising even when a test empties requests, so an id is not an
        // index into that list. No completion or error signal follows, and the caller's request
        // stays open.
        return ++m_lastId;
    }
    QVariantList m_requests;
    int m_lastId = 0;
};
