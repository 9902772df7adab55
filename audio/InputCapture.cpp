/*
 * Captures one input device through a HAL audio unit, converts it to 48 kHz stereo and passes it
 * to the first-device callback and a shared-memory ring. buildInputUnit acquires device, unit,
 * buffers, converter and region before starting the unit, and destroyInputUnit undoes that from
 * any partly built state. InputRenderCB then runs per audio cycle and leaves its events in
 * atomics, which reportCaptureEvents turns into log lines outside the callback. CaptureOwner is
 * shared by the units: it holds the claimed region names, the callback pointer, the rate listener
 * and the microphone tick counter.
 */
#include "InputCapture.h"
#include "AudioDevices.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <cmath>
#include <samplerate.h>

namespace {
const char *const kTag = "[MacAudioRouter]";

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Frames a full capture buffer becomes at this ratio, with room for the
// converter's rounding.
std::size_t convertedFrames(double ratio)
{
    ratio = std::min(ratio, 256.0);   // the converter refuses anything steeper
    // A 16000 Hz device has a ratio of 3 and needs three capture buffers' worth of frames plus 64.
    // For small ratios the fixed minimum below takes over.
    const auto need = std::size_t(std::ceil(kCaptureBufferFrames * ratio)) + 64;
    return std::max<std::size_t>(kResampleBufferFrames, need);
}

// Hands one 48 kHz block to the first-device callback and the ring.
void deliver(InputUnit &u, float *block, std::uint32_t frames)
{
    // The callback runs before the ring write, so its in-place changes reach the ring. The pointer
    // is loaded once into cb, so a concurrent change cannot turn it null between test and call.
    if (u.owner && u.index <= 0) {
        if (FirstDeviceCallback cb = u.owner->firstDeviceCallback.load(std::memory_order_acquire))
            cb(block, 2, frames, kEngineRate);
    }
    // The ring counts samples, not frames, hence the factor of 2.
    if (u.shmReady && u.shm.header)
        u.shm.write(block, 2 * frames);
}
}

bool CaptureOwner::claimRegion(const std::string &name)
{
    std::lock_guard lk(m_regionMutex);
    // insert reports false when the name is already present, so a name has one holder at a time
    // and test and claim are a single step under the lock.
    return m_regions.insert(name).second;
}

void CaptureOwner::releaseRegion(const std::string &name)
{
    std::lock_guard lk(m_regionMutex);
    m_regions.erase(name);
}

bool CaptureOwner::regionClaimed(const std::string &name) const
{
    std::lock_guard lk(m_regionMutex);
    return m_regions.count(name) > 0;
}

InputUnit::InputUnit(std::string n, int channels, int idx)
    : name(std::move(n)), requestedChannels(channels), index(idx)
{
}

InputUnit::~InputUnit()
{
    destroyInputUnit(*this);
}

void installRateListener(InputUnit &u)
{
    // Safe to call repeatedly: an installed listener is not added twice, and a failed attempt
    // leaves the flag clear so a later call can try again.
    if (u.rateListenerInstalled || u.deviceId == 0 || !u.owner || !u.owner->rateListener)
        return;
    const pal::PropertyAddress addr{pal::prop::NominalSampleRate, pal::scope::Global, pal::kElementMain};
    if (pal::audioSystem().addPropertyListener(u.deviceId, addr, u.owner->rateListener,
                                               u.owner->rateListenerContext) == pal::kNoError)
        u.rateListenerInstalled = true;
}

void removeRateListener(InputUnit &u)
{
    // Removal has to use the same device, address, function and context as the installation, so it
    // must run before deviceId or owner changes.
    if (u.rateListenerInstalled && u.deviceId != 0 && u.owner && u.owner->rateListener) {
        const pal::PropertyAddress addr{pal::prop::NominalSampleRate, pal::scope::Global, pal::kElementMain};
        pal::audioSystem().removePropertyListener(u.deviceId, addr, u.owner->rateListener,
                                                  u.owner->rateListenerContext);
    }
    u.rateListenerInstalled = false;
}

