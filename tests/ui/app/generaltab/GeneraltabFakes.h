/*
 * Turns what the interface does to the device and the system into lists a test can compare. Device
 * and bridge calls go through the shared CallLog base into one ordered list per object, while HTTP
 * requests are kept with an id in a list of their own. Commands are logged but mostly have no
 * effect, so the test plays the other side with the emit methods and answer(). Several class names
 * here are also defined, with other bodies, in the headers of the neighbouring tests, so one
 * program must include just one of these headers.
 */
#pragma once
// Stand-ins for the engine services the monitor tab, the general tab and the
// factory-reset window reach. Each records what the interface calls on it,
// with the bytes written to the device.
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QQmlEngine>
#include <QTranslator>
#include <QVariantList>
#include <QVariantMap>

#include "UiEngineFakes.h"

// Calls as {op, id, bytes, name, rate}.
class CallLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)
public:
    QVariantList calls() const { return m_calls; }
    // Call this before the step under test, since the list otherwise still holds the calls of
    // earlier steps and test cases.
    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        emit callsChanged();
    }
signals:
    void callsChanged();

protected:
    void record(const QVariantMap &call)
    {
        // Appended before the signal, so a binding on calls re-reads a list that already holds the
        // new entry. Entries stay in call order, which lets a test check the sequence as well as
        // the content.
        m_calls.append(call);
        emit callsChanged();
    }
    static QVariantList bytes(const QByteArray &data)
    {
        QVariantList list;
        // char may be signed, so the detour through uchar keeps values in 0 to 255: the byte 0xF0
        // is listed as 240, not -16.
        for (char c : data)
            list.append(int(uchar(c)));
        return list;
    }

private:
    QVariantList m_calls;
};

// A device link whose presence is the stored info map: emitConnected() fills or empties it,
// stopAndDisconnectDevice() empties it, and isDevicePresent() reads it.
class GeneraltabHotplug : public CallLog
{
    Q_OBJECT
public:
    static GeneraltabHotplug *instance()
    {
        static auto *s = new GeneraltabHotplug;
        return s;
    }
    Q_INVOKABLE QVariantMap getDeviceInfo() { return m_info; }
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray data)
    {
        record({{QStringLiteral("op"), QStringLiteral("send")}, {QStringLiteral("id"), int(attID)},
                {QStringLiteral("bytes"), bytes(data)}});
    }
    // The read is logged without a bytes entry and gets no reply; the test supplies the device's
    // value with emitReport().
    Q_INVOKABLE void messageGet(uint16_t attID)
    {
        record({{QStringLiteral("op"), QStringLiteral("get")}, {QStringLiteral("id"), int(attID)}});
    }
    // Logged under its own op because message ids and attribute ids are separate number ranges,
    // and the same number may occur in both.
    Q_INVOKABLE void sendPriMessage(uint32_t msgid, QByteArray data)
    {
        record({{QStringLiteral("op"), QStringLiteral("pri")}, {QStringLiteral("id"), int(msgid)},
                {QStringLiteral("bytes"), bytes(data)}});
    }
    Q_INVOKABLE void upgradeFirmware(QString) { record({{QStringLiteral("op"), QStringLiteral("upgrade")}}); }
    // Like the real device link, the device is reported gone at once.
    Q_INVOKABLE void stopAndDisconnectDevice()
    {
        record({{QStringLiteral("op"), QStringLiteral("stop")}});
        // Copied before the clear, so the signal can still say which device left while
        // isDevicePresent() already answers false to its handlers.
        const QVariantMap info = m_info;
        m_info.clear();
        emit deviceConnected(info, false);
    }
    // The device does not come back by itself; the test follows up with emitConnected().
    Q_INVOKABLE void startAndConnectDevice() { record({{QStringLiteral("op"), QStringLiteral("start")}}); }
    Q_INVOKABLE bool isDevicePresent() const { return !m_info.isEmpty(); }

    Q_INVOKABLE void emitConnected(const QVariantMap &info, bool connected)
    {
        // Listeners get the info as passed even on a disconnect, but getDeviceInfo() is empty from
        // then on.
        m_info = connected ? info : QVariantMap{};
        emit deviceConnected(info, connected);
    }
    Q_INVOKABLE void emitReport(int attID, const QVariantList &values)
    {
        // The id is cut to 16 bits, so 0x10001 would be reported as attribute 1.
        emit messageReceived(uint16_t(attID), values);
    }

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();

private:
    QVariantMap m_info;
};

