/*
 * Turns a filter type, frequency, width and gain into biquad coefficients and runs interleaved
 * float audio through them, one frame or one block at a time. Channels share one coefficient set,
 * but each has its own history in its section, so Init must allocate the sections before audio can
 * be filtered. Setters recompute coefficients while leaving history alone, so a change takes
 * effect in the middle of a running signal. The equalizer owns an array of such filters and feeds
 * the output of each band to the next. Nothing here locks, so callers must keep parameter changes
 * and processing of one filter from overlapping.
 */
#include "BiquadFilter.h"

#include <cfloat>
#include <cmath>
#include <cstring>

FBiquadFilter::~FBiquadFilter()
{
    delete[] sections;
}

void FBiquadFilter::Init(float rate, int ch, EBiquadFilter::Type t, float freq, float bw, float gain)
{
    sampleRate = rate;
    channels = ch > 0 ? ch : 0;
    type = t;
    frequency = freq < 20.0f ? 20.0f : freq;
    bandwidth = bw;
    gainDB = gain;
    // Freeing the old sections lets Init be called again with another channel count. The new ones
    // must exist before the coefficients are calculated, because the results are written straight
    // into them.
    delete[] sections;
    sections = channels > 0 ? new FBiquad[channels] : nullptr;
    CalculateBiquadCoefficients();
}

void FBiquadFilter::Reset()
{
    for (int c = 0; c < channels; ++c) {
        FBiquad &s = sections[c];
        s.prevIn1 = s.prevIn2 = s.prevOut1 = s.prevOut2 = 0.0f;
    }
}

void FBiquadFilter::CalculateBiquadCoefficients()
{
    // Written as a negated test so that a NaN rate is caught as well as zero and negative ones.
    // The sections then pass their input through instead of receiving the result of a division by
    // zero.
    if (!(sampleRate > 0.0f)) {
        for (int ch = 0; ch < channels; ++ch) {
            sections[ch].b0 = 1.0f;
            sections[ch].b1 = sections[ch].b2 = sections[ch].a1 = sections[ch].a2 = 0.0f;
        }
        return;
    }
    // SetFrequency may store values down to 0 Hz, where the width terms are
    // undefined; the coefficients never go below the 20 Hz that Init allows.
    const float fc = frequency < 20.0f ? 20.0f : frequency;
    // Angular frequency per sample. At 48000 Hz, a frequency of 12000 gives w0 = 1.571, s = 1 and
    // c = 0, the values used in the examples below.
    const float w0 = 6.283185f * fc / sampleRate;
    const float s = std::sin(w0);
    const float c = std::cos(w0);
    // Fixed width for the second-order low and high pass, which therefore ignore bandwidth. The
    // types described in octaves use alphaBW, which is about 0.572 in the example with a bandwidth
    // of 1.
    const float alphaQ = s / 1.4142135f;
    const float alphaBW = s * std::sinh(0.34657359f * bandwidth * w0 / s);

    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case EBiquadFilter::HighPass:
        b0 = (1.0f + c) / 2.0f;
        b1 = -(1.0f + c);
        b2 = (1.0f + c) / 2.0f;
        a0 = 1.0f + alphaQ;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaQ;
        break;
    case EBiquadFilter::HighPassFirstOrder: {
        // With fc at a quarter of the sample rate k is 1, giving b0 = 0.5, b1 = -0.5 and a1 = 0.
        // b0 and b1 cancel, so a constant input settles to zero. a0 is 1 because these terms are
        // already normalised.
        const float k = std::tan(3.1415925f * fc / sampleRate);
        b0 = 1.0f / (1.0f + k);
        b1 = -1.0f / (1.0f + k);
        b2 = 0.0f;
        a0 = 1.0f;
        a1 = (k - 1.0f) / (k + 1.0f);
        a2 = 0.0f;
        break;
    }
    case EBiquadFilter::BandPass:
        b0 = alphaBW;
        b1 = 0.0f;
        b2 = -alphaBW;
        a0 = 1.0f + alphaBW;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaBW;
        break;
    case EBiquadFilter::Notch:
        b0 = 1.0f;
        b1 = -2.0f * c;
        b2 = 1.0f;
        a0 = 1.0f + alphaBW;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaBW;
        break;
    case EBiquadFilter::Peaking: {
        // Divided by 40 rather than 20 because a is applied twice, once in the numerator and once
        // in the denominator. For 6 dB, a is 1.413 and the gain at the centre is a * a = 1.995. At
        // 0 dB, a is 1 and both halves are equal.
        const float a = std::pow(10.0f, gainDB / 40.0f);
        b0 = 1.0f + alphaBW * a;
        b1 = -2.0f * c;
        b2 = 1.0f - alphaBW * a;
        a0 = 1.0f + alphaBW / a;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaBW / a;
        break;
    }
    case EBiquadFilter::AllPass:
        // The numerator is the denominator in reverse order, which keeps the level equal at all
        // frequencies and changes only the phase.
        b0 = 1.0f - alphaBW;
        b1 = -2.0f * c;
        b2 = 1.0f + alphaBW;
        a0 = 1.0f + alphaBW;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaBW;
        break;
    // A type value outside the enum also ends up here. In the example b0, b1, b2 are 0.5, 1, 0.5
    // and a0, a2 are 1.707, 0.293, so both sums are 2 and a constant input keeps its level.
    case EBiquadFilter::LowPass:
    default:
        b0 = (1.0f - c) / 2.0f;
        b1 = 1.0f - c;
        b2 = (1.0f - c) / 2.0f;
        a0 = 1.0f + alphaQ;
        a1 = -2.0f * c;
        a2 = 1.0f - alphaQ;
        break;
    }
    for (int ch = 0; ch < channels; ++ch) {
        FBiquad &sec = sections[ch];
        sec.b0 = b0 / a0;
        sec.b1 = b1 / a0;
        sec.b2 = b2 / a0;
        sec.a1 = a1 / a0;
        sec.a2 = a2 / a0;
    }
}

