/*
 * Keeps a set of capture inputs and one silent output attached to audio devices that come and go.
 * Public operations that touch the configuration or the units take one mutex and act on the Impl
 * at once. Device listeners, the watch timer and the wake observer only post to a serial queue,
 * whose tasks take the same mutex, check that the service still runs and then rebuild what has
 * changed. Devices are looked up by name on every pass, because their ids can change. Stop has to
 * come before destruction, so that nothing posts to a dead Impl.
 */
#include "AudioRouterService.h"

#include "AudioDevices.h"
#include "InputCapture.h"
#include "PowerEvents.h"
#include "MainQueueTimer.h"
#include "SerialQueue.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#define ROUTER_DEBUG qDebug() << "[MacAudioRouter]"
#define ROUTER_WARNING qWarning() << "[MacAudioRouter]"

namespace {

const char *const kDefaultOutput = "FENRO Output";
// Shared by adding and removing the listener, so that both name the same property.
const pal::PropertyAddress kDevicesAddress{pal::prop::Devices, pal::scope::Global, pal::kElementMain};
// How long the audio server may leave a question unanswered before it counts as stopped.
constexpr std::chrono::milliseconds kServerPatience{1000};

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string asciiLower(std::string s)
{
    // Bytes outside A to Z stay as they are, which leaves UTF-8 sequences whole.
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// Either name contains the other, ignoring ASCII case; an empty name is
// contained in every name.
bool namesMatch(const std::string &a, const std::string &b)
{
    const std::string la = asciiLower(a);
    const std::string lb = asciiLower(b);
    // "USB Mic" and "mic" match in either order, since "usb mic" contains "mic".
    return la.find(lb) != std::string::npos || lb.find(la) != std::string::npos;
}

} // namespace

// All state of the service. It is also the CaptureOwner handed to buildInputUnit; that base holds
// the rate listener, the first-device callback and the capture tick count.
struct AudioRouterService::Impl : CaptureOwner
{
    explicit Impl(Timing t);
    ~Impl();

    // Everything below runs with `mutex` held.
    void startLocked(const RouterConfig &cfg);
    void stopLocked();
    void resolveAndRebuildInputs();
    void checkInputLiveness();
    void rebuildAfterWake();
    bool buildSilentOutput();
    void disposeSilentOutput();
    void startRateWatchTimer();
    void followWatchTimer();
    void installDeviceListener();
    void removeDeviceListener();
    void installWakeObserver();
    void removeWakeObserver();
    std::string outputName() const { return config.outputDevice.empty() ? kDefaultOutput : config.outputDevice; }

    // Posts one resolve pass to the queue (listeners, timer).
    void postResolve(bool withLiveness);

    // Static, because the audio system takes a plain function pointer and passes the Impl back as
    // context.
    static pal::Status hotplugListener(pal::ObjectID, std::uint32_t, const pal::PropertyAddress *, void *context);
    static pal::Status silentRenderCB(void *context, std::uint32_t *actionFlags, const pal::TimeStamp *,
                                      std::uint32_t, std::uint32_t, pal::BufferList *data);

