/*
 * Simulates an audio system in memory: a table of devices with properties and defaults, and I/O
 * units whose callbacks run on threads paced by a simulated device clock. A unit is created,
 * configured, initialized and then started; initialization binds it to one device, and its thread
 * then calls the client once per cycle. A capture client fetches its samples by calling back into
 * unitRender, while a playback client fills a buffer that the thread inspects for silence. One
 * system mutex covers devices, defaults, scheduled failures and unit handles; what the running
 * threads read from a device while cycling is atomic. Stopping a unit joins its thread, so it is
 * done with the system mutex released.
 */
#include "SimAudioSystem.h"
#include "ListenerHub.h"
#include "MixCore.h"
#include "SimVirtualDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>

namespace pal {

namespace {
// Upper bound of a device's cycle. Both places that store a cycle length clamp to it, and playback
// buffers are allocated for it, so the length can change while a unit runs without a reallocation
// on its thread.
constexpr std::uint32_t kMaxCycleFrames = 16384;
const char *const kDriverOutputName = "FENRO Output";
const char *const kDriverOutputUid = "fenro.output.audio";
const char *const kDriverStreamMixName = "FENRO Stream Mix";
const char *const kDriverStreamMixUid = "fenro.streammix.audio";

// A device is held by shared_ptr: the table owns one reference and an initialized unit another, so
// a removed device stays readable for a thread that still cycles on it. The atomics are shared
// between those threads and the control calls; the identity, channels, ranges and streams are
// filled in before the device enters the table and stay fixed.
struct Device
{
    ObjectID id = 0;
    std::string name;
    std::string uid;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
    // Accepted nominal rates, with both ends included. An empty list accepts any rate above zero.
    std::vector<RateRange> ranges;
    std::vector<ObjectID> inputStreams, outputStreams;
    bool driverDevice = false;
    std::map<std::uint32_t, Status> refusedWrites;   // under the system mutex

    // Cleared when the device leaves the table. A unit still bound to it idles from then on and
    // cannot be started again.
    std::atomic<bool> present{true};
    std::atomic<bool> stalled{false};
    std::atomic<bool> refuseFormats{false};
    std::atomic<double> nominal{48000};
    // The rate that paces the cycles. It may differ from the nominal rate to simulate clock drift:
    // with nominal 48000 and actual 48010 the device runs slightly fast while still reporting
    // 48000.
    std::atomic<double> actual{48000};
    // Renders still to fail; unitRender takes one off for each failure it returns.
    std::atomic<std::uint64_t> failRenders{0};
    std::atomic<Status> failStatus{kUnitErrCannotDoInCurrentContext};
    std::atomic<std::uint32_t> cycleFrames{512};
    std::atomic<int> signal{int(SimSignal::Sine)};
    std::atomic<double> frequency{1000};
    std::atomic<float> amplitude{0.5f};
    std::atomic<std::uint32_t> impulsePeriod{48000};
    std::atomic<std::uint64_t> inputCycles{0}, outputCycles{0}, silentCycles{0};
    std::atomic<int> runningUnits{0};
};

}

// The configuration fields are changed under the system mutex and, apart from the callbacks, are
// frozen while the unit is initialized. The run state further down is guarded by runMutex instead,
// because the unit's own thread needs it. Where both locks are held, the system mutex is taken
// first.
struct Unit
{
    SimAudioSystem::Impl *sys = nullptr;
    bool inputEnabled = false;
    bool outputEnabled = true;
    ObjectID currentDevice = 0;
    StreamFormat captureFormat;   // Output scope, element 1
    StreamFormat playFormat;      // Input scope, element 0
    bool captureFormatSet = false;
    bool playFormatSet = false;
    RenderProc inputProc = nullptr;
    void *inputContext = nullptr;
    RenderProc renderProc = nullptr;
    void *renderContext = nullptr;
    bool initialized = false;
    // Bound by unitInitialize and kept after a stop or an uninitialize, so the running count can
    // still be lowered on the right device.
    std::shared_ptr<Device> device;

    std::thread thread;
    std::thread::id threadId;
    std::mutex runMutex;
    std::condition_variable runCv;
    bool stopRequested = false;
    bool running = false;
    // Advances only when samples are really rendered and survives a stop, so the test signal
    // continues where it left off at the next start.
    std::uint64_t phase = 0;       // frames rendered (capture signal position)
    std::vector<float> scratch;    // playback buffer
};

// Methods ending in Locked, and find, takeFailure and validUnit, expect the system mutex to be
// held by the caller. stopUnit is the opposite: it may join a thread whose callback is waiting for
// that mutex, so holding it there would deadlock.
struct SimAudioSystem::Impl
{
    mutable std::mutex mutex;   // devices, defaults, hooks, units
    std::map<ObjectID, std::shared_ptr<Device>> devices;   // ordered by id = system order
    std::set<Unit *> units;
    // Devices and streams draw from the same counter and ids are not reused; 0 means no object.
    // The driver's output takes 2 and its stream 3, its stream mix 4 and stream 5, so the first
    // ordinary device added gets 6.
    ObjectID nextId = 2;
    ObjectID defaultOutput = 0;
    ObjectID defaultInput = 0;
    ObjectID driverOutput = 0;
    ObjectID driverStreamMix = 0;
    bool ignoreDefaultChanges = false;
    bool halAvailable = true;
    // One status per kind of unit call, removed when that call consumes it.
    std::map<SimUnitCall, Status> failNext;
    std::map<std::uint32_t, Status> systemRefusedWrites;
    SimVirtualDriver driver;

