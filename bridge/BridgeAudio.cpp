/*
 * Connects the Qt side of the application to the audio routing engine: it starts the engine once
 * microphone access is granted, forwards control calls to it and turns its exceptions into logged
 * failure values. Beside the caller, a worker thread keeps a cached device list, and pool tasks
 * wait for an audio endpoint or change a device's sample rate; their results return to the
 * object's thread as queued calls. The engine's callback runs captured frames through an equalizer
 * and a gain stage in place. Settings reach that callback through mutex-guarded values and dirty
 * flags, which it picks up with its next buffer. Destruction ends the pool tasks first, then the
 * worker, then the engine, since the earlier ones still read the engine pointer.
 */
#include "BridgeAudio.h"

#include "AudioSystem.h"
#include "BiquadFilter.h"
#include "HIDHotplugManager.h"
#include "SettingsManager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOperatingSystemVersion>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <climits>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The engine's callback has no context argument, so it finds its bridge here. Set when the engine
// is created and cleared by the destructor.
std::atomic<BridgeAudio *> g_currentBridgeAudio{nullptr};

QString osName()
{
    const QString name = QOperatingSystemVersion::current().name();
    return name.isEmpty() ? QSysInfo::productType() : name;
}

// Input devices of the virtual driver and its placeholders, never listed.
const char *const kHiddenInputNames[] = {
    "FENRO Stream Mix", "FENRO Input",  "FENRODevice",    "FENRONullDevice", "VEXO Stream Mix",
    "VEXO Input",       "VEXODevice",   "VEXONullDevice", "Unknown",
};

// The driver's own devices, whose rate is never changed.
const char *const kRateExcludedNames[] = {
    "FENRO Output", "FENRO Stream Mix", "FENRO Input", "FENRODevice", "FENRONullDevice",
};

// Matches substrings without regard to case, so the entry "Unknown" also catches "unknown USB
// device". The array length is deduced, so lists of different sizes can be passed.
template <std::size_t N>
bool containsAny(const QString &name, const char *const (&list)[N])
{
    for (const char *n : list) {
        if (name.contains(QLatin1String(n), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The keys are read back by name in GetDeviceList and deviceCacheWorker; renaming one here breaks
// the filter and the change signature there.
QVariantMap deviceMap(const DeviceInfo &d, const QString &name)
{
    return QVariantMap{
        {QStringLiteral("index"), d.index},
        {QStringLiteral("name"), name},
        {QStringLiteral("hostApi"), QString::fromStdString(d.hostApi)},
        {QStringLiteral("maxInputChannels"), d.maxInputChannels},
        {QStringLiteral("maxOutputChannels"), d.maxOutputChannels},
        {QStringLiteral("defaultSampleRate"), d.defaultSampleRate},
        {QStringLiteral("isInput"), d.isInput},
        {QStringLiteral("isOutput"), d.isOutput},
    };
}

// Shared by the registration and the removal of the listener, which have to name the same address.
const pal::PropertyAddress kDeviceListAddress{pal::prop::Devices, pal::scope::Global, pal::kElementMain};

// Leaves the enumeration to the worker thread; the callback itself just sets a flag and wakes it.
pal::Status deviceListChanged(pal::ObjectID, std::uint32_t, const pal::PropertyAddress *, void *self)
{
    static_cast<BridgeAudio *>(self)->requestDeviceCacheRefresh();
    return pal::kNoError;
}

// 256 frames at 48000 Hz make buffers of about 5.3 ms.
RouterConfig startConfig()
{
    RouterConfig c;
    c.sampleRate = 48000.0;
    c.bufferFrames = 256;
    c.outputDevice = "FENRO Output";
    return c;
}

// A failed call of the audio hardware layer. Deliberately not a
// std::exception, so that it takes its own catch branch.
struct HalError
{
    pal::Status status;
};

// Lets the helpers below return plain values: any status but kNoError leaves them as a HalError,
// which a handler for std::exception does not catch. Callers therefore need a catch (...) as well.
void check(pal::Status status)
{
    if (status != pal::kNoError)
        throw HalError{status};
}

const pal::PropertyAddress kNominalRate{pal::prop::NominalSampleRate, pal::scope::Global, pal::kElementMain};

std::vector<pal::ObjectID> halDevices()
{
    std::vector<pal::ObjectID> devices;
    check(pal::audioSystem().getDevices(devices));
    return devices;
}

QString halName(pal::ObjectID device)
{
    std::string name;
    check(pal::audioSystem().getName(device, name));
    return QString::fromUtf8(name);
}

// Adds up the channels of the buffers in one direction: buffers of 2 and 2 channels give 4, and a
// device without streams in that direction gives 0.
int halChannels(pal::ObjectID device, bool input)
{
    std::vector<std::uint32_t> buffers;
    check(pal::audioSystem().getStreamConfiguration(device, input ? pal::scope::Input : pal::scope::Output,
                                                    buffers));
    int total = 0;
    for (std::uint32_t c : buffers)
        total += int(c);
    return total;
}

double halNominalRate(pal::ObjectID device)
{
    double rate = 0;
    check(pal::audioSystem().getNominalSampleRate(device, rate));
    return rate;
}

} // namespace

// With no bridge registered the frames pass through unchanged.
void FirstDeviceCallbackWrapper(float *frames, int channels, unsigned long frameCount, double sampleRate)
{
    if (BridgeAudio *bridge = g_currentBridgeAudio.load())
        bridge->processFirstDeviceAudio(frames, channels, frameCount, sampleRate);
}

// Pool tasks of the bridge: they check `alive` between steps, and the
// destructor waits until none runs any more.
struct BridgeAudio::TaskState
{
    // Guards `alive` and `running`. One condition variable serves both the sleeping tasks and the
    // waiting shutdown, which is why each change notifies all waiters.
    std::mutex mutex;
    std::condition_variable changed;
    bool alive = true;
    int running = 0;

    // The test and the count happen under one lock, so shutdown() either refuses a task or waits
    // for it. Each successful enter() needs one leave(), which Scope supplies.
    bool enter()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!alive)
            return false;
        ++running;
        return true;
    }
    // The last task to leave lets shutdown() return.
    void leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_all();
    }
    bool isAlive()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return alive;
    }
    // False when woken by the shutdown.
    bool sleepFor(std::chrono::milliseconds interval)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for returns the predicate's value, which is true once `alive` is cleared; the
        // negation makes a full sleep true and a shutdown false.
        return !changed.wait_for(lock, interval, [this] { return !alive; });
    }
    // Clearing `alive` first refuses new tasks and wakes the sleeping ones; then it waits for the
    // count to reach 0. A task that called this itself would wait for its own end.
    void shutdown()
    {
        std::unique_lock<std::mutex> lock(mutex);
        alive = false;
        changed.notify_all();
        changed.wait(lock, [this] { return running == 0; });
    }

    // Calls leave() on each way out of a task, early returns included. Its shared pointer keeps
    // the mutex and condition alive until that call is done.
    struct Scope
    {
        std::shared_ptr<TaskState> state;
        ~Scope() { state->leave(); }
    };
};

