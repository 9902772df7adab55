/*
 * Puts the platform layer, the audio engine wrapper and the lists of applications behind one
 * QObject that scripts can use. Most calls pass straight on to MacOSBridge or BridgeAudio; the
 * constructor in turn hands BridgeAudio the callbacks through which it reaches permissions,
 * microphone muting and the application cache. A worker thread rebuilds the list of running
 * applications and audio devices, stores it under a mutex and then queues the change signal to
 * this object's thread. Icon files are produced by thread-pool tasks, so a list can name a PNG
 * that is not there yet. Installing, restarting and quitting each do their own preparation and
 * then end through QCoreApplication::exit.
 */
#include "SystemBridge.h"

#include "PrivateFiles.h"

#include "AppLogger.h"
#include "AudioRouterService.h"
#include "BridgeAudio.h"
#include "HIDHotplugManager.h"
#include "MacOSBridge.h"
#include "MicrophonePermission.h"
#include "PackageInstaller.h"
#include "ProcessLauncher.h"
#include "ScreenCapture.h"
#include "ScreenRecorder.h"
#include "Workspace.h"

#include <algorithm>
#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QMetaMethod>
#include <QMetaObject>
#include <QOperatingSystemVersion>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWindow>

// Set by instance() and not by the constructor, so an object built directly does not become the
// shared one. The destructor clears it only when it names the object being destroyed; a later
// instance() call then builds a new one.
SystemBridge *SystemBridge::s_instance = nullptr;