    // Notification thread.
    ListenerHub hub;

    Impl()
    {
        installDriverLocked(true);
        driver.start();
    }

    ~Impl()
    {
        // The handles are copied under the lock and the units stopped after it is released, since
        // joining a thread needs the mutex to be free for its callback.
        driver.stop();
        std::vector<Unit *> all;
        {
            std::lock_guard lk(mutex);
            all.assign(units.begin(), units.end());
        }
        for (Unit *u : all)
            stopUnit(u);
    }

    std::shared_ptr<Device> find(ObjectID id) const
    {
        auto it = devices.find(id);
        return it == devices.end() ? nullptr : it->second;
    }

    void notify(ObjectID object, std::uint32_t selector, std::uint32_t sc = scope::Global)
    {
        hub.notify(object, selector, sc);
    }

    // Creates the device and its streams, at most one stream per direction, and puts it in the
    // table. The first ordinary device with channels in a direction becomes the default there if
    // none is set. Driver devices are passed over, so they become default only by an explicit
    // request.
    ObjectID addDeviceLocked(const SimDeviceSpec &spec, bool driverDevice)
    {
        auto d = std::make_shared<Device>();
        d->id = nextId++;
        d->name = spec.name;
        d->uid = spec.uid.empty() ? "sim.device." + std::to_string(d->id) : spec.uid;
        d->inputChannels = spec.inputChannels;
        d->outputChannels = spec.outputChannels;
        d->ranges = spec.rateRanges;
        d->driverDevice = driverDevice;
        d->nominal = spec.nominalRate;
        // A spec without a positive actual rate gets a clock that agrees with the nominal rate.
        d->actual = spec.actualRate > 0 ? spec.actualRate : spec.nominalRate;
        d->cycleFrames = std::clamp<std::uint32_t>(spec.cycleFrames, 1, kMaxCycleFrames);
        d->signal = int(spec.signal);
        d->frequency = spec.signalFrequency;
        d->amplitude = spec.signalAmplitude;
        // At least 1, because renderSignal takes the frame number modulo this period.
        d->impulsePeriod = std::max<std::uint32_t>(1, spec.impulsePeriodFrames);
        if (spec.inputChannels > 0)
            d->inputStreams.push_back(nextId++);
        if (spec.outputChannels > 0)
            d->outputStreams.push_back(nextId++);
        devices.emplace(d->id, d);
        if (!driverDevice && defaultOutput == 0 && d->outputChannels > 0) {
            defaultOutput = d->id;
            notify(kSystemObject, prop::DefaultOutputDevice);
        }
        if (!driverDevice && defaultInput == 0 && d->inputChannels > 0) {
            defaultInput = d->id;
            notify(kSystemObject, prop::DefaultInputDevice);
        }
        notify(kSystemObject, prop::Devices);
        return d->id;
    }

    // Takes the device out of the table first, so that the search for a new default cannot find it
    // again. A replacement default is the lowest id of an ordinary device with channels in that
    // direction, or 0 when none is left. Units bound to the device are not stopped; their threads
    // idle.
    bool removeDeviceLocked(ObjectID id)
    {
        auto it = devices.find(id);
        if (it == devices.end())
            return false;
        it->second->present = false;
        devices.erase(it);
        auto pick = [this](bool output) -> ObjectID {
            for (const auto &[i, d] : devices)
                if (!d->driverDevice && (output ? d->outputChannels : d->inputChannels) > 0)
                    return i;
            return 0;
        };
        if (defaultOutput == id) {
            defaultOutput = pick(true);
            notify(kSystemObject, prop::DefaultOutputDevice);
        }
        if (defaultInput == id) {
            defaultInput = pick(false);
            notify(kSystemObject, prop::DefaultInputDevice);
        }
        if (driverOutput == id)
            driverOutput = 0;
        if (driverStreamMix == id)
            driverStreamMix = 0;
        notify(kSystemObject, prop::Devices);
        return true;
    }

    // Asking for the state that already holds changes nothing, so a driver in place keeps its ids.
    // Removing and installing it again creates new devices with new ids.
    void installDriverLocked(bool installed)
    {
        if (installed && !driverOutput) {
            SimDeviceSpec out;
            out.name = kDriverOutputName;
            out.uid = kDriverOutputUid;
            out.inputChannels = 0;
            out.outputChannels = 2;
            out.signal = SimSignal::Silence;
            driverOutput = addDeviceLocked(out, true);
            SimDeviceSpec mix;
            mix.name = kDriverStreamMixName;
            mix.uid = kDriverStreamMixUid;
            mix.inputChannels = 2;
            mix.outputChannels = 0;
            mix.signal = SimSignal::Silence;
            driverStreamMix = addDeviceLocked(mix, true);
        } else if (!installed) {
            if (driverOutput)
                removeDeviceLocked(driverOutput);
            if (driverStreamMix)
                removeDeviceLocked(driverStreamMix);
        }
    }

