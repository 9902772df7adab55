#pragma once

#include <cstdint>

namespace pal::ring {

// The writer of a microphone region runs on its own clock and writes in
// blocks, each stamped (microseconds of the monotonic clock, modulo 2^32)
// before its counter. This follows the writer's time from those stamps,
// smoothed so that its scheduling jitter is no backlog, and tells at each
// read how long ago (in frames) the writer would have written its newest
// frame had it written continuously: the blocks' quantisation is not a
// backlog. It also keeps the largest such lag (the phase the reads meet the
// blocks at) and the writer's shortest block period seen at the start.
class WriterClock
{
public:
    struct Reading
    {
        double lag = 0;     // frames, at most the writer's usual step
        bool late = false;  // the writer is a whole step late
    };

    void reset();
    // One read: `t1` and `t2` are the stamp loaded before and after the
    // counter `counter` (samples); `bound` caps the lag (the writer's largest
    // step between reads); `frames` is the read's length, and `drifting`
    // says the clocks are seen to drift (the peak is then kept).
    Reading observe(std::uint32_t t1, std::uint32_t t2, std::uint32_t counter, std::uint64_t nowNs,
                    std::uint32_t bound, std::uint32_t frames, bool drifting);

    // The largest lag, given back slowly while the clocks agree.
    double lagPeak() const { return m_lagPeak; }
    // The writer's shortest block period from its first stamps (frames).
    double periodFloor() const { return m_periodFloor; }
    // The writer's usual step between the stamps seen (frames; 0 unknown).
    double stepFrames() const { return m_stepFrames; }
    // How long the writer took for its newest block (frames), when the reads
    // saw it as one block; 0 unknown.
    double lastBlock() const { return m_lastBlock; }

private:
    void noteStep(double step);

    double m_lagPeak = 0;
    std::uint32_t m_lastStamp = 0;
    std::uint32_t m_stampCounter = 0;   // the counter that came with m_lastStamp
    double m_periodFloor = 0;
    double m_lastBlock = 0;
    int m_stampSteps = 0;
    std::uint64_t m_lastReadNs = 0;
    // The time (us) the writer's frame at m_counter was written.
    double m_writerUs = 0;
    std::uint32_t m_counter = 0;
    bool m_set = false;
    double m_stepFrames = 0;
    int m_longer = 0, m_shorter = 0;   // steps in a row far from the usual one
    bool m_longStep = false;            // the last step was well past the usual one
};

} // namespace pal::ring