namespace {

// Written whole or not at all: a reader never finds half an icon.
bool savePng(const QPixmap &pixmap, const QString &path)
{
    if (pixmap.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The PNG goes into QSaveFile's temporary file. Until commit() renames it over the target, any
    // earlier file at the path stays as it was, so a failed encode leaves nothing half written.
    if (!pixmap.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    velmora::makePrivateFile(path);
    return true;
}

void closeAllWindows()
{
    // Under a plain QCoreApplication there is no window system to ask, so the cast fails and the
    // function does nothing. This lets the restart and install paths call it whatever kind of
    // application is running.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // A copy of the list is walked, so windows that disappear while others are being closed do not
    // disturb the loop.
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        window->close();
}

// Runs the icon task on the global thread pool; its result is not awaited.
void generateIconAsync(const QString &bundlePath, const QString &iconPath, const QString &name)
{
    // The strings are captured by value because the task can run after the caller's references
    // have gone.
    QThreadPool::globalInstance()->start(
        [bundlePath, iconPath, name] { SystemBridge::generateIcon(bundlePath, iconPath, name); });
}

} // namespace

QString SystemBridge::platformName()
{
    const QString name = QOperatingSystemVersion::current().name();
    // QOperatingSystemVersion has no name for systems it does not know, Linux among them; the
    // product type, a distribution id there, is used instead.
    return name.isEmpty() ? QSysInfo::productType() : name;
}

SystemBridge *SystemBridge::instance()
{
    if (!s_instance)
        s_instance = new SystemBridge;
    return s_instance;
}

SystemBridge::SystemBridge(QObject *parent)
    : QObject(parent)
{
    MacOSBridge *native = MacOSBridge::instance();
    connect(native, &MacOSBridge::audioLevelsChanged, this, &SystemBridge::relayLevels);

    BridgeAudio::Platform platform;
    platform.checkMicrophonePermission = [] {
        // Any status other than granted or denied is reported as undetermined, so a status added
        // later would land there too.
        switch (MicrophonePermission::status()) {
        case MicrophonePermission::Status::Granted:
            return BridgeAudio::MicPermission::Granted;
        case MicrophonePermission::Status::Denied:
            return BridgeAudio::MicPermission::Denied;
        default:
            return BridgeAudio::MicPermission::Undetermined;
        }
    };
    // The answer itself is dropped: the callback only says that the user has answered, and the
    // receiver has to read the outcome through checkMicrophonePermission.
    platform.requestMicrophonePermission = [this](std::function<void()> answered) {
        MicrophonePermission::request(this, [answered](MicrophonePermission::Status) { answered(); });
    };
    // This callback and the permission request capture this, so BridgeAudio must not outlive the
    // bridge; the destructor deletes it explicitly for that reason as well as through the parent
    // link.
    platform.startAppCacheWorker = [this] { startAppCacheWorker(); };
    platform.muteAllShmMicsSync = [] { MacOSBridge::instance()->muteAllShmMicsSync(); };
    platform.restoreShmMics = [] { MacOSBridge::instance()->restoreShmMics(); };
    platform.beginBackgroundActivity = [](const QString &reason) {
        MacOSBridge::instance()->beginBackgroundActivity(reason);
    };
    m_audio = new BridgeAudio({}, platform, this);
    connect(m_audio, &BridgeAudio::audioDeviceListChanged, this, &SystemBridge::audioDeviceListChanged);
    connect(m_audio, &BridgeAudio::deviceSampleRateChanged, this, &SystemBridge::deviceSampleRateChanged);
    connect(m_audio, &BridgeAudio::micHandoverFailedChanged, this, &SystemBridge::micHandoverFailedChanged);
}

SystemBridge::~SystemBridge()
{
    if (m_powerMonitorActive) {
        MacOSBridge::instance()->stopPowerEventMonitoring();
        m_powerMonitorActive = false;
    }
    cleanupNativeBridge();
    // Must come before m_audio is deleted: the worker calls getRunningApplications(), which reads
    // the device list through m_audio. The call joins the thread, so no pass is still using the
    // engine object afterwards.
    stopAppCacheWorker();
    // Deleted here and not left to QObject's child clean-up, which would run only after this
    // class's own members, used by the callbacks given to BridgeAudio, had been destroyed.
    delete m_audio; // stops the engine and its workers
    m_audio = nullptr;
    if (s_instance == this)
        s_instance = nullptr;
}

void SystemBridge::cleanupNativeBridge()
{
    qDebug() << "SystemBridge::cleanupNativeBridge() - Cleaning up" << platformName() << "bridge";
    qDebug() << "macOS bridge cleanup handled by ARC";
}

void SystemBridge::initializeMonitorDevice()
{
    m_audio->initializeMonitorDevice();
}

// ---- forwarders to the native layer ----

QVariantMap SystemBridge::getAudioDeviceInfo()
{
    qDebug() << "SystemBridge::getAudioDeviceInfo() called on platform:" << platformName();
    return MacOSBridge::instance()->getAudioDeviceInfo();
}

void SystemBridge::showNotification(const QString &title, const QString &message)
{
    qDebug() << "SystemBridge::showNotification() called on platform:" << platformName();
    MacOSBridge::instance()->showNotification(title, message);
}

QVariantMap SystemBridge::checkSystemPermissions()
{
    qDebug() << "SystemBridge::checkSystemPermissions() called on platform:" << platformName();
    return MacOSBridge::instance()->checkSystemPermissions();
}

QVariantList SystemBridge::getNetworkInterfaces()
{
    qDebug() << "SystemBridge::getNetworkInterfaces() called on platform:" << platformName();
    return MacOSBridge::instance()->getNetworkInterfaces();
}

QVariantMap SystemBridge::getStorageInfo()
{
    qDebug() << "SystemBridge::getStorageInfo() called on platform:" << platformName();
    return MacOSBridge::instance()->getStorageInfo();
}

QVariantMap SystemBridge::getCurrentUserInfo()
{
    qDebug() << "SystemBridge::getCurrentUserInfo() called on platform:" << platformName();
    return MacOSBridge::instance()->getCurrentUserInfo();
}

bool SystemBridge::isAppInForeground()
{
    return MacOSBridge::instance()->isAppInForeground();
}

void SystemBridge::bringAppToFront()
{
    qDebug() << "SystemBridge::bringAppToFront() called on platform:" << platformName();
    MacOSBridge::instance()->bringAppToFront();
}

void SystemBridge::openSystemPreferences()
{
    qDebug() << "SystemBridge::openSystemPreferences() called on platform:" << platformName();
    MacOSBridge::instance()->openSystemPreferences();
}

void SystemBridge::requestNotificationPermission()
{
    qDebug() << "SystemBridge::requestNotificationPermission() called on platform:" << platformName();
    MacOSBridge::instance()->requestNotificationPermission();
}

void SystemBridge::openUrl(const QString &url)
{
    qDebug() << "SystemBridge::openUrl() called with URL:" << url << "on platform:" << platformName();
    MacOSBridge::instance()->openUrl(url);
}

bool SystemBridge::openApplication(const QString &appPath)
{
    qDebug() << "SystemBridge::openApplication() called with path:" << appPath << "on platform:"
             << platformName();
    return MacOSBridge::instance()->openApplication(appPath);
}

QVariantList SystemBridge::getOutputStreamIDs() const
{
    return MacOSBridge::instance()->getOutputStreamIDs();
}

// ---- system information, folders, log ----

QVariantMap SystemBridge::getSystemInfo()
{
    qDebug() << "SystemBridge::getSystemInfo() called on platform:" << platformName();
    // Built from QSysInfo on the spot; unlike the neighbouring queries, this one does not go to
    // MacOSBridge.
    return {{QStringLiteral("osName"), QSysInfo::prettyProductName()},
            {QStringLiteral("kernelType"), QSysInfo::kernelType()},
            {QStringLiteral("kernelVersion"), QSysInfo::kernelVersion()},
            {QStringLiteral("machineType"), QSysInfo::machineHostName()},
            {QStringLiteral("platform"), platformName()}};
}

QString SystemBridge::getPlatform()
{
    return platformName();
}

// Tries the cache folder first and the application data folder second, and returns the first that
// can be made private. The result is empty when neither can, so a caller must test it before
// building a path from it. installFile() derives the download folder from the same result, so a
// change here also moves the place from which packages are accepted.
QString SystemBridge::getTempDirectory() const
{
    // Downloads go to a folder of the user's own: in the shared temporary
    // folder another user could take the name first.
    for (auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty() && velmora::makePrivateFolder(path))
            return path;
    }
    qWarning() << "SystemBridge: no private folder for downloads";
    return {};
}

void SystemBridge::setLogEnabled(bool enabled)
{
    AppLogger::setEnabled(enabled);
    qInfo() << "[SystemBridge] Log file writing" << (enabled ? "ENABLED" : "DISABLED");
}

bool SystemBridge::isLogEnabled() const
{
    return AppLogger::isEnabled();
}

QString SystemBridge::logFilePath() const
{
    return AppLogger::logFilePath();
}

void SystemBridge::revealLogFile() const
{
    // Opens the folder that holds the log and not the log file itself, so it works on the path
    // alone, whether or not the file has been written yet.
    const QString folder = QFileInfo(AppLogger::logFilePath()).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SystemBridge::clearLog()
{
    AppLogger::clear();
    qInfo() << "[SystemBridge] Log file cleared";
}

void SystemBridge::setAudioConfig(const QVariantList &configs)
{
    qDebug() << "SystemBridge::setAudioConfig() called with" << configs.size() << "configs";
    MacOSBridge::instance()->setAudioConfigs(configs);
}

// Counts the meters on show, so several views can ask for levels independently. Calls must come in
// pairs: a view that shows a meter and never hides it keeps the monitoring on.
void SystemBridge::setLevelMeterShown(bool shown)
{
    const int before = m_metersShown;
    // With two views the count goes 0, 1, 2, 1, 0, and monitoring is switched only at the first
    // step and the last. A surplus hide at 0 stays at 0, so the next show still gives 1 and turns
    // monitoring on.
    m_metersShown = std::max(0, m_metersShown + (shown ? 1 : -1));
    if ((before > 0) != (m_metersShown > 0))
        MacOSBridge::instance()->setLevelMonitoring(m_metersShown > 0);
}

// Sends each update out in two forms: the plain list, and a script array for
// audioInputLevelChanged. Converted entries are kept by position and reused while their value is
// unchanged, which saves creating script objects for channels that did not move.
void SystemBridge::relayLevels(const QVariantList &levels)
{
    emit levelListChanged(levels);
    // The script's array is built only while something takes the other signal.
    if (!isSignalConnected(QMetaMethod::fromSignal(&SystemBridge::audioInputLevelChanged)))
        return;
    QJSEngine *engine = qjsEngine(this);
    // Script values belong to the engine that made them. When the engine changes, the freeze
    // function is fetched again and the kept entries are dropped, because handing them to another
    // engine would be invalid.
    if (engine != m_levelsEngine) {
        m_levelsEngine = engine;
        m_freeze = engine ? engine->globalObject().property(QStringLiteral("Object")).property(QStringLiteral("freeze"))
                          : QJSValue();
        m_lastLevels.clear();
        m_lastLevelEntries.clear();
    }
    // Without an engine attached to this object no script array can be made, so listeners get the
    // list itself in a QVariant.
    if (!engine) {
        emit audioInputLevelChanged(QVariant(levels));
        return;
    }
    // The array itself is new each time: the engine lets a frozen array grow.
    QList<QJSValue> entries;
    entries.reserve(levels.size());
    QJSValue array = engine->newArray(quint32(levels.size()));
    for (qsizetype i = 0; i < levels.size(); ++i) {
        // Compared by index and not by identity. After levels [a, b], an update to [a, c] reuses
        // the object for a and converts only c; an update to [b] converts b again, as position 0
        // held a before. The bounds check covers a list that has grown.
        if (i < m_lastLevels.size() && levels.at(i) == m_lastLevels.at(i)) {
            entries.append(m_lastLevelEntries.at(i));
        } else {
            // Frozen, as later equal entries hand this object on.
            entries.append(engine->toScriptValue(levels.at(i)));
            m_freeze.call({entries.last()});
        }
        array.setProperty(quint32(i), entries.last());
    }
    // Both lists are replaced together, so they keep the same length and an index into one is
    // valid in the other. A shorter update also drops the leftover entries.
    m_lastLevels = levels;
    m_lastLevelEntries = std::move(entries);
    emit audioInputLevelChanged(QVariant::fromValue(array));
}

// ---- key simulation ----

bool SystemBridge::simulateKeyPress(const QString &hotkey)
{
    qDebug() << "SystemBridge::simulateKeyPress() called with hotkey:" << hotkey << "on platform:"
             << platformName();
    return MacOSBridge::instance()->simulateKeyPress(hotkey);
}

bool SystemBridge::takeScreenshot()
{
    qDebug() << "SystemBridge::takeScreenshot() called on platform:" << platformName();
    if (ScreenCapture::isDesktop())
        return ScreenCapture::takeScreenshot();
    // Elsewhere the system's own shortcut for a picture of the whole screen is sent. The result
    // then tells how the key simulation went, not whether a picture was saved.
    return simulateKeyPress(QStringLiteral("Meta+Shift+3"));
}

bool SystemBridge::startScreenRecording()
{
    qDebug() << "SystemBridge::startScreenRecording() called on platform:" << platformName();
    // Starts a recording, or ends the running one (the knob pressed again).
    return ScreenRecorder::toggle();
}

// ---- installer hand-off, restart, quit, power events ----

bool SystemBridge::installFile(const QString &filePath) const
{
    // Checks the package, starts the platform's install command and returns without waiting for
    // it. True means only that the command has started: a later failure arrives as the
    // installFailed signal, and a success ends this application after m_installQuitDelay.
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile()) {
        qWarning() << "SystemBridge::installFile 文件不存在:" << filePath;
        return false;
    }
    // Only the application's own downloads: a path from the settings or the
    // interface naming anything else is refused.
    const QString absolute = PackageInstaller::packageIn(filePath, PackageInstaller::downloadFolder(getTempDirectory()));
    if (absolute.isEmpty()) {
        qWarning() << "SystemBridge::installFile 安装包不在应用的下载目录中:" << filePath;
        return false;
    }
    qInfo() << "SystemBridge::installFile 准备启动安装程序并退出当前程序:" << filePath;
    // The command is built from the path that packageIn() accepted and not from filePath, so what
    // gets opened is exactly what was checked.
    const PackageInstaller::Command command = PackageInstaller::installCommand(absolute);
    // The bridge may be gone by the time the command finishes, so the callback holds a guarded
    // pointer for the signal and its own copy of the delay. Neither the log line nor the quit
    // needs the bridge.
    QPointer<const SystemBridge> guard(this);
    const auto delay = m_installQuitDelay;
    const bool started = ProcessLauncher::start(
        command.program, command.arguments, [guard, absolute, delay](const ProcessLauncher::RunResult &r) {
            const QString reason = PackageInstaller::failureReason(r.finished, r.exitCode);
            // An empty reason stands for success. On failure the application keeps running, so
            // that listeners can show the reason.
            if (!reason.isEmpty()) {
                qWarning() << "SystemBridge::installFile 安装失败:" << absolute << reason;
                if (guard)
                    emit const_cast<SystemBridge *>(guard.data())->installFailed(absolute, reason);
                return;
            }
            QTimer::singleShot(delay, Qt::PreciseTimer, [] {
                qInfo() << "SystemBridge::installFile 安装程序已启动，正在退出当前程序";
                closeAllWindows();
                QCoreApplication::exit(0);
            });
        });
    if (!started) {
        qWarning() << "SystemBridge::installFile 打开安装文件失败:" << absolute << "(" << command.program
                   << "did not start)";
        return false;
    }
    return true;
}

void SystemBridge::restartApplication() const
{
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty()) {
        qWarning() << "SystemBridge::restartApplication 无法获取应用路径";
        return;
    }
    // The first argument is the program's own name, which is passed separately. Left in, it would
    // reach the new process as an extra argument: {"app", "--x"} has to become {"--x"}.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    // The new process is started before this one closes anything, so a failed start leaves the
    // user with the running application. For a short time both processes exist.
    if (!ProcessLauncher::startDetached(program, arguments, QString())) {
        qWarning() << "SystemBridge::restartApplication 重启失败:" << program << arguments;
        return;
    }
    qInfo() << "SystemBridge::restartApplication 正在重启应用";
    closeAllWindows();
    QCoreApplication::exit(0);
}