    // Returns the scheduled status once and forgets it, so the call after it succeeds. Callers
    // test the result as a boolean, which relies on kNoError being zero.
    Status takeFailure(SimUnitCall call)
    {
        auto it = failNext.find(call);
        if (it == failNext.end())
            return kNoError;
        const Status st = it->second;
        failNext.erase(it);
        return st;
    }

    // Compares the pointer with the set of live units and does not dereference it, so a handle
    // that was disposed is refused without touching freed memory.
    bool validUnit(Unit *u) const { return u && units.count(u); }

    // Body of a unit's thread. Each pass makes one callback and then sleeps until the next cycle
    // is due on the device's clock. Due times are accumulated from the previous due time, not from
    // the wake-up time, so late wake-ups do not add up to drift.
    void runUnit(Unit *u)
    {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        auto next = start;
        std::shared_ptr<Device> dev = u->device;
        const bool capture = u->inputEnabled;
        // Starts at 0 on every start and counts the frames of the cycles made. A stall adds
        // nothing to it, while the host time does move on across the gap.
        double sampleTime = 0;
        // unitStart holds this mutex until it has stored the thread's id, so the thread waits here
        // and no callback can run before stopUnit is able to recognize it.
        std::unique_lock lk(u->runMutex);
        while (!u->stopRequested) {
            // The callback runs without runMutex. A client that stops the unit from inside its
            // callback takes that mutex in stopUnit and would otherwise lock up on itself.
            lk.unlock();
            auto now = clock::now();
            if (!dev->present || dev->stalled) {
                lk.lock();
                u->runCv.wait_for(lk, std::chrono::milliseconds(5), [u] { return u->stopRequested; });
                // Moves the schedule along with the pause, so a device that resumes continues at
                // its normal pace and does not make up the missed cycles in a burst.
                next = clock::now();
                continue;
            }
            const std::uint32_t frames = dev->cycleFrames;
            TimeStamp ts;
            ts.sampleTime = sampleTime;
            // The device's clock: when the cycle was due, however late the thread woke.
            ts.hostTime = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            next.time_since_epoch()).count());
            std::uint32_t flags = 0;
            if (capture) {
                dev->inputCycles++;
                // No buffer is passed on the capture side: the client brings its own and calls
                // unitRender to have it filled. A client that skips this leaves the signal
                // position where it was.
                if (u->inputProc)
                    u->inputProc(u->inputContext, &flags, &ts, kInputBus, frames, nullptr);
            } else {
                const std::uint32_t ch = u->playFormat.channelsPerFrame;
                BufferList list;
                list.count = 1;
                list.buffers[0].channels = ch;
                list.buffers[0].byteSize = frames * ch * 4;
                list.buffers[0].data = u->scratch.data();
                // Filled with ones so that a callback which writes nothing is not mistaken for
                // silence.
                std::fill(u->scratch.begin(), u->scratch.begin() + frames * ch, 1.0f);
                dev->outputCycles++;
                if (u->renderProc)
                    u->renderProc(u->renderContext, &flags, &ts, kOutputBus, frames, &list);
                const bool zero = std::all_of(u->scratch.begin(), u->scratch.begin() + frames * ch,
                                              [](float s) { return s == 0.0f; });
                // A silent cycle needs both signs: a buffer of zeros and the silence flag set by
                // the client. Zeros without the flag, or the flag over other samples, are not
                // counted.
                if (zero && (flags & kRenderOutputIsSilence))
                    dev->silentCycles++;
            }
            sampleTime += frames;
            const double rate = std::max(1.0, dev->actual.load());
            // The length of the cycle in nanoseconds: 512 frames at 48000 give 10666666. The rate
            // is read again each time, so a change applies from the next cycle, and the floor of 1
            // keeps the division away from zero.
            next += std::chrono::nanoseconds(std::int64_t(frames * 1e9 / rate));
            now = clock::now();
            // A delay of up to 200 ms is made up by cycles run back to back, because their due
            // times have already passed. Beyond that the backlog is dropped and the schedule
            // restarts from now.
            if (now - next > std::chrono::milliseconds(200))
                next = now;
            lk.lock();
            // The predicate is checked before sleeping, so a stop requested during the callback
            // ends the loop without waiting out the cycle.
            u->runCv.wait_until(lk, next, [u] { return u->stopRequested; });
        }
    }

    // Ends the unit's thread and waits for it, except when called on that thread, which cannot
    // join itself: then the request is left for the loop to see and the finished thread is joined
    // later. Stopping an idle unit is harmless, since the device's count is lowered only if the
    // unit was running.
    Status stopUnit(Unit *u)
    {
        std::thread t;
        bool wasRunning = false;
        {
            std::lock_guard lk(u->runMutex);
            wasRunning = u->running;
            u->stopRequested = true;
            u->running = false;
            if (std::this_thread::get_id() == u->threadId) {
                // Asked from its own callback: the thread ends after it returns.
                if (wasRunning && u->device)
                    u->device->runningUnits--;
                return kNoError;
            }
            // The thread object is moved out under the lock and joined after its release, because
            // the loop has to take runMutex again before it can end.
            t = std::move(u->thread);
            u->threadId = {};
        }
        u->runCv.notify_all();
        if (t.joinable())
            t.join();
        if (wasRunning && u->device)
            u->device->runningUnits--;
        return kNoError;
    }

    // Writes interleaved frames of the device's test signal, starting at the unit's own position.
    // Two units on one device therefore do not share a phase. The same value goes to every channel
    // the device has, and format channels beyond those get zeros: a mono device read as stereo
    // sounds on the left only.
    void renderSignal(Unit *u, const Device &dev, float *out, std::uint32_t frames)
    {
        const std::uint32_t ch = u->captureFormat.channelsPerFrame;
        const std::uint32_t devCh = dev.inputChannels;
        const auto sig = SimSignal(dev.signal.load());
        const double rate = u->captureFormat.sampleRate > 0 ? u->captureFormat.sampleRate : 48000.0;
        const double f = dev.frequency;
        const float amp = dev.amplitude;
        const std::uint32_t period = dev.impulsePeriod;
        for (std::uint32_t n = 0; n < frames; ++n) {
            const std::uint64_t k = u->phase + n;
            float v = 0.0f;
            if (sig == SimSignal::Sine) {
                // Keeps just the fraction of a turn, so the sine's argument stays small however
                // long the unit runs. At 1000 Hz and 48000, frame 12 gives 0.25 of a turn, the
                // positive peak, and frame 48 is back at 0.
                const double cycles = std::fmod(double(k) * f / rate, 1.0);
                v = float(amp * std::sin(2.0 * M_PI * cycles));
            } else if (sig == SimSignal::Impulse) {
                v = k % period == 0 ? amp : 0.0f;
            }
            for (std::uint32_t c = 0; c < ch; ++c)
                out[n * ch + c] = c < devCh ? v : 0.0f;
        }
        u->phase += frames;
    }
};

