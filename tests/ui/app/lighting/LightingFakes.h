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

class LightingHotplug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList sends READ sends NOTIFY sendsChanged)

public:
    static LightingHotplug *instance()
    {
        static auto *s = new LightingHotplug;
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

// Offline and never answers: usage events stay in the local store where the
// test reads them.
class FakeNetwork : public IdleNetwork
{
    Q_OBJECT
public:
    static FakeNetwork *instance()
    {
        static auto *s = new FakeNetwork;
        return s;
    }
    FakeNetwork() : IdleNetwork(false) {}
};

// Its marking translator shows which language an event label was taken in.
using LightingHelper = MarkingHelper;
