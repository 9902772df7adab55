#include "Mixer.h"
#include "AppCapture.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <set>

namespace veldrv {

using namespace pal;

namespace {
constexpr std::uint32_t kMixRate = 48000;   // the buses' rate
// A bus not pulled for three of its cycles and this long has paused.
constexpr std::uint64_t kPauseSlackNs = 30'000'000;

std::uint64_t monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

std::uint32_t writeCounters(const Snapshot *s, bool *any)
{
    std::uint32_t sum = 0;
    *any = false;
    if (s)
        for (const auto &r : s->micFor)
            if (r && r->attached()) {
                sum += r->writeCounter();
                *any = true;
            }
    return sum;
}
}

void Mixer::collectRetired()
{
    Snapshot *old = m_retired.exchange(nullptr, std::memory_order_acq_rel);
    if (!old)
        return;
    // Mixed by before its successor was stored as retired: never `old`.
    if (Snapshot *now = mixing())
        now->plan->takePeaksOf(*old->plan);
    delete old;
}

void Mixer::publish(Snapshot *s, bool micLive)
{
    m_micLive = micLive;
    m_micStalled = false;
    collectRetired();
    delete m_pending.exchange(s, std::memory_order_acq_rel);
    m_latest = s;
    wake();
}

void Mixer::freeAll()
{
    // The newest plan is the pending or the current one: free each
    // snapshot once.
    std::set<Snapshot *> snapshots {m_retired.exchange(nullptr), m_pending.exchange(nullptr), m_current, m_latest};
    for (Snapshot *s : snapshots)
        delete s;
    m_current = nullptr;
    m_mixing = nullptr;
    m_latest = nullptr;
}

namespace {
struct SnapInputs : mix::Inputs
{
    Snapshot &s;
    std::uint32_t prime;   // samples an application's ring waits for
    std::uint64_t dry = 0;   // microphone reads that ran dry
    SnapInputs(Snapshot &snap, std::uint32_t primeSamples) : s(snap), prime(primeSamples) {}

    bool addApps(const std::vector<AppInput *> &apps, float *out, std::uint32_t frames, bool any)
    {
        float tmp[2 * mix::kMaxBlockFrames];
        for (AppInput *a : apps) {
            if (!a->ring.read(any ? tmp : out, 2 * frames, prime))
                continue;
            if (any)
                for (std::uint32_t j = 0; j < 2 * frames; ++j)
                    out[j] += tmp[j];
            any = true;
        }
        return any;
    }

    bool fetch(std::size_t i, const mix::Entry &, float *out, std::uint32_t frames) override
    {
        bool any = false;
        if (s.micFor[i]) {
            ShmRingReader &r = *s.micFor[i];
            const std::uint64_t before = r.underruns();
            r.read(out, frames);
            dry += r.underruns() - before;
            any = true;
        }
        return addApps(s.appsFor[i], out, frames, any);
    }

