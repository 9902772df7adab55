#pragma once

// Biquad filters over interleaved frames and a chain of them (equalizer).

class EBiquadFilter
{
public:
    enum Type : int {
        LowPass = 0,             // second order, Q 1/sqrt(2)
        HighPass = 1,            // second order, Q 1/sqrt(2)
        HighPassFirstOrder = 2,  // bilinear transform
        BandPass = 3,            // constant 0 dB peak, width in octaves
        Notch = 4,               // width in octaves
        Peaking = 5,             // width in octaves, gain in dB
        AllPass = 6,             // width in octaves
    };
};

// One channel's section: coefficients already divided by a0, then the
// direct-form-I history. A new section passes its input through.
struct FBiquad
{
    virtual ~FBiquad() = default;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float prevIn1 = 0.0f;
    float prevIn2 = 0.0f;
    float prevOut1 = 0.0f;
    float prevOut2 = 0.0f;
};

class FBiquadFilter
{
public:
    FBiquadFilter() = default;
    virtual ~FBiquadFilter();
    FBiquadFilter(const FBiquadFilter &) = delete;
    FBiquadFilter &operator=(const FBiquadFilter &) = delete;

    // Frequencies below 20 Hz become 20 Hz. Discards all history.
    void Init(float sampleRate, int channels, EBiquadFilter::Type type, float frequency, float bandwidth,
              float gainDB);
    // Clears the history, keeps the coefficients.
    void Reset();
    // Writes one coefficient set into every section; history untouched.
    void CalculateBiquadCoefficients();
    // `channels` samples; in and out may be the same buffer.
    void ProcessAudioFrame(const float *in, float *out);
    // Filters `frames` interleaved frames of `stride` samples in place, one
    // channel after the other; the first min(channels, stride) samples of a
    // frame are filtered, the rest left alone. Gives the same samples as
    // ProcessAudioFrame frame by frame.
    void ProcessBlock(float *data, int frames, int stride);

    // Recomputes only when something differs (frequency below 20 Hz -> 20 Hz).
    void SetParams(EBiquadFilter::Type type, float frequency, float bandwidth, float gainDB);
    void SetType(EBiquadFilter::Type type);
    // Negative -> 0; coefficients are computed at 20 Hz or more.
    void SetFrequency(float frequency);
    void SetBandwidth(float bandwidth);
    void SetGainDB(float gainDB);         // recomputes only for Peaking
    void SetEnabled(bool enabled);

    EBiquadFilter::Type type = EBiquadFilter::LowPass;
    FBiquad *sections = nullptr;
    float sampleRate = 0.0f;
    int channels = 0;
    float frequency = 0.0f;
    float bandwidth = 0.0f;
    float gainDB = 0.0f;
    bool enabled = true;
};

class FEqualizer
{
public:
    static constexpr int kMaxChannels = 8;

    FEqualizer() = default;
    ~FEqualizer();
    FEqualizer(const FEqualizer &) = delete;
    FEqualizer &operator=(const FEqualizer &) = delete;

    // Every band becomes a 0 dB peaking filter at 500 Hz, 1 octave. More than
    // 8 channels are limited to 8.
    void Init(float sampleRate, int numBands, int channels);
    // Ignored for a band index outside 0 .. numBands - 1.
    void SetBandEnabled(int band, bool enabled);
    void SetBandParams(int band, float frequency, float bandwidth, float gainDB, EBiquadFilter::Type type);
    void SetBandFrequency(int band, float frequency);
    void SetBandBandwidth(int band, float bandwidth);
    void SetBandGainDB(int band, float gainDB);
    // Runs one frame through every band in order; with no bands `out` is not
    // written.
    void ProcessAudioFrame(const float *in, float *out);
    // Runs a block of interleaved frames (`stride` samples each) through
    // every band in order, band by band, in place. Same result as
    // ProcessAudioFrame frame by frame.
    void ProcessBlock(float *data, int frames, int stride);

    int numBands = 0;
    int channels = 0;
    FBiquadFilter *bands = nullptr;
    float sampleRate = 0.0f;

private:
    bool valid(int band) const { return bands && band >= 0 && band < numBands; }
};