void destroyInputUnit(InputUnit &u)
{
    // Comes first because it still needs deviceId, which is cleared at the end.
    removeRateListener(u);
    if (u.unit) {
        pal::AudioSystem &sys = pal::audioSystem();
        // The unit is stopped and disposed of before the ring and converter go away, since the
        // render callback uses both.
        sys.unitStop(u.unit);
        sys.unitUninitialize(u.unit);
        sys.unitDispose(u.unit);
        u.unit = nullptr;
    }
    u.shmReady = false;
    u.shm.close();
    // The name is given up only after the region is closed, so another unit cannot claim it while
    // this one still has it open.
    if (u.regionClaimed && u.owner)
        u.owner->releaseRegion(u.shmName);
    u.regionClaimed = false;
    if (u.resampler) {
        src_delete(u.resampler);
        u.resampler = nullptr;
    }
    u.needResample = false;
    u.deviceId = 0;
    u.running = false;
}

bool buildInputUnit(InputUnit &u, CaptureOwner &owner)
{
    // Makes a rebuild start from nothing. It precedes the owner assignment so that an old claim
    // and listener are returned to the owner that granted them.
    destroyInputUnit(u);
    u.owner = &owner;
    pal::AudioSystem &sys = pal::audioSystem();
    const QString name = q(u.name);

    u.deviceId = findDeviceByName(u.name, true);
    if (u.deviceId == 0) {
        qWarning() << kTag << "输入设备暂未找到(稍后重试):" << name << " index=" << u.index;
        return false;
    }
    const int inChannels = getDeviceChannelCount(u.deviceId, true);
    const double nominal = getDeviceNominalSampleRate(u.deviceId);
    qDebug() << kTag << "解析到输入设备:" << name << " devId=" << u.deviceId << " inCh=" << inChannels
             << " rate=" << nominal << " index=" << u.index;

    // Used for failures once the device is found; it releases whatever has been acquired up to
    // that point.
    auto fail = [&u] {
        destroyInputUnit(u);
        return false;
    };

    if (!sys.halOutputComponentAvailable())
        return fail();
    if (sys.newUnit(u.unit) != pal::kNoError || !u.unit) {
        u.unit = nullptr;
        return fail();
    }
    // Enables input and disables output, making this a capture-only unit, before the device is
    // assigned to it.
    if (sys.unitEnableIO(u.unit, pal::UnitScope::Input, pal::kInputBus, true) != pal::kNoError
        || sys.unitEnableIO(u.unit, pal::UnitScope::Output, pal::kOutputBus, false) != pal::kNoError
        || sys.unitSetCurrentDevice(u.unit, u.deviceId) != pal::kNoError)
        return fail();

    u.clientChannels = 2;
    // Any count below 2 is treated as mono; devices with more channels are captured as two.
    u.deviceChannels = inChannels >= 2 ? 2 : 1;
    u.deviceRate = nominal > 0 ? nominal : kEngineRate;
    // A tolerance of 1 Hz keeps a nominal rate such as 47999.5 from starting a converter. An
    // unknown rate was replaced by kEngineRate above and needs none either.
    u.needResample = std::fabs(u.deviceRate - kEngineRate) > 1.0;

    // Output scope on the input bus is the side where the unit hands captured audio to this code.
    // The format keeps the device's own rate, leaving rate conversion to the callback.
    const pal::StreamFormat format = pal::StreamFormat::floatInterleaved(u.deviceRate, 2);
    if (sys.unitSetStreamFormat(u.unit, pal::UnitScope::Output, pal::kInputBus, format) != pal::kNoError) {
        qWarning() << kTag << "设置输入单元客户端格式失败:" << name;
        return fail();
    }
    // The unit keeps the address of u as its context, so the InputUnit must not move while the
    // unit exists.
    if (sys.unitSetInputCallback(u.unit, &InputRenderCB, &u) != pal::kNoError)
        return fail();

    // Sized here so the callback never allocates; the converted block of a
    // full capture buffer always fits, so no output is cut.
    u.captureBuffer.assign(2 * std::size_t(kCaptureBufferFrames), 0.0f);
    u.resampleBuffer.assign(2 * convertedFrames(kEngineRate / u.deviceRate), 0.0f);

    if (u.needResample) {
        int err = 0;
        u.resampler = src_new(SRC_SINC_MEDIUM_QUALITY, u.deviceChannels, &err);
        if (!u.resampler) {
            qWarning() << kTag << "创建重采样器失败:" << name << "err=" << err << "(回退：不重采样，可能有电声)";
            u.needResample = false;
        }
    }

    u.shmName = DraxelDeriveShmName(u.bundleId());
    // Claimed before opening, so two inputs whose ids derive the same region name cannot both
    // write to one ring. The second one fails to build.
    if (!owner.claimRegion(u.shmName)) {
        qWarning() << kTag << "共享内存名称冲突，拒绝采集:" << name << q(u.shmName);
        return fail();
    }
    u.regionClaimed = true;
    u.shmReady = u.shm.open(u.shmName, 2, kShmCapacity);
    if (u.shmReady) {
        u.regionFailures = 0;
        QDebug dbg = qDebug();
        dbg << kTag << "共享内存已创建:" << q(u.shmName) << "cap=" << kShmCapacity << "输出sr=" << 48000
            << "设备sr=" << u.deviceRate << (u.needResample ? "(重采样→48k)" : "(无需重采样)") << "设备ch="
            << inChannels;
        if (u.deviceChannels == 1)
            dbg << "(单声道→复制到双声道)";
    } else if (u.regionFailures++ == 0) {
        // Once per streak: the engine retries with a growing wait.
        qWarning() << kTag << "创建共享内存失败:" << q(u.shmName) << "(继续采集，但驱动将读不到该麦克风)";
    }

    // Initialising and starting come last, because the callback can fire as soon as the unit
    // starts and expects buffers, converter and region to be ready.
    if (sys.unitInitialize(u.unit) != pal::kNoError) {
        qWarning() << kTag << "初始化输入 AudioUnit 失败:" << name;
        return fail();
    }
    if (sys.unitStart(u.unit) != pal::kNoError) {
        qWarning() << kTag << "启动输入 AudioUnit 失败:" << name;
        return fail();
    }
    u.running = true;
    installRateListener(u);
    qDebug() << kTag << "输入 AUHAL 已启动:" << name << "devId=" << u.deviceId << "index=" << u.index
             << "bundleID=" << q(u.bundleId());
    return true;
}

