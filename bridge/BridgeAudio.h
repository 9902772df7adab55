#pragma once

#include "AudioRouterService.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FEqualizer;
class QTimer;

// Running state of the microphone's gain stage.
struct GainStageState
{
    float sampleRate = 48000.0f;
    int channels = 2;
    float targetDb = 0.0f;
    float targetGain = 1.0f;
    float currentGain = 1.0f;
    float smoothing = 1.0f;
};

// First-device callback of the audio engine: runs the block through the
// current BridgeAudio's equalizer and gain stage (nothing when none is set).
void FirstDeviceCallbackWrapper(float *frames, int channels, unsigned long frameCount, double sampleRate);

// The system bridge's audio side: the audio engine and its control
// operations, the cached device list, the hot-plug hook that follows the
// device manager, the microphone's equalizer and gain stage with the capture
// watchdog, and the device sample-rate control.
//
// SystemBridge owns one instance, forwards its operations of the same names
// to it and connects its signals to its own. What belongs to the native layer
// or to SystemBridge itself (microphone permission, muting the driver's
// microphones, the background activity, the application cache worker) comes
// in through Platform, which SystemBridge fills before it calls
// initializeMonitorDevice(); an empty function means: permission granted,
// nothing to do.
class BridgeAudio : public QObject
{
    Q_OBJECT

public:
    enum class MicPermission { Undetermined, Granted, Denied };

    struct Platform
    {
        // Current state of the microphone permission. Empty: Granted.
        std::function<MicPermission()> checkMicrophonePermission;
        // Asks the user; calls `answered` on the main thread once the answer
        // is in. Empty: the question is never answered.
        std::function<void(std::function<void()> answered)> requestMicrophonePermission;
        // Mutes every shared-memory microphone in the driver; returns when done.
        std::function<void()> muteAllShmMicsSync;
        // Gives the driver its microphones back as the user set them.
        std::function<void()> restoreShmMics;
        std::function<void(const QString &reason)> beginBackgroundActivity;
        // Starts the running-application cache worker with the engine.
        std::function<void()> startAppCacheWorker;
    };

    // Intervals and the clock; the defaults are the product's values.
    struct Timing
    {
        std::chrono::milliseconds micWatchdogInterval{1000};
        qint64 micStallMs = 3000;
        qint64 micReviveMs = 8000;
        std::chrono::milliseconds deviceCacheInterval{2000};
        std::chrono::milliseconds deviceCacheSettle{150};
        std::chrono::milliseconds endpointPollInterval{200};
        int endpointAttempts = 40;
        qint64 deviceRefreshGuardMs = 2000;
        std::chrono::milliseconds sampleRateReleaseWait{80};
        AudioRouterTiming engine;
        // Milliseconds since the epoch. Empty: the system clock.
        std::function<qint64()> nowMs;
    };

    explicit BridgeAudio(QObject *parent = nullptr);
    BridgeAudio(Timing timing, Platform platform, QObject *parent = nullptr);
    ~BridgeAudio() override;

    BridgeAudio(const BridgeAudio &) = delete;
    BridgeAudio &operator=(const BridgeAudio &) = delete;

    // Set before initializeMonitorDevice().
    void setPlatform(Platform platform);

    // ---- engine start-up, control and device lists ----
    // Checks the permission, then creates and starts the engine, the device
    // cache worker and the capture watchdog, and installs the hot-plug hook
    // on the next turn of the event loop.
    void initializeMonitorDevice();
    void initMonitorDevice();
    // The engine; null until initMonitorDevice() ran.
    AudioRouterService *audioRouter() const { return m_audioRouter.load(); }

    bool Start();
    void Stop();
    bool Restart();
    bool IsRunning() const;
    bool SetSampleRate(double sampleRate);
    double GetSampleRate() const;
    bool AddInputDevice(const QString &deviceName, int index = -1);
    bool RemoveInputDevice(const QString &deviceName);
    QVariantList GetInputDevices() const;
    // type 1: input devices, 2: output devices, anything else: all.
    QVariantList GetDeviceList(int type = 0) const;

    QVariantList enumerateDevicesNow() const;
    void startDeviceCacheWorker();
    void stopDeviceCacheWorker();
    void requestDeviceCacheRefresh();

    // Connects HIDHotplugManager::deviceConnected to onHotplugDeviceConnected.
    void installHotplugHook();
    // Looks for an input device whose name contains deviceName every poll
    // interval, up to the attempt limit, on the global thread pool; then
    // calls onReady on this object's thread, found or not.
    void waitForMacInputEndpointReady(const QString &deviceName, std::function<void()> onReady);

