/*
 * Backs a single process-wide object that puts audio driver control, sleep and wake events,
 * background activity, notifications, system queries and the application list behind plain Qt
 * types. Audio calls are forwarded to the driver object made in the constructor. Queries build
 * their maps and lists anew on each call, while power monitoring and background activity keep
 * tokens between a start and its matching stop. Listing applications also queues icon files for
 * writing on the global thread pool. Log lines pass through one replaceable handler that may be
 * called from pool threads.
 */
#include "MacOSSystemManager.h"

#include "PrivateFiles.h"

#include "AudioSystem.h"
#include "Notifications.h"
#include "SystemInformation.h"
#include "VEXODriverInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QColorSpace>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QMetaObject>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kDefaultActivityReason = "Keep HID heartbeat and audio routing alive in background";
// Each request built by showNotification carries this same identifier.
constexpr auto kNotificationIdentifier = "VEXOVelmoraNotification";
// Upper limit for the side of a saved icon, and also the side used when no representation has any
// area.
constexpr int kMaxIconSide = 1024;

// Guards g_logHandler, since the handler can be replaced on one thread while a pool thread is
// logging.
std::mutex g_logMutex;
MacOSSystemManager::LogHandler g_logHandler;

QString scriptLiteral(QString text)
{
    // Backslashes have to be doubled before quotes are escaped. In the other order the backslash
    // added in front of a quote would itself be doubled, and the quote would end the literal
    // early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void MacOSSystemManager::setSystemLogHandler(LogHandler handler)
{
    std::lock_guard lock(g_logMutex);
    g_logHandler = std::move(handler);
}

void MacOSSystemManager::systemLog(const QString &line)
{
    // The handler is copied under the lock and called after it is released, so a handler that logs
    // or installs another handler does not deadlock on g_logMutex. A replaced handler can
    // therefore still receive a line that was already under way.
    LogHandler handler;
    {
        std::lock_guard lock(g_logMutex);
        handler = g_logHandler;
    }
    if (handler)
        handler(line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Threads racing for the first call get the same object, because call_once makes the others wait
// until the constructor has finished. Nothing here deletes it, so the pointer stays usable until
// the process ends.
MacOSSystemManager *MacOSSystemManager::sharedManager()
{
    static std::once_flag once;
    static MacOSSystemManager *manager = nullptr;
    std::call_once(once, [] { manager = new MacOSSystemManager; });
    return manager;
}

MacOSSystemManager::MacOSSystemManager()
    : m_driver(std::make_unique<VEXODriverInterface>())
{
    // The running-application list is polled, so no observation of it here.
    // FENRO Output becomes the default output now and each time the driver
    // comes back, and gets the routing table again.
    m_driver->followDriverOutput();
}

void MacOSSystemManager::startAudioLevelMonitoring(LevelCallback callback)
{
    m_driver->startLevelMonitoring(std::move(callback));
}

void MacOSSystemManager::stopAudioLevelMonitoring()
{
    m_driver->stopLevelMonitoring();
}

void MacOSSystemManager::setAudioConfigs(const QVariantList &configs)
{
    m_driver->writeConfigAsync(configs);
}

void MacOSSystemManager::muteAllShmMicsSync()
{
    m_driver->muteAllShmMicsSync();
}

void MacOSSystemManager::restoreShmMics()
{
    m_driver->restoreShmMicsAsync();
}

// An empty list can mean no driver object, a failed fetch or no streams; the caller cannot tell
// these apart. The 32-bit ids are widened to unsigned 64-bit variants.
QVariantList MacOSSystemManager::outputStreamIDs() const
{
    QVariantList ids;
    if (!m_driver)
        return ids;
    if (const auto streams = m_driver->fetchOutputStreamIDs()) {
        for (quint32 id : *streams)
            ids.append(QVariant::fromValue<quint64>(id));
    }
    return ids;
}

// ---- power events ----

void MacOSSystemManager::startPowerEventMonitoring(PowerCallback callback)
{
    // Dropping the earlier registration first makes a second start replace the callback instead of
    // reporting each event twice. It also means that starting with an empty callback amounts to a
    // stop.
    stopPowerEventMonitoring();
    if (!callback)
        return;
    // Stored before the observers are added, so that an event arriving at once finds it.
    m_powerEventCallback = std::move(callback);
    QObject *mainQueue = QCoreApplication::instance();
    auto observe = [this, mainQueue](PowerEvents::Event event, bool screenOn) {
        return PowerEvents::addObserver(event, mainQueue, [this, screenOn] { emitScreenState(screenOn); });
    };
    // System and screen events are observed separately and both end in emitScreenState, so one
    // sleep can report false twice and one wake true twice. The callback has to accept repeated
    // values.
    m_workspaceSleepObserver = observe(PowerEvents::Event::WillSleep, false);
    m_workspaceWakeObserver = observe(PowerEvents::Event::DidWake, true);
    m_screenSleepObserver = observe(PowerEvents::Event::ScreensDidSleep, false);
    m_screenWakeObserver = observe(PowerEvents::Event::ScreensDidWake, true);
}

void MacOSSystemManager::stopPowerEventMonitoring()
{
    // The loop goes over pointers to the members so that zeroing a token clears the member itself.
    // Zero means not registered, which lets stop run repeatedly or before any start.
    for (PowerEvents::Token *token : {&m_workspaceSleepObserver, &m_workspaceWakeObserver,
                                      &m_screenSleepObserver, &m_screenWakeObserver}) {
        if (*token) {
            PowerEvents::removeObserver(*token);
            *token = 0;
        }
    }
    // An event already on its way when monitoring stops finds the callback empty and is dropped by
    // emitScreenState.
    m_powerEventCallback = nullptr;
}

void MacOSSystemManager::emitScreenState(bool screenOn)
{
    if (m_powerEventCallback)
        m_powerEventCallback(screenOn);
}

bool MacOSSystemManager::isPowerMonitoring() const
{
    return bool(m_powerEventCallback);
}

// ---- background activity ----

void MacOSSystemManager::beginBackgroundActivityWithReason(const QString &reason)
{
    const QString used = reason.isEmpty() ? QString::fromUtf8(kDefaultActivityReason) : reason;
    bool begun = false;
    {
        // At most one activity is held. A second begin keeps the first one with its first reason,
        // and begins are not counted, so a single end releases it.
        std::lock_guard lock(m_lock);
        if (!m_backgroundActivity) {
            m_backgroundActivity = ProcessActivity::begin(ProcessActivity::kBackgroundLatencyCritical, used);
            begun = true;
        }
    }
    // Logged after m_lock is released, so a log handler may itself begin or end the activity.
    if (begun)
        systemLog(QStringLiteral("[MacOSSystemManager] 已开启后台活动断言(禁用 App Nap): %1").arg(used));
}

void MacOSSystemManager::endBackgroundActivity()
{
    std::lock_guard lock(m_lock);
    // Zeroing the token turns a repeated end into a no-op and lets the next begin open a new
    // activity.
    if (m_backgroundActivity) {
        ProcessActivity::end(m_backgroundActivity);
        m_backgroundActivity = 0;
    }
}

// ---- notifications ----

void MacOSSystemManager::showNotification(const QString &title, const QString &message)
{
    systemLog(QStringLiteral("通知: %1 - %2").arg(title, message));
    Notifications::Request request{QString::fromLatin1(kNotificationIdentifier), title, message, true};
    // Delivery has up to three stages: this request, then a script, then an alert, each tried only
    // when the one before reports an error. Title and message are captured by value because the
    // completion can outlive this call.
    Notifications::add(request, [this, title, message](const QString &error) {
        if (error.isEmpty()) {
            systemLog(QStringLiteral("通知发送成功"));
            return;
        }
        systemLog(QStringLiteral("通知发送失败: %1").arg(error));
        // The fallback is queued to the application object's thread, whichever thread the
        // completion runs on. Without an application object it ends at the logged failure.
        QObject *mainQueue = QCoreApplication::instance();
        if (mainQueue)
            QMetaObject::invokeMethod(mainQueue, [this, title, message] { fallbackNotification(title, message); },
                                      Qt::QueuedConnection);
    });
}

// Both texts are escaped, so quotes in them cannot end the literals. Title A with message B gives:
// display notification "B" with title "A".
QString MacOSSystemManager::notificationScript(const QString &title, const QString &message)
{
    return QStringLiteral("display notification ") + scriptLiteral(message) + QStringLiteral(" with title ")
           + scriptLiteral(title);
}

void MacOSSystemManager::fallbackNotification(const QString &title, const QString &message)
{
    // runScript returns the error text, and an empty one counts as success; otherwise the alert is
    // the last resort.
    const QString error = Notifications::runScript(notificationScript(title, message));
    if (error.isEmpty()) {
        systemLog(QStringLiteral("AppleScript 通知发送成功"));
        return;
    }
    systemLog(QStringLiteral("AppleScript 通知失败: %1").arg(error));
    Notifications::showAlert(title, message);
}

void MacOSSystemManager::requestNotificationPermission()
{
    Notifications::requestAuthorization(Notifications::kOptionAlert | Notifications::kOptionSound,
                                        [](bool granted, const QString &error) {
                                            if (granted)
                                                systemLog(QStringLiteral("通知权限已授予"));
                                            else
                                                systemLog(QStringLiteral("通知权限被拒绝: %1").arg(error));
                                        });
}

// ---- system queries ----

QVariantMap MacOSSystemManager::getSystemInfo() const
{
    const SystemInformation::Version v = SystemInformation::operatingSystemVersion();
    const SystemInformation::UserInfo user = SystemInformation::currentUser();
    const QString version = QCoreApplication::applicationVersion();
    QVariantMap map;
    map.insert(QStringLiteral("osName"), QStringLiteral("macOS"));
    map.insert(QStringLiteral("osVersion"), QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch));
    map.insert(QStringLiteral("buildVersion"), SystemInformation::operatingSystemVersionString());
    map.insert(QStringLiteral("hostName"), SystemInformation::hostName());
    map.insert(QStringLiteral("userName"), user.userName);
    map.insert(QStringLiteral("machineModel"), SystemInformation::machineModel().value_or(QStringLiteral("Unknown")));
    map.insert(QStringLiteral("cpuCount"), qint64(SystemInformation::processorCount()));
    // The shift turns bytes into MiB: 17179869184 bytes become 16384.
    map.insert(QStringLiteral("memorySize"), qint64(SystemInformation::physicalMemory() >> 20));
    map.insert(QStringLiteral("architecture"), QStringLiteral("arm64"));
    map.insert(QStringLiteral("bundleVersion"), version.isEmpty() ? QStringLiteral("Unknown") : version);
    return map;
}

QVariantMap MacOSSystemManager::getAudioDeviceInfo() const
{
    QVariantMap map;
    pal::AudioSystem &system = pal::audioSystem();
    pal::ObjectID device = 0;
    // The flag picks the direction, false for input and true for output. When a query fails its
    // key is left out, so callers must check for the key before using the id.
    if (system.getDefaultDevice(false, device) == pal::kNoError)
        map.insert(QStringLiteral("defaultInputDevice"), qint64(device));
    if (system.getDefaultDevice(true, device) == pal::kNoError)
        map.insert(QStringLiteral("defaultOutputDevice"), qint64(device));
    map.insert(QStringLiteral("deviceCount"), qint64(2));
    map.insert(QStringLiteral("sampleRate"), qint64(44100));
    map.insert(QStringLiteral("bitDepth"), qint64(16));
    map.insert(QStringLiteral("status"), QStringLiteral("success"));
    return map;
}

QVariantMap MacOSSystemManager::checkSystemPermissions() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVariantMap map;
    map.insert(QStringLiteral("notifications"), qint64(1));
    // A documents folder that does not exist counts as not writable and gives 0.
    map.insert(QStringLiteral("fileAccess"), qint64(QFileInfo(documents).isWritable() ? 1 : 0));
    map.insert(QStringLiteral("network"), qint64(1));
    map.insert(QStringLiteral("audio"), qint64(1));
    map.insert(QStringLiteral("camera"), qint64(0));
    map.insert(QStringLiteral("microphone"), qint64(0));
    return map;
}

QVariantList MacOSSystemManager::getNetworkInterfaces() const
{
    QVariantList list;
    // A failed query gives the same empty list as a machine without interfaces.
    const auto interfaces = SystemInformation::ipv4Interfaces();
    if (!interfaces)
        return list;
    for (const auto &i : *interfaces) {
        list.append(QVariantMap{{QStringLiteral("name"), i.name},
                                {QStringLiteral("address"), i.address},
                                {QStringLiteral("family"), QStringLiteral("IPv4")}});
    }
    return list;
}

QVariantMap MacOSSystemManager::getStorageInfo() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = documents;
    // The documents folder may not exist yet; its nearest existing parent
    // lives on the same file system.
    while (!path.isEmpty() && !QFileInfo::exists(path) && path != QDir::rootPath())
        path = QFileInfo(path).absolutePath();
    const auto space = SystemInformation::fileSystemSpace(path);
    if (!space)
        return {};
    constexpr std::uint64_t kMiB = 1048576;
    // Free space is capped at the total because the subtraction is unsigned and would wrap to a
    // huge number. With 100 bytes in total and 120 reported free, used becomes 0.
    const std::uint64_t used = space->totalBytes - std::min(space->freeBytes, space->totalBytes);
    // Each value is rounded down on its own, so free plus used can be one MiB below the total: 10
    // MiB with 4.5 free and 5.5 used is reported as 10, 4 and 5.
    return {{QStringLiteral("freeSpace"), qint64(space->freeBytes / kMiB)},
            {QStringLiteral("totalSpace"), qint64(space->totalBytes / kMiB)},
            {QStringLiteral("usedSpace"), qint64(used / kMiB)}};
}