// Band centres in Hz. The index is shared with the target gains, the solved gains and the
// equalizer's bands, so reordering them here would shift stored presets.
const BridgeAudio::Bands BridgeAudio::m_frequencies = {63.0f,   125.0f,  250.0f,  400.0f,  630.0f,   1000.0f,
                                                      1600.0f, 2500.0f, 4000.0f, 6300.0f, 10000.0f, 16000.0f};

// Hooks of the platform may stay empty: each use tests for that first, and a missing permission
// check counts as granted.
BridgeAudio::BridgeAudio(QObject *parent)
    : BridgeAudio(Timing{}, Platform{}, parent)
{
}

BridgeAudio::BridgeAudio(Timing timing, Platform platform, QObject *parent)
    : QObject(parent)
    , m_timing(std::move(timing))
    , m_platform(std::move(platform))
    , m_tasks(std::make_shared<TaskState>())
{
}

BridgeAudio::~BridgeAudio()
{
    // The pool tasks hold a plain `this`, so they must have ended before any member is torn down.
    m_tasks->shutdown();
    stopDeviceCacheWorker();
    // The pointer is taken out before the engine is stopped, so calls that load it from here on
    // find null and return their failure value.
    if (AudioRouterService *engine = m_audioRouter.exchange(nullptr)) {
        engine->Stop();
        delete engine;
    }
    BridgeAudio *self = this;
    // Clears the global pointer only if it still names this object, so a bridge registered later
    // keeps its callback. The local copy is needed because compare_exchange writes to it on
    // failure.
    g_currentBridgeAudio.compare_exchange_strong(self, nullptr);
    // Deleted after the engine, whose callback works on both.
    delete m_equalizer;
    delete m_gainState;
}

void BridgeAudio::setPlatform(Platform platform)
{
    m_platform = std::move(platform);
}

qint64 BridgeAudio::nowMs() const
{
    // The clock can be replaced through Timing. The file uses its values to measure intervals.
    return m_timing.nowMs ? m_timing.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// ---- engine start-up ----------------------------------------------------

void BridgeAudio::initializeMonitorDevice()
{
    // Three outcomes: granted goes on, denied stops here, and undetermined asks the user and runs
    // this method again after the answer.
    const MicPermission permission =
        m_platform.checkMicrophonePermission ? m_platform.checkMicrophonePermission() : MicPermission::Granted;
    if (permission == MicPermission::Undetermined) {
        if (m_platform.requestMicrophonePermission) {
            // The answer may arrive after the bridge is gone; the guarded pointer is null then.
            // The repeated call reads the permission afresh and does not assume it was granted.
            QPointer<BridgeAudio> self(this);
            m_platform.requestMicrophonePermission([self] {
                if (self)
                    self->initializeMonitorDevice();
            });
        }
        return;
    }
    if (permission == MicPermission::Denied) {
        qWarning() << "Microphone permission is not granted!";
        return;
    }
    qWarning() << "PermissionStatus::Granted ";

    qDebug() << "SystemBridge::initializeMonitorDevice() - Initializing" << osName() << "bridge";
    initMonitorDevice();
    // Created once, so a repeated initialization does not connect a second timer.
    if (!m_micWatchdogTimer) {
        m_micWatchdogTimer = new QTimer(this);
        m_micWatchdogTimer->setInterval(m_timing.micWatchdogInterval);
        connect(m_micWatchdogTimer, &QTimer::timeout, this, &BridgeAudio::checkMicCaptureHealth);
        // The timer is not started directly: this starts it if the engine already has a microphone
        // input.
        followMicWatchdog();
    }
    qDebug() << "macOS bridge initialized via MacOSBridge";
    if (m_platform.beginBackgroundActivity)
        m_platform.beginBackgroundActivity(
            QStringLiteral("Draxel Velmora keeps HID heartbeat and mic audio routing alive in background"));
    // Runs the hook's installation from the event loop, after the current call has returned.
    QTimer::singleShot(0, this, &BridgeAudio::installHotplugHook);
}

void BridgeAudio::initMonitorDevice()
{
    // An existing engine makes this a no-op, and that also ends the mutual calls between this
    // method and Start().
    if (m_audioRouter.load())
        return;
    auto *engine = new AudioRouterService(m_timing.engine);
    // Stored before the worker and Start() run: the worker's enumeration returns an empty list
    // while this pointer is null, and Start() would come back here.
    m_audioRouter.store(engine);
    g_currentBridgeAudio.store(this);
    engine->SetFirstDeviceCallback(&FirstDeviceCallbackWrapper);
    startDeviceCacheWorker();
    if (m_platform.startAppCacheWorker)
        m_platform.startAppCacheWorker();
    Start();
}

// ---- engine operations ----------------------------------------------------

bool BridgeAudio::Start()
{
    // Start is the one operation that creates a missing engine; the others report failure or a
    // default value.
    if (!m_audioRouter.load())
        initMonitorDevice();
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::Start: AudioRouterService not initialized";
        return false;
    }
    // Exceptions of the engine end here, so callers have just the returned flag to check. The
    // operations below follow the same pattern.
    try {
        const bool ok = engine->Start(startConfig());
        if (ok)
            qDebug() << "SystemBridge::Start: Audio router service started successfully";
        else
            qWarning() << "SystemBridge::Start: Failed to start audio router service";
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::Start: Exception:" << e.what();
        return false;
    }
}

void BridgeAudio::Stop()
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::Stop: AudioRouterService not initialized";
        return;
    }
    try {
        engine->Stop();
        qDebug() << "SystemBridge::Stop: Audio router service stopped";
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::Stop: Exception:" << e.what();
    }
}

// Uses the engine's own restart and therefore passes no configuration, unlike Start().
bool BridgeAudio::Restart()
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::Restart: AudioRouterService not initialized";
        return false;
    }
    try {
        const bool ok = engine->Restart();
        if (ok)
            qDebug() << "SystemBridge::Restart: Audio router service restarted successfully";
        else
            qWarning() << "SystemBridge::Restart: Failed to restart audio router service";
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::Restart: Exception:" << e.what();
        return false;
    }
}

// A missing engine reads as not running, without the warning the other operations log.
bool BridgeAudio::IsRunning() const
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine)
        return false;
    try {
        return engine->IsRunning();
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::IsRunning: Exception:" << e.what();
        return false;
    }
}

bool BridgeAudio::SetSampleRate(double sampleRate)
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::SetSampleRate: AudioRouterService not initialized";
        return false;
    }
    try {
        const bool ok = engine->SetSampleRate(sampleRate);
        if (ok)
            qDebug() << "SystemBridge::SetSampleRate: Sample rate set to" << sampleRate;
        else
            qWarning() << "SystemBridge::SetSampleRate: Failed to set sample rate to" << sampleRate;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::SetSampleRate: Exception:" << e.what();
        return false;
    }
}