    std::mutex mutex;
    // Changed only with the mutex held; atomic so that IsRunning can read it without waiting for a
    // rebuild in progress.
    std::atomic<bool> running{false};
    std::atomic<double> sampleRate{48000};
    std::unique_ptr<SerialQueue> hotplugQueue;
    // What Restart starts from. Adding or removing an input changes this list and `units`
    // together, so a restart brings back the same inputs.
    RouterConfig config;
    // Held by pointer, so a unit keeps its address while the list grows or shrinks.
    std::vector<std::unique_ptr<InputUnit>> units;
    bool deviceListenerInstalled = false;
    std::unique_ptr<MainQueueTimer> watchTimer;
    pal::UnitHandle silentOutput = nullptr;
    // The device the silent output was started on, 0 while there is none; a resolve pass compares
    // it with the current lookup.
    pal::ObjectID silentOutputDevice = 0;
    // 0 means that no observer is registered.
    PowerEvents::Token wakeObserver = 0;
    const Timing timing;
};

AudioRouterService::Impl::Impl(Timing t)
    : hotplugQueue(std::make_unique<SerialQueue>(QStringLiteral("com.draxel.velmora.hotplug")))
    , timing(t)
{
    // Lets input units share the device-list listener. It ignores which object and property fired,
    // so any notification leads to the same resolve pass.
    rateListener = &Impl::hotplugListener;
    rateListenerContext = this;
}

AudioRouterService::Impl::~Impl()
{
    // Nothing posts any more once stopped; drop what is still queued and
    // wait for a task in progress before the state goes away.
    hotplugQueue->shutdown();
    // Queued tasks walk the units, so these go only after the queue has shut down.
    units.clear();
}

void AudioRouterService::Impl::postResolve(bool withLiveness)
{
    // The lock is taken inside the task, so a listener or timer tick returns without waiting for a
    // rebuild.
    hotplugQueue->post([this, withLiveness] {
        std::lock_guard<std::mutex> lock(mutex);
        // A task queued before a stop can get the lock after it; it must not build anything then.
        if (!running)
            return;
        resolveAndRebuildInputs();
        // Runs second, so that units the resolve pass has just stopped are not judged as stalled.
        if (withLiveness)
            checkInputLiveness();
    });
}

pal::Status AudioRouterService::Impl::hotplugListener(pal::ObjectID, std::uint32_t, const pal::PropertyAddress *,
                                                      void *context)
{
    // No liveness check here: stallTicks counts watch periods, and extra passes from device events
    // would make the count run ahead.
    static_cast<Impl *>(context)->postResolve(false);
    return 0;
}

// Takes no lock and ignores its context, so rendering never waits for the other methods.
pal::Status AudioRouterService::Impl::silentRenderCB(void *, std::uint32_t *actionFlags, const pal::TimeStamp *,
                                                     std::uint32_t, std::uint32_t, pal::BufferList *data)
{
    if (data) {
        for (std::uint32_t i = 0; i < data->count && i < 2; ++i) {
            if (data->buffers[i].data)
                std::memset(data->buffers[i].data, 0, data->buffers[i].byteSize);
        }
    }
    // Tells the audio system that the buffers hold only silence.
    if (actionFlags)
        *actionFlags |= pal::kRenderOutputIsSilence;
    return 0;
}

void AudioRouterService::Impl::startLocked(const RouterConfig &cfg)
{
    config = cfg;
    // A rate of zero or below falls back to 48000.
    sampleRate = cfg.sampleRate > 0 ? cfg.sampleRate : 48000.0;
    // A stop leaves its units in the list, so a later start finds them here and replaces them with
    // new ones made from the config.
    for (auto &u : units)
        destroyInputUnit(*u);
    units.clear();
    for (const InputConfig &in : config.inputs)
        units.push_back(std::make_unique<InputUnit>(in.name, in.requestedChannels, in.index));
    // Has to be set before followWatchTimer, which starts no timer for a stopped service.
    running = true;
    for (auto &u : units)
        destroyInputUnit(*u);
    for (auto &u : units)
        buildInputUnit(*u, *this);
    installDeviceListener();
    followWatchTimer();
    installWakeObserver();
    // The result is not needed: if the output device is missing now, a later resolve pass tries
    // again.
    buildSilentOutput();
    ROUTER_DEBUG << "MacAudioRouter 启动完成, 输入数=" << units.size();
}

void AudioRouterService::Impl::stopLocked()
{
    // Makes a second stop harmless; the destructor stops the service whether or not it was
    // started.
    if (!running)
        return;
    // Cleared first; tasks still waiting for the lock see it and return.
    running = false;
    watchTimer.reset();
    removeDeviceListener();
    removeWakeObserver();
    disposeSilentOutput();
    // The units are torn down but stay listed, so inputs can still be added, matched and removed
    // while stopped.
    for (auto &u : units)
        destroyInputUnit(*u);
    ROUTER_DEBUG << "MacAudioRouter 已停止";
}

void AudioRouterService::Impl::installDeviceListener()
{
    if (deviceListenerInstalled)
        return;
    const pal::Status st =
        pal::audioSystem().addPropertyListener(pal::kSystemObject, kDevicesAddress, &Impl::hotplugListener, this);
    if (st != pal::kNoError) {
        // Not fatal: while there are inputs, the passes of the watch timer still notice device
        // changes.
        ROUTER_WARNING << "安装设备监听失败 st=" << st;
        return;
    }
    deviceListenerInstalled = true;
    ROUTER_DEBUG << "已安装设备列表变化监听";
}

void AudioRouterService::Impl::removeDeviceListener()
{
    if (!deviceListenerInstalled)
        return;
    pal::audioSystem().removePropertyListener(pal::kSystemObject, kDevicesAddress, &Impl::hotplugListener, this);
    deviceListenerInstalled = false;
}

void AudioRouterService::Impl::startRateWatchTimer()
{
    if (watchTimer)
        return;
    // The tick only posts; the work runs on the queue under the lock.
    watchTimer = std::make_unique<MainQueueTimer>(timing.watchInterval, [this] { postResolve(true); });
    watchTimer->start();
    ROUTER_DEBUG << "巡检定时器已启动(1.5s: 采样率漂移 + 采集活性看门狗)";
}

// The watch serves inputs only (their rate, liveness and region): without
// one it does not run; the device listener covers the silent output.
void AudioRouterService::Impl::followWatchTimer()
{
    if (running && !units.empty())
        startRateWatchTimer();
    else if (watchTimer) {
        watchTimer.reset();
        ROUTER_DEBUG << "巡检定时器已停止(无输入)";
    }
}

void AudioRouterService::Impl::installWakeObserver()
{
    if (wakeObserver)
        return;
    wakeObserver = PowerEvents::addObserver(PowerEvents::Event::DidWake, [this] {
        ROUTER_DEBUG << "系统唤醒，2s 后重建输入(等 coreaudiod/USB 就绪)";
        // The delay runs on the queue, and the service may be stopped meanwhile, so the task
        // checks `running` again under the lock.
        hotplugQueue->postAfter(int(timing.wakeDelay.count()), [this] {
            std::lock_guard<std::mutex> lock(mutex);
            if (running)
                rebuildAfterWake();
        });
    });
}

void AudioRouterService::Impl::removeWakeObserver()
{
    if (!wakeObserver)
        return;
    PowerEvents::removeObserver(wakeObserver);
    wakeObserver = 0;
}

// Rebuilds each running input even if its device id and rate look unchanged, then lets the resolve
// pass handle stopped inputs and the silent output.
void AudioRouterService::Impl::rebuildAfterWake()
{
    for (auto &u : units) {
        if (!u->running)
            continue;
        ROUTER_DEBUG << "唤醒后重建输入:" << q(u->name);
        buildInputUnit(*u, *this);
        // The watchdog starts counting afresh for the new capture, instead of comparing it with
        // the counter from before the sleep.
        u->lastWriteCounter = 0;
        u->stallTicks = 0;
    }
    resolveAndRebuildInputs();
}

// Brings each input, then the silent output, in line with the devices present now. A running input
// is stopped when its device is gone and rebuilt when the id or rate differs; a stopped one is
// built once its device is found. The caller holds the mutex.
void AudioRouterService::Impl::resolveAndRebuildInputs()
{
    bool changed = false;
    for (auto &u : units) {
        const pal::ObjectID dev = findDeviceByName(u->name, true);
        if (u->running) {
            if (dev == 0) {
                ROUTER_DEBUG << "设备消失，停用输入:" << q(u->name);
                destroyInputUnit(*u);
                changed = true;
            } else if (dev == u->deviceId) {
                const double rate = getDeviceNominalSampleRate(dev);
                // A rate of 0 is a failed query and changes nothing. Going from 48000 to 44100
                // rebuilds the input; 48000 to 48000.5 stays within the tolerance.
                if (rate > 0 && std::fabs(rate - u->deviceRate) > 1.0) {
                    ROUTER_DEBUG << "设备采样率变化，重建输入:" << q(u->name) << u->deviceRate << "→" << rate;
                    buildInputUnit(*u, *this);
                    changed = true;
                }
            } else {
                ROUTER_DEBUG << "设备 ID 变化，重建输入:" << q(u->name);
                buildInputUnit(*u, *this);
                changed = true;
            }
        } else if (dev != 0) {
            ROUTER_DEBUG << "设备恢复，重建输入:" << q(u->name);
            // Also the retry for an input whose earlier build failed, as it is still not running.
            // `changed` only decides whether the closing log line appears.
            if (buildInputUnit(*u, *this))
                changed = true;
        }
    }
    if (changed)
        ROUTER_DEBUG << "热插拔处理完成";

    if (!running)
        return;
    // The name is read from the config on every pass, which is how a new SetOutputDevice choice
    // takes effect.
    const pal::ObjectID out = findDeviceByName(outputName(), false);
    if (silentOutput && out == 0) {
        ROUTER_DEBUG << "静音保活：输出设备消失，停用";
        disposeSilentOutput();
    } else if (out != 0 && (!silentOutput || out != silentOutputDevice)) {
        // Also when the device came back under a new id between two passes:
        // the old unit would keep playing to a device that is gone.
        buildSilentOutput();
    }
}

// Watchdog for the inputs, run only from timer passes, so stallTicks measures watch periods. It
// handles a faulted region, a region that was never ready and a write counter that stands still,
// in that order.
void AudioRouterService::Impl::checkInputLiveness()
{
    for (auto &u : units) {
        reportCaptureEvents(*u);
        if (!u->running) {
            u->lastWriteCounter = 0;
            u->stallTicks = 0;
            continue;
        }
        // Tested before the counter is read, so a faulted region is replaced rather than judged by
        // its counter.
        if (u->shmReady && u->shm.faulted()) {
            ROUTER_WARNING << "共享内存被其他进程截断，重建输入:" << q(u->name);
            buildInputUnit(*u, *this);
            u->lastWriteCounter = 0;
            u->stallTicks = 0;
            continue;
        }
        if (!u->shmReady) {
            // No region to watch: make it again after a wait that doubles
            // with each failure (2 to 40 watch periods), without a word.
            const int wait = std::min(2 << std::clamp(u->regionFailures - 1, 0, 5), 40);
            // Here stallTicks counts the wait, not a stall. With regionFailures at 1, 2, 3, 4 and
            // 5 the wait is 2, 4, 8, 16 and 32 periods; from 6 on, 64 is capped to 40. The clamp
            // also keeps the shift from going negative at 0 failures.
            if (++u->stallTicks >= wait) {
                buildInputUnit(*u, *this);
                u->lastWriteCounter = 0;
                u->stallTicks = 0;
            }
            continue;
        }
        const std::uint32_t counter = u->regionWriteCounter();
        // Any difference counts as progress, so a counter that wraps or restarts lower is not
        // taken for a stall.
        if (counter != u->lastWriteCounter) {
            u->lastWriteCounter = counter;
            u->stallTicks = 0;
            continue;
        }
        // A server that leaves a question unanswered (stopped, stalled) runs
        // no capture at all: the unit is not stalled, and a new one could
        // not start before the server is back either.
        if (!pal::audioSystem().serverAnswering(kServerPatience)) {
            // Once the server answers again, the unit gets the full count before it is rebuilt.
            u->stallTicks = 0;
            continue;
        }
        // The old value is compared, so one unchanged pass is tolerated: the first raises the
        // count from 0 to 1, the second rebuilds. A counter at 700 on three passes in a row thus
        // triggers it on the third.
        if (u->stallTicks++ >= 1) {
            ROUTER_WARNING << "采集回调静默停止，重建输入:" << q(u->name);
            buildInputUnit(*u, *this);
            u->lastWriteCounter = 0;
            u->stallTicks = 0;
        }
    }
}

void AudioRouterService::Impl::disposeSilentOutput()
{
    // Also takes a unit that buildSilentOutput has only partly set up, and does nothing when there
    // is none.
    if (!silentOutput)
        return;
    auto &sys = pal::audioSystem();
    // Stopped first, so that rendering ends before the unit is taken apart.
    sys.unitStop(silentOutput);
    sys.unitUninitialize(silentOutput);
    sys.unitDispose(silentOutput);
    silentOutput = nullptr;
    silentOutputDevice = 0;
}

// Replaces any silent output with a new one on the configured device. True means that it was
// started; after any failure no unit is left, so the next resolve pass that finds the device tries
// again.
bool AudioRouterService::Impl::buildSilentOutput()
{
    disposeSilentOutput();
    const std::string name = outputName();
    const pal::ObjectID dev = findDeviceByName(name, false);
    if (dev == 0) {
        ROUTER_DEBUG << "静音保活：输出设备暂未找到(稍后重试):" << q(name);
        return false;
    }
    auto &sys = pal::audioSystem();
    if (!sys.halOutputComponentAvailable())
        return false;
    pal::UnitHandle unit = nullptr;
    if (sys.newUnit(unit) != pal::kNoError || !unit)
        return false;
    // Stored before the setup steps, so that each failure below can release the unit through
    // disposeSilentOutput.
    silentOutput = unit;
    if (sys.unitSetCurrentDevice(unit, dev) != pal::kNoError) {
        disposeSilentOutput();
        return false;
    }
    // The input scope of the output bus is the side that the render callback fills. The format is
    // fixed at 48000 Hz stereo and does not follow the service's sampleRate.
    if (sys.unitSetStreamFormat(unit, pal::UnitScope::Input, pal::kOutputBus,
                                pal::StreamFormat::floatInterleaved(48000.0, 2))
        != pal::kNoError) {
        ROUTER_WARNING << "静音保活：设置输出格式失败";
        disposeSilentOutput();
        return false;
    }
    if (sys.unitSetRenderCallback(unit, &Impl::silentRenderCB, this) != pal::kNoError) {
        disposeSilentOutput();
        return false;
    }
    if (sys.unitInitialize(unit) != pal::kNoError) {
        ROUTER_WARNING << "静音保活：初始化输出 AudioUnit 失败";
        disposeSilentOutput();
        return false;
    }
    if (sys.unitStart(unit) != pal::kNoError) {
        ROUTER_WARNING << "静音保活：启动输出 AudioUnit 失败";
        disposeSilentOutput();
        return false;
    }
    // Recorded only once the unit plays; until then it stays 0 from the dispose above.
    silentOutputDevice = dev;
    ROUTER_DEBUG << "静音保活输出已启动:" << q(name) << "devId=" << dev;
    return true;
}

// ---- public operations ------------------------------------------------------

AudioRouterService::AudioRouterService() : AudioRouterService(Timing{}) {}

AudioRouterService::AudioRouterService(Timing timing) : d(new Impl(timing)) {}

AudioRouterService::~AudioRouterService()
{
    // The listener, timer and observer hold the Impl pointer, so they have to be removed before it
    // is deleted.
    Stop();
    delete d;
}

bool AudioRouterService::Start(const RouterConfig &config)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The new config is dropped and the running one kept, yet the result is true.
    if (d->running) {
        ROUTER_DEBUG << "服务已在运行，忽略 Start";
        return true;
    }
    d->startLocked(config);
    return true;
}

