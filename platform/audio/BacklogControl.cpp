#include "BacklogControl.h"

#include <algorithm>
#include <cmath>

namespace pal::ring {

namespace {
constexpr double kRate = 48000;
constexpr double kGainP = 5e-6;     // ratio per frame of error
constexpr double kGainI = 5e-7;     // ratio per frame of error and second
constexpr double kMaxDrift = 0.0008;
constexpr double kMaxRatioOffset = 0.001;
constexpr double kTrimFrames = 240;  // standing excess skipped at once
constexpr double kAcquireSlack = 16;
constexpr std::uint32_t kTrackWindow = 12000;
constexpr std::uint32_t kAcquireWindow = 2048;
constexpr double kIntegrateFrames = 96;
constexpr int kSettleWindows = 4;
// An underrun's raise of the margin is held until the reads have been
// served this long without running dry.
constexpr std::uint64_t kHoldFrames = 2 * 48000;
}

BacklogControl::BacklogControl(std::uint32_t baseMargin)
    : m_baseMargin(std::min(baseMargin, kMaxMarginFrames)),
      m_margin(m_baseMargin),
      m_sinceUnderrun(kHoldFrames)
{
}

void BacklogControl::reset()
{
    m_margin = m_baseMargin;
    m_ratio = 1;
    m_integral = 0;
    m_trims = 0;
    m_sinceUnderrun = kHoldFrames;
    reacquire();
}

void BacklogControl::reacquire()
{
    m_tracked = 0;
    m_acquiring = true;
    m_lowWater = 1e30;
    m_windowFrames = 0;
}

void BacklogControl::note(double headroom)
{
    m_lowWater = std::min(m_lowWater, headroom);
}

void BacklogControl::underrun(double raise)
{
    m_margin = std::min(m_margin + std::max(0.0, raise), double(kMaxMarginFrames));
    m_sinceUnderrun = 0;
    reacquire();
}

std::uint32_t BacklogControl::served(std::uint32_t frames, std::uint32_t cycle, double floor)
{
    m_windowFrames += frames;
    m_sinceUnderrun = std::min(m_sinceUnderrun + frames, kHoldFrames);
    if (m_sinceUnderrun >= kHoldFrames && m_margin > m_baseMargin) {
        // The writer held steady: the raise is given back at once, the
        // excess it left skipped by the next window, not slewed for seconds.
        m_margin = m_baseMargin;
        reacquire();
    }
    const std::uint32_t window = std::max(m_acquiring ? kAcquireWindow : kTrackWindow, 4 * cycle);
    if (m_windowFrames < window)
        return 0;
    const double seconds = double(m_windowFrames) / kRate;
    // Long cycles are steered seldom: their margin grows with them.
    const double target = floor + std::max(m_margin, double(cycle) / 32);
    const double error = m_lowWater - target;
    const bool seen = m_lowWater < 1e29;   // some read found the writer in time
    m_lowWater = 1e30;
    m_windowFrames = 0;
    if (!seen)
        return 0;
    if (m_acquiring) {
        // The first window after a start shows where the cycles meet.
        m_acquiring = false;
        return error > kAcquireSlack ? std::uint32_t(error) : 0;
    }
    if (error > kTrimFrames) {
        // A standing backlog (a late writer caught up): skipped, not slewed.
        ++m_trims;
        return std::uint32_t(error);
    }
    // The integral is left alone while the reader settles after a start and
    // while the margin is raised (the backlog that follows it is no drift of
    // the clocks).
    if (std::fabs(error) < kIntegrateFrames && m_margin == m_baseMargin && ++m_tracked > kSettleWindows)
        m_integral = std::clamp(m_integral + kGainI * error * seconds, -kMaxDrift, kMaxDrift);
    m_ratio = 1.0 + std::clamp(m_integral + kGainP * error, -kMaxRatioOffset, kMaxRatioOffset);
    return 0;
}

} // namespace pal::ring