// Releases the device, the audio and the system monitors in turn before leaving the event loop.
// Unlike restartApplication() it does not close the windows first.
void SystemBridge::quitApplication() const
{
    qInfo() << "SystemBridge::quitApplication 正在退出应用程序";
    HIDHotplugManager::instance()->stopAndDisconnectDevice();
    if (AudioRouterService *engine = m_audio->audioRouter()) {
        // The mute comes before the engine stops and is the synchronous call, so the microphones
        // are already silent when their source goes away. With no engine created, both steps are
        // skipped.
        MacOSBridge::instance()->muteAllShmMicsSync();
        engine->Stop();
    }
    if (m_powerMonitorActive) {
        MacOSBridge::instance()->stopPowerEventMonitoring();
        // Cleared so that the destructor, which tests the same flag, does not stop the monitoring
        // a second time.
        m_powerMonitorActive = false;
    }
    MacOSBridge::instance()->endBackgroundActivity();
    QCoreApplication::exit(0);
}

void SystemBridge::startPowerEventMonitor()
{
    // A repeated call keeps the callback already registered, so each event is signalled once.
    if (m_powerMonitorActive)
        return;
    QPointer<SystemBridge> guard(this);
    MacOSBridge::instance()->startPowerEventMonitoring([guard](bool screenOn) {
        // The guard is tested twice: before posting, and again on delivery, since the bridge can
        // be destroyed while the call waits in the queue. Posting makes the signal come out on the
        // bridge's own thread, whichever thread reports the event.
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, screenOn] {
                if (guard)
                    emit guard->screenPowerStateChanged(screenOn);
            },
            Qt::QueuedConnection);
    });
    m_powerMonitorActive = true;
}