void FBiquadFilter::ProcessAudioFrame(const float *in, float *out)
{
    // A disabled filter still has to fill out, since the equalizer reads it as the input of the
    // next band. History stands still meanwhile and is picked up again when the filter is enabled.
    if (!enabled) {
        if (in != out)
            std::memmove(out, in, sizeof(float) * std::size_t(channels));
        return;
    }
    for (int ch = 0; ch < channels; ++ch) {
        FBiquad &s = sections[ch];
        const float x = in[ch];
        // Each delay's feed-forward and feedback terms are paired, so a 0 dB
        // band (b1 == a1, b2 == a2) returns its input exactly instead of
        // circulating rounding noise through its poles.
        float y = s.b0 * x + (s.b1 * s.prevIn1 - s.a1 * s.prevOut1) + (s.b2 * s.prevIn2 - s.a2 * s.prevOut2);
        // Flushes results below the normal float range, so a decaying tail ends at zero instead of
        // lingering in slow denormal arithmetic.
        if (std::fabs(y) < FLT_MIN)
            y = 0.0f;
        // The older value must be moved before the newer one is overwritten. x was read before out
        // is written, which is what allows in and out to be the same buffer.
        s.prevOut2 = s.prevOut1;
        s.prevOut1 = y;
        s.prevIn2 = s.prevIn1;
        s.prevIn1 = x;
        out[ch] = y;
    }
}

namespace {
// One sample of a section: the same terms in the same order as
// ProcessAudioFrame, so both paths give the same samples.
inline float step(float x, float b0, float b1, float b2, float a1, float a2, float &x1, float &x2, float &y1,
                  float &y2)
{
    float y = b0 * x + (b1 * x1 - a1 * y1) + (b2 * x2 - a2 * y2);
    if (std::fabs(y) < FLT_MIN)
        y = 0.0f;
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    return y;
}
} // namespace

void FBiquadFilter::ProcessBlock(float *data, int frames, int stride)
{
    if (!enabled || !data || frames <= 0 || stride <= 0)
        return;
    // n never exceeds channels, so the two-channel path can rely on sections[1]. With 2 channels
    // and a stride of 6, samples 0 and 1 of each frame are filtered and 2 to 5 are skipped.
    const int n = channels < stride ? channels : stride;
    if (n == 2) {
        // Both channels in one pass: two independent recursions side by side.
        FBiquad &l = sections[0];
        FBiquad &r = sections[1];
        const float lb0 = l.b0, lb1 = l.b1, lb2 = l.b2, la1 = l.a1, la2 = l.a2;
        const float rb0 = r.b0, rb1 = r.b1, rb2 = r.b2, ra1 = r.a1, ra2 = r.a2;
        float lx1 = l.prevIn1, lx2 = l.prevIn2, ly1 = l.prevOut1, ly2 = l.prevOut2;
        float rx1 = r.prevIn1, rx2 = r.prevIn2, ry1 = r.prevOut1, ry2 = r.prevOut2;
        float *p = data;
        for (int i = 0; i < frames; ++i, p += stride) {
            p[0] = step(p[0], lb0, lb1, lb2, la1, la2, lx1, lx2, ly1, ly2);
            p[1] = step(p[1], rb0, rb1, rb2, ra1, ra2, rx1, rx2, ry1, ry2);
        }
        // The loop worked on local copies of the history. Without this write-back the next block
        // would continue from stale values and click at the boundary.
        l.prevIn1 = lx1;
        l.prevIn2 = lx2;
        l.prevOut1 = ly1;
        l.prevOut2 = ly2;
        r.prevIn1 = rx1;
        r.prevIn2 = rx2;
        r.prevOut1 = ry1;
        r.prevOut2 = ry2;
        return;
    }
    for (int ch = 0; ch < n; ++ch) {
        FBiquad &s = sections[ch];
        const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
        float x1 = s.prevIn1, x2 = s.prevIn2, y1 = s.prevOut1, y2 = s.prevOut2;
        // Channel 1 with a stride of 4 visits samples 1, 5, 9 and so on.
        float *p = data + ch;
        for (int i = 0; i < frames; ++i, p += stride)
            *p = step(*p, b0, b1, b2, a1, a2, x1, x2, y1, y2);
        s.prevIn1 = x1;
        s.prevIn2 = x2;
        s.prevOut1 = y1;
        s.prevOut2 = y2;
    }
}

