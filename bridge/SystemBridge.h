#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class BridgeAudio;

// The interface's gateway to the operating system and the audio engine,
// registered as the singleton "SystemBridge" of "VEXOVelmoraSystemBridge".
// Operating-system work goes to MacOSBridge; the audio engine, device lists,
// microphone processing and sample rates are BridgeAudio's, whose operations
// and signals of the same names this class forwards.
class SystemBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isMacOS READ isMacOS CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    // The microphone is captured but cannot be handed to the virtual driver.
    Q_PROPERTY(bool micHandoverFailed READ micHandoverFailed NOTIFY micHandoverFailedChanged)

public:
    // Intervals of the application cache worker; the defaults are the
    // product's values.
    struct AppCacheTiming
    {
        std::chrono::milliseconds sleepStep{100};
        int sleepSteps = 20;
    };

    static SystemBridge *instance();
    explicit SystemBridge(QObject *parent = nullptr);
    ~SystemBridge() override;

    // Start-up's single call (BridgeAudio's); the microphone permission is
    // asked for when undetermined, and the call runs again with the answer.
    void initializeMonitorDevice();

    bool isMacOS() const { return true; }
    bool isWindows() const { return false; }
    bool micHandoverFailed() const;

    BridgeAudio *audio() const { return m_audio; }

    // Application cache worker.
    void startAppCacheWorker();
    void stopAppCacheWorker();
    void setAppCacheTiming(AppCacheTiming timing) { m_appCacheTiming = timing; }
    bool isAppCacheRunning() const { return m_appCacheRunning.load(); }
    bool isPowerMonitorActive() const { return m_powerMonitorActive; }

    // Installed applications.
    QString saveAppIconToCache(const QString &bundlePath, const QString &appName);
    static QString sanitizeFileName(const QString &name);
    // Walks the folder's sub-folders down to the depth; adds nothing.
    void scanDirectoryForApps(const QString &folder, QVariantList &apps, QSet<QString> &seen, int depth);
    // Makes the icon file of an installed application bundle (the bundle's
    // own icon, else the file icon); an existing file is kept.
    static void generateIcon(const QString &bundlePath, const QString &iconPath, const QString &name);
    static constexpr int kToolTimeoutMs = 5000;
    // The icon task of a desktop entry: its theme icon as a 128 px PNG.
    static void generateDesktopIcon(const QString &icon, const QString &iconPath, const QString &name);
    // The application's own desktop entry, left out of the installed list.
    static constexpr const char *kOwnDesktopId = "com.vexo.Velmora.desktop";

    // The name of the operating system, for the log lines and the
    // system information.
    static QString platformName();

    // Delay of the quit after the installer started.
    void setInstallQuitDelay(std::chrono::milliseconds delay) { m_installQuitDelay = delay; }

    Q_INVOKABLE QVariantMap getSystemInfo();
    Q_INVOKABLE QVariantMap getAudioDeviceInfo();
    Q_INVOKABLE void showNotification(const QString &title, const QString &message);
    Q_INVOKABLE QVariantMap checkSystemPermissions();
    Q_INVOKABLE QVariantList getNetworkInterfaces();
    Q_INVOKABLE QVariantMap getStorageInfo();
    Q_INVOKABLE QVariantMap getCurrentUserInfo();
    Q_INVOKABLE bool isAppInForeground();
    Q_INVOKABLE void bringAppToFront();
    Q_INVOKABLE void openSystemPreferences();
    Q_INVOKABLE void openUrl(const QString &url);
    Q_INVOKABLE bool openApplication(const QString &appPath);
    Q_INVOKABLE bool simulateKeyPress(const QString &hotkey);
    Q_INVOKABLE bool takeScreenshot();
    Q_INVOKABLE bool startScreenRecording();
    Q_INVOKABLE QString getTempDirectory() const;
    Q_INVOKABLE bool installFile(const QString &filePath) const;
    Q_INVOKABLE void restartApplication() const;
    Q_INVOKABLE void quitApplication() const;
    Q_INVOKABLE void requestNotificationPermission();
    Q_INVOKABLE QVariantList getRunningApplications();
    Q_INVOKABLE QVariantList getRunningApplicationsCached();
    Q_INVOKABLE QVariantList getRunningApplicationsByQt();
    Q_INVOKABLE QVariantList getOutputStreamIDs() const;
    Q_INVOKABLE QString getPlatform();
    Q_INVOKABLE void startPowerEventMonitor();
    Q_INVOKABLE void stopPowerEventMonitor();
    Q_INVOKABLE void setLogEnabled(bool enabled);
    Q_INVOKABLE bool isLogEnabled() const;
    Q_INVOKABLE QString logFilePath() const;
    Q_INVOKABLE void revealLogFile() const;
    Q_INVOKABLE void clearLog();
    Q_INVOKABLE void setAudioConfig(const QVariantList &configs);
    // A level meter shown (true) or hidden (false); the levels are polled
    // while at least one is shown.
    Q_INVOKABLE void setLevelMeterShown(bool shown);
    Q_INVOKABLE bool Start();
    Q_INVOKABLE void Stop();
    Q_INVOKABLE bool Restart();
    Q_INVOKABLE bool IsRunning() const;
    Q_INVOKABLE bool SetSampleRate(double sampleRate);
    Q_INVOKABLE double GetSampleRate() const;
    Q_INVOKABLE bool AddInputDevice(const QString &deviceName, int index = -1);
    Q_INVOKABLE bool RemoveInputDevice(const QString &deviceName);
    Q_INVOKABLE QVariantList GetInputDevices() const;
    Q_INVOKABLE QVariantList GetDeviceList(int type = 0) const;
    Q_INVOKABLE void updateMonitorDevice();
    Q_INVOKABLE bool SetDeviceSampleRate(const QString &deviceName, double sampleRate);
    Q_INVOKABLE void SetDeviceSampleRateAsync(const QString &deviceName, double sampleRate);
    Q_INVOKABLE QString GetDeviceCurrentRateKHz(const QString &deviceName) const;