void SystemBridge::stopPowerEventMonitor()
{
    if (m_powerMonitorActive)
        MacOSBridge::instance()->stopPowerEventMonitoring();
    m_powerMonitorActive = false;
}

// ---- audio engine, forwarded to BridgeAudio ----

bool SystemBridge::Start()
{
    return m_audio->Start();
}

void SystemBridge::Stop()
{
    m_audio->Stop();
}

bool SystemBridge::Restart()
{
    return m_audio->Restart();
}

bool SystemBridge::IsRunning() const
{
    return m_audio->IsRunning();
}

bool SystemBridge::micHandoverFailed() const
{
    // Answers false while there is no engine object, that is before the constructor has made it
    // and after the destructor has dropped it. The other forwarders expect m_audio to exist.
    return m_audio && m_audio->micHandoverFailed();
}

bool SystemBridge::SetSampleRate(double sampleRate)
{
    return m_audio->SetSampleRate(sampleRate);
}

double SystemBridge::GetSampleRate() const
{
    return m_audio->GetSampleRate();
}

bool SystemBridge::AddInputDevice(const QString &deviceName, int index)
{
    return m_audio->AddInputDevice(deviceName, index);
}

bool SystemBridge::RemoveInputDevice(const QString &deviceName)
{
    return m_audio->RemoveInputDevice(deviceName);
}

