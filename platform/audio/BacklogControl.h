#pragma once

#include <cstdint>

namespace pal::ring {

// How far a reader keeps behind the writer of a ring. At every read the
// reader notes its headroom, the frames left beyond what the read needed; a
// window's lowest headroom is what the cycles really had to spare, whatever
// the writer's and the reader's cycle sizes and phases. Each window steers
// that lowest headroom to a target (the writer's lag peak plus a margin) by
// a proportional-integral control of the resampling ratio, whose integral
// learns the clocks' drift; a standing excess of more than a few
// milliseconds is skipped at once. The first window after a start goes
// straight to the target. An underrun raises the margin until the reads
// have been served for two seconds without running dry; then the margin is
// back at its base and the next window aligns the backlog to it.
class BacklogControl
{
public:
    explicit BacklogControl(std::uint32_t baseMargin);

    // Everything as at a start: ratio 1, no drift, the base margin.
    void reset();
    // The next window aligns the backlog again (after a start or a gap).
    void reacquire();
    // A read's headroom (frames), when the writer was not late.
    void note(double headroom);
    // After a full read of `frames`: ends the window when it is long enough
    // for `cycle`, steering towards `floor` (the writer's lag) plus the
    // margin. Returns the frames to skip now (0 when none).
    std::uint32_t served(std::uint32_t frames, std::uint32_t cycle, double floor);
    // A read that ran dry: the margin grows by `raise` (bounded).
    void underrun(double raise);

    double ratio() const { return m_ratio; }
    double margin() const { return m_margin; }
    // What an underrun added to the margin is still as much as the base
    // margin (an underrun a few seconds ago).
    bool raised() const { return m_margin >= 2.0 * m_baseMargin; }
    // The drift learnt (input frames per output frame, beside 1).
    double drift() const { return m_integral; }
    std::uint64_t trims() const { return m_trims; }

    static constexpr std::uint32_t kMaxMarginFrames = 2048;

private:
    const std::uint32_t m_baseMargin;
    double m_margin;
    double m_ratio = 1;
    double m_integral = 0;
    bool m_acquiring = true;
    int m_tracked = 0;   // windows steered since the last start
    double m_lowWater = 1e30;
    std::uint32_t m_windowFrames = 0;
    std::uint64_t m_sinceUnderrun;   // frames served since the last underrun (up to the hold)
    std::uint64_t m_trims = 0;
};

} // namespace pal::ring