    bool fetchUnrouted(float *out, std::uint32_t frames) override
    {
        return addApps(s.unrouted, out, frames, false);
    }
};
}

bool Mixer::adoptPending()
{
    if (m_retired.load(std::memory_order_acquire))
        return false;
    Snapshot *p = m_pending.exchange(nullptr, std::memory_order_acq_rel);
    if (!p)
        return false;
    Snapshot *old = m_current;
    m_current = p;
    m_mixing.store(p, std::memory_order_release);
    m_retired.store(old, std::memory_order_release);
    wake();   // the main loop frees the retired one
    return true;
}

void Mixer::mixOne()
{
    adoptPending();
    float mon[2 * kBlock], str[2 * kBlock];
    if (m_current) {
        // Two seconds without a write to any region: let the graph rest; a
        // write seen here ends the rest (the main loop also watches).
        bool any = false;
        const std::uint32_t sum = writeCounters(m_current, &any);
        if (!m_micStalled.load(std::memory_order_relaxed)) {
            if (any && sum == m_micCounters) {
                m_micQuietFrames += kBlock;
                if (m_micQuietFrames >= 2 * kMixRate) {
                    m_micStalled = true;
                    wake();
                }
            } else {
                m_micQuietFrames = 0;
            }
        } else if (any && sum != m_micCounters) {
            m_micQuietFrames = 0;
            m_micStalled = false;
            wake();
        }
        m_micCounters = sum;
    }
    if (m_current) {
        // An application's capture and our buses run in one cycle in either
        // order: its ring holds a cycle and a block before it is read.
        const std::uint32_t cycle = m_cycleFrames.load(std::memory_order_relaxed);
        SnapInputs in(*m_current, 2 * std::max<std::uint32_t>(1024, cycle + kBlock));
        mix::mixBlock(*m_current->plan, in, mon, str, kBlock);
        if (in.dry) {
            m_micUnderruns.fetch_add(in.dry, std::memory_order_relaxed);
            wake();   // logged by the main loop
        }
    } else {
        std::fill(std::begin(mon), std::end(mon), 0.0f);
        std::fill(std::begin(str), std::end(str), 0.0f);
    }
    const float *blocks[2] = {mon, str};
    for (int bus = 0; bus < 2; ++bus) {
        Fifo &f = m_fifo[bus];
        if (f.size + kBlock > kFifoFrames) {   // nobody takes this bus: drop the oldest
            f.head = (f.head + kBlock) % kFifoFrames;
            f.size -= kBlock;
        }
        std::uint32_t pos = (f.head + f.size) % kFifoFrames;
        for (std::uint32_t j = 0; j < kBlock; ++j) {
            f.data[2 * pos] = blocks[bus][2 * j];
            f.data[2 * pos + 1] = blocks[bus][2 * j + 1];
            pos = (pos + 1) % kFifoFrames;
        }
        f.size += kBlock;
    }
}

void Mixer::pull(int bus, float *out, std::uint32_t frames)
{
    Fifo &f = m_fifo[bus];
    constexpr std::uint32_t kMost = kFifoFrames - kBlock;
    if (frames > kMost) {   // longer than any cycle the graph allows
        std::fill(out + 2 * std::size_t(kMost), out + 2 * std::size_t(frames), 0.0f);
        frames = kMost;
    }
    m_cycleFrames.store(frames, std::memory_order_relaxed);
    // A bus that resumes after a pause starts silent: nothing from before
    // the pause, in the buses or (when the whole graph paused) the inputs.
    const std::uint64_t now = monotonicNs();
    const std::uint64_t pause = std::uint64_t(frames) * 3'000'000'000u / kMixRate + kPauseSlackNs;
    if (now - m_lastAnyPullNs > pause) {
        restartInputs();
    } else if (now - m_lastPullNs[bus] > pause) {
        f.head = f.size = 0;
    }
    m_lastPullNs[bus] = m_lastAnyPullNs = now;
    // What piled up while this bus was not taken is stale. The other bus's
    // pull in the same cycle leaves up to a cycle and two blocks less two
    // here (this bus's rest and the blocks mixed for the other): that is
    // kept, or the buses would take the inputs faster than they are written.
    // Whole blocks beyond it go, so the two buses stay in step.
    if (f.size >= frames + 2 * kBlock) {
        const std::uint32_t drop = (f.size - frames) / kBlock * kBlock;
        f.head = (f.head + drop) % kFifoFrames;
        f.size -= drop;
    }
    while (f.size < frames)
        mixOne();
    for (std::uint32_t j = 0; j < frames; ++j) {
        out[2 * j] = f.data[2 * f.head];
        out[2 * j + 1] = f.data[2 * f.head + 1];
        f.head = (f.head + 1) % kFifoFrames;
    }
    f.size -= frames;
    if (bus == 0)
        applyOutputGain(out, frames);
}

void Mixer::restartInputs()
{
    for (Fifo &f : m_fifo)
        f.head = f.size = 0;
    if (!m_current)
        return;
    for (const auto &r : m_current->micFor)
        if (r)
            r->restart();
    for (const auto &a : m_current->keep)
        a->ring.reset();
    // Peaks of the sound before the pause are no level of now.
    float l, r;
    pal::mix::Plan &plan = *m_current->plan;
    for (std::size_t i = 0; i < plan.entries().size(); ++i)
        plan.entryPeak(i).take(l, r);
    plan.monitorPeak().take(l, r);
    plan.streamPeak().take(l, r);
}

bool Mixer::micWrittenAgain()
{
    if (!m_micStalled.load()) {
        m_stallSumKnown = false;
        return false;
    }
    bool any = false;
    const std::uint32_t sum = writeCounters(m_latest, &any);
    if (!m_stallSumKnown) {
        m_stallSum = sum;
        m_stallSumKnown = true;
        return false;
    }
    if (!any || sum == m_stallSum)
        return false;
    m_micStalled = false;
    m_stallSumKnown = false;
    return true;
}

// FENRO Output's volume on what the user hears, ramped over the cycle in
// which it changes.
void Mixer::applyOutputGain(float *out, std::uint32_t frames)
{
    for (int c = 0; c < 2; ++c) {
        const float target = m_outGain[c].load(std::memory_order_relaxed);
        const float from = m_appliedGain[c];
        if (from == target && target == 1.0f)
            continue;
        const float step = frames ? (target - from) / float(frames) : 0.0f;
        float g = from;
        for (std::uint32_t j = 0; j < frames; ++j) {
            g = from == target ? target : from + step * float(j + 1);
            out[2 * j + c] *= g;
        }
        m_appliedGain[c] = target;
    }
}

} // namespace veldrv