// 0.0 stands for "no rate known", both without an engine and after an exception.
double BridgeAudio::GetSampleRate() const
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::GetSampleRate: AudioRouterService not initialized";
        return 0.0;
    }
    try {
        return engine->GetSampleRate();
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::GetSampleRate: Exception:" << e.what();
        return 0.0;
    }
}

bool BridgeAudio::AddInputDevice(const QString &deviceName, int index)
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::AddInputDevice: AudioRouterService not initialized";
        return false;
    }
    try {
        // The 0 leaves the channel count to the engine's detection.
        const bool ok = engine->AddInputDevice(deviceName.toStdString(), 0, index);
        // Called whether or not the device was added: the watchdog follows the engine's actual
        // input list, not this result.
        followMicWatchdog();
        if (ok)
            qDebug() << "SystemBridge::AddInputDevice: Added device" << deviceName
                     << "with 0 requestedChannels (auto-detect), index:" << index;
        else
            qWarning() << "SystemBridge::AddInputDevice: Failed to add device" << deviceName;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::AddInputDevice: Exception:" << e.what();
        return false;
    }
}

bool BridgeAudio::RemoveInputDevice(const QString &deviceName)
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::RemoveInputDevice: AudioRouterService not initialized";
        return false;
    }
    try {
        const bool ok = engine->RemoveInputDevice(deviceName.toStdString());
        // Removing the last microphone input stops the watchdog's timer here.
        followMicWatchdog();
        if (ok)
            qDebug() << "SystemBridge::RemoveInputDevice: Removed device" << deviceName;
        else
            qWarning() << "SystemBridge::RemoveInputDevice: Device not found:" << deviceName;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::RemoveInputDevice: Exception:" << e.what();
        return false;
    }
}

QVariantList BridgeAudio::GetInputDevices() const
{
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine) {
        qWarning() << "SystemBridge::GetInputDevices: AudioRouterService not initialized";
        return {};
    }
    try {
        QVariantList list;
        for (const InputConfig &in : engine->GetInputDevices()) {
            list << QVariantMap{{QStringLiteral("name"), QString::fromStdString(in.name)},
                                {QStringLiteral("requestedChannels"), in.requestedChannels}};
        }
        return list;
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::GetInputDevices: Exception:" << e.what();
        return {};
    }
}

// ---- device lists ----------------------------------------------------------

QVariantList BridgeAudio::enumerateDevicesNow() const
{
    QVariantList list;
    // The list call is static, but it is made only while an engine exists; before that the list is
    // empty.
    if (!m_audioRouter.load())
        return list;
    try {
        for (const DeviceInfo &d : AudioRouterService::GetDeviceList(0)) {
            const QString name = QString::fromUtf8(d.name);
            // The hidden names apply to inputs. A device with a listed name that is output only
            // still appears.
            if (d.isInput && !name.isEmpty() && containsAny(name, kHiddenInputNames))
                continue;
            list << deviceMap(d, name);
        }
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::GetDeviceList: Exception:" << e.what();
    }
    return list;
}

// Type 0 returns the whole list, 1 the inputs and 2 the outputs; other values filter nothing. A
// device with both directions appears under 1 and under 2.
QVariantList BridgeAudio::GetDeviceList(int type) const
{
    QVariantList list;
    // Until the worker has finished its first pass the caller enumerates by itself, which takes
    // longer than copying the cache.
    if (m_deviceCacheValid.load()) {
        std::lock_guard<std::mutex> lock(m_deviceCacheMutex);
        list = m_deviceCache;
    } else {
        list = enumerateDevicesNow();
    }
    if (type == 0)
        return list;
    QVariantList kept;
    for (const QVariant &entry : std::as_const(list)) {
        const QVariantMap m = entry.toMap();
        if ((type != 1 || m.value(QStringLiteral("isInput")).toBool())
            && (type != 2 || m.value(QStringLiteral("isOutput")).toBool()))
            kept << entry;
    }
    return kept;
}

void BridgeAudio::startDeviceCacheWorker()
{
    // The exchange lets the first call alone start the worker; a second thread assigned over a
    // running one would end the process.
    if (m_deviceCacheRunning.exchange(true))
        return;
    // Set before the thread starts, because the worker reads it to choose between waiting for a
    // notice and polling.
    m_deviceCacheListening =
        pal::audioSystem().addPropertyListener(pal::kSystemObject, kDeviceListAddress, &deviceListChanged,
                                               this)
        == pal::kNoError;
    m_deviceCacheThread = std::thread(&BridgeAudio::deviceCacheWorker, this);
}

void BridgeAudio::stopDeviceCacheWorker()
{
    // The running flag drops first, so the worker leaves at its next check. A second call finds it
    // already false and returns.
    if (!m_deviceCacheRunning.exchange(false))
        return;
    // Waits for a call under way.
    if (m_deviceCacheListening)
        pal::audioSystem().removePropertyListener(pal::kSystemObject, kDeviceListAddress,
                                                  &deviceListChanged, this);
    m_deviceCacheListening = false;
    {
        // Taking the mutex keeps the wake-up from falling between the worker's test of its
        // condition and its sleep, where it would be lost and the join would hang.
        std::lock_guard<std::mutex> lock(m_deviceCacheWakeMutex);
        m_deviceCacheRefreshRequested = true;
    }
    m_deviceCacheWakeup.notify_all();
    if (m_deviceCacheThread.joinable())
        m_deviceCacheThread.join();
}

// The flag outlasts the notification: a request made while the worker is enumerating is found at
// its next wait. Several requests before that count as one.
void BridgeAudio::requestDeviceCacheRefresh()
{
    {
        std::lock_guard<std::mutex> lock(m_deviceCacheWakeMutex);
        m_deviceCacheRefreshRequested = true;
    }
    m_deviceCacheWakeup.notify_one();
}

