#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Conversions between the platform layer's values and the variant types the
// bridge hands on: texts stay texts, floating-point numbers become doubles,
// every other number (booleans too) a signed 64-bit integer, maps and lists
// are converted element by element, anything else becomes its text.
class MacOSBridgeHelper
{
public:
    static QVariant convertValue(const QVariant &value);
    static QVariantMap nsDictionaryToQVariantMap(const QVariantMap &dictionary);
    static QVariantList nsArrayToQVariantList(const QVariantList &array);
    // The other way: text, boolean, integer, double, map, list, else text.
    static QVariantList qVariantListToNSArray(const QVariantList &list);
};

// The native layer the system bridge calls: one per process, never
// deleted. Creating it creates the platform object, which makes the virtual
// driver's output the default output in the background and starts the 50 ms
// level polling; every level array is emitted as audioLevelsChanged on the
// main thread.
//
// For the audio side (BridgeAudio): muteAllShmMicsSync() and
// beginBackgroundActivity() are the native calls it needs.
class MacOSBridge : public QObject
{
    Q_OBJECT

public:
    using PowerCallback = std::function<void(bool screenOn)>;

    static MacOSBridge *instance();
    ~MacOSBridge() override;

    // false: the system or its screens go to sleep; true: they woke. The
    // callback runs on the main thread.
    void startPowerEventMonitoring(PowerCallback callback);
    void stopPowerEventMonitoring();
    void beginBackgroundActivity(const QString &reason);
    void endBackgroundActivity();
    // Keeps bundleID, deviceName, solo, streamID, input1 and input2 of each
    // entry and queues the table's write; returns at once.
    void setAudioConfigs(const QVariantList &configs);
    // The driver's levels are polled (and audioLevelsChanged emitted) only
    // while this is on.
    void setLevelMonitoring(bool on);
    // Returns when the driver's microphone entries are muted.
    void muteAllShmMicsSync();
    // Queues the write that unmutes them again as the user set them.
    void restoreShmMics();
    // The dictionary handed to the driver for one routing entry.
    static QVariantMap routingDictionary(const QVariant &entry);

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
    Q_INVOKABLE bool simulateKeyPressWithAppleScript(const QString &hotkey);
    Q_INVOKABLE void requestNotificationPermission();
    Q_INVOKABLE QVariantList getRunningApplications();
    Q_INVOKABLE QVariantList getOutputStreamIDs() const;

    // The script the script-based key press runs; empty when the hotkey has
    // no usable key (the warning is written).
    static QString keyPressScript(const QString &hotkey);
    // The text opened for an empty address.
    static constexpr const char *kDefaultLocalUrl = "http://127.0.0.1/";
    static constexpr const char *kAccessibilityPage =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char *kAutomationPage =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

    // Whether the accessibility page was opened in this run; tests clear it.
    static bool accessibilityPageOpened();
    static void resetOnceFlags();

signals:
    void permissionChanged(QString permission, bool granted);
    void systemInfoUpdated();
    void networkStatusChanged();
    void audioLevelsChanged(QVariantList levels);

private:
    explicit MacOSBridge(QObject *parent = nullptr);
    void initializeNativeBridge();
};