void AudioRouterService::Stop()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stopLocked();
}

bool AudioRouterService::Restart()
{
    // One hold of the lock: an input added or removed meanwhile from another
    // thread is neither lost nor brought back by a stale copy.
    std::lock_guard<std::mutex> lock(d->mutex);
    // Taken before the stop and start. If the service was stopped, this simply starts it with the
    // last config.
    const RouterConfig copy = d->config;
    d->stopLocked();
    d->startLocked(copy);
    return true;
}

bool AudioRouterService::IsRunning() const
{
    return d->running.load();
}

bool AudioRouterService::SetSampleRate(double rate)
{
    // Written as a negation so that NaN is refused as well.
    if (!(rate > 0))
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sampleRate = rate;
    // Kept in the config too, otherwise Restart would return to the old rate.
    d->config.sampleRate = rate;
    if (d->running) {
        // All inputs go down before the first comes back, so none still runs at the old rate
        // beside a new one. A failed build is left to later resolve passes.
        for (auto &u : d->units)
            destroyInputUnit(*u);
        for (auto &u : d->units)
            buildInputUnit(*u, *d);
    }
    return true;
}

double AudioRouterService::GetSampleRate() const
{
    return d->sampleRate.load();
}

bool AudioRouterService::AddInputDevice(const std::string &name, int requestedChannels, int index)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto &u : d->units) {
        // Adding "Mic" while "USB Mic" is listed succeeds without adding anything; the listed
        // input keeps its own channels and index.
        if (namesMatch(u->name, name)) {
            ROUTER_DEBUG << "输入设备已存在，跳过:" << q(name);
            return true;
        }
    }
    d->config.inputs.push_back({name, requestedChannels, index});
    d->units.push_back(std::make_unique<InputUnit>(name, requestedChannels, index));
    // If the device is absent the unit stays listed, and a resolve pass builds it when the device
    // appears.
    if (d->running)
        buildInputUnit(*d->units.back(), *d);
    // The first input of a running service starts the timer here.
    d->followWatchTimer();
    ROUTER_DEBUG << "添加输入设备:" << q(name) << "index=" << index;
    return true;
}