// Each pass enumerates without holding a lock, swaps the result into the cache, signals a change,
// then sleeps until asked. Readers are held up just for the swap.
void BridgeAudio::deviceCacheWorker()
{
    QString previous;
    bool first = true;
    while (m_deviceCacheRunning.load()) {
        const QVariantList list = enumerateDevicesNow();
        // Text form of the list for comparison, for example "Mic|i;Speakers|o;". A device with
        // both directions counts as input. A new order counts as a change; a new sample rate
        // updates the cache without a signal.
        QString signature;
        for (const QVariant &entry : list) {
            const QVariantMap m = entry.toMap();
            signature += m.value(QStringLiteral("name")).toString();
            signature += m.value(QStringLiteral("isInput")).toBool() ? QStringLiteral("|i") : QStringLiteral("|o");
            signature += QLatin1Char(';');
        }
        const bool changed = signature != previous;
        {
            std::lock_guard<std::mutex> lock(m_deviceCacheMutex);
            m_deviceCache = list;
        }
        // Set after the first list is stored, so GetDeviceList does not mistake the initial empty
        // cache for a result.
        m_deviceCacheValid.store(true);
        // The first pass just fills the cache and stays silent. The signal is queued so that it is
        // emitted on the object's thread.
        if (changed && !first)
            QMetaObject::invokeMethod(this, [this] { emit audioDeviceListChanged(); }, Qt::QueuedConnection);
        first = false;
        previous = signature;

        // Between changes of the device list the worker sleeps.
        std::unique_lock<std::mutex> lock(m_deviceCacheWakeMutex);
        // Testing the flags in the predicate covers both spurious wake-ups and requests made
        // before the wait began.
        const auto asked = [this] { return m_deviceCacheRefreshRequested || !m_deviceCacheRunning.load(); };
        // Without a listener nobody reports changes, so the wait gets a time limit and the worker
        // polls.
        if (m_deviceCacheListening)
            m_deviceCacheWakeup.wait(lock, asked);
        else
            m_deviceCacheWakeup.wait_for(lock, m_timing.deviceCacheInterval, asked);
        // Checked before the settling pause, so a stop that woke the worker does not wait for it.
        if (!m_deviceCacheRunning.load())
            return;
        m_deviceCacheRefreshRequested = false;
        // The lock is released for the pause; otherwise the listener would block in
        // requestDeviceCacheRefresh. Requests that arrive during the pause are covered by the
        // enumeration that follows, so the flag is cleared once more.
        lock.unlock();
        std::this_thread::sleep_for(m_timing.deviceCacheSettle);
        lock.lock();
        m_deviceCacheRefreshRequested = false;
    }
}

// ---- hot-plug hook ---------------------------------------------------------

void BridgeAudio::installHotplugHook()
{
    // Initialization can run more than once; a second connection would handle each hot-plug event
    // twice.
    if (m_hotplugHookInstalled)
        return;
    m_hotplugHookInstalled = true;
    connect(HIDHotplugManager::instance(), &HIDHotplugManager::deviceConnected, this,
            &BridgeAudio::onHotplugDeviceConnected);
    qDebug() << "[SystemBridge] mac: connected to HIDHotplugManager::deviceConnected";
}

void BridgeAudio::onHotplugDeviceConnected(const QVariantMap &deviceInfo, bool isConnected)
{
    // Without an engine there is nothing to refresh, and neither the wait state nor the
    // disconnection count changes.
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine)
        return;
    if (isConnected) {
        const QString name = deviceInfo.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            return;
        // Drops a repeated connection notice while a wait is pending or shortly after a refresh.
        if (m_waitingForEndpoint || nowMs() - m_lastDeviceRefreshMs < m_timing.deviceRefreshGuardMs)
            return;
        qDebug() << "[SystemBridge] mac VEXO device connected, waiting for audio endpoint to settle before refresh:"
                 << name;
        m_waitingForEndpoint = true;
        // The count is captured as it stands now. Example: a wait starts at 0, the device leaves
        // (1) and returns, and a second wait starts at 1. When the first ends, 0 differs from 1,
        // so it leaves the waiting flag to the second.
        waitForMacInputEndpointReady(name, [this, epoch = m_disconnections] {
            if (AudioRouterService *e = m_audioRouter.load())
                e->RefreshDevices();
            // The device went away during the wait: the hook is the next
            // connection's, whose refresh gives the microphones back.
            if (epoch != m_disconnections)
                return;
            // The microphones muted at the disconnection come back.
            if (m_platform.restoreShmMics)
                m_platform.restoreShmMics();
            m_waitingForEndpoint = false;
            m_lastDeviceRefreshMs = nowMs();
        });
        return;
    }
    qDebug() << "[SystemBridge] mac VEXO device disconnected, tearing down audio路由";
    // Makes any wait still running outdated; its callback compares this count.
    ++m_disconnections;
    if (m_platform.muteAllShmMicsSync)
        m_platform.muteAllShmMicsSync();
    engine->RefreshDevices();
    // Clearing the flag and the refresh time lets a quick reconnection start its own wait instead
    // of being dropped by the guard.
    m_waitingForEndpoint = false;
    m_lastDeviceRefreshMs = 0;
}

void BridgeAudio::waitForMacInputEndpointReady(const QString &deviceName, std::function<void()> onReady)
{
    // With an empty name, or once shutdown has begun, onReady is not called at all. Otherwise it
    // runs on the object's thread, whether the endpoint appeared or the attempts ran out.
    if (deviceName.isEmpty())
        return;
    if (!m_tasks->enter())
        return;
    // Shared, so the pool task and the queued call refer to one function without copying it.
    auto ready = std::make_shared<std::function<void()>>(std::move(onReady));
    QThreadPool::globalInstance()->start([this, tasks = m_tasks, deviceName, ready] {
        TaskState::Scope scope{tasks};
        bool found = false;
        // Asks the audio system directly, not the cache, which may lag behind by its settling
        // time. The longest wait is about endpointAttempts times endpointPollInterval, plus the
        // time of the enumerations.
        for (int attempt = 0; attempt < m_timing.endpointAttempts; ++attempt) {
            if (!tasks->isAlive())
                return;
            if (m_audioRouter.load()) {
                try {
                    for (const DeviceInfo &d : AudioRouterService::GetDeviceList(1)) {
                        if (QString::fromUtf8(d.name).contains(deviceName, Qt::CaseInsensitive)) {
                            found = true;
                            break;
                        }
                    }
                } catch (...) {
                    // A failed enumeration counts as "not there yet" and is tried again at the
                    // next attempt.
                    found = false;
                }
            }
            if (found)
                break;
            // False means shutdown: the task ends at once and does not sit out the interval.
            if (!tasks->sleepFor(m_timing.endpointPollInterval))
                return;
        }
        if (!tasks->isAlive())
            return;
        // `this` still exists here because the destructor waits for the task's Scope. If the
        // object is destroyed before the call is delivered, Qt discards it.
        QMetaObject::invokeMethod(
            this,
            [deviceName, ready, found] {
                qDebug() << "[SystemBridge] mac input endpoint" << (found ? "ready" : "not detected (8s timeout)")
                         << "for" << deviceName << "-- refreshing audio router";
                if (*ready)
                    (*ready)();
            },
            Qt::QueuedConnection);
    });
}

// ---- microphone-stream processing ---------------------------------------