QVariantList SystemBridge::GetInputDevices() const
{
    return m_audio->GetInputDevices();
}

QVariantList SystemBridge::GetDeviceList(int type) const
{
    return m_audio->GetDeviceList(type);
}

void SystemBridge::updateMonitorDevice()
{
    m_audio->updateMonitorDevice();
}

bool SystemBridge::SetDeviceSampleRate(const QString &deviceName, double sampleRate)
{
    return m_audio->SetDeviceSampleRate(deviceName, sampleRate);
}

void SystemBridge::SetDeviceSampleRateAsync(const QString &deviceName, double sampleRate)
{
    m_audio->SetDeviceSampleRateAsync(deviceName, sampleRate);
}

QString SystemBridge::GetDeviceCurrentRateKHz(const QString &deviceName) const
{
    return m_audio->GetDeviceCurrentRateKHz(deviceName);
}

// ---- running applications ----

QVariantList SystemBridge::getRunningApplications()
{
    // Runs on the cache worker and also on the thread of a caller that finds no cache yet, so
    // everything called from here has to tolerate both.
    QVariantList list = MacOSBridge::instance()->getRunningApplications();
    const QVariantList devices = GetDeviceList(1);
    // Walking backwards while prepending keeps the devices in their own order ahead of the
    // applications: devices [A, B] and applications [x] give [B, x] and then [A, B, x].
    for (auto it = devices.crbegin(); it != devices.crend(); ++it) {
        QVariantMap device = it->toMap();
        const QString name = device.value(QStringLiteral("name")).toString();
        if (name.contains(QLatin1String("VEXO")))
            continue;
        // A device has no bundle or process, so its name fills both keys. Rows can then be
        // identified in one way, and appCacheWorker() notices a device that comes or goes as it
        // does an application.
        device.insert(QStringLiteral("bundleIdentifier"), name);
        device.insert(QStringLiteral("processIdentifier"), name);
        list.prepend(device);
    }
    return list;
}