// Sample-rate changes take two steps here: the interface's request is logged, then the test
// reports the outcome with emitRateChanged().
class FakeBridge : public CallLog
{
    Q_OBJECT
    // Rate text GetDeviceCurrentRateKHz answers for any name.
    Q_PROPERTY(QString currentRate MEMBER m_rate)
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE QString GetDeviceCurrentRateKHz(const QString &deviceName) const
    {
        // An empty name stands for no device and gets no rate, even when currentRate is set.
        return deviceName.isEmpty() ? QString() : m_rate;
    }
    Q_INVOKABLE void SetDeviceSampleRateAsync(const QString &deviceName, double sampleRate)
    {
        // currentRate is left alone, so the old rate is still answered until the test changes it.
        record({{QStringLiteral("op"), QStringLiteral("setRate")}, {QStringLiteral("name"), deviceName},
                {QStringLiteral("rate"), sampleRate}});
    }
    Q_INVOKABLE QVariantList getRunningApplicationsByQt()
    {
        // One fixed entry, marked as the system browser and with both paths empty, so code that
        // takes an application from this list must cope without a path.
        return {QVariantMap{{QStringLiteral("name"), QStringLiteral("系统浏览器")},
                            {QStringLiteral("bundlePath"), QString()},
                            {QStringLiteral("executablePath"), QString()},
                            {QStringLiteral("isSystemBrowser"), true}}};
    }
    Q_INVOKABLE QVariantList getRunningApplicationsCached() { return {}; }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE void quitApplication() {}
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }

    Q_INVOKABLE void emitRateChanged(const QString &deviceName, double sampleRate, bool success)
    {
        // Reports the outcome without touching currentRate. For a successful change, set
        // currentRate first so that a handler which asks for the rate reads the new one.
        emit deviceSampleRateChanged(deviceName, sampleRate, success);
    }

signals:
    void deviceSampleRateChanged(QString deviceName, double sampleRate, bool success);
    void audioInputLevelChanged(QVariantList levels);
    void levelListChanged(const QVariantList &levels);
    void runningAppsChanged();
    void audioDeviceListChanged();
    void screenPowerStateChanged(bool screenOn);

private:
    QString m_rate;
};

// Keeps the requests; the test answers them by id.
class FakeNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
    Q_PROPERTY(QVariantList requests MEMBER m_requests NOTIFY requestsChanged)
public:
    static FakeNetwork *instance()
    {
        static auto *s = new FakeNetwork;
        return s;
    }
    bool isOnline() const { return true; }
    // The kind of request is not kept, so get, post and download entries differ by URL alone.
    Q_INVOKABLE int get(const QString &url, const QVariantMap & = {}) { return add(url); }
    Q_INVOKABLE int post(const QString &url, const QVariantMap & = {}, const QVariantMap & = {}) { return add(url); }
    Q_INVOKABLE int postDataList(const QString &url, const QVariantMap & = {}, const QVariantMap & = {})
    {
        return add(url);
    }
    Q_INVOKABLE int downloadFile(const QString &url, const QString &, const QVariantMap & = {}) { return add(url); }
    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &) {}
    Q_INVOKABLE void setTimeout(int) {}
    Q_INVOKABLE void setRetryCount(int) {}
    Q_INVOKABLE void abortAllRequests() {}

    Q_INVOKABLE void clearRequests()
    {
        // Ids go on counting after a clear, so an id from before it is not handed out again.
        m_requests.clear();
        emit requestsChanged();
    }
    Q_INVOKABLE void answer(int id, bool success, const QVariantMap &response)
    {
        // The id is neither checked nor removed from requests, so a test can answer late, twice or
        // with an unknown id.
        emit requestCompleted(id, success, response);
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
    int add(const QString &url)
    {
        const int id = ++m_lastId;
        m_requests.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("url"), url}});
        // Listeners run before the caller has the id, so answer a request after this call has
        // returned, not from a requestsChanged handler.
        emit requestsChanged();
        return id;
    }
    QVariantList m_requests;
    int m_lastId = 0;
};

// The language is fixed at index 0, zh_CN. A raised languageChanged makes listeners run again, but
// they read the same language back.
class FakeTranslation : public QObject
{
    Q_OBJECT
public:
    static FakeTranslation *instance()
    {
        static auto *s = new FakeTranslation;
        return s;
    }
    Q_INVOKABLE int getCurrentLanguageIndex() const { return 0; }
    Q_INVOKABLE QString getCurrentLanguage() const { return QStringLiteral("zh_CN"); }
signals:
    void languageChanged(const QString &languageCode);
};

using TestHelper = MarkingHelper;
