#pragma once
// Stand-ins for the engine services the microphone tab and the equalizer
// window reach: the device manager records every attribute write with its
// bytes, the system bridge counts its re-reads of the stored audio settings.
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTranslator>
#include <QVariantList>
#include <QVariantMap>

#include "UiEngineFakes.h"

class MictabHotplug : public SendRecordingHotplug
{
    Q_OBJECT
public:
    static MictabHotplug *instance()
    {
        static auto *s = new MictabHotplug;
        return s;
    }
};

class FakeBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int updates MEMBER m_updates NOTIFY updatesChanged)
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE void updateMonitorDevice()
    {
        ++m_updates;
        emit updatesChanged();
    }
    Q_INVOKABLE void resetCalls()
    {
        m_updates = 0;
        emit updatesChanged();
    }
    Q_INVOKABLE void quitApplication() {}
    Q_INVOKABLE QVariantMap getSystemInfo() { return {{QStringLiteral("platform"), QStringLiteral("test")}}; }
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }
    Q_INVOKABLE bool installFile(const QString &) const { return false; }
signals:
    void updatesChanged();
    void audioInputLevelChanged(QVariantList levels);
    void levelListChanged(const QVariantList &levels);
    void runningAppsChanged();
    void audioDeviceListChanged();
    void screenPowerStateChanged(bool screenOn);
    void deviceSampleRateChanged(QString deviceName, double sampleRate, bool success);

private:
    int m_updates = 0;
};

// Answers nothing; the pages under test make no server requests.
class FakeNetwork : public IdleNetwork
{
    Q_OBJECT
public:
    static FakeNetwork *instance()
    {
        static auto *s = new FakeNetwork;
        return s;
    }
    FakeNetwork() : IdleNetwork(true) {}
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
    Q_INVOKABLE int getCurrentLanguageIndex() const { return 0; }
    Q_INVOKABLE QString getCurrentLanguage() const { return m_code; }
    // Installs (or removes) a translator marking the context, then announces the change.
    Q_INVOKABLE void setMarking(const QString &context)
    {
        QCoreApplication::removeTranslator(&m_translator);
        m_translator.context = context;
        if (!context.isEmpty())
            QCoreApplication::installTranslator(&m_translator);
        m_code = context.isEmpty() ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
        emit languageChanged(m_code);
    }
signals:
    void languageChanged(const QString &languageCode);

private:
    MarkingTranslator m_translator;
    QString m_code = QStringLiteral("zh_CN");
};