double BridgeAudio::bandResponseDb(float f0, float gainDb, double f, int sampleRate)
{
    // Response in dB at frequency f of one peaking filter centred at f0. The coefficients follow
    // the usual peaking biquad with a bandwidth of one octave, matching the 1.0 that
    // applyEqualizerDesign passes for its bands.
    const float fs = float(sampleRate);
    const float w0 = 6.283185f * f0 / fs;
    // Square root of the linear gain. The filter's response at its centre is A squared: for 6 dB,
    // A is about 1.41 and the centre is raised by a factor of about 2.
    const float A = std::pow(10.0f, gainDb / 40.0f);
    const float sinW0 = std::sin(w0);
    const float alpha = sinW0 * std::sinh(0.3465736f * w0 / sinW0);
    const float cosW0 = std::cos(w0);
    // With a gain of 0 dB A is 1, numerator and denominator are equal, and the response is 0 dB at
    // every frequency.
    const float b0 = 1.0f + alpha * A;
    const float b1 = -2.0f * cosW0;
    const float b2 = 1.0f - alpha * A;
    const float a0 = 1.0f + alpha / A;
    const float a1 = -2.0f * cosW0;
    const float a2 = 1.0f - alpha / A;

    const double w = 2.0 * M_PI * f / double(sampleRate);
    // Evaluates both polynomials on the unit circle. The sign of the imaginary parts is left out
    // because they are squared; the ratio of squared magnitudes needs 10 log10, not 20, and no
    // square root.
    const double c1 = std::cos(w), c2 = std::cos(2.0 * w), s1 = std::sin(w), s2 = std::sin(2.0 * w);
    const double nRe = b0 + b1 * c1 + b2 * c2, nIm = b1 * s1 + b2 * s2;
    const double dRe = a0 + a1 * c1 + a2 * c2, dIm = a1 * s1 + a2 * s2;
    return 10.0 * std::log10((nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm));
}

// Neighbouring bands overlap, so using the targets as gains would overshoot. Each sweep computes
// the sum of all bands at every centre and moves that band by the difference. Example: a target of
// 6 dB with a sum of 7.5 dB lowers the gain by 1.5 dB.
BridgeAudio::Bands BridgeAudio::solveBandGains(const Bands &targets, int sampleRate)
{
    Bands g = targets;
    for (int sweep = 0; sweep < 200; ++sweep) {
        double maxError = 0.0;
        for (int k = 0; k < kBandCount; ++k) {
            double h = 0.0;
            for (int l = 0; l < kBandCount; ++l) {
                // A band this close to 0 dB adds practically nothing, so its trigonometry is
                // skipped.
                if (std::fabs(g[l]) >= 1e-6f)
                    h += bandResponseDb(m_frequencies[l], g[l], m_frequencies[k], sampleRate);
            }
            const double e = double(targets[k]) - h;
            // Updated in place, so the following bands of the same sweep already work with the new
            // value.
            g[k] = g[k] + float(e);
            maxError = std::max(maxError, std::fabs(e));
        }
        // Stops once no centre was off by 0.00001 dB or more; the limit of 200 sweeps bounds the
        // time for targets that do not converge.
        if (maxError < 1e-5)
            break;
    }
    // The limit is applied after solving, so where it takes effect the targets are no longer met
    // exactly.
    for (float &v : g)
        v = std::clamp(v, -24.0f, 24.0f);
    return g;
}

// Gains as requested by the preset. eqBandGains returns what the filters get instead: the solved
// values, or the same targets while a low cut is set.
BridgeAudio::Bands BridgeAudio::eqTargetGains() const
{
    std::lock_guard<std::mutex> lock(m_eqMutex);
    return m_eqTargetGains;
}

BridgeAudio::Bands BridgeAudio::eqBandGains() const
{
    std::lock_guard<std::mutex> lock(m_eqMutex);
    return m_eqBandGains;
}

float BridgeAudio::eqLowCutHz() const
{
    std::lock_guard<std::mutex> lock(m_eqMutex);
    return m_eqLowCutHz;
}

float BridgeAudio::gainDb() const
{
    std::lock_guard<std::mutex> lock(m_gainMutex);
    return m_gainDb;
}

void BridgeAudio::updateMonitorDevice()
{
    // Without an engine the settings are not read at all; they take effect with a later call.
    if (!m_audioRouter.load()) {
        qWarning() << "SystemBridge::updateMonitorDevice: AudioRouterService not initialized";
        return;
    }
    SettingsManager *settings = SettingsManager::instance();

    // Stored before the preset is read, so the callback may run the previous design for a moment
    // until the dirty flag is raised.
    m_eqEnabled.store(settings->getValue(QStringLiteral("device_equalizer"), false).toBool());
    if (m_eqEnabled.load()) {
        const QByteArray text =
            settings->getValue(QStringLiteral("device_equalizer_current"), QString()).toString().toUtf8();
        // Text that is not a JSON object, or is an empty one, leaves the current design in place.
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        const QJsonObject preset = doc.object();
        if (doc.isObject() && !preset.isEmpty()) {
            const int type = preset.value(QStringLiteral("type")).toInt(0);
            // Type 2 cuts below 150 Hz, type 1 below 75 Hz; any other type gives 0, which means no
            // low cut and selects the band gains.
            const float lowCut = type == 2 ? 150.0f : type == 1 ? 75.0f : 0.0f;
            const QJsonArray values = preset.value(QStringLiteral("value")).toArray();
            // A preset of the wrong length is rejected as a whole; the previous gains stay and the
            // dirty flag is not raised.
            if (values.size() != kBandCount) {
                qCritical() << "SystemBridge::updateMonitorDevice: Equalizer config array size is not 12, got"
                            << values.size();
            } else {
                Bands targets{};
                for (int k = 0; k < kBandCount; ++k)
                    targets[k] = float(values.at(k).toDouble(0.0));
                // Solved outside the lock; the capture thread sees the whole
                // set or the previous one.
                const Bands bands = lowCut > 0.0f ? targets : solveBandGains(targets, m_eqDesignRate);
                {
                    std::lock_guard<std::mutex> lock(m_eqMutex);
                    m_eqLowCutHz = lowCut;
                    m_eqTargetGains = targets;
                    m_eqBandGains = bands;
                }
                // Raised after the values are stored, so a callback that sees the flag finds the
                // new set.
                m_eqDirty.store(true);
            }
        }
    } else {
        std::lock_guard<std::mutex> lock(m_eqMutex);
        m_eqLowCutHz = 0.0f;
        m_eqTargetGains.fill(0.0f);
        m_eqBandGains.fill(0.0f);
    }

    m_gainEnabled.store(settings->getValue(QStringLiteral("device_compressor"), false).toBool());
    if (m_gainEnabled.load()) {
        float level = float(settings->getValue(QStringLiteral("device_compressor_value"), -10.0).toDouble());
        // Written as a negation so that NaN also ends at 0 dB. With the lower limit below, 5
        // becomes 0, -120 becomes -80 and -10 stays.
        if (!(level <= 0.0f))
            level = 0.0f;
        if (level < -80.0f)
            level = -80.0f;
        std::lock_guard<std::mutex> lock(m_gainMutex);
        m_gainDb = level;
        // The callback converts the level to a linear factor when it sees this flag.
        m_gainDirty.store(true);
    }
}

