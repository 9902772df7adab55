#include "WriterClock.h"

#include <algorithm>
#include <cmath>

namespace pal::ring {

namespace {
constexpr double kRate = 48000;
constexpr double kLagDecay = 2;   // frames a second (42 ppm)
constexpr int kStampSteps = 16;
constexpr std::uint32_t kLongStepUs = 1024 * 1'000'000u / 48000;
constexpr double kClockGain = 1.0 / 16;
constexpr double kClockResetUs = 25'000;
constexpr double kLateFrames = 64;
constexpr int kNewQuantumSteps = 3;
}

void WriterClock::reset()
{
    *this = WriterClock {};
}

void WriterClock::noteStep(double step)
{
    if (m_stepFrames <= 0) {
        m_stepFrames = step;
        return;
    }
    // Its median, which a catch-up of two blocks does not move; a new
    // quantum (a few steps in a row more than half as long again, or at most
    // half as long) is taken at once, and the phase kept for the old one
    // with it.
    // A long step followed by a usual one was a catch-up after a stall, not
    // a new quantum: the lag it allowed (its block taken for the newest) is
    // no phase of the blocks.
    const bool longStep = step > 1.5 * m_stepFrames;
    if (m_longStep && !longStep)
        m_lagPeak = std::min(m_lagPeak, std::max(m_stepFrames, step) + kLateFrames);
    m_longStep = longStep;
    m_longer = longStep ? m_longer + 1 : 0;
    m_shorter = step < m_stepFrames / 2 ? m_shorter + 1 : 0;
    if (m_longer >= kNewQuantumSteps || m_shorter >= kNewQuantumSteps) {
        // Longer blocks may be met at any phase until the reads have seen it.
        m_lagPeak = m_longer ? std::max(m_lagPeak, step) : std::min(m_lagPeak, step);
        m_periodFloor = std::min(m_periodFloor, step);
        m_stepFrames = step;
        m_longer = m_shorter = 0;
        return;
    }
    m_stepFrames += std::copysign(m_stepFrames / 64, step - m_stepFrames);
}

WriterClock::Reading WriterClock::observe(std::uint32_t t1, std::uint32_t t2, std::uint32_t counter,
                                          std::uint64_t nowNs, std::uint32_t bound, std::uint32_t frames,
                                          bool drifting)
{
    Reading r;
    // A stamp is taken only when it belongs to the counter loaded between.
    if (t1 != 0 && t1 == t2) {
        const auto nowUs32 = std::uint32_t(nowNs / 1000);
        const std::uint32_t sinceUs = nowUs32 - t1;
        const double nowUs = double(nowNs) / 1000;
        if (sinceUs < 1'000'000u) {
            const double stampUs = nowUs - double(sinceUs);
            if (t1 != m_lastStamp || !m_set) {
                // The clock runs at the nominal rate from its last stamp to
                // this one, then moves a little towards the stamp; a stamp
                // far off (a stall, a restart) sets it afresh.
                const double step = double(std::uint32_t(counter - m_counter) / 2);
                const double predicted = m_writerUs + step * 1e6 / kRate;
                const double error = stampUs - predicted;
                if (!m_set || std::fabs(error) > kClockResetUs) {
                    m_writerUs = stampUs;
                } else {
                    m_writerUs = predicted + error * kClockGain;
                    noteStep(step);
                }
                m_counter = counter;
                m_set = true;
            }
            r.lag = std::clamp((nowUs - m_writerUs) * kRate / 1e6, 0.0, double(bound));
            // Longer ago than the writer's usual step (or its newest block,
            // a new quantum's): a writer a cycle late, which the margin is
            // for, not the phase of its blocks.
            const double usual = std::max(m_stepFrames, m_lastBlock);
            r.late = usual > 0 && r.lag > usual + kLateFrames;
            // A little past it is the reader's own lateness in its cycle.
            if (usual > 0)
                r.lag = std::min(r.lag, usual);
        } else {
            m_set = false;
        }
        if (t1 != m_lastStamp) {
            // The first steps between stamps tell the block period before the
            // lag shows it. A long step counts only when the reads that saw it
            // were less than half of it apart: one block, not a long cycle's many.
            const std::uint32_t stepUs = t1 - m_lastStamp;
            const bool oneBlock = stepUs <= kLongStepUs || nowNs - m_lastReadNs < std::uint64_t(stepUs) * 500;
            if (m_lastStamp != 0 && stepUs < 1'000'000u && oneBlock) {
                const double step = double(stepUs) * kRate / 1e6;
                // A block written late took no longer than the frames it holds.
                m_lastBlock = std::min(step, double(std::uint32_t(counter - m_stampCounter) / 2));
                if (m_stampSteps < kStampSteps)
                    m_periodFloor = m_stampSteps++ ? std::min(m_periodFloor, step) : step;
            }
            m_lastStamp = t1;
            m_stampCounter = counter;
        }
    }
    m_lastReadNs = nowNs;
    // While the clocks agree the phase stays where it is and the excess is
    // given back slowly; while they drift every phase is swept: kept.
    // Past the usual step (a catch-up's block taken for the newest, not yet
    // a new quantum) a lag is no phase of the blocks either.
    const double decay = drifting ? 0.0 : kLagDecay * frames / kRate;
    const bool pastUsual = m_stepFrames > 0 && r.lag > m_stepFrames + kLateFrames;
    m_lagPeak = std::max(r.late || pastUsual ? 0.0 : r.lag, m_lagPeak - decay);
    if (m_stampSteps >= kStampSteps)
        m_periodFloor = std::max(0.0, m_periodFloor - decay);
    return r;
}

} // namespace pal::ring
