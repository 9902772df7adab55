/*
 * Resamples interleaved stereo by sliding a 16-tap windowed-sinc filter over the ring. sincTable()
 * builds the coefficients once, one row per fractional position, and run() picks the nearest row
 * for each output frame. run() keeps no state of its own: the caller holds `index` and `frac` and
 * passes them back in to go on without a break.
 */
#include "SincResampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace pal::ring {

namespace {
constexpr int kTaps = SincResampler::kTaps;
constexpr int kLookahead = SincResampler::kLookahead;
constexpr int kPhases = 256;
// And the 257th phase, one whole frame on.
struct SincTable
{
    // Rounding `frac` to the nearest 1/256 can give 256, for example 0.999 * 256 + 0.5 = 256.244,
    // so that last row has to exist.
    float h[kPhases + 1][kTaps];
};

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

const SincTable &sincTable()
{
    static const SincTable table = [] {
        SincTable t {};
        constexpr double kCutoff = 0.9;   // of the Nyquist frequency
        constexpr double kBeta = 7.0;
        for (int p = 0; p <= kPhases; ++p) {
            const double frac = double(p) / kPhases;
            double sum = 0;
            double h[kTaps];
            for (int k = 0; k < kTaps; ++k) {
                // Tap 7 sits on the read frame: at frac 0.25, x runs from -7.25 to 7.75.
                const double x = double(k - (kLookahead - 1)) - frac;
                const double r = x / kLookahead;
                const double w = std::fabs(r) < 1 ? besselI0(kBeta * std::sqrt(1 - r * r)) / besselI0(kBeta) : 0;
                const double a = std::numbers::pi * kCutoff * x;
                h[k] = kCutoff * (x == 0 ? 1 : std::sin(a) / a) * w;
                sum += h[k];
            }
            for (int k = 0; k < kTaps; ++k)
                t.h[p][k] = float(h[k] / sum);
        }
        return t;
    }();
    return table;
}
}

void SincResampler::prepare()
{
    sincTable();
}

std::uint32_t SincResampler::run(const float *ring, std::uint32_t mask, std::uint32_t end, std::uint32_t &index,
                                 double &frac, double ratio, float *out, std::uint32_t frames)
{
    float *shared = const_cast<float *>(ring);
    auto load = [&](std::uint32_t i) {
        return std::atomic_ref<float>(shared[i & mask]).load(std::memory_order_relaxed);
    };
    // The input of a few output frames at a time, copied out of the shared
    // ring once.
    const SincTable &t = sincTable();
    constexpr std::uint32_t kPart = 128;
    // 128 steps of less than 2 frames move on by less than 256, and the filter needs 16 more at
    // its last position.
    constexpr std::uint32_t kSpan = 2 * kPart + 2 * kLookahead + 2;   // frames, ratio < 2
    float in[2 * kSpan];
    std::uint32_t made = 0;
    while (made < frames) {
        // The filter reaches 7 frames back, so those must still be in the ring. Unsigned
        // subtraction keeps the count right when the counters wrap, as long as `end` is not behind
        // `first`.
        const std::uint32_t first = index - 2 * (kLookahead - 1);
        const std::uint32_t ready = std::min<std::uint32_t>((end - first) / 2, kSpan);
        // A non-finite sample would spread over the filter's reach.
        for (std::uint32_t j = 0; j < 2 * ready; ++j) {
            const float v = load(first + j);
            in[j] = std::isfinite(v) ? v : 0.0f;
        }
        std::uint32_t pos = 0;   // frames into `in`
        const std::uint32_t stop = std::min(frames, made + kPart);
        for (; made < stop; ++made) {
            if (pos + kTaps > ready)
                break;
            const float *h = t.h[int(frac * kPhases + 0.5)];
            const float *x = in + 2 * pos;
            float l = 0, r = 0;
            for (int k = 0; k < kTaps; ++k) {
                l += h[k] * x[2 * k];
                r += h[k] * x[2 * k + 1];
            }
            out[2 * made] = l;
            out[2 * made + 1] = r;
            // With frac 0.75 and ratio 1.5 the sum is 2.25: two frames on, and frac becomes 0.25.
            frac += ratio;
            const double whole = std::floor(frac);
            frac -= whole;
            pos += std::uint32_t(whole);
        }
        index += 2 * pos;
        if (made < stop)
            break;   // the input ran out
    }
    return made;
}

} // namespace pal::ring