// Called with m_eqMutex held, since it reads the low cut and the band gains. The two designs
// exclude each other: a low cut turns off the remaining bands.
void BridgeAudio::applyEqualizerDesign()
{
    if (m_eqLowCutHz > 0.0f) {
        m_equalizer->SetBandEnabled(0, true);
        // The factor is the square root of 3. A first-order high pass with its corner at 75 x
        // 1.732 = 129.9 Hz passes 1 / sqrt(1 + 3) = 0.5 at 75 Hz, so the named frequency is about
        // 6 dB down.
        m_equalizer->SetBandParams(0, m_eqLowCutHz * 1.7320508f, 1.0f, 0.0f, EBiquadFilter::HighPassFirstOrder);
        for (int k = 1; k < kBandCount; ++k)
            m_equalizer->SetBandEnabled(k, false);
        return;
    }
    for (int k = 0; k < kBandCount; ++k) {
        const float g = m_eqBandGains[k];
        // Bands within 0.01 dB of flat are switched off instead of being set to a filter without
        // effect.
        const bool enabled = std::fabs(g) > 0.01f;
        m_equalizer->SetBandEnabled(k, enabled);
        if (enabled)
            m_equalizer->SetBandParams(k, m_frequencies[k], 1.0f, g, EBiquadFilter::Peaking);
    }
}

void BridgeAudio::processFirstDeviceAudio(float *frames, int channels, unsigned long frameCount, double sampleRate)
{
    constexpr int kMaxFrameChannels = 32;
    // Both switches are read once, so a change of the settings during this call applies from the
    // next buffer.
    const bool eq = m_eqEnabled.load();
    const bool gain = m_gainEnabled.load();
    if (!eq && !gain)
        return;
    // A buffer outside these limits passes through unprocessed.
    if (!frames || channels <= 0 || channels > kMaxFrameChannels)
        return;

    if (eq) {
        // Created with the first buffer, because its sample rate and channel count are not known
        // earlier. The second test under the lock keeps two threads from both initialising it.
        if (!m_eqInitialised.load()) {
            std::lock_guard<std::mutex> lock(m_eqMutex);
            if (!m_eqInitialised.load()) {
                if (!m_equalizer)
                    m_equalizer = new FEqualizer;
                m_equalizer->Init(float(sampleRate), kBandCount, channels);
                // All bands start disabled; the dirty flag then makes the block below apply a
                // preset stored before the equalizer existed.
                for (int k = 0; k < kBandCount; ++k)
                    m_equalizer->SetBandEnabled(k, false);
                m_eqDirty.store(true);
                m_eqInitialised.store(true);
            }
        }
        // The flag is tested without the lock, so a buffer with unchanged settings takes no mutex
        // here.
        if (m_eqDirty.load()) {
            std::lock_guard<std::mutex> lock(m_eqMutex);
            if (m_eqDirty.load()) {
                applyEqualizerDesign();
                // Cleared while the lock is held. Values written afterwards raise the flag again,
                // so no update is missed; at worst the same design is applied twice.
                m_eqDirty.store(false);
            }
        }
    }
    if (gain) {
        if (!m_gainInitialised.load()) {
            std::lock_guard<std::mutex> lock(m_gainMutex);
            if (!m_gainInitialised.load()) {
                m_gainState = new GainStageState;
                m_gainState->sampleRate = sampleRate > 0 ? float(sampleRate) : 48000.0f;
                m_gainState->channels = channels > 0 ? channels : 2;
                // Share of the remaining distance covered per frame, for a time constant of 5 ms.
                // At 48000 Hz it is 1 - exp(-1/240), about 0.0042, so 240 frames cover about 63 %
                // of a step.
                m_gainState->smoothing =
                    std::clamp(1.0f - std::exp(-1.0f / (m_gainState->sampleRate * 0.005f)), 0.0f, 1.0f);
                m_gainDirty.store(true);
                m_gainInitialised.store(true);
            }
        }
        if (m_gainDirty.load()) {
            std::lock_guard<std::mutex> lock(m_gainMutex);
            if (m_gainDirty.load()) {
                // Capped at 0 dB, so this stage can attenuate but not amplify. A level of -10 dB
                // gives a factor of about 0.316.
                m_gainState->targetDb = std::min(m_gainDb, 0.0f);
                m_gainState->targetGain = std::pow(10.0f, m_gainState->targetDb / 20.0f);
                m_gainDirty.store(false);
            }
        }
    }

    // Null stands for a stage that is switched off, so the processing below tests the pointer
    // alone.
    FEqualizer *equalizer = eq ? m_equalizer : nullptr;
    GainStageState *state = gain ? m_gainState : nullptr;
    // The smaller count keeps the loop inside each frame when a buffer has fewer channels than the
    // first one had.
    const int gainChannels = state ? std::min(state->channels, channels) : 0;
    // In place: the equalizer band by band over the whole buffer, then the gain.
    if (equalizer && frameCount > 0)
        equalizer->ProcessBlock(frames, int(std::min<unsigned long>(frameCount, INT_MAX)), channels);
    if (state) {
        float g = state->currentGain;
        const float target = state->targetGain;
        const float smoothing = state->smoothing;
        float *frame = frames;
        // The samples are interleaved, so one step over `channels` floats reaches the next frame.
        for (unsigned long i = 0; i < frameCount; ++i, frame += channels) {
            // Moves once per frame, not per sample, so the channels of a frame share one gain and
            // their balance is kept.
            g += (target - g) * smoothing;
            for (int c = 0; c < gainChannels; ++c)
                frame[c] = std::clamp(frame[c] * g, -1.0f, 1.0f);
        }
        // The next buffer continues from this value; starting over would make an audible step at
        // each buffer boundary.
        state->currentGain = g;
    }
}

// Without the microphone among the engine's inputs the watchdog has nothing
// to watch, and its timer does not run.
void BridgeAudio::followMicWatchdog()
{
    // A QTimer may be started and stopped only on its own thread, while inputs may be changed from
    // another. The queued call reads the engine's inputs when it runs, not when it was posted.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { followMicWatchdog(); }, Qt::QueuedConnection);
        return;
    }
    AudioRouterService *engine = m_audioRouter.load();
    if (!m_micWatchdogTimer || !engine)
        return;
    bool hasMic = false;
    try {
        // An index of 0 or below marks the microphone; checkMicCaptureHealth applies the same
        // rule, and the two have to agree.
        for (const InputConfig &in : engine->GetInputDevices())
            hasMic = hasMic || in.index <= 0;
    } catch (...) {
        hasMic = false;
    }
    if (hasMic && !m_micWatchdogTimer->isActive()) {
        m_micWatchdogTimer->start();
    } else if (!hasMic && m_micWatchdogTimer->isActive()) {
        m_micWatchdogTimer->stop();
        // -1 means "no reading yet", so the first check after a restart takes a new baseline and
        // does not report a stall.
        m_lastMicTicks = -1;
    }
    // Without a microphone input an earlier failed handover no longer applies.
    if (!hasMic)
        setMicHandoverFailed(false);
}