QVariantList SystemBridge::getRunningApplicationsCached()
{
    // The flag is raised only after the first list has been stored, so a true value means there is
    // a list to copy. Until then the caller pays for a live query. Stopping the worker does not
    // lower the flag, so the last list continues to be served.
    if (m_appCacheValid.load()) {
        std::lock_guard lock(m_appCacheMutex);
        return m_appCache;
    }
    return getRunningApplications();
}

void SystemBridge::startAppCacheWorker()
{
    // The exchange lets one caller through while the worker runs. The thread object must not be
    // joinable when it is assigned, or std::thread would terminate the process;
    // stopAppCacheWorker() sees to that by joining.
    if (m_appCacheRunning.exchange(true))
        return;
    m_appCacheThread = std::thread([this] { appCacheWorker(); });
}

void SystemBridge::stopAppCacheWorker()
{
    if (!m_appCacheRunning.exchange(false))
        return;
    {
        // Taking the mutex with nothing inside is deliberate. The worker may have tested the
        // running flag and not yet begun to wait; a notification sent in that gap would be lost
        // and the join would last for the rest of the interval. Holding the lock once ensures the
        // worker is either waiting or will see the cleared flag.
        std::lock_guard lock(m_appCacheWakeMutex);
    }
    m_appCacheWake.notify_all();
    if (m_appCacheThread.joinable())
        m_appCacheThread.join();
}

// Each pass builds a new list, publishes it and compares its signature with the previous one. The
// list is built outside the cache mutex, so readers are held up only for the assignment.
void SystemBridge::appCacheWorker()
{
    QString previous;
    bool firstPass = true;
    while (m_appCacheRunning.load()) {
        const QVariantList list = getRunningApplications();
        QString signature;
        for (const QVariant &v : list) {
            const QVariantMap entry = v.toMap();
            // Two applications might give "org.a#12;org.b#30;". A relaunch changes the process
            // number and so counts as a change, as does a new order; a change to the name or icon
            // alone does not.
            signature += entry.value(QStringLiteral("bundleIdentifier")).toString() + QLatin1Char('#')
                         + entry.value(QStringLiteral("processIdentifier")).toString() + QLatin1Char(';');
        }
        {
            std::lock_guard lock(m_appCacheMutex);
            m_appCache = list;
        }
        m_appCacheValid.store(true);
        // The first pass has nothing to compare with and stays silent. Later changes are queued to
        // the bridge's thread after the cache has been stored, so a handler that reads the cached
        // list gets the new one or a newer one.
        if (signature != previous && !firstPass)
            QMetaObject::invokeMethod(this, &SystemBridge::runningAppsChanged, Qt::QueuedConnection);
        previous = signature;
        // One wake-up per refresh; a stop ends the wait at once.
        std::unique_lock lock(m_appCacheWakeMutex);
        // The wait is the step length times the number of steps, with a negative number counted as
        // 0. The predicate also covers spurious wake-ups, which would otherwise cut the interval
        // short.
        m_appCacheWake.wait_for(lock, m_appCacheTiming.sleepStep * std::max(0, m_appCacheTiming.sleepSteps),
                                [this] { return !m_appCacheRunning.load(); });
        firstPass = false;
    }
}