QVariantMap MacOSSystemManager::getCurrentUserInfo() const
{
    const SystemInformation::UserInfo user = SystemInformation::currentUser();
    return {{QStringLiteral("userName"), user.userName},
            {QStringLiteral("fullUserName"), user.fullUserName},
            {QStringLiteral("homeDirectory"), user.homeDirectory},
            {QStringLiteral("userID"), QString::number(user.userID)}};
}

bool MacOSSystemManager::isAppInForeground() const
{
    // The cast fails for a console application or when there is no application object, and the
    // answer is then false.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
           && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void MacOSSystemManager::bringAppToFront() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Hidden windows are left alone, so this does not reopen a window the user closed.
        if (window->isVisible()) {
            window->raise();
            window->requestActivate();
        }
    }
}

void MacOSSystemManager::openSystemPreferences() const
{
    Workspace::openUrl(QUrl(QStringLiteral("x-apple.systempreferences:")));
}

// ---- running applications and icons ----

bool MacOSSystemManager::shouldBeInclude(const Workspace::RunningApplication &app) const
{
    if (app.activationPolicy != Workspace::ActivationPolicy::Regular
        && app.activationPolicy != Workspace::ActivationPolicy::Accessory)
        return false;
    // Leaves this application out of its own list. The two checks for empty identifiers matter:
    // without them, a run without a bundle identifier would take every application lacking one for
    // itself.
    const QString own = Workspace::ownBundleIdentifier();
    if (!app.bundleIdentifier.isEmpty() && !own.isEmpty() && app.bundleIdentifier == own)
        return false;
    return true;
}