// ---------------------------------------------------------------------------

SimAudioSystem &SimAudioSystem::instance()
{
    static SimAudioSystem system;
    return system;
}

SimAudioSystem::SimAudioSystem() : d(std::make_unique<Impl>()) {}

SimAudioSystem::~SimAudioSystem() = default;

// Stops the units, removes the ordinary devices and clears the injected failures. Units are not
// disposed, and one bound to a removed device cannot start again. Driver devices already installed
// keep their ids, so their switches are cleared one by one.
void SimAudioSystem::reset()
{
    std::vector<Unit *> all;
    {
        std::lock_guard lk(d->mutex);
        all.assign(d->units.begin(), d->units.end());
    }
    for (Unit *u : all)
        d->stopUnit(u);
    std::lock_guard lk(d->mutex);
    // Ids are collected first because removal erases from the map being walked.
    std::vector<ObjectID> ids;
    for (const auto &[id, dev] : d->devices)
        if (!dev->driverDevice)
            ids.push_back(id);
    for (ObjectID id : ids)
        d->removeDeviceLocked(id);
    d->installDriverLocked(true);
    for (const auto &[id, dev] : d->devices) {
        dev->refusedWrites.clear();
        dev->stalled = false;
        dev->refuseFormats = false;
        dev->failRenders = 0;
    }
    // With no default set, the next ordinary device added becomes the default for its directions.
    d->defaultOutput = 0;
    d->defaultInput = 0;
    d->ignoreDefaultChanges = false;
    d->halAvailable = true;
    d->failNext.clear();
    d->systemRefusedWrites.clear();
    d->driver.reset();
}

ObjectID SimAudioSystem::addDevice(const SimDeviceSpec &spec)
{
    std::lock_guard lk(d->mutex);
    return d->addDeviceLocked(spec, false);
}

bool SimAudioSystem::removeDevice(ObjectID device)
{
    std::lock_guard lk(d->mutex);
    return d->removeDeviceLocked(device);
}

// With duplicate names the lowest id wins; 0 when nothing matches.
ObjectID SimAudioSystem::deviceByName(const std::string &name) const
{
    std::lock_guard lk(d->mutex);
    for (const auto &[id, dev] : d->devices)
        if (dev->name == name)
            return id;
    return 0;
}

// Acts as a change made by the device itself: it skips the range and refusal checks of
// setNominalSampleRate and notifies even when the rate is the same. A capture unit initialized
// earlier keeps the rate of its format.
void SimAudioSystem::changeNominalRate(ObjectID device, double nominal, double actual)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device)) {
        dev->nominal = nominal;
        dev->actual = actual > 0 ? actual : nominal;
        d->notify(device, prop::NominalSampleRate);
    }
}