// ---- installed applications ----

QString SystemBridge::sanitizeFileName(const QString &name)
{
    // Keeps ASCII letters, digits, underscore and hyphen and turns each other UTF-16 unit into an
    // underscore, so the length is unchanged: "My App 2.0" becomes "My_App_2_0". Separators are
    // replaced too, which keeps the result a single file name.
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                          || u == '-';
        out += keep ? c : QLatin1Char('_');
    }
    return out;
}

void SystemBridge::scanDirectoryForApps(const QString &folder, QVariantList &apps, QSet<QString> &seen, int depth)
{
    if (depth < 1)
        return;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            scanDirectoryForApps(entry.absoluteFilePath(), apps, seen, depth - 1);
    }
}

QString SystemBridge::saveAppIconToCache(const QString &bundlePath, const QString &appName)
{
    Q_UNUSED(bundlePath)
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/app_icons");
    velmora::makePrivateFolder(folder);
    return QStringLiteral("file://") + folder + QLatin1Char('/') + sanitizeFileName(appName)
           + QStringLiteral(".png");
}

// Tries the bundle's own icon first, converted by the system tools, and falls back to the icon Qt
// finds for the file. It blocks while the tools run, up to kToolTimeoutMs for each, and is
// therefore meant for a pool thread.
void SystemBridge::generateIcon(const QString &bundlePath, const QString &iconPath, const QString &name)
{
    // An existing PNG is kept as it is, which makes repeated listings cheap; an application that
    // changes its icon keeps the old picture until the file is removed.
    if (QFileInfo::exists(iconPath))
        return;
    const QString plist = bundlePath + QStringLiteral("/Contents/Info.plist");
    if (QFileInfo::exists(plist)) {
        // The defaults tool takes its argument as a preference domain unless it is a full path,
        // hence the absolute path to the plist.
        const ProcessLauncher::RunResult read = ProcessLauncher::run(
            QStringLiteral("defaults"), {QStringLiteral("read"), QFileInfo(plist).absoluteFilePath(),
                                         QStringLiteral("CFBundleIconFile")},
            kToolTimeoutMs);
        // The name comes from the bundle: only its file-name part is used.
        QString iconName = QFileInfo(QString::fromLocal8Bit(read.standardOutput).trimmed()).fileName();
        if (iconName.isEmpty())
            iconName = QStringLiteral("AppIcon");
        else if (!iconName.endsWith(QLatin1String(".icns")))
            iconName += QStringLiteral(".icns");
        const QString source = bundlePath + QStringLiteral("/Contents/Resources/") + iconName;
        if (QFileInfo::exists(source)) {
            ProcessLauncher::run(QStringLiteral("sips"),
                                 {QStringLiteral("-s"), QStringLiteral("format"), QStringLiteral("png"),
                                  QStringLiteral("--resampleHeightWidthMax"), QStringLiteral("1024"), source,
                                  QStringLiteral("--out"), iconPath},
                                 kToolTimeoutMs);
            // The presence of the output file decides, not the tool's exit status. If it is
            // missing, the code goes on to the fallback below, which gives a 128 pixel image in
            // place of one of up to 1024.
            if (QFileInfo::exists(iconPath)) {
                velmora::makePrivateFile(iconPath);
                return;
            }
        }
    }
    const QIcon icon = QAbstractFileIconProvider().icon(QFileInfo(bundlePath));
    if (!icon.isNull()) {
        if (savePng(icon.pixmap(QSize(128, 128), QIcon::Normal, QIcon::Off), iconPath))
            return;
    }
    qWarning() << "未能生成图标:" << name;
}