QString MacOSSystemManager::runningAppIconPath(const QString &bundleIdentifier, qint64 pid)
{
    // Dots and slashes become underscores so the key stays a single file name: com.example.app
    // gives app_icon_com_example_app.png. Without a bundle identifier the process id is used, so
    // 412 gives app_icon_app_412.png.
    QString key = bundleIdentifier.isEmpty() ? QStringLiteral("app_%1").arg(pid) : bundleIdentifier;
    key.replace(QLatin1Char('.'), QLatin1Char('_'));
    key.replace(QLatin1Char('/'), QLatin1Char('_'));
    return Workspace::applicationSupportDirectory() + QStringLiteral("/VEXO/app_icons/app_icon_") + key
           + QStringLiteral(".png");
}

QVariantList MacOSSystemManager::getRunningApplications()
{
    const QString iconFolder = Workspace::applicationSupportDirectory() + QStringLiteral("/VEXO/app_icons");
    // Prepared before any icon write is queued, because QSaveFile does not create missing folders.
    velmora::makePrivateFolder(iconFolder);

    QList<QVariantMap> records;
    const QList<Workspace::RunningApplication> apps = Workspace::runningApplications();
    for (const Workspace::RunningApplication &app : apps) {
        // shouldBeInclude also accepts accessory applications; this second test narrows the list
        // to regular ones.
        if (!shouldBeInclude(app) || app.activationPolicy != Workspace::ActivationPolicy::Regular)
            continue;
        QVariantMap record;
        QString name = app.localizedName;
        if (name.isEmpty())
            name = app.bundleIdentifier;
        if (name.isEmpty())
            name = QStringLiteral("Unknown");
        record.insert(QStringLiteral("name"), name);
        if (!app.bundleIdentifier.isEmpty())
            record.insert(QStringLiteral("bundleIdentifier"), app.bundleIdentifier);
        if (!app.bundlePath.isEmpty())
            record.insert(QStringLiteral("bundlePath"), QStringLiteral("file://") + app.bundlePath);
        record.insert(QStringLiteral("processIdentifier"), app.processIdentifier);
        record.insert(QStringLiteral("isActive"), app.active);
        record.insert(QStringLiteral("isHidden"), app.hidden);
        if (app.launchDate)
            record.insert(QStringLiteral("launchDate"), *app.launchDate);

        std::optional<Workspace::Icon> icon = app.icon;
        if (!icon && !app.bundlePath.isEmpty())
            icon = Workspace::iconForFile(app.bundlePath);
        if (icon) {
            // These are the icon's own dimensions, not the side of the PNG, which iconSide picks
            // from the pixel data.
            record.insert(QStringLiteral("iconWidth"), double(icon->size.width()));
            record.insert(QStringLiteral("iconHeight"), double(icon->size.height()));
        }
        const QString iconPath = runningAppIconPath(app.bundleIdentifier, app.processIdentifier);
        // The path is recorded whether or not the file exists yet. Saving runs in the background,
        // so a reader must cope with a file that is still absent.
        record.insert(QStringLiteral("iconFilePath"), QStringLiteral("file://") + iconPath);
        // A file already there is reused and not written again, which keeps repeated polling
        // cheap.
        if (icon && !QFileInfo::exists(iconPath))
            saveIconToFile(*icon, iconPath);
        records.append(record);
    }
    // The comparison is case-sensitive, so Zoom sorts before apple. Equal names keep the order in
    // which the system listed them.
    std::stable_sort(records.begin(), records.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("name")).toString().compare(b.value(QStringLiteral("name")).toString())
               < 0;
    });
    QVariantList list;
    list.reserve(records.size());
    for (const QVariantMap &r : std::as_const(records))
        list.append(r);
    return list;
}

