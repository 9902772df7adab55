#pragma once
// Stand-ins for the device manager, system bridge and HTTP client under the
// lighting tab. The device manager keeps every value handed to it, byte by byte.
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QQmlEngine>
#include <QTranslator>
#include <QVariantList>
#include <QVariantMap>

#include "UiEngineFakes.h"

class FakeHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList sends READ sends NOTIFY sendsChanged)

public:
    static FakeHotplug *instance()
    {
        static auto *s = new FakeHotplug;
        return s;
    }

    Q_INVOKABLE QVariantMap getDeviceInfo() { return {}; }
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray byteArray)
    {
        QVariantList values;
        for (char c : byteArray)
            values.append(int(static_cast<unsigned char>(c)));
        m_sends.append(QVariantMap{{QStringLiteral("id"), int(attID)}, {QStringLiteral("bytes"), values}});
        emit sendsChanged();
    }
    Q_INVOKABLE void messageGet(uint16_t) {}
    Q_INVOKABLE void upgradeFirmware(QString) {}
    Q_INVOKABLE void stopAndDisconnectDevice() {}
    Q_INVOKABLE void startAndConnectDevice() {}
    Q_INVOKABLE void sendPriMessage(uint32_t, QByteArray) {}
    Q_INVOKABLE bool isDevicePresent() const { return true; }

    QVariantList sends() const { return m_sends; }
    Q_INVOKABLE void emitReport(int attID, const QVariantList &bytes)
    {
        emit messageReceived(uint16_t(attID), bytes);
    }
    Q_INVOKABLE void clearSends()
    {
        m_sends.clear();
        emit sendsChanged();
    }

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();
    void sendsChanged();

private:
    QVariantList m_sends;
};

class FakeBridge : public QObject
{
    Q_OBJECT
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }
};

// Never answers: usage events stay in the local store where the test reads them.
class FakeNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
public:
    static FakeNetwork *instance()
    {
        static auto *s = new FakeNetwork;
        return s;
    }
    bool isOnline() const { return false; }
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
    int m_lastId = 0;
};

// Its marking translator shows which language an event label was taken in.
using LightingHelper = MarkingHelper;