void SimAudioSystem::setSignal(ObjectID device, SimSignal signal, double frequency, float amplitude)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device)) {
        dev->signal = int(signal);
        dev->frequency = frequency;
        dev->amplitude = amplitude;
    }
}

void SimAudioSystem::setStalled(ObjectID device, bool stalled)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device))
        dev->stalled = stalled;
}

void SimAudioSystem::failRenders(ObjectID device, std::uint64_t cycles, Status status)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device)) {
        // The status is stored before the count, so a render that sees the new count also finds
        // its status.
        dev->failStatus = status;
        dev->failRenders = cycles;
    }
}

void SimAudioSystem::setCycleFrames(ObjectID device, std::uint32_t frames)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device))
        dev->cycleFrames = std::clamp<std::uint32_t>(frames, 1, kMaxCycleFrames);
}

void SimAudioSystem::refuseFormats(ObjectID device, bool refuse)
{
    std::lock_guard lk(d->mutex);
    if (auto dev = d->find(device))
        dev->refuseFormats = refuse;
}

// Makes later writes of one property return the given status; kNoError lifts the refusal. An
// object that does not exist is ignored.
void SimAudioSystem::refusePropertyWrite(ObjectID object, std::uint32_t selector, Status status)
{
    std::lock_guard lk(d->mutex);
    std::map<std::uint32_t, Status> *writes = nullptr;
    if (object == kSystemObject)
        writes = &d->systemRefusedWrites;
    else if (auto dev = d->find(object))
        writes = &dev->refusedWrites;
    if (!writes)
        return;
    if (status == kNoError)
        writes->erase(selector);
    else
        (*writes)[selector] = status;
}

void SimAudioSystem::ignoreDefaultDeviceChanges(bool ignore)
{
    std::lock_guard lk(d->mutex);
    d->ignoreDefaultChanges = ignore;
}

void SimAudioSystem::setHalComponentAvailable(bool available)
{
    std::lock_guard lk(d->mutex);
    d->halAvailable = available;
}

void SimAudioSystem::failNextUnitCall(SimUnitCall call, Status status)
{
    std::lock_guard lk(d->mutex);
    // Replaces a failure already waiting for the same kind of call.
    d->failNext[call] = status;
}

void SimAudioSystem::installDriver(bool installed)
{
    std::lock_guard lk(d->mutex);
    d->installDriverLocked(installed);
}

ObjectID SimAudioSystem::driverOutputDevice() const
{
    std::lock_guard lk(d->mutex);
    return d->driverOutput;
}

ObjectID SimAudioSystem::driverStreamMixDevice() const
{
    std::lock_guard lk(d->mutex);
    return d->driverStreamMix;
}

SimVirtualDriver &SimAudioSystem::driver()
{
    return d->driver;
}

int SimAudioSystem::runningUnits(ObjectID device) const
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    return dev ? dev->runningUnits.load() : 0;
}

std::uint64_t SimAudioSystem::inputCycles(ObjectID device) const
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    return dev ? dev->inputCycles.load() : 0;
}

std::uint64_t SimAudioSystem::outputCycles(ObjectID device) const
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    return dev ? dev->outputCycles.load() : 0;
}

std::uint64_t SimAudioSystem::silentOutputCycles(ObjectID device) const
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    return dev ? dev->silentCycles.load() : 0;
}

void SimAudioSystem::waitForNotifications()
{
    d->hub.drain();
}

int SimAudioSystem::listenerCount() const
{
    return d->hub.count();
}

// ---- objects ----------------------------------------------------------------

Status SimAudioSystem::getDevices(std::vector<ObjectID> &devices)
{
    std::lock_guard lk(d->mutex);
    devices.clear();
    for (const auto &[id, dev] : d->devices)
        devices.push_back(id);
    return kNoError;
}

bool SimAudioSystem::hasProperty(ObjectID object, const PropertyAddress &a)
{
    std::lock_guard lk(d->mutex);
    if (object == kSystemObject)
        return a.selector == prop::Devices || a.selector == prop::DefaultOutputDevice
            || a.selector == prop::DefaultInputDevice;
    auto dev = d->find(object);
    if (!dev)
        return false;
    switch (a.selector) {
    case prop::Name:
    case prop::DeviceUID:
    case prop::NominalSampleRate:
    case prop::AvailableNominalSampleRates:
        return true;
    case prop::StreamConfiguration:
    case prop::Streams:
        return a.scope == scope::Input || a.scope == scope::Output || a.scope == scope::Global;
    case prop::AppRouting:
    case prop::AppLevels:
        return object == d->driverOutput;
    default:
        return false;
    }
}

Status SimAudioSystem::getName(ObjectID object, std::string &name)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(object);
    if (!dev)
        return kErrBadObject;
    name = dev->name;
    return kNoError;
}

Status SimAudioSystem::getDeviceUID(ObjectID device, std::string &uid)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    uid = dev->uid;
    return kNoError;
}