// Takes the width of the representation with the largest area, capped at kMaxIconSide. Sizes 16x16
// and 512x512 give 512, a single 2048x2048 gives 1024, and an icon without pixels gives 1024.
int MacOSSystemManager::iconSide(const Workspace::Icon &icon)
{
    qint64 bestArea = 0;
    int side = 0;
    for (const QImage &rep : icon.representations) {
        const qint64 area = qint64(rep.width()) * rep.height();
        if (area > bestArea) {
            bestArea = area;
            side = rep.width();
        }
    }
    if (bestArea == 0)
        side = kMaxIconSide;
    return std::min(side, kMaxIconSide);
}

namespace {

// Draws the icon's largest representation into a square bitmap and writes it
// as PNG, replacing the file atomically.
bool writeIcon(const Workspace::Icon &icon, const QString &path, bool srgb)
{
    const int side = MacOSSystemManager::iconSide(icon);
    // Same rule as in iconSide, including that the first of equal areas wins, so side and picture
    // come from the same representation. If none has any area, best stays null and a fully
    // transparent image is written.
    const QImage *best = nullptr;
    qint64 bestArea = 0;
    for (const QImage &rep : icon.representations) {
        const qint64 area = qint64(rep.width()) * rep.height();
        if (area > bestArea) {
            bestArea = area;
            best = &rep;
        }
    }
    QImage bitmap(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is blended
    // onto it.
    bitmap.fill(Qt::transparent);
    if (best) {
        QImage source = *best;
        if (srgb && source.colorSpace().isValid() && source.colorSpace() != QColorSpace::SRgb)
            source.convertToColorSpace(QColorSpace::SRgb);
        // The painter lives only in this block, so it has finished with the bitmap before the
        // bitmap is tagged and saved.
        QPainter painter(&bitmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, side, side), source);
    }
    // This only labels the pixels and converts nothing; the conversion was done on the source
    // above. A source without a valid colour space is thus taken to be sRGB already.
    if (srgb)
        bitmap.setColorSpace(QColorSpace::SRgb);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!bitmap.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // Comes after the commit, because only then does the new file stand at its final path.
    velmora::makePrivateFile(path);
    return true;
}

} // namespace

void MacOSSystemManager::saveIconToFile(const Workspace::Icon &icon, const QString &path) const
{
    // Icon and path are copied into the job, which outlives this call. The result is dropped, and
    // the pixels are stored without colour conversion.
    QThreadPool::globalInstance()->start([icon, path] { writeIcon(icon, path, false); });
}

void MacOSSystemManager::saveIconToFileAsync(const Workspace::Icon &icon, const QString &path) const
{
    // Unlike saveIconToFile, this converts to sRGB and logs the outcome, from the pool thread.
    QThreadPool::globalInstance()->start([icon, path] {
        if (writeIcon(icon, path, true))
            systemLog(QStringLiteral("[MacOSSystemManager] 图标已保存: %1").arg(path));
        else
            systemLog(QStringLiteral("[MacOSSystemManager] 图标保存失败: %1").arg(path));
    });
}

void MacOSSystemManager::setDockIconWithImage(const QImage &image) const
{
    // QPixmap needs a GUI application, so under any other kind the call does nothing.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}