signals:
    void permissionChanged(QString permission, bool granted);
    void systemInfoUpdated();
    void networkStatusChanged();
    // The driver's level array, a list of maps. With an engine it reaches the
    // interface as a script array whose entries are frozen and, while equal
    // to the last ones at their places, the same objects (no conversion for
    // a silent source); without one it is the list itself.
    void audioInputLevelChanged(QVariant levels);
    // The same list as it came from the driver, for native receivers (the
    // mixer's level fan-out), emitted first; the script array above is only
    // built while audioInputLevelChanged has a receiver.
    void levelListChanged(const QVariantList &levels);
    void audioDeviceListChanged();
    void runningAppsChanged();
    void screenPowerStateChanged(bool screenOn);
    // The package handed to the installer was not installed (refused,
    // dismissed or failed); the application keeps running.
    void installFailed(QString filePath, QString reason);
    void virtualDriverStatusChanged(bool installed);
    void deviceSampleRateChanged(QString deviceName, double sampleRate, bool success);
    void micHandoverFailedChanged();

private:
    void appCacheWorker();
    void cleanupNativeBridge();

    static SystemBridge *s_instance;

    mutable bool m_powerMonitorActive = false; // quitApplication() const stops the monitor
    BridgeAudio *m_audio = nullptr; // child
    int m_metersShown = 0;
    void relayLevels(const QVariantList &levels);
    QPointer<QJSEngine> m_levelsEngine;
    QJSValue m_freeze;
    QVariantList m_lastLevels;
    QList<QJSValue> m_lastLevelEntries;

    std::mutex m_appCacheMutex;
    QVariantList m_appCache;
    std::atomic<bool> m_appCacheValid{false};
    std::thread m_appCacheThread;
    std::atomic<bool> m_appCacheRunning{false};
    // Ends the worker's wait between two refreshes when it is stopped.
    std::mutex m_appCacheWakeMutex;
    std::condition_variable m_appCacheWake;
    AppCacheTiming m_appCacheTiming;

    std::chrono::milliseconds m_installQuitDelay{200};
};
