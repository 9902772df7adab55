#pragma once

#include <cstdint>

namespace pal::ring {

// Band-limited interpolation of interleaved stereo out of a ring of floats
// shared with a writer: a Kaiser-windowed sinc of kTaps taps at 256 phases,
// each phase summing to 1. Samples are loaded one at a time with relaxed
// atomic loads; a sample that is not finite is taken as 0.
class SincResampler
{
public:
    static constexpr int kTaps = 16;
    static constexpr int kLookahead = kTaps / 2;   // frames past the read position

    // Builds the filter table (call once off the audio thread).
    static void prepare();

    // Makes up to `frames` output frames from `ring` (`mask` + 1 samples),
    // starting at sample index `index` plus `frac` frames and stepping
    // `ratio` input frames per output frame (0.5 < ratio < 2). Reads no
    // sample at or past index `end` (the writer's counter): returns fewer
    // frames when the input runs out. `index` and `frac` are moved on by
    // what was made.
    static std::uint32_t run(const float *ring, std::uint32_t mask, std::uint32_t end, std::uint32_t &index,
                             double &frac, double ratio, float *out, std::uint32_t frames);
};

} // namespace pal::ring