pal::Status InputRenderCB(void *context, std::uint32_t *actionFlags, const pal::TimeStamp *timeStamp,
                          std::uint32_t bus, std::uint32_t frames, pal::BufferList *)
{
    auto *u = static_cast<InputUnit *>(context);
    if (!u || !u->unit)
        return pal::kNoError;
    // A cycle larger than the buffer is dropped whole, as growing the buffer here would allocate
    // on the audio thread.
    if (std::uint64_t(frames) * u->clientChannels > u->captureBuffer.size())
        return pal::kNoError;

    pal::BufferList list;
    list.count = 1;
    list.buffers[0].channels = 2;
    // Two channels of 4-byte floats: 512 frames are 4096 bytes.
    list.buffers[0].byteSize = frames * 8;
    list.buffers[0].data = u->captureBuffer.data();
    const pal::Status st = pal::audioSystem().unitRender(u->unit, actionFlags, timeStamp, bus, frames, &list);
    if (st != pal::kNoError) {
        // Stored before the counter is raised with release order, so a reader that acquires the
        // new count also sees a status at least that recent.
        u->lastRenderError.store(st, std::memory_order_relaxed);
        u->renderErrors.fetch_add(1, std::memory_order_release);
        return pal::kNoError;
    }
    if (u->firstRenderFrames.load(std::memory_order_relaxed) == 0)
        u->firstRenderFrames.store(std::max<std::uint32_t>(frames, 1), std::memory_order_release);

    float *cap = u->captureBuffer.data();
    const bool mono = u->deviceChannels == 1 && u->clientChannels == 2;
    if (!(u->needResample && u->resampler)) {
        // The client format is stereo even for a mono device; the first slot of each frame is
        // copied to the second.
        if (mono)
            for (std::uint32_t i = 0; i < frames; ++i)
                cap[2 * i + 1] = cap[2 * i];
        if (u->owner && u->index <= 0)
            u->owner->micCaptureTicks.fetch_add(1, std::memory_order_relaxed);
        deliver(*u, cap, frames);
        return pal::kNoError;
    }

    // Convert until the whole cycle is consumed; the converter keeps its
    // history between cycles and is never flushed. A mono device converts
    // its one channel, copied to both after.
    if (mono)
        for (std::uint32_t i = 1; i < frames; ++i)
            cap[i] = cap[2 * i];
    const long inChannels = mono ? 1 : 2;
    float *out = u->resampleBuffer.data();
    SRC_DATA sd {};
    sd.data_in = cap;
    sd.input_frames = long(frames);
    sd.data_out = out;
    sd.output_frames = long(u->resampleBuffer.size() / 2);
    sd.end_of_input = 0;
    // Output rate over input rate: a 44100 Hz device gives about 1.088.
    sd.src_ratio = kEngineRate / u->deviceRate;
    bool ticked = false;
    for (;;) {
        if (src_process(u->resampler, &sd) != 0)
            return pal::kNoError;
        if (sd.output_frames_gen >= 1) {
            // The tick counts cycles that produced audio, so several passes of this loop add just
            // one.
            if (!ticked && u->owner && u->index <= 0) {
                u->owner->micCaptureTicks.fetch_add(1, std::memory_order_relaxed);
                ticked = true;
            }
            if (mono)
                for (long i = sd.output_frames_gen - 1; i >= 0; --i)
                    out[2 * i] = out[2 * i + 1] = out[i];
            deliver(*u, out, std::uint32_t(sd.output_frames_gen));
        }
        // Moves past the consumed input, counted in samples. data_out is not moved, so each pass
        // reuses the buffer from its start after the previous block has been delivered.
        sd.data_in += inChannels * sd.input_frames_used;
        sd.input_frames -= sd.input_frames_used;
        // The second condition ends the loop when the converter neither consumes nor produces
        // anything, which would otherwise spin forever on the audio thread.
        if (sd.input_frames <= 0 || (sd.input_frames_used == 0 && sd.output_frames_gen == 0))
            break;
    }
    return pal::kNoError;
}

void reportCaptureEvents(InputUnit &u)
{
    // The logged flags and counts are plain fields, so calls for one unit must not overlap.
    if (!u.firstRenderLogged) {
        if (const std::uint32_t frames = u.firstRenderFrames.load(std::memory_order_acquire)) {
            u.firstRenderLogged = true;
            qDebug() << kTag << "InputRenderCB 首次成功渲染，采集回调已工作 设备=" << q(u.name) << " frames=" << frames;
        }
    }
    const std::uint64_t errors = u.renderErrors.load(std::memory_order_acquire);
    const pal::Status st = u.lastRenderError.load(std::memory_order_relaxed);
    // Logs the 1st, 501st, 1001st failure and so on. If 1200 errors have built up since the start,
    // one call prints three lines, for 1, 501 and 1001, all with the latest status.
    for (; u.renderErrorsLogged * 500 < errors; ++u.renderErrorsLogged)
        qWarning() << kTag << "InputRenderCB AudioUnitRender 失败 st=" << st << " 设备=" << q(u.name)
                   << " 累计失败=" << u.renderErrorsLogged * 500 + 1;
}