void SystemBridge::generateDesktopIcon(const QString &icon, const QString &iconPath, const QString &name)
{
    if (QFileInfo::exists(iconPath))
        return;
    const QString file = Workspace::iconFile(icon);
    if (!file.isEmpty()) {
        // The icon may return less than the size asked for. With the scaling below, a 48x48 bitmap
        // becomes 128x128, while 64x32 becomes 128x64, since the proportions are kept and no
        // padding is added.
        QPixmap pixmap = QIcon(file).pixmap(QSize(128, 128), QIcon::Normal, QIcon::Off);
        // Small bitmaps are not enlarged by the icon: scale them.
        if (!pixmap.isNull() && pixmap.size() != QSize(128, 128))
            pixmap = pixmap.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (savePng(pixmap, iconPath))
            return;
    }
    qWarning() << "未能生成图标:" << name;
}

QVariantList SystemBridge::getRunningApplicationsByQt()
{
    qDebug() << "SystemBridge::getRunningApplicationsByQt() called on platform:" << platformName();
    // Lists installed applications from one of two sources: menu entries on the desktop, or
    // bundles in the application folders elsewhere. The source not in use is an empty list, so its
    // loop does nothing.
    QVariantList list;
    QSet<QString> seen;
    // On the desktop: the entries of the desktop's menus.
    const QList<Workspace::InstalledApplication> entries =
        Workspace::isDesktop() ? Workspace::installedApplications() : QList<Workspace::InstalledApplication>();
    for (const Workspace::InstalledApplication &entry : entries) {
        if (entry.desktopFile.contains(QLatin1String("VEXO")) || entry.id == QLatin1String(kOwnDesktopId))
            continue;
        // Names are unique in the result, and the first one found wins. The icon's file name is
        // derived from the name as well, so duplicates would compete for the same PNG.
        if (seen.contains(entry.name))
            continue;
        seen.insert(entry.name);
        QVariantMap app;
        app.insert(QStringLiteral("name"), entry.name);
        app.insert(QStringLiteral("bundlePath"), QStringLiteral("file://") + entry.desktopFile);
        app.insert(QStringLiteral("executablePath"), entry.desktopFile);
        const QString iconUrl = saveAppIconToCache(entry.desktopFile, entry.name);
        app.insert(QStringLiteral("iconFilePath"), iconUrl);
        const QString icon = entry.icon;
        const QString iconPath = iconUrl.mid(7);
        const QString name = entry.name;
        QThreadPool::globalInstance()->start([icon, iconPath, name] { generateDesktopIcon(icon, iconPath, name); });
        list.append(app);
    }
    const QStringList folders = Workspace::isDesktop() ? QStringList() : Workspace::applicationFolders();
    for (const QString &folder : folders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        // Only the folder's direct children are looked at; a bundle inside a subfolder is found
        // only if that subfolder is itself in the list.
        const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (entry.suffix() != QLatin1String("app"))
                continue;
            if (path.contains(QLatin1String("VEXO")))
                continue;
            // Removes just the last suffix, so "My.Tool.app" is listed as "My.Tool".
            const QString name = entry.completeBaseName();
            if (seen.contains(name))
                continue;
            seen.insert(name);
            QVariantMap app;
            app.insert(QStringLiteral("name"), name);
            app.insert(QStringLiteral("bundlePath"), QStringLiteral("file://") + path);
            app.insert(QStringLiteral("executablePath"), path);
            const QString iconUrl = saveAppIconToCache(path, name);
            app.insert(QStringLiteral("iconFilePath"), iconUrl);
            generateIconAsync(path, iconUrl.mid(7), name);
            list.append(app);
        }
    }
    // Added last so that it stands first, even when no application was found. Its paths are empty
    // and it has no icon key, so a reader must test isSystemBrowser before using them.
    list.prepend(QVariantMap{{QStringLiteral("name"), QStringLiteral("系统浏览器")},
                             {QStringLiteral("bundlePath"), QString()},
                             {QStringLiteral("executablePath"), QString()},
                             {QStringLiteral("isSystemBrowser"), true}});
    qDebug() << "getRunningApplicationsByQt: Found" << list.size() << "applications";
    return list;
}