bool AudioRouterService::AddInputDevice(const std::string &name, int requestedChannels)
{
    // An index of -1 still falls in the range that MicHandoverFailed looks at.
    return AddInputDevice(name, requestedChannels, -1);
}

bool AudioRouterService::RemoveInputDevice(const std::string &name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    bool found = false;
    // Does not stop at the first hit: removing "mic" takes out both "USB Mic" and "Mic 2", and an
    // empty name takes out every input.
    for (auto it = d->units.begin(); it != d->units.end();) {
        if (namesMatch((*it)->name, name)) {
            destroyInputUnit(**it);
            it = d->units.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    auto &inputs = d->config.inputs;
    // The same match as for the units, so that the two lists keep describing the same inputs.
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                [&](const InputConfig &in) { return namesMatch(in.name, name); }),
                 inputs.end());
    // Stops the timer when the last input has gone.
    d->followWatchTimer();
    ROUTER_DEBUG << "移除输入设备:" << q(name) << "found=" << (found ? "true" : "false");
    return found;
}

std::vector<InputConfig> AudioRouterService::GetInputDevices() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->config.inputs;
}

bool AudioRouterService::SetOutputDevice(const std::string &name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Only the config changes; the silent output moves on the next resolve pass, or on the next
    // start.
    d->config.outputDevice = name;
    return true;
}

