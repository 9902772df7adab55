/*
 * Mixes a monitor and a stream bus, block by block, from the microphone rings named in a routing
 * table. Writing the table rebuilds the mix plan and the set of ring readers; the thread begun by
 * start(), or a direct processBlock(), then runs process(), which pulls samples through RingInputs
 * into mix::mixBlock and records both buses. One mutex guards plan, sources, levels and
 * recordings, so a table write falls between two blocks. A second mutex guards the running flag,
 * which lets stop() reach the thread while a block is being mixed.
 */
#include "SimVirtualDriver.h"
#include "MixCore.h"
#include "ShmRingReader.h"

#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace pal {

namespace {
constexpr std::uint32_t kBlockFrames = 256;
constexpr double kRate = 48000.0;
constexpr int kLevelBlocks = 10;                  // about 53 ms
// Two channels at 48000 frames a second for 10 seconds: 960000 floats.
constexpr std::size_t kRecordSamples = 2 * 48000 * 10;
// Eight blocks of 256 frames make a check about every 43 ms.
constexpr int kReopenCheckBlocks = 8;

struct Recording
{
    std::deque<float> samples;
    void append(const float *p, std::size_t n)
    {
        // The new samples go in first and the oldest then fall off the front; with 960000 stored,
        // a block of 512 samples pushes out the 512 oldest.
        samples.insert(samples.end(), p, p + n);
        while (samples.size() > kRecordSamples)
            samples.pop_front();
    }
    std::vector<float> take()
    {
        std::vector<float> out(samples.begin(), samples.end());
        samples.clear();
        return out;
    }
};

struct Source
{
    std::unique_ptr<ShmRingReader> reader;
    std::uint64_t opens = 0;
    Recording tap;
};

}

struct SimVirtualDriver::Impl
{
    mutable std::mutex mutex;
    std::unique_ptr<mix::Plan> plan = std::make_unique<mix::Plan>(QVariantList{});
    std::map<QString, Source> sources;     // by bundle ID, kept across table writes
    QVariantList levels;
    Recording monitor, stream;
    bool recording = true;
    int blockCount = 0;

    std::thread thread;
    std::mutex runMutex;
    std::condition_variable runCv;
    bool running = false;

    // Call with `mutex` held. Readers whose bundle ID is still in the table are moved over, so
    // their counters and tap survive the write; the others are destroyed when `sources` is
    // replaced.
    void rebuild(const QVariantList &t)
    {
        plan = std::make_unique<mix::Plan>(t);
        std::map<QString, Source> keep;
        for (const mix::Entry &e : plan->entries()) {
            if (e.kind != mix::Kind::Microphone || keep.count(e.bundleId))
                continue;
            auto it = sources.find(e.bundleId);
            if (it != sources.end()) {
                keep.emplace(e.bundleId, std::move(it->second));
            } else {
                Source s;
                s.reader = std::make_unique<ShmRingReader>(ownRegionName(e.bundleId.toStdString()));
                // A failed attach still leaves the source in place, with `opens` at 0; process()
                // looks at the reader again later.
                if (s.reader->attach())
                    ++s.opens;
                keep.emplace(e.bundleId, std::move(s));
            }
        }
        sources = std::move(keep);
        levels = plan->takeLevels();
    }

    // Microphone rings; applications have no audio here.
    struct RingInputs : mix::Inputs
    {
        Impl &d;
        explicit RingInputs(Impl &impl) : d(impl) {}
        bool fetch(std::size_t, const mix::Entry &e, float *out, std::uint32_t frames) override
        {
            if (e.kind != mix::Kind::Microphone)
                return false;
            auto it = d.sources.find(e.bundleId);
            if (it == d.sources.end())
                return false;
            Source &s = it->second;
            const std::uint32_t got = s.reader->read(out, frames);
            // The tap gets just the frames that came from the ring, two samples per frame, while
            // the mixer is told the fetch succeeded even when `got` is below `frames`.
            if (d.recording)
                s.tap.append(out, 2 * got);
            return true;
        }
    };

    void process()
    {
        std::lock_guard lock(mutex);
        float mon[2 * kBlockFrames];
        float str[2 * kBlockFrames];
        // Done before mixing, so a ring that has been replaced can be picked up in this same
        // block. The count starts at 0, which makes the very first block check too.
        if (blockCount % kReopenCheckBlocks == 0) {
            for (auto &[id, s] : sources) {
                if (s.reader->replacedOrGone()) {
                    s.reader->detach();
                    if (s.reader->attach())
                        ++s.opens;
                }
            }
        }
        RingInputs inputs(*this);
        mix::mixBlock(*plan, inputs, mon, str, kBlockFrames);
        if (recording) {
            monitor.append(mon, 2 * kBlockFrames);
            stream.append(str, 2 * kBlockFrames);
        }
        // Incremented after the mix, so blocks 10, 20, 30 and so on publish new levels.
        if (++blockCount % kLevelBlocks == 0)
            levels = plan->takeLevels();
    }