// A direction is described as one interleaved buffer, so a stereo output gives a list holding 2,
// and a direction without channels gives an empty list.
Status SimAudioSystem::getStreamConfiguration(ObjectID device, std::uint32_t sc,
                                              std::vector<std::uint32_t> &channelsPerBuffer)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    if (sc != scope::Input && sc != scope::Output)
        return kErrUnknownProperty;
    channelsPerBuffer.clear();
    const std::uint32_t ch = sc == scope::Input ? dev->inputChannels : dev->outputChannels;
    if (ch > 0)
        channelsPerBuffer.push_back(ch);
    return kNoError;
}

Status SimAudioSystem::getStreams(ObjectID device, std::uint32_t sc, std::vector<ObjectID> &streams)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    streams.clear();
    if (sc == scope::Input || sc == scope::Global)
        streams.insert(streams.end(), dev->inputStreams.begin(), dev->inputStreams.end());
    if (sc == scope::Output || sc == scope::Global)
        streams.insert(streams.end(), dev->outputStreams.begin(), dev->outputStreams.end());
    return kNoError;
}

Status SimAudioSystem::getNominalSampleRate(ObjectID device, double &rate)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    rate = dev->nominal;
    return kNoError;
}

Status SimAudioSystem::setNominalSampleRate(ObjectID device, double rate)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    if (auto it = dev->refusedWrites.find(prop::NominalSampleRate); it != dev->refusedWrites.end())
        return it->second;
    // Written as a negation so that NaN is refused together with zero and negative rates.
    if (!(rate > 0))
        return kErrIllegalOperation;
    if (!dev->ranges.empty()
        && std::none_of(dev->ranges.begin(), dev->ranges.end(),
                        [rate](const RateRange &r) { return rate >= r.minimum && rate <= r.maximum; }))
        return kErrIllegalOperation;
    // The clock's deviation is carried over to the new rate: nominal 48000 with actual 48010, set
    // to 44100, gives an actual rate of 44110.
    const double offset = dev->actual - dev->nominal;
    if (dev->nominal == rate)
        return kNoError;
    dev->nominal = rate;
    dev->actual = rate + offset;
    d->notify(device, prop::NominalSampleRate);
    return kNoError;
}

Status SimAudioSystem::getAvailableNominalSampleRates(ObjectID device, std::vector<RateRange> &ranges)
{
    std::lock_guard lk(d->mutex);
    auto dev = d->find(device);
    if (!dev)
        return kErrBadObject;
    ranges = dev->ranges;
    return kNoError;
}

Status SimAudioSystem::getDefaultDevice(bool output, ObjectID &device)
{
    std::lock_guard lk(d->mutex);
    device = output ? d->defaultOutput : d->defaultInput;
    return kNoError;
}

Status SimAudioSystem::setDefaultDevice(bool output, ObjectID device)
{
    std::lock_guard lk(d->mutex);
    const std::uint32_t sel = output ? prop::DefaultOutputDevice : prop::DefaultInputDevice;
    if (auto it = d->systemRefusedWrites.find(sel); it != d->systemRefusedWrites.end())
        return it->second;
    auto dev = d->find(device);
    if (!dev)
        return kErrBadDevice;
    if ((output ? dev->outputChannels : dev->inputChannels) == 0)
        return kErrIllegalOperation;
    // Reports success without changing or notifying anything. It comes after the checks, so an
    // unknown device or one without channels in that direction still fails.
    if (d->ignoreDefaultChanges)
        return kNoError;
    ObjectID &slot = output ? d->defaultOutput : d->defaultInput;
    if (slot != device) {
        slot = device;
        d->notify(kSystemObject, sel);
    }
    return kNoError;
}

Status SimAudioSystem::getCustomProperty(ObjectID device, const PropertyAddress &a, QVariant &value)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->find(device))
            return kErrBadObject;
        if (device != d->driverOutput || (a.selector != prop::AppRouting && a.selector != prop::AppLevels))
            return kErrUnknownProperty;
    }
    // The driver is asked after the system mutex is released; the block above has already settled
    // that the device and the selector fit.
    value = a.selector == prop::AppRouting ? d->driver.routingTable() : d->driver.levels();
    return kNoError;
}

// The levels are read-only and the routing table is writable on the driver's output alone. A
// scheduled refusal is returned before the table is looked at, and a table that fails validation
// does not reach the driver.
Status SimAudioSystem::setCustomProperty(ObjectID device, const PropertyAddress &a, const QVariant &value)
{
    {
        std::lock_guard lk(d->mutex);
        auto dev = d->find(device);
        if (!dev)
            return kErrBadObject;
        if (device != d->driverOutput || (a.selector != prop::AppRouting && a.selector != prop::AppLevels))
            return kErrUnknownProperty;
        if (a.selector == prop::AppLevels)
            return kErrIllegalOperation;
        if (auto it = dev->refusedWrites.find(a.selector); it != dev->refusedWrites.end())
            return it->second;
        if (const Status st = mix::validateRoutingTable(value); st != kNoError)
            return st;
    }
    d->driver.setRoutingTable(value.toList());
    return kNoError;
}