std::string AudioRouterService::GetOutputDevice() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->config.outputDevice;
}

std::vector<DeviceInfo> AudioRouterService::GetDeviceList(int filter)
{
    // Reads no service state, so it needs no lock and works while stopped.
    std::vector<DeviceInfo> list;
    for (pal::ObjectID dev : enumerateDevices()) {
        DeviceInfo info;
        info.name = getDeviceName(dev);
        info.hostApi = "CoreAudio";
        info.maxInputChannels = getDeviceChannelCount(dev, true);
        info.maxOutputChannels = getDeviceChannelCount(dev, false);
        info.defaultSampleRate = getDeviceNominalSampleRate(dev);
        info.isInput = info.maxInputChannels > 0;
        info.isOutput = info.maxOutputChannels > 0;
        // 1 keeps devices with input channels, 2 those with output channels; other values keep
        // all.
        if ((filter == 1 && !info.isInput) || (filter == 2 && !info.isOutput))
            continue;
        // Position in the filtered list, not a fixed id: with an output-only device followed by a
        // microphone, the microphone has index 1 unfiltered and 0 with filter 1.
        info.index = int(list.size());
        list.push_back(std::move(info));
    }
    return list;
}

bool AudioRouterService::RefreshDevices()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Runs the pass on the caller's thread, without the liveness check, so the stall counts do not
    // move.
    if (d->running)
        d->resolveAndRebuildInputs();
    return d->running;
}

void AudioRouterService::SetFirstDeviceCallback(FirstDeviceCallback callback)
{
    d->firstDeviceCallback.store(callback);
}

std::uint64_t AudioRouterService::GetMicCaptureTicks() const
{
    return d->micCaptureTicks.load();
}

bool AudioRouterService::MicHandoverFailed() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->running)
        return false;
    // Looks for an input with index 0 or below that captures but has no region ready. The answer
    // can turn false again, since the watchdog keeps trying to make the region.
    for (const auto &u : d->units)
        if (u->index <= 0 && u->running && !u->shmReady)
            return true;
    return false;
}

void PrintDeviceList()
{
    for (pal::ObjectID dev : enumerateDevices()) {
        qDebug() << "[MacAudioRouter]" << "设备:" << q(getDeviceName(dev)) << "in=" << getDeviceChannelCount(dev, true)
                 << "out=" << getDeviceChannelCount(dev, false) << "sr=" << getDeviceNominalSampleRate(dev);
    }
}