// Emits on a change alone, so the check that runs with each timer tick can call it freely.
void BridgeAudio::setMicHandoverFailed(bool failed)
{
    if (failed == m_micHandoverFailed)
        return;
    m_micHandoverFailed = failed;
    emit micHandoverFailedChanged(failed);
}

bool BridgeAudio::micWatchdogRunning() const
{
    return m_micWatchdogTimer && m_micWatchdogTimer->isActive();
}

void BridgeAudio::checkMicCaptureHealth()
{
    // Each timer tick compares the engine's capture counter with the previous reading. An
    // unchanged counter over a long enough time means capture has stalled although the engine
    // runs.
    AudioRouterService *engine = m_audioRouter.load();
    if (!engine)
        return;
    setMicHandoverFailed(engine->MicHandoverFailed());
    // A stopped engine captures nothing by design; dropping the reading keeps that pause from
    // counting as a stall.
    if (!engine->IsRunning()) {
        m_lastMicTicks = -1;
        return;
    }
    bool hasMic = false;
    try {
        for (const InputConfig &in : engine->GetInputDevices()) {
            if (in.index <= 0) {
                hasMic = true;
                break;
            }
        }
    } catch (...) {
        hasMic = false;
    }
    if (!hasMic) {
        (void)engine->GetMicCaptureTicks();
        m_lastMicTicks = -1;
        return;
    }

    const std::uint64_t ticks = engine->GetMicCaptureTicks();
    const qint64 now = nowMs();
    if (m_lastMicTicks >= 0 && std::uint64_t(m_lastMicTicks) == ticks) {
        // Two limits must both have passed: the counter has stood still for micStallMs, and the
        // last revival is micReviveMs ago. If both were 3000 and the counter froze at 10000, the
        // first check from 13000 on would act.
        if (now - m_lastMicTickChangeMs < m_timing.micStallMs || now - m_lastMicReviveMs < m_timing.micReviveMs)
            return;
        m_lastMicReviveMs = now;
        qWarning() << "[MicWatchdog] 麦克风采集停滞" << (now - m_lastMicTickChangeMs)
                   << "ms（服务在跑但无新采集缓冲），尝试复活采集链路"
                   << "ticks=" << ticks;
        QStringList inputs;
        // These names serve the log alone, so a failure to read them does not prevent the refresh.
        try {
            for (const InputConfig &in : engine->GetInputDevices())
                inputs << QStringLiteral("%1(index=%2)").arg(QString::fromStdString(in.name)).arg(in.index);
        } catch (...) {
        }
        qWarning() << "[MicWatchdog][诊断] serviceRunning=" << true << " hasMicInput=" << true << " inputs=["
                   << inputs.join(QStringLiteral(", ")) << "]";
        engine->RefreshDevices();
        // Restarts the stall time, which gives the refreshed chain a full micStallMs to deliver.
        // The old counter value stays, so a counter that still does not move counts as stalled
        // again.
        m_lastMicTickChangeMs = now;
        return;
    }
    // First reading or a counter that moved: both become the new baseline.
    m_lastMicTicks = qint64(ticks);
    m_lastMicTickChangeMs = now;
}

// ---- device sample-rate control -------------------------------------------

QString BridgeAudio::sampleRateText(double hz)
{
    // Rates within 0.05 kHz of a whole number are shown without decimals: 48000 gives "48", 47990
    // also "48", and 44100 gives "44.1".
    const double kHz = hz / 1000.0;
    const double whole = std::round(kHz);
    if (std::fabs(kHz - whole) < 0.05)
        return QString::number(qint64(whole));
    return QString::number(kHz, 'f', 1);
}

