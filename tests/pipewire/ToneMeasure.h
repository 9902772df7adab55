#pragma once
// Frequency and level of a sine in captured samples, robust to a dropout:
// the frequency comes from the median of the periods between rising zero
// crossings (interpolated), so a gap of a few milliseconds in a loaded
// test machine's audio does not move it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct ToneMeasure
{
    double frequency = 0;
    double rms = 0;
};

// `samples` holds `stride`-interleaved frames; channel `channel` is measured.
inline ToneMeasure measureTone(const float *samples, std::size_t frames, std::size_t stride, std::size_t channel,
                               double rate)
{
    ToneMeasure m;
    if (frames < 2)
        return m;
    std::vector<double> crossings;
    double sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = samples[i * stride + channel];
        sum += v * v;
        if (i > 0) {
            const double p = samples[(i - 1) * stride + channel];
            if (p < 0 && v >= 0)
                crossings.push_back(double(i - 1) + p / (p - v));
        }
    }
    m.rms = std::sqrt(sum / double(frames));
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    if (!periods.empty()) {
        std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
        m.frequency = rate / periods[periods.size() / 2];
    }
    return m;
}