    // Deadlines advance by a fixed 5333333 ns from the previous deadline, not from the end of the
    // work, so mixing time does not slow the pace. A thread that is late by less than 200 ms
    // catches up, since waiting for a past deadline returns at once.
    void loop()
    {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        const auto period = std::chrono::nanoseconds(std::int64_t(kBlockFrames * 1e9 / kRate));
        std::unique_lock lk(runMutex);
        while (running) {
            // process() runs without runMutex, so stop() can clear the flag without waiting for
            // the block to end.
            lk.unlock();
            process();
            next += period;
            const auto now = clock::now();
            if (now - next > std::chrono::milliseconds(200))
                next = now;   // fell far behind: start over from now
            lk.lock();
            runCv.wait_until(lk, next, [this] { return !running; });
        }
    }
};

SimVirtualDriver::SimVirtualDriver() : d(std::make_unique<Impl>()) {}

SimVirtualDriver::~SimVirtualDriver()
{
    stop();
}

void SimVirtualDriver::start()
{
    std::lock_guard lk(d->runMutex);
    if (d->running)
        return;
    d->running = true;
    d->thread = std::thread([this] {
        // Named so that tools tell the stand-in driver from the application.
        pthread_setname_np(pthread_self(), "sim-driver");
        d->loop();
    });
}

void SimVirtualDriver::stop()
{
    {
        // The lock ends before join(): the thread needs runMutex to see the cleared flag, and
        // joining under it would deadlock.
        std::lock_guard lk(d->runMutex);
        if (!d->running)
            return;
        d->running = false;
    }
    d->runCv.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

// Leaves the recording switch and the thread as they are.
void SimVirtualDriver::reset()
{
    std::lock_guard lock(d->mutex);
    d->sources.clear();
    d->rebuild({});
    d->monitor.samples.clear();
    d->stream.samples.clear();
}

void SimVirtualDriver::processBlock()
{
    d->process();
}

void SimVirtualDriver::setRoutingTable(const QVariantList &table)
{
    std::lock_guard lock(d->mutex);
    d->rebuild(table);
}

QVariantList SimVirtualDriver::routingTable() const
{
    std::lock_guard lock(d->mutex);
    return d->plan->table();
}

QVariantList SimVirtualDriver::levels() const
{
    std::lock_guard lock(d->mutex);
    return d->levels;
}

SimVirtualDriver::EntryStats SimVirtualDriver::entryStats(const QString &bundleId) const
{
    std::lock_guard lock(d->mutex);
    EntryStats s;
    auto it = d->sources.find(bundleId);
    if (it == d->sources.end())
        return s;
    const ShmRingReader &r = *it->second.reader;
    s.found = true;
    s.attached = r.attached();
    s.writerId = r.writerId();
    s.framesRead = r.framesRead();
    s.underruns = r.underruns();
    s.overruns = r.overruns();
    s.opens = it->second.opens;
    return s;
}

std::vector<float> SimVirtualDriver::takeMonitorBus()
{
    std::lock_guard lock(d->mutex);
    return d->monitor.take();
}

std::vector<float> SimVirtualDriver::takeStreamBus()
{
    std::lock_guard lock(d->mutex);
    return d->stream.take();
}

std::vector<float> SimVirtualDriver::takeEntryStream(const QString &bundleId)
{
    std::lock_guard lock(d->mutex);
    auto it = d->sources.find(bundleId);
    return it == d->sources.end() ? std::vector<float>{} : it->second.tap.take();
}

void SimVirtualDriver::setRecording(bool on)
{
    std::lock_guard lock(d->mutex);
    d->recording = on;
    if (!on) {
        d->monitor.samples = {};
        d->stream.samples = {};
        for (auto &[id, s] : d->sources)
            s.tap.samples = {};
    }
}

void SimVirtualDriver::clearRecordings()
{
    std::lock_guard lock(d->mutex);
    d->monitor.samples.clear();
    d->stream.samples.clear();
    for (auto &[id, s] : d->sources)
        s.tap.samples.clear();
}

} // namespace pal