// Sets the rate on each device whose name contains deviceName. It blocks the caller while the
// engine stops, the endpoint is released and the engine restarts; SetDeviceSampleRateAsync runs it
// on the pool instead.
bool BridgeAudio::SetDeviceSampleRate(const QString &deviceName, double sampleRate)
{
    // The negated comparison also rejects NaN.
    if (!(sampleRate > 0) || deviceName.isEmpty()) {
        qWarning() << "SystemBridge::SetDeviceSampleRate: Invalid parameters - deviceName:" << deviceName
                   << "sampleRate:" << sampleRate;
        return false;
    }

    AudioRouterService *engine = m_audioRouter.load();
    bool engineStopped = false;
    if (engine && engine->IsRunning()) {
        qDebug() << "SystemBridge::SetDeviceSampleRate: stopping AudioRouterService to release" << deviceName
                 << "endpoint";
        try {
            engine->Stop();
        } catch (const std::exception &e) {
            qWarning() << "SystemBridge::SetDeviceSampleRate: AudioRouterService.Stop() failed:" << e.what();
        }
        // Gives the system time to let go of the endpoint before its rate is changed.
        std::this_thread::sleep_for(m_timing.sampleRateReleaseWait);
        try {
            // Handed to the engine while it is stopped, ahead of the restart at the end. A failure
            // here does not keep the device's own rate from being set.
            engine->SetSampleRate(sampleRate);
        } catch (...) {
        }
        // Set even if Stop() threw, so the restart below is attempted in that case too.
        engineStopped = true;
    }

    bool success = false;
    try {
        const std::vector<pal::ObjectID> devices = halDevices();
        if (devices.empty()) {
            qWarning() << "SystemBridge::SetDeviceSampleRate: No audio devices found";
        } else {
            std::vector<std::pair<pal::ObjectID, QString>> matches;
            for (pal::ObjectID id : devices) {
                const QString name = halName(id);
                // The driver's own devices are left out even when the requested name matches them.
                if (name.isEmpty() || containsAny(name, kRateExcludedNames)
                    || !name.contains(deviceName, Qt::CaseInsensitive))
                    continue;
                matches.emplace_back(id, name);
            }
            if (matches.empty()) {
                qWarning() << "SystemBridge::SetDeviceSampleRate: Device not found:" << deviceName;
            } else {
                qDebug() << "SystemBridge::SetDeviceSampleRate: Found" << matches.size() << "matching device(s)";
                // Starts as true, and one failing device makes it false for good; the remaining
                // matches are still processed. A device without channels is skipped and does not
                // affect the result.
                success = true;
                for (const auto &[id, name] : matches) {
                    qDebug() << "SystemBridge::SetDeviceSampleRate: Processing device:" << name << "(ID:" << id
                             << ")";
                    const int inputs = halChannels(id, true);
                    const int outputs = halChannels(id, false);
                    qDebug() << "SystemBridge::SetDeviceSampleRate: Device has" << inputs << "input channels and"
                             << outputs << "output channels";
                    if (inputs == 0 && outputs == 0) {
                        qWarning() << "SystemBridge::SetDeviceSampleRate: Device has no input or output channels, "
                                      "skipping";
                        continue;
                    }
                    if (!pal::audioSystem().hasProperty(id, kNominalRate)) {
                        qWarning() << "SystemBridge::SetDeviceSampleRate: Device does not support setting sample rate";
                        success = false;
                        continue;
                    }
                    std::vector<pal::RateRange> ranges;
                    // A failed call of the audio layer throws and abandons the remaining matches
                    // as well, unlike the `continue` cases.
                    check(pal::audioSystem().getAvailableNominalSampleRates(id, ranges));
                    // An empty list means nothing to check against, so the rate is simply tried.
                    // Limits are inclusive: a range from 44100 to 44100 accepts exactly that rate.
                    if (!ranges.empty()) {
                        const bool inRange = std::any_of(ranges.begin(), ranges.end(), [&](const pal::RateRange &r) {
                            return sampleRate >= r.minimum && sampleRate <= r.maximum;
                        });
                        if (!inRange) {
                            qWarning() << "SystemBridge::SetDeviceSampleRate: Sample rate" << sampleRate
                                       << "Hz is not in valid range for device" << name;
                            for (std::size_t i = 0; i < ranges.size(); ++i)
                                qDebug() << "  Valid range" << i << ":" << ranges[i].minimum << "-"
                                         << ranges[i].maximum << "Hz";
                            success = false;
                            continue;
                        }
                    }
                    qDebug() << "SystemBridge::SetDeviceSampleRate: Current sample rate:" << halNominalRate(id)
                             << "Hz";
                    check(pal::audioSystem().setNominalSampleRate(id, sampleRate));
                    // Read back, because a set call that reports no error does not prove that the
                    // device took the rate. A difference below 1 Hz counts as equal.
                    const double actual = halNominalRate(id);
                    if (std::fabs(actual - sampleRate) < 1.0) {
                        qDebug() << "SystemBridge::SetDeviceSampleRate: Successfully set sample rate to" << actual
                                 << "Hz for device" << name;
                        if (inputs > 0)
                            qDebug() << "  Input channels:" << inputs << "updated";
                        if (outputs > 0)
                            qDebug() << "  Output channels:" << outputs << "updated";
                    } else {
                        qWarning() << "SystemBridge::SetDeviceSampleRate: Failed to set sample rate for device"
                                   << name << ". Requested:" << sampleRate << "Hz, Actual:" << actual << "Hz";
                        success = false;
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        qCritical() << "SystemBridge::SetDeviceSampleRate: Exception:" << e.what();
        success = false;
    } catch (...) {
        qCritical() << "SystemBridge::SetDeviceSampleRate: 捕获到 CoreAudio 异常(CAException)，本次放弃设置";
        success = false;
    }

    // Runs after failures too, so the engine does not stay stopped because a device refused the
    // rate.
    if (engineStopped)
        engine->Restart();
    return success;
}

// Returns the rate of the first matching device that reports a positive one, or an empty string.
// An error of the audio layer ends the search; it does not move on to the next device.
QString BridgeAudio::GetDeviceCurrentRateKHz(const QString &deviceName) const
{
    if (deviceName.isEmpty())
        return {};
    try {
        for (pal::ObjectID id : halDevices()) {
            const QString name = halName(id);
            if (name.isEmpty() || !name.contains(deviceName, Qt::CaseInsensitive))
                continue;
            if (!pal::audioSystem().hasProperty(id, kNominalRate))
                continue;
            const double rate = halNominalRate(id);
            if (rate > 0)
                return sampleRateText(rate);
        }
    } catch (const std::exception &e) {
        qWarning() << "SystemBridge::GetDeviceCurrentRateKHz: Exception on macOS:" << e.what();
    } catch (...) {
        qWarning() << "SystemBridge::GetDeviceCurrentRateKHz: 捕获到 CoreAudio 异常(CAException)";
    }
    return {};
}

void BridgeAudio::SetDeviceSampleRateAsync(const QString &deviceName, double sampleRate)
{
    // Stored before the claim below is tried. In the other order a running task could finish
    // without seeing a target whose caller had already been told it was taken over.
    m_pendingSampleRate.exchange(sampleRate);
    int idle = 0;
    // One task at a time: the caller that changes 0 to 1 starts it, and the others leave just
    // their target behind.
    if (!m_sampleRateTaskActive.compare_exchange_strong(idle, 1)) {
        qDebug() << "SystemBridge::SetDeviceSampleRateAsync: coalescing into in-flight task; new target="
                 << sampleRate;
        return;
    }
    if (!m_tasks->enter()) {
        // Gives the claim back, since no task will run that could release it.
        m_sampleRateTaskActive.store(0);
        return;
    }
    QThreadPool::globalInstance()->start([this, tasks = m_tasks, deviceName] {
        TaskState::Scope scope{tasks};
        runSampleRateTask(deviceName);
    });
}

// Applies targets until the stored one equals the last applied. Example: while 44100 is being set,
// 96000 and then 48000 are requested; the next pass reads 48000, and 96000 is not applied at all.
void BridgeAudio::runSampleRateTask(const QString &deviceName)
{
    // Leaving here keeps the claim, which no longer matters: once shutdown has begun, enter()
    // refuses further tasks.
    if (!m_tasks->isAlive())
        return;
    double target = m_pendingSampleRate.load();
    double last = 0.0;
    for (;;) {
        while (target > 0) {
            // A target within 1 Hz of the last one counts as done, even if setting it failed, so a
            // rate the device refuses is not retried endlessly.
            if (std::fabs(target - last) < 1.0)
                break;
            last = target;
            if (!m_tasks->isAlive())
                return;
            bool ok = false;
            {
                std::lock_guard<std::mutex> lock(m_sampleRateMutex);
                try {
                    ok = SetDeviceSampleRate(deviceName, target);
                } catch (const std::exception &e) {
                    qCritical() << "SystemBridge::SetDeviceSampleRateAsync: Exception:" << e.what();
                    ok = false;
                } catch (...) {
                    qCritical() << "SystemBridge::SetDeviceSampleRateAsync: Unknown exception";
                    ok = false;
                }
            }
            if (!m_tasks->isAlive())
                return;
            // Values are captured as they are now, because `target` is overwritten just below
            // while the queued signal may still be waiting.
            QMetaObject::invokeMethod(
                this, [this, deviceName, target, ok] { emit deviceSampleRateChanged(deviceName, target, ok); },
                Qt::QueuedConnection);
            // Picks up a request that came in while the device was being changed.
            target = m_pendingSampleRate.load();
        }
        if (!m_tasks->isAlive())
            return;
        m_sampleRateTaskActive.exchange(0);
        // A target stored between the last read and the release above was
        // reported as coalesced: take it up again unless a new task has.
        const double again = m_pendingSampleRate.load();
        if (!(again > 0) || std::fabs(again - last) < 1.0)
            return;
        int idle = 0;
        // Another task took the claim in the meantime and reads the same stored target, so this
        // one can end.
        if (!m_sampleRateTaskActive.compare_exchange_strong(idle, 1))
            return;
        target = again;
    }
}
