/*
 * Lets a test drive the main window and welcome page while system actions and device commands are
 * written down instead of carried out. Calls land in the CallLog base as an op with one argument;
 * the test then plays the device's part through the emit methods. Logged commands do not change
 * the stored device state, which moves only through setPresent() and emitConnected(). The device
 * runner uses the bridge, network and language classes too, but puts the real HIDHotplugManager in
 * place of MainwinHotplug.
 */
#pragma once
// Stand-ins for the engine services the main window and the welcome page
// reach, each recording what the interface calls; the HTTP client and the
// test helper come from the shared UiEngineFakes.h.
#include <QByteArray>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "UiEngineFakes.h"

// Calls as {op, arg}.
class CallLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)
public:
    QVariantList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        emit callsChanged();
    }
signals:
    void callsChanged();

protected:
    // Without an argument an invalid QVariant is stored, which QML reads as undefined, so a test
    // should not expect an empty string for ops such as "stop".
    void record(const QString &op, const QVariant &arg = {})
    {
        m_calls.append(QVariantMap{{QStringLiteral("op"), op}, {QStringLiteral("arg"), arg}});
        emit callsChanged();
    }

private:
    QVariantList m_calls;
};

// Presence and device info are held apart, so a test can set up either without the other, such as
// a present device whose info is still empty.
class MainwinHotplug : public CallLog
{
    Q_OBJECT
public:
    static MainwinHotplug *instance()
    {
        static auto *s = new MainwinHotplug;
        return s;
    }
    Q_INVOKABLE QVariantMap getDeviceInfo() { return m_info; }
    // The payload is dropped; a test can check which attribute was written, not its value.
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray) { record(QStringLiteral("send"), int(attID)); }
    Q_INVOKABLE void messageGet(uint16_t attID) { record(QStringLiteral("get"), int(attID)); }
    Q_INVOKABLE void upgradeFirmware(QString filePath) { record(QStringLiteral("upgrade"), filePath); }
    // Nothing is disconnected: presence stays as it was and no signal is raised until the test
    // does so.
    Q_INVOKABLE void stopAndDisconnectDevice() { record(QStringLiteral("stop")); }
    Q_INVOKABLE void startAndConnectDevice() { record(QStringLiteral("start")); }
    Q_INVOKABLE void sendPriMessage(uint32_t msgid, QByteArray) { record(QStringLiteral("pri"), int(msgid)); }
    Q_INVOKABLE bool isDevicePresent() const { return m_present; }

    Q_INVOKABLE void setPresent(bool present) { m_present = present; }
    Q_INVOKABLE void emitConnected(const QVariantMap &info, bool connected)
    {
        // Stored first so handlers can read it back. m_present is not touched; call setPresent()
        // before this when handlers also ask isDevicePresent().
        m_info = info;
        emit deviceConnected(info, connected);
    }
    Q_INVOKABLE void emitProgress(int progress, const QString &message)
    {
        emit upgradeFirmwareProgress(progress, message);
    }
    Q_INVOKABLE void emitUpgradeSignal() { emit upgradeFirmwareSignal(); }
    Q_INVOKABLE void emitPriMsg(int msgid, int value) { emit priMsgCallback(uint32_t(msgid), uint8_t(value)); }

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();

private:
    QVariantMap m_info;
    bool m_present = false;
};

class FakeBridge : public CallLog
{
    Q_OBJECT
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE bool openApplication(const QString &appPath)
    {
        // The result is a fixed success, so what was asked for shows in the log and not in the
        // return value.
        record(QStringLiteral("openApplication"), appPath);
        return true;
    }
    Q_INVOKABLE bool simulateKeyPress(const QString &hotkey)
    {
        record(QStringLiteral("simulateKeyPress"), hotkey);
        return true;
    }
    Q_INVOKABLE bool takeScreenshot()
    {
        record(QStringLiteral("takeScreenshot"));
        return true;
    }
    Q_INVOKABLE bool startScreenRecording()
    {
        record(QStringLiteral("startScreenRecording"));
        return true;
    }
    // Logged without quitting, as a real quit would end the test run.
    Q_INVOKABLE void quitApplication() { record(QStringLiteral("quitApplication")); }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE QVariantMap getSystemInfo() { return {{QStringLiteral("platform"), QStringLiteral("test")}}; }
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }
    Q_INVOKABLE bool installFile(const QString &) const { return false; }
};

// The shared HTTP client with download progress the test reports.
class MainwinNetwork : public RecordingNetwork
{
    Q_OBJECT
public:
    static MainwinNetwork *instance()
    {
        static auto *s = new MainwinNetwork;
        return s;
    }
    // QML numbers are doubles, so the byte counts come in as such and the cast drops any fraction:
    // 1023.9 is reported as 1023.
    Q_INVOKABLE void progress(int id, double received, double total)
    {
        emit downloadProgress(id, qint64(received), qint64(total));
    }
};

class FakeTranslation : public QObject
{
    Q_OBJECT
public:
    static FakeTranslation *instance()
    {
        static auto *s = new FakeTranslation;
        return s;
    }
    Q_INVOKABLE int getCurrentLanguageIndex() const { return m_index; }
    Q_INVOKABLE QString getCurrentLanguage() const { return m_code; }
    Q_INVOKABLE void setLanguageIndex(int index)
    {
        // The position in this table is the language index, so the order matters, and the upper
        // bound 8 below must grow with the table.
        static const char *codes[] = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU",
                                      "de_DE", "fr_FR", "es_ES", "it_IT"};
        m_index = index;
        // Clamped to keep the lookup inside the table: -1 gives zh_CN and 12 gives it_IT, while
        // m_index holds the number as passed.
        m_code = QString::fromLatin1(codes[qBound(0, index, 8)]);
        emit languageChanged(m_code);
    }
signals:
    void languageChanged(const QString &languageCode);

private:
    int m_index = 0;
    QString m_code = QStringLiteral("zh_CN");
};

using TestHelper = UrlCatchingHelper;
