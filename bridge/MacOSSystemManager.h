#pragma once

#include "PowerEvents.h"
#include "ProcessActivity.h"
#include "Workspace.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class VEXODriverInterface;

// The native layer's platform object: one per process, reached through
// sharedManager(). It owns the driver-control object (routing table, the
// microphone mute, level polling, default output, output streams) and makes
// the workspace, notification, activity and power-event calls. Its own lines
// go to the system log (see setSystemLogHandler), not the application's.
class MacOSSystemManager
{
public:
    using LevelCallback = std::function<void(const QVariantList &levels)>;
    using PowerCallback = std::function<void(bool screenOn)>;
    using LogHandler = std::function<void(const QString &line)>;

    static MacOSSystemManager *sharedManager();

    MacOSSystemManager(const MacOSSystemManager &) = delete;
    MacOSSystemManager &operator=(const MacOSSystemManager &) = delete;

    VEXODriverInterface *driver() const { return m_driver.get(); }

    void startAudioLevelMonitoring(LevelCallback callback);
    void stopAudioLevelMonitoring();
    // Queues the whole table; writes reach the driver one at a time, in the
    // order of the calls.
    void setAudioConfigs(const QVariantList &configs);
    // Runs after every write queued before it; returns when done.
    void muteAllShmMicsSync();
    // Queued after the writes before it; returns at once.
    void restoreShmMics();
    QVariantList outputStreamIDs() const;

    // Observes sleep, wake, screens asleep and screens awake on the main
    // thread; a nil callback leaves monitoring off.
    void startPowerEventMonitoring(PowerCallback callback);
    void stopPowerEventMonitoring();
    void emitScreenState(bool screenOn);
    bool isPowerMonitoring() const;

    void beginBackgroundActivityWithReason(const QString &reason);
    void endBackgroundActivity();

    void showNotification(const QString &title, const QString &message);
    // The notification script, on the main thread; a modal alert when the
    // script fails.
    void fallbackNotification(const QString &title, const QString &message);
    void requestNotificationPermission();

    QVariantMap getSystemInfo() const;
    QVariantMap getAudioDeviceInfo() const;
    QVariantMap checkSystemPermissions() const;
    QVariantList getNetworkInterfaces() const;
    QVariantMap getStorageInfo() const;
    QVariantMap getCurrentUserInfo() const;
    bool isAppInForeground() const;
    void bringAppToFront() const;
    void openSystemPreferences() const;

    // Running applications of regular activation policy (this one left out),
    // sorted by name; see MacOSBridge::getRunningApplications for the keys.
    // Missing icon files are written in the background.
    QVariantList getRunningApplications();
    bool shouldBeInclude(const Workspace::RunningApplication &app) const;
    // Writes the icon as a square PNG of at most 1024 px on the global
    // thread pool, replacing the file atomically.
    void saveIconToFile(const Workspace::Icon &icon, const QString &path) const;
    // The icon file of a running application: "app_icon_<key>.png" in
    // "VEXO/app_icons" under the Application Support folder.
    // Like saveIconToFile, with the image in the sRGB colour space first and
    // the outcome logged.
    void saveIconToFileAsync(const Workspace::Icon &icon, const QString &path) const;
    // Makes the image the application's icon.
    void setDockIconWithImage(const QImage &image) const;
    static QString runningAppIconPath(const QString &bundleIdentifier, qint64 pid);
    // Side of the square PNG for an icon: the largest representation's pixel
    // width, 1024 when none counts, at most 1024.
    static int iconSide(const Workspace::Icon &icon);
    static QString notificationScript(const QString &title, const QString &message);

    static void setSystemLogHandler(LogHandler handler);
    static void systemLog(const QString &line);

private:
    MacOSSystemManager();

    std::unique_ptr<VEXODriverInterface> m_driver;
    PowerEvents::Token m_workspaceSleepObserver = 0;
    PowerEvents::Token m_workspaceWakeObserver = 0;
    PowerEvents::Token m_screenSleepObserver = 0;
    PowerEvents::Token m_screenWakeObserver = 0;
    PowerCallback m_powerEventCallback;
    ProcessActivity::Token m_backgroundActivity = 0;
    mutable std::mutex m_lock;
};