void FBiquadFilter::SetParams(EBiquadFilter::Type t, float freq, float bw, float gain)
{
    // Clamped before the comparison, so repeating a call with 5 Hz compares as 20 Hz and costs no
    // recalculation.
    if (freq < 20.0f)
        freq = 20.0f;
    if (t == type && freq == frequency && bw == bandwidth && gain == gainDB)
        return;
    type = t;
    frequency = freq;
    bandwidth = bw;
    gainDB = gain;
    CalculateBiquadCoefficients();
}

void FBiquadFilter::SetType(EBiquadFilter::Type t)
{
    if (t == type)
        return;
    type = t;
    CalculateBiquadCoefficients();
}

void FBiquadFilter::SetFrequency(float freq)
{
    // Unlike SetParams, this keeps a value such as 10 Hz in the field, although the coefficients
    // are then computed for 20 Hz.
    if (freq < 0.0f)
        freq = 0.0f;
    if (freq == frequency)
        return;
    frequency = freq;
    CalculateBiquadCoefficients();
}

void FBiquadFilter::SetBandwidth(float bw)
{
    if (bw == bandwidth)
        return;
    bandwidth = bw;
    CalculateBiquadCoefficients();
}

void FBiquadFilter::SetGainDB(float gain)
{
    if (gain == gainDB)
        return;
    // Stored for other types too, so a later SetType to Peaking picks it up.
    gainDB = gain;
    if (type == EBiquadFilter::Peaking)
        CalculateBiquadCoefficients();
}

void FBiquadFilter::SetEnabled(bool on)
{
    enabled = on;
}

FEqualizer::~FEqualizer()
{
    delete[] bands;
}

void FEqualizer::Init(float rate, int count, int ch)
{
    delete[] bands;
    // Cleared so that a count of zero leaves no dangling pointer; valid() then rejects any band
    // index.
    bands = nullptr;
    sampleRate = rate;
    numBands = count > 0 ? count : 0;
    // The upper limit protects the fixed stage array in ProcessAudioFrame, which holds
    // kMaxChannels samples.
    channels = ch < 0 ? 0 : (ch > kMaxChannels ? kMaxChannels : ch);
    if (numBands == 0)
        return;
    bands = new FBiquadFilter[numBands];
    for (int i = 0; i < numBands; ++i)
        bands[i].Init(rate, channels, EBiquadFilter::Peaking, 500.0f, 1.0f, 0.0f);
}

void FEqualizer::SetBandEnabled(int band, bool on)
{
    if (valid(band))
        bands[band].SetEnabled(on);
}

void FEqualizer::SetBandParams(int band, float freq, float bw, float gain, EBiquadFilter::Type t)
{
    if (valid(band))
        bands[band].SetParams(t, freq, bw, gain);
}

void FEqualizer::SetBandFrequency(int band, float freq)
{
    if (valid(band))
        bands[band].SetFrequency(freq);
}

void FEqualizer::SetBandBandwidth(int band, float bw)
{
    if (valid(band))
        bands[band].SetBandwidth(bw);
}

void FEqualizer::SetBandGainDB(int band, float gain)
{
    if (valid(band))
        bands[band].SetGainDB(gain);
}

void FEqualizer::ProcessAudioFrame(const float *in, float *out)
{
    if (!bands || numBands == 0)
        return;
    float stage[kMaxChannels];
    // Copying the input first allows in and out to be the same buffer. Each band then reads stage
    // and writes out, which is copied back as the next band's input, so out ends up with the last
    // band's result.
    std::memcpy(stage, in, sizeof(float) * std::size_t(channels));
    for (int i = 0; i < numBands; ++i) {
        bands[i].ProcessAudioFrame(stage, out);
        std::memcpy(stage, out, sizeof(float) * std::size_t(channels));
    }
}

void FEqualizer::ProcessBlock(float *data, int frames, int stride)
{
    if (!bands || numBands == 0)
        return;
    // Running whole blocks per band is equivalent to going frame by frame, because a band depends
    // only on its own history and the output of the band before it.
    for (int i = 0; i < numBands; ++i)
        bands[i].ProcessBlock(data, frames, stride);
}