    // ---- microphone-stream processing ----
    // Reads the equalizer and compressor settings of the current device scope.
    void updateMonitorDevice();
    // In place, on the capture thread.
    void processFirstDeviceAudio(float *frames, int channels, unsigned long frameCount, double sampleRate);
    // The capture watchdog, driven by the 1 s timer, which runs while the
    // engine has the microphone (an input of index 0 or below) to watch.
    void checkMicCaptureHealth();
    bool micWatchdogRunning() const;
    // The microphone is captured but cannot be handed to the driver (its
    // region could not be made); looked at with each watchdog tick.
    bool micHandoverFailed() const { return m_micHandoverFailed; }

    static constexpr int kBandCount = 12;
    using Bands = std::array<float, kBandCount>;
    static const Bands m_frequencies;

    // Response in dB at f of a one-octave peaking band at f0 with gain gainDb.
    static double bandResponseDb(float f0, float gainDb, double f, int sampleRate);
    // Band gains whose summed response meets `targets` at the band centres,
    // limited to -24..24 dB.
    static Bands solveBandGains(const Bands &targets, int sampleRate);

    // Current parameters (for inspection).
    bool eqEnabled() const { return m_eqEnabled.load(); }
    bool gainEnabled() const { return m_gainEnabled.load(); }
    Bands eqTargetGains() const;
    Bands eqBandGains() const;
    float eqLowCutHz() const;
    float gainDb() const;
    qint64 lastMicTicks() const { return m_lastMicTicks; }

    // ---- device sample-rate control ----
    bool SetDeviceSampleRate(const QString &deviceName, double sampleRate);
    // Applies the change on the global thread pool; calls made while one runs
    // only replace its next target. Each applied target ends with
    // deviceSampleRateChanged.
    void SetDeviceSampleRateAsync(const QString &deviceName, double sampleRate);
    QString GetDeviceCurrentRateKHz(const QString &deviceName) const;
    // "48", "44.1", "176.4", ...
    static QString sampleRateText(double hz);

public slots:
    void onHotplugDeviceConnected(const QVariantMap &deviceInfo, bool isConnected);

signals:
    void audioDeviceListChanged();
    void deviceSampleRateChanged(QString deviceName, double sampleRate, bool success);
    void micHandoverFailedChanged(bool failed);

private:
    void setMicHandoverFailed(bool failed);
    void followMicWatchdog();
    struct TaskState;

    qint64 nowMs() const;
    void deviceCacheWorker();
    void applyEqualizerDesign();
    void runSampleRateTask(const QString &deviceName);

    Timing m_timing;
    Platform m_platform;
    std::shared_ptr<TaskState> m_tasks;

    // capture watchdog
    QTimer *m_micWatchdogTimer = nullptr;
    qint64 m_lastMicTicks = -1;
    qint64 m_lastMicTickChangeMs = 0;
    qint64 m_lastMicReviveMs = 0;
    bool m_micHandoverFailed = false;

    // hot-plug hook
    bool m_waitingForEndpoint = false;
    quint64 m_disconnections = 0;   // hook: tells a wait that outlived a disconnection
    qint64 m_lastDeviceRefreshMs = 0;
    bool m_hotplugHookInstalled = false;

    std::atomic<AudioRouterService *> m_audioRouter{nullptr};

    // device cache
    mutable std::mutex m_deviceCacheMutex;
    QVariantList m_deviceCache;
    std::atomic<bool> m_deviceCacheValid{false};
    std::thread m_deviceCacheThread;
    std::atomic<bool> m_deviceCacheRunning{false};
    std::mutex m_deviceCacheWakeMutex;
    std::condition_variable m_deviceCacheWakeup;
    bool m_deviceCacheRefreshRequested = false;
    // The system's device-list listener asks for the refreshes; without it
    // the worker refreshes every deviceCacheInterval.
    std::atomic<bool> m_deviceCacheListening{false};

    // equalizer
    int m_eqDesignRate = 48000;
    std::atomic<bool> m_eqEnabled{false};
    Bands m_eqTargetGains{};
    Bands m_eqBandGains{};
    std::atomic<bool> m_eqInitialised{false};
    std::atomic<bool> m_eqDirty{true};
    FEqualizer *m_equalizer = nullptr;
    mutable std::mutex m_eqMutex;
    float m_eqLowCutHz = 0.0f;

    // gain stage
    std::atomic<bool> m_gainEnabled{false};
    float m_gainDb = -10.0f;
    std::atomic<bool> m_gainInitialised{false};
    std::atomic<bool> m_gainDirty{true};
    GainStageState *m_gainState = nullptr;
    mutable std::mutex m_gainMutex;

    // sample-rate control
    std::mutex m_sampleRateMutex;
    std::atomic<double> m_pendingSampleRate{0.0};
    std::atomic<int> m_sampleRateTaskActive{0};
};