Status SimAudioSystem::addPropertyListener(ObjectID object, const PropertyAddress &address,
                                           PropertyListenerProc proc, void *clientData)
{
    if (!proc)
        return kErrIllegalOperation;
    {
        std::lock_guard lk(d->mutex);
        if (object != kSystemObject && !d->find(object))
            return kErrBadObject;
    }
    return d->hub.add(object, address, proc, clientData);
}

// The object is not looked up here, so a listener can still be removed after its device has gone.
Status SimAudioSystem::removePropertyListener(ObjectID object, const PropertyAddress &address,
                                              PropertyListenerProc proc, void *clientData)
{
    return d->hub.remove(object, address, proc, clientData);
}

// ---- units ------------------------------------------------------------------

bool SimAudioSystem::halOutputComponentAvailable()
{
    std::lock_guard lk(d->mutex);
    return d->halAvailable;
}

Status SimAudioSystem::newUnit(UnitHandle &unit)
{
    std::lock_guard lk(d->mutex);
    unit = nullptr;
    if (!d->halAvailable)
        return kErrBadObject;
    if (Status st = d->takeFailure(SimUnitCall::New))
        return st;
    auto *u = new Unit;
    u->sys = d.get();
    d->units.insert(u);
    unit = u;
    return kNoError;
}

// A new unit has output enabled and input disabled. Enabling input is enough to make it a capture
// unit, because input takes precedence when both are on.
Status SimAudioSystem::unitEnableIO(UnitHandle u, UnitScope sc, std::uint32_t element, bool enable)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    if (sc == UnitScope::Input && element == kInputBus)
        u->inputEnabled = enable;
    else if (sc == UnitScope::Output && element == kOutputBus)
        u->outputEnabled = enable;
    else
        return kUnitErrInvalidElement;
    return kNoError;
}

Status SimAudioSystem::unitSetCurrentDevice(UnitHandle u, ObjectID device)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    if (!d->find(device))
        return kErrBadDevice;
    u->currentDevice = device;
    return kNoError;
}

// Accepts packed 32-bit float PCM, interleaved, with 1 to 8 channels; stereo must state 8 bytes
// per frame and per packet. Rendering and the playback buffer compute their sizes from this
// layout.
static bool acceptableFormat(const StreamFormat &f)
{
    return f.formatID == kFormatLinearPCM && (f.formatFlags & kFormatFlagIsFloat)
        && !(f.formatFlags & kFormatFlagIsNonInterleaved) && f.bitsPerChannel == 32
        && f.channelsPerFrame >= 1 && f.channelsPerFrame <= 8 && f.framesPerPacket == 1
        && f.bytesPerFrame == 4 * f.channelsPerFrame && f.bytesPerPacket == f.bytesPerFrame
        && f.sampleRate > 0;
}

Status SimAudioSystem::unitSetStreamFormat(UnitHandle u, UnitScope sc, std::uint32_t element,
                                           const StreamFormat &format)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (u->initialized)
        return kUnitErrCannotDoInCurrentContext;
    auto dev = d->find(u->currentDevice);
    if (dev && dev->refuseFormats)
        return kUnitErrFormatNotSupported;
    if (!acceptableFormat(format))
        return kUnitErrFormatNotSupported;
    if (sc == UnitScope::Output && element == kInputBus) {
        // Capture does no rate conversion, so the format has to match the device's nominal rate.
        // Without a chosen device the comparison is left to unitInitialize.
        if (dev && std::fabs(format.sampleRate - dev->nominal) > 1e-9)
            return kUnitErrFormatNotSupported;
        u->captureFormat = format;
        u->captureFormatSet = true;
    } else if (sc == UnitScope::Input && element == kOutputBus) {
        u->playFormat = format;
        u->playFormatSet = true;
    } else {
        return kUnitErrInvalidElement;
    }
    return kNoError;
}

Status SimAudioSystem::unitSetInputCallback(UnitHandle u, RenderProc proc, void *context)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (u->running)
        return kUnitErrCannotDoInCurrentContext;
    u->inputProc = proc;
    u->inputContext = context;
    return kNoError;
}

Status SimAudioSystem::unitSetRenderCallback(UnitHandle u, RenderProc proc, void *context)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (u->running)
        return kUnitErrCannotDoInCurrentContext;
    u->renderProc = proc;
    u->renderContext = context;
    return kNoError;
}

