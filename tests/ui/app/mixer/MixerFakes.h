#pragma once
// Stand-ins for the system bridge and the usage-event store as the routing
// mixer and its strips use them; each records what it is asked.
#include "SettingsManager.h"
#include "TranslationManager.h"
#include "UiEngineFakes.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// The shared system bridge plus the audio engine's inputs and routing list.
class MixerBridge : public FakeSystemBridge
{
    Q_OBJECT
    // Input operations as {op: "add"|"remove", name, index}.
    Q_PROPERTY(QVariantList inputCalls MEMBER m_inputCalls NOTIFY mixerChanged)
    // Every routing list handed over, oldest first.
    Q_PROPERTY(QVariantList configs MEMBER m_configs NOTIFY mixerChanged)
    // Level meters reported shown minus those reported hidden.
    Q_PROPERTY(int metersShown MEMBER m_metersShown NOTIFY mixerChanged)

public:
    static MixerBridge *instance()
    {
        static auto *s = new MixerBridge;
        return s;
    }

    Q_INVOKABLE bool AddInputDevice(const QString &deviceName, int index = -1)
    {
        m_inputCalls.append(QVariantMap{{QStringLiteral("op"), QStringLiteral("add")},
                                        {QStringLiteral("name"), deviceName},
                                        {QStringLiteral("index"), index}});
        emit mixerChanged();
        return true;
    }
    // Level meters reported shown minus those reported hidden.
    Q_INVOKABLE void setLevelMeterShown(bool shown)
    {
        m_metersShown += shown ? 1 : -1;
        emit mixerChanged();
    }
    Q_INVOKABLE bool RemoveInputDevice(const QString &deviceName)
    {
        m_inputCalls.append(QVariantMap{{QStringLiteral("op"), QStringLiteral("remove")},
                                        {QStringLiteral("name"), deviceName}});
        emit mixerChanged();
        return true;
    }
    Q_INVOKABLE void setAudioConfig(const QVariantList &configs)
    {
        m_configs.append(QVariant(configs));
        emit mixerChanged();
    }
    Q_INVOKABLE void startPowerEventMonitor() {}

    // Test side.
    Q_INVOKABLE void clear()
    {
        m_inputCalls.clear();
        m_configs.clear();
        emit mixerChanged();
    }
    // As the bridge hands a level list on: natively, then to the script.
    Q_INVOKABLE void emitLevels(const QVariantList &levels)
    {
        emit levelListChanged(levels);
        emit audioInputLevelChanged(levels);
    }

signals:
    void audioInputLevelChanged(QVariantList levels);
    void levelListChanged(const QVariantList &levels);
    void screenPowerStateChanged(bool screenOn);
    void mixerChanged();

private:
    int m_metersShown = 0;
    QVariantList m_inputCalls;
    QVariantList m_configs;
};

// Keeps the recorded events in order; reports none stored, so nothing uploads.
class MixerTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList events MEMBER m_events NOTIFY changed)

public:
    static MixerTracker *instance()
    {
        static auto *s = new MixerTracker;
        return s;
    }
    Q_INVOKABLE void storeEvent(const QString &featureModule, const QString &featureItem,
                                const QString &eventType, const QString &eventValue,
                                const QString &eventTime, const QString &source, const QString &productSn)
    {
        Q_UNUSED(eventTime)
        Q_UNUSED(productSn)
        m_events.append(QVariant(QVariantList{featureModule, featureItem, eventType, eventValue, source}));
        emit changed();
    }
    Q_INVOKABLE QVariantList queryEvents(int = 0) { return {}; }
    Q_INVOKABLE int countEvents() { return 0; }
    Q_INVOKABLE void deleteByIds(const QVariantList &) {}
    Q_INVOKABLE void clear()
    {
        m_events.clear();
        emit changed();
    }

signals:
    void errorOccurred(const QString &error);
    void changed();

private:
    QVariantList m_events;
};

// The services the mixer's pages reach, with the given system bridge.
template <typename Bridge>
void registerMixerServices()
{
    registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
    registerSingleton<MixerTracker>("VEXOVelmoraTracker", "DataTrackerManager");
    RecordingNetwork::instance()->setOnline(false);
    registerSingleton<RecordingNetwork>("VEXOVelmoraNetwork", "NetworkManager");
    registerSingleton<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
    registerSingleton<Bridge>("VEXOVelmoraSystemBridge", "SystemBridge");
    registerSingleton<FakeHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
}
