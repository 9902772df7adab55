#pragma once

#include "DebsigTestPackages.h"

#include <QTemporaryDir>
#include <QVariantMap>
// Stand-ins for the engine services the settings, support and update-failure
// windows reach, each recording what the interface calls, and a helper that
// catches opened addresses; the signature check is the shared one.
#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "TestVerifier.h"
#include "UiEngineFakes.h"

using FakeNetwork = RecordingNetwork;

// Calls as "op" or "op:arg".
class CallLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
public:
    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        emit callsChanged();
    }
signals:
    void callsChanged();

protected:
    void record(const QString &op, const QString &arg = {})
    {
        m_calls.append(arg.isNull() ? op : op + QLatin1Char(':') + arg);
        emit callsChanged();
    }

private:
    QStringList m_calls;
};

class PeripheryHotplug : public CallLog
{
    Q_OBJECT
public:
    static PeripheryHotplug *instance()
    {
        static auto *s = new PeripheryHotplug;
        return s;
    }
    Q_INVOKABLE QVariantMap getDeviceInfo() { return {}; }
    Q_INVOKABLE void messageSend(uint16_t attID, QByteArray) { record(QStringLiteral("send"), QString::number(attID)); }
    Q_INVOKABLE void messageGet(uint16_t attID) { record(QStringLiteral("get"), QString::number(attID)); }
    Q_INVOKABLE void upgradeFirmware(QString filePath) { record(QStringLiteral("upgrade"), filePath); }
    Q_INVOKABLE void stopAndDisconnectDevice() {}
    Q_INVOKABLE void startAndConnectDevice() {}
    Q_INVOKABLE void sendPriMessage(uint32_t, QByteArray) {}
    Q_INVOKABLE bool isDevicePresent() const { return false; }

signals:
    void deviceConnected(QVariantMap deviceInfo, bool isConnected);
    void messageReceived(uint16_t attID, QVariantList byteArray);
    void priMsgCallback(uint32_t msgid, uint8_t value);
    void upgradeFirmwareProgress(int progress, QString message);
    void upgradeFirmwareSignal();
};

class FakeBridge : public CallLog
{
    Q_OBJECT
    // What installFile answers.
    Q_PROPERTY(bool installResult MEMBER m_installResult NOTIFY installResultChanged)
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE bool installFile(const QString &filePath)
    {
        record(QStringLiteral("installFile"), filePath);
        return m_installResult;
    }
    Q_INVOKABLE void restartApplication() { record(QStringLiteral("restartApplication")); }
    Q_INVOKABLE void quitApplication() { record(QStringLiteral("quitApplication")); }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE QVariantMap getSystemInfo() { return {{QStringLiteral("platform"), QStringLiteral("test")}}; }
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }

signals:
    void installResultChanged();
    // As the real bridge: the installer took the package and failed later.
    void installFailed(QString filePath, QString reason);

private:
    bool m_installResult = true;
};

// Like the real language service: choosing the current language changes nothing.
class FakeTranslation : public CallLog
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
        static const char *codes[] = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU",
                                      "de_DE", "fr_FR", "es_ES", "it_IT"};
        record(QStringLiteral("setLanguageIndex"), QString::number(index));
        if (index < 0 || index > 8 || index == m_index)
            return;
        m_index = index;
        m_code = QString::fromLatin1(codes[index]);
        emit languageChanged(m_code);
    }
    // Sets the state without a notification, as if the window were made in that language.
    Q_INVOKABLE void preset(int index, const QString &code)
    {
        m_index = index;
        m_code = code;
    }
signals:
    void languageChanged(const QString &languageCode);

private:
    int m_index = 0;
    QString m_code = QStringLiteral("zh_CN");
};

// The shared helper, plus the text an address arrives as in a URL handler.
class PeripheryTestHelper : public UrlCatchingHelper
{
    Q_OBJECT
public:
    using UrlCatchingHelper::UrlCatchingHelper;
    Q_INVOKABLE QString normalized(const QString &url) const { return QUrl(url).toString(); }
    // An update key's policy and packages signed by it, by another key and
    // not at all (made once): {folder, signed, other, unsigned}, or {error}.
    Q_INVOKABLE QVariantMap signedPackages()
    {
        if (m_packages.isEmpty()) {
            DebsigTestPackages p;
            QString error;
            if (!m_packageDir.isValid() || !p.make(m_packageDir.path(), QStringLiteral(VELMORA_DEBSIG_LAYOUT), &error))
                return {{QStringLiteral("error"), error}};
            m_packages = {{QStringLiteral("folder"), p.folder},
                          {QStringLiteral("signed"), p.signedByUpdateKey},
                          {QStringLiteral("other"), p.signedByOtherKey},
                          {QStringLiteral("unsigned"), p.unsignedPackage}};
        }
        return m_packages;
    }

private:
    QTemporaryDir m_packageDir;
    QVariantMap m_packages;
};