Status SimAudioSystem::unitInitialize(UnitHandle u)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    // Returns before a scheduled failure is looked up, so repeating the call on an initialized
    // unit does not use one up.
    if (u->initialized)
        return kNoError;
    if (Status st = d->takeFailure(SimUnitCall::Initialize))
        return st;
    const bool capture = u->inputEnabled;
    if (!capture && !u->outputEnabled)
        return kUnitErrNoConnection;
    // A unit without a chosen device takes the default of its direction at this moment and stays
    // with it; a later change of default does not move it.
    const ObjectID id = u->currentDevice ? u->currentDevice : (capture ? d->defaultInput : d->defaultOutput);
    auto dev = d->find(id);
    if (!dev)
        return kErrBadDevice;
    if ((capture ? dev->inputChannels : dev->outputChannels) == 0)
        return kUnitErrNoConnection;
    if (capture) {
        // The set flag is left false, so initializing again after a rate change picks up the new
        // nominal rate.
        if (!u->captureFormatSet)
            u->captureFormat = StreamFormat::floatInterleaved(dev->nominal, 2);
        // Checked again because the device or its nominal rate may have changed since the format
        // was set.
        if (std::fabs(u->captureFormat.sampleRate - dev->nominal) > 1e-9)
            return kUnitErrFormatNotSupported;
    } else {
        if (!u->playFormatSet)
            u->playFormat = StreamFormat::floatInterleaved(dev->nominal, 2);
        // Sized for the longest cycle: 16384 frames of stereo take 32768 floats.
        u->scratch.assign(std::size_t(kMaxCycleFrames) * u->playFormat.channelsPerFrame, 0.0f);
    }
    u->device = dev;
    u->initialized = true;
    return kNoError;
}

Status SimAudioSystem::unitUninitialize(UnitHandle u)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(u))
            return kUnitErrInvalidHandle;
    }
    d->stopUnit(u);
    std::lock_guard lk(d->mutex);
    u->initialized = false;
    return kNoError;
}

Status SimAudioSystem::unitStart(UnitHandle u)
{
    std::lock_guard lk(d->mutex);
    if (!d->validUnit(u))
        return kUnitErrInvalidHandle;
    if (!u->initialized)
        return kUnitErrUninitialized;
    std::lock_guard rl(u->runMutex);
    if (u->running)
        return kNoError;
    // Taken after the running check, so starting a unit that already runs succeeds and leaves the
    // scheduled failure for a real start.
    if (Status st = d->takeFailure(SimUnitCall::Start))
        return st;
    if (!u->device->present)
        return kErrBadDevice;
    if (u->thread.joinable() && std::this_thread::get_id() != u->threadId)
        u->thread.join();   // ended by a stop from its own callback
    // Has to be cleared before the thread exists, or the loop would end on the request left by the
    // previous stop.
    u->stopRequested = false;
    u->running = true;
    u->device->runningUnits++;
    u->thread = std::thread([this, u] {
        // Named so that tools tell the device's I/O cycles from the rest.
        pthread_setname_np(pthread_self(), "audio-io");
        d->runUnit(u);
    });
    u->threadId = u->thread.get_id();
    return kNoError;
}

Status SimAudioSystem::unitStop(UnitHandle u)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(u))
            return kUnitErrInvalidHandle;
    }
    return d->stopUnit(u);
}

// Refused on the unit's own thread, where the unit would be deleted under its running callback.
// From elsewhere the thread is joined first, and then the handle is withdrawn and the unit freed.
Status SimAudioSystem::unitDispose(UnitHandle u)
{
    {
        std::lock_guard lk(d->mutex);
        if (!d->validUnit(u))
            return kUnitErrInvalidHandle;
        std::lock_guard rl(u->runMutex);
        if (std::this_thread::get_id() == u->threadId)
            return kUnitErrCannotDoInCurrentContext;
    }
    d->stopUnit(u);
    std::lock_guard lk(d->mutex);
    d->units.erase(u);
    delete u;
    return kNoError;
}

Status SimAudioSystem::unitRender(UnitHandle u, std::uint32_t *actionFlags, const TimeStamp *,
                                  std::uint32_t bus, std::uint32_t frames, BufferList *data)
{
    // Called on the unit's own thread: no system lock (the unit cannot be
    // disposed while its callback runs).
    (void)actionFlags;
    if (!u || !u->initialized || !u->inputEnabled || !u->device)
        return kUnitErrUninitialized;
    if (bus != kInputBus)
        return kUnitErrInvalidElement;
    Device &dev = *u->device;
    std::uint64_t left = dev.failRenders.load();
    while (left > 0) {
        // Claims one failure atomically, so a count set meanwhile by failRenders is not
        // overwritten; a failed exchange reloads the count and tries again. With a count of 3,
        // three renders fail and the fourth succeeds. A failed render leaves the signal position
        // unchanged.
        if (dev.failRenders.compare_exchange_weak(left, left - 1))
            return dev.failStatus.load();
    }
    if (!data || data->count < 1 || !data->buffers[0].data)
        return kErrBadPropertySize;
    // Compared in 64 bits so that a huge frame count cannot wrap around and pass. For stereo, 512
    // frames need 4096 bytes; a larger buffer is accepted and its tail is left as it was.
    if (std::uint64_t(data->buffers[0].byteSize) < std::uint64_t(frames) * u->captureFormat.bytesPerFrame)
        return kUnitErrTooManyFrames;
    d->renderSignal(u, dev, static_cast<float *>(data->buffers[0].data), frames);
    return kNoError;
}

} // namespace pal
