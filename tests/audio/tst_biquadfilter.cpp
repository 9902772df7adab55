/*
 * Checks a biquad filter and the equalizer chained from it, mostly by measuring them against a
 * double-precision model computed here. reference() yields the expected coefficients, responseDb()
 * turns them into an expected level, and measuredGainDb() drives a real filter with a sine to get
 * the actual level. Further tests cover sample history, out-of-range arguments and the agreement
 * of block and frame processing. Filters carry history from one sample to the next, so each test
 * builds its own and feeds it in time order.
 */
#include "BiquadFilter.h"

#include <QtTest>
#include <cfloat>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

// Independent reference: the cookbook formulas in double precision with the
// true pi, and the exact frequency response of the resulting filter.
struct Ref
{
    // Normalised so that a0 is 1, which is why a0 has no field. The feedback terms keep the sign
    // they have in the denominator 1 + a1*z^-1 + a2*z^-2.
    double b0, b1, b2, a1, a2;
};

// The type numbers must match EBiquadFilter::Type, because the tests cast the same integer to that
// enum. Type 0 has no case of its own: it shares the low-pass default with unknown numbers.
Ref reference(int type, double fs, double f0, double bw, double gain)
{
    const double w0 = 2.0 * M_PI * f0 / fs;
    const double s = std::sin(w0), c = std::cos(w0);
    // Low-pass and high-pass use a fixed Q of 1/sqrt(2) and ignore bw, so their test rows can pass
    // a bandwidth of 0.
    const double alphaQ = s / (2.0 * (1.0 / std::sqrt(2.0)));
    // bw is in octaves, and the factor w0 / s makes up for the frequency warping of the bilinear
    // transform. For 1000 Hz at 48 kHz and one octave this gives about 0.0463.
    const double alphaBW = s * std::sinh(std::log(2.0) / 2.0 * bw * w0 / s);
    // Divided by 40 rather than 20 because the peaking filter's gain at its centre is A squared:
    // +6 dB gives A = 1.4125, and 1.4125 squared is 1.995, which is 6 dB.
    const double A = std::pow(10.0, gain / 40.0);
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case 1: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; a0 = 1 + alphaQ; a1 = -2 * c; a2 = 1 - alphaQ; break;
    case 2: {
        const double K = std::tan(M_PI * f0 / fs);
        b0 = 1 / (1 + K); b1 = -1 / (1 + K); b2 = 0; a0 = 1; a1 = (K - 1) / (K + 1); a2 = 0;
        break;
    }
    case 3: b0 = alphaBW; b1 = 0; b2 = -alphaBW; a0 = 1 + alphaBW; a1 = -2 * c; a2 = 1 - alphaBW; break;
    case 4: b0 = 1; b1 = -2 * c; b2 = 1; a0 = 1 + alphaBW; a1 = -2 * c; a2 = 1 - alphaBW; break;
    case 5: b0 = 1 + alphaBW * A; b1 = -2 * c; b2 = 1 - alphaBW * A; a0 = 1 + alphaBW / A; a1 = -2 * c; a2 = 1 - alphaBW / A; break;
    // The numerator is the denominator with its coefficients in reverse order, so the magnitude is
    // 1 at each frequency and only the phase changes.
    case 6: b0 = 1 - alphaBW; b1 = -2 * c; b2 = 1 + alphaBW; a0 = 1 + alphaBW; a1 = -2 * c; a2 = 1 - alphaBW; break;
    default: b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; a0 = 1 + alphaQ; a1 = -2 * c; a2 = 1 - alphaQ; break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Evaluates the transfer function on the unit circle at f. At the centre of a notch the numerator
// vanishes and the logarithm has no finite value, so callers leave that frequency out.
double responseDb(const Ref &r, double f, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (r.b0 + r.b1 * z1 + r.b2 * z2) / (1.0 + r.a1 * z1 + r.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Amplitude of the filtered sine (both channels must agree), measured by
// correlation after the filter has settled.
double measuredGainDb(FBiquadFilter &f, double freq, double fs)
{
    // At 48 kHz this drops the first half second and measures the next two seconds. Frequencies
    // that are multiples of 0.5 Hz then fit a whole number of cycles into n, so the correlation
    // has no leftover from a partial cycle. Keep that in mind when changing n or adding
    // frequencies.
    const int settle = 24000, n = 96000;
    double si = 0, co = 0, si2 = 0, co2 = 0;
    for (int k = 0; k < settle + n; ++k) {
        const double ph = 2.0 * M_PI * freq * k / fs;
        float in[2] = {float(std::sin(ph)), float(std::sin(ph))};
        float out[2];
        f.ProcessAudioFrame(in, out);
        if (k >= settle) {
            // Correlating with both sine and cosine catches the output whatever phase shift the
            // filter adds; hypot() below joins the two parts into one amplitude.
            si += out[0] * std::sin(ph);
            co += out[0] * std::cos(ph);
            si2 += out[1] * std::sin(ph);
            co2 += out[1] * std::cos(ph);
        }
    }
    // A sine squared sums to n / 2 over whole cycles, so 2 / n scales an unchanged unit sine to 1,
    // which is 0 dB.
    const double a = 2.0 / n * std::hypot(si, co);
    const double b = 2.0 / n * std::hypot(si2, co2);
    return 20.0 * std::log10(std::max({a, b, 1e-12}) == a ? a : b);
}

// False for subnormal values, which can make float arithmetic very slow, and also for NaN, since
// comparisons with NaN fail. Infinity passes.
bool normalOrZero(float v)
{
    return v == 0.0f || std::fabs(v) >= FLT_MIN;
}

} // namespace

class TestBiquadFilter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared, and calls a slot once per row of the
    // function with the same name plus _data.
    void coefficients_data();
    void coefficients();
    void frequencyResponse_data();
    void frequencyResponse();
    void anchors_data();
    void anchors();
    void zeroDbEqualizerIsTransparent();
    void impulseDecaysToExactZero();
    void firstOrderHighPassValues();
    void settersKeepOrRecompute();
    void disabledBandFreezesHistory();
    void equalizerIgnoresBadBandsAndEmptyChain();
    // Shares the rows of the frame-by-frame test, so a row added there is also run through the
    // block path.
    void blockEqualsFrameByFrame_data() { frequencyResponse_data(); }
    void blockEqualsFrameByFrame();
    void blockEqualizerEqualsFrameByFrame();
};

void TestBiquadFilter::coefficients_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("fs");
    QTest::addColumn<double>("f0");
    QTest::addColumn<double>("bw");
    QTest::addColumn<double>("gain");
    // A bandwidth or gain of 0 marks a value the reference formula for that type does not use.
    const struct { int type; double fs, f0, bw, gain; } rows[] = {
        {0, 48000, 2000, 0, 0}, {0, 44100, 8000, 0, 0},
        {1, 48000, 2000, 0, 0}, {1, 44100, 8000, 0, 0},
        {2, 48000, 1000, 0, 0}, {2, 48000, 150, 0, 0},
        {3, 48000, 1000, 1, 0}, {3, 44100, 5000, 2, 0},
        {4, 48000, 1000, 1, 0}, {4, 48000, 6300, 0.5, 0},
        {5, 48000, 1000, 1, 6}, {5, 48000, 250, 1, -9}, {5, 44100, 10000, 0.7, 12},
        {6, 48000, 1000, 1, 0}, {6, 48000, 4000, 2, 0},
        {9, 48000, 2000, 0, 0},   // unknown type computes as low-pass
    };
    for (const auto &r : rows)
        QTest::addRow("type%d %g@%g bw%g g%g", r.type, r.f0, r.fs, r.bw, r.gain)
            << r.type << r.fs << r.f0 << r.bw << r.gain;
}

void TestBiquadFilter::coefficients()
{
    QFETCH(int, type);
    QFETCH(double, fs);
    QFETCH(double, f0);
    QFETCH(double, bw);
    QFETCH(double, gain);
    FBiquadFilter f;
    f.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), float(bw), float(gain));
    const Ref r = reference(type, fs, f0, bw, gain);
    const double want[5] = {r.b0, r.b1, r.b2, r.a1, r.a2};
    // Each channel has its own section with its own copy of the coefficients, so both are checked.
    for (int ch = 0; ch < 2; ++ch) {
        const FBiquad &s = f.sections[ch];
        const double got[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        // The relative part allows for float rounding. The absolute part is needed where the
        // expected value is 0, such as b2 of the first-order high-pass, because a purely relative
        // limit would then demand an exact match.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(std::fabs(got[i] - want[i]) <= 1e-5 * std::fabs(want[i]) + 1e-7,
                     qPrintable(QStringLiteral("coef %1: %2 vs %3").arg(i).arg(got[i], 0, 'g', 9).arg(want[i], 0, 'g', 9)));
    }
}

void TestBiquadFilter::frequencyResponse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("f0");
    QTest::addColumn<double>("bw");
    QTest::addColumn<double>("gain");
    QTest::newRow("lowpass") << 0 << 1000.0 << 0.0 << 0.0;
    QTest::newRow("highpass") << 1 << 1000.0 << 0.0 << 0.0;
    QTest::newRow("highpass first order") << 2 << 1000.0 << 0.0 << 0.0;
    QTest::newRow("bandpass") << 3 << 1000.0 << 1.0 << 0.0;
    QTest::newRow("notch") << 4 << 1000.0 << 1.0 << 0.0;
    QTest::newRow("peaking +6") << 5 << 1000.0 << 1.0 << 6.0;
    QTest::newRow("peaking -12") << 5 << 2500.0 << 0.5 << -12.0;
    QTest::newRow("allpass") << 6 << 1000.0 << 1.0 << 0.0;
}

void TestBiquadFilter::frequencyResponse()
{
    QFETCH(int, type);
    QFETCH(double, f0);
    QFETCH(double, bw);
    QFETCH(double, gain);
    const double fs = 48000;
    const Ref r = reference(type, fs, f0, bw, gain);
    // Covers two octaves either side of the centre. The highest frequency reached is 4 * 2500 =
    // 10000 Hz, well below the 24000 Hz limit at this sample rate.
    for (double m : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        if (type == 4 && m == 1.0)
            continue;   // the notch's zero: see anchors
        FBiquadFilter f;
        f.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), float(bw), float(gain));
        const double got = measuredGainDb(f, f0 * m, fs);
        const double want = responseDb(r, f0 * m, fs);
        // 0.05 dB is a difference of about 0.6 percent in amplitude.
        QVERIFY2(std::fabs(got - want) <= 0.05,
                 qPrintable(QStringLiteral("at %1 Hz: %2 dB, expected %3 dB").arg(f0 * m).arg(got).arg(want)));
    }
}

void TestBiquadFilter::anchors_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("expectDb");
    QTest::addColumn<double>("tolerance");
    // With Q = 1/sqrt(2) the gain at the cut-off equals Q, and 20 * log10(0.7071) is -3.0103 dB.
    QTest::newRow("lowpass -3.01") << 0 << 0.0 << -3.0103 << 0.05;
    QTest::newRow("highpass -3.01") << 1 << 0.0 << -3.0103 << 0.05;
    QTest::newRow("peaking +9") << 5 << 9.0 << 9.0 << 0.05;
    QTest::newRow("peaking -15") << 5 << -15.0 << -15.0 << 0.05;
    QTest::newRow("allpass flat") << 6 << 0.0 << 0.0 << 0.05;
    QTest::newRow("notch deep") << 4 << 0.0 << -1000.0 << 0.0;
}

void TestBiquadFilter::anchors()
{
    QFETCH(int, type);
    QFETCH(double, gain);
    QFETCH(double, expectDb);
    QFETCH(double, tolerance);
    const double fs = 48000, f0 = 1000;
    FBiquadFilter f;
    f.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), 1.0f, float(gain));
    // The ideal notch has no finite level at its centre, and float rounding leaves a small residue
    // there. That type is therefore held to a ceiling of -60 dB instead of an expected value with
    // a tolerance.
    const double got = measuredGainDb(f, f0, fs);
    if (type == 4)
        QVERIFY2(got < -60.0, qPrintable(QString::number(got)));
    else
        QVERIFY2(std::fabs(got - expectDb) <= tolerance, qPrintable(QString::number(got)));
    // A level of 0 dB at the centre would not prove an all-pass, so its flatness is also checked
    // far below and above it.
    if (type == 6) {
        for (double fr : {50.0, 300.0, 5000.0, 15000.0}) {
            FBiquadFilter g;
            g.Init(float(fs), 2, EBiquadFilter::AllPass, float(f0), 1.0f, 0.0f);
            QVERIFY(std::fabs(measuredGainDb(g, fr, fs)) <= 0.05);
        }
    }
}

void TestBiquadFilter::zeroDbEqualizerIsTransparent()
{
    FEqualizer eq;
    eq.Init(48000.0f, 12, 2);
    const float freqs[12] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
    // At 0 dB the reference formula has A = 1, which makes numerator and denominator equal, so
    // each band should pass its input on. The small tolerance below is for rounding through twelve
    // bands.
    for (int b = 0; b < 12; ++b)
        eq.SetBandParams(b, freqs[b], 1.0f, 0.0f, EBiquadFilter::Peaking);
    // A fixed seed gives the same noise on each run, so a failing frame number can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int k = 0; k < 48000; ++k) {
        float in[2] = {dist(rng), dist(rng)};
        float out[2];
        eq.ProcessAudioFrame(in, out);
        QVERIFY2(std::fabs(out[0] - in[0]) <= 1e-6f && std::fabs(out[1] - in[1]) <= 1e-6f,
                 qPrintable(QStringLiteral("frame %1").arg(k)));
    }
}

void TestBiquadFilter::impulseDecaysToExactZero()
{
    for (auto type : {EBiquadFilter::LowPass, EBiquadFilter::Peaking, EBiquadFilter::HighPassFirstOrder}) {
        FBiquadFilter f;
        // A low frequency makes the response ring for longer, so it passes slowly through the very
        // small values this test is about.
        f.Init(48000.0f, 1, type, 200.0f, 1.0f, 6.0f);
        bool reachedZero = false;
        for (int k = 0; k < 200000; ++k) {
            float x = k == 0 ? 1.0f : 0.0f, y;
            f.ProcessAudioFrame(&x, &y);
            const FBiquad &s = f.sections[0];
            QVERIFY(normalOrZero(y) && normalOrZero(s.prevOut1) && normalOrZero(s.prevOut2));
            // By k > 10 the impulse has left the input history as well. With the output and both
            // stored outputs at zero, nothing can start the filter again, so the loop may stop.
            if (k > 10 && y == 0.0f && s.prevOut1 == 0.0f && s.prevOut2 == 0.0f) {
                reachedZero = true;
                break;
            }
        }
        QVERIFY2(reachedZero, "impulse response never settled at exactly zero");
    }
}

void TestBiquadFilter::firstOrderHighPassValues()
{
    FBiquadFilter f;
    f.Init(48000.0f, 1, EBiquadFilter::HighPassFirstOrder, 1000.0f, 0.0f, 0.0f);
    const FBiquad &s = f.sections[0];
    // Worked out by hand: K = tan(pi * 1000 / 48000) = 0.065543, so b0 = 1 / 1.065543 = 0.938488,
    // b1 is its negative, and a1 = (K - 1) / (K + 1) = -0.876977.
    QVERIFY(std::fabs(s.b0 - 0.938488f) < 2e-6f);
    QVERIFY(std::fabs(s.b1 + 0.938488f) < 2e-6f);
    QVERIFY(std::fabs(s.a1 + 0.876977f) < 2e-6f);
    QCOMPARE(s.b2, 0.0f);
    QCOMPARE(s.a2, 0.0f);
}

void TestBiquadFilter::settersKeepOrRecompute()
{
    FBiquadFilter f;
    // 10 Hz is below the lowest frequency Init accepts and is stored as 20.
    f.Init(48000.0f, 2, EBiquadFilter::Peaking, 10.0f, 1.0f, 3.0f);
    QCOMPARE(f.frequency, 20.0f);
    f.SetParams(EBiquadFilter::Peaking, 5.0f, 1.0f, 3.0f);   // 5 -> 20: nothing changes
    QCOMPARE(f.frequency, 20.0f);

    f.SetParams(EBiquadFilter::Peaking, 1000.0f, 1.0f, 3.0f);
    float x[2] = {0.5f, -0.5f};
    // Filters in place and fills the history with non-zero values; without that, the checks below
    // could not tell kept history from cleared history.
    f.ProcessAudioFrame(x, x);
    const FBiquad before = f.sections[0];
    f.SetParams(EBiquadFilter::Peaking, 1000.0f, 1.0f, 3.0f);   // same values: untouched
    QCOMPARE(f.sections[0].b0, before.b0);
    QCOMPARE(f.sections[0].prevIn1, before.prevIn1);
    QCOMPARE(f.sections[0].prevOut1, before.prevOut1);

    f.SetGainDB(-6.0f);   // peaking: recomputed, history kept
    QVERIFY(f.sections[0].b0 != before.b0);
    QCOMPARE(f.sections[0].prevIn1, before.prevIn1);

    FBiquadFilter bp;
    bp.Init(48000.0f, 1, EBiquadFilter::BandPass, 1000.0f, 1.0f, 0.0f);
    const float b0 = bp.sections[0].b0;
    bp.SetGainDB(12.0f);   // band-pass does not use the gain: stored only
    QCOMPARE(bp.gainDB, 12.0f);
    QCOMPARE(bp.sections[0].b0, b0);

    // SetFrequency stores a negative value as 0, not as the 20 Hz seen after Init above. At 0 Hz
    // the bandwidth formula contains w0 / sin(w0), which is 0 / 0, hence the loop that looks for
    // NaN.
    bp.SetFrequency(-5.0f);
    QCOMPARE(bp.frequency, 0.0f);
    float probe = 1.0f;
    for (int k = 0; k < 100; ++k) {   // 0 Hz must not turn the band into NaN
        bp.ProcessAudioFrame(&probe, &probe);
        QVERIFY(std::isfinite(probe));
        probe = 0.5f;
    }

    // Reset clears the history and keeps the coefficients. Channel 1 was fed -0.5 earlier, so its
    // zeros here come from the reset.
    f.Reset();
    QCOMPARE(f.sections[1].prevIn1, 0.0f);
    QCOMPARE(f.sections[1].prevOut1, 0.0f);
    QCOMPARE(f.sections[1].b0, f.sections[0].b0);
}

void TestBiquadFilter::disabledBandFreezesHistory()
{
    FEqualizer eq;
    eq.Init(48000.0f, 1, 1);
    eq.SetBandParams(0, 1000.0f, 1.0f, 6.0f, EBiquadFilter::Peaking);
    float v = 1.0f, out = 0.0f;
    eq.ProcessAudioFrame(&v, &out);
    // A copy, not a reference: it has to hold the state from before the band is disabled.
    const FBiquad frozen = eq.bands[0].sections[0];
    eq.SetBandEnabled(0, false);
    for (float in : {0.3f, -0.7f, 0.9f}) {
        eq.ProcessAudioFrame(&in, &out);
        QCOMPARE(out, in);
    }
    QCOMPARE(eq.bands[0].sections[0].prevIn1, frozen.prevIn1);
    QCOMPARE(eq.bands[0].sections[0].prevOut1, frozen.prevOut1);

    // Enabled again, it continues from the frozen history.
    FBiquadFilter twin;
    // The twin is never fed the three samples that passed while the band was off. It sees 1.0 and
    // then 0.25, so equal outputs mean those samples left no trace in the band.
    twin.Init(48000.0f, 1, EBiquadFilter::Peaking, 1000.0f, 1.0f, 6.0f);
    float t = 1.0f, tOut;
    twin.ProcessAudioFrame(&t, &tOut);
    eq.SetBandEnabled(0, true);
    float in = 0.25f;
    eq.ProcessAudioFrame(&in, &out);
    twin.ProcessAudioFrame(&in, &tOut);
    QCOMPARE(out, tOut);
}

void TestBiquadFilter::equalizerIgnoresBadBandsAndEmptyChain()
{
    FEqualizer eq;
    eq.Init(48000.0f, 3, 2);
    // The valid bands are 0 to 2, so these are the nearest indices outside on either side. The
    // loop after this checks that the bands still hold the values Init gave them.
    for (int band : {-1, 3}) {
        eq.SetBandEnabled(band, false);
        eq.SetBandParams(band, 2000.0f, 2.0f, 9.0f, EBiquadFilter::LowPass);
        eq.SetBandGainDB(band, 3.0f);
    }
    for (int b = 0; b < 3; ++b) {
        QVERIFY(eq.bands[b].enabled);
        QCOMPARE(eq.bands[b].frequency, 500.0f);
        QCOMPARE(int(eq.bands[b].type), int(EBiquadFilter::Peaking));
        QCOMPARE(eq.bands[b].gainDB, 0.0f);
    }

    FEqualizer empty;
    // The -2 is a marker: with no bands set up, the equalizer returns without writing to out, and
    // the marker survives.
    float in[2] = {0.5f, 0.5f}, out[2] = {-2.0f, -2.0f};
    empty.ProcessAudioFrame(in, out);
    QCOMPARE(out[0], -2.0f);
    empty.SetBandEnabled(0, false);   // no bands: ignored

    FEqualizer wide;
    wide.Init(48000.0f, 2, 12);   // limited to 8 channels
    QCOMPARE(wide.channels, 8);
}


// The block path follows the reference response too, and gives the frame
// path's samples: 48 kHz noise and a sweep of the reference frequencies, in
// blocks of uneven sizes, two channels.
void TestBiquadFilter::blockEqualsFrameByFrame()
{
    QFETCH(int, type);
    QFETCH(double, f0);
    QFETCH(double, bw);
    QFETCH(double, gain);
    const double fs = 48000;
    const Ref r = reference(type, fs, f0, bw, gain);
    // The factor 1.0 is left out for all types because the shared rows include the notch, which
    // has no finite level at its centre.
    for (double m : {0.25, 0.5, 2.0, 4.0}) {
        FBiquadFilter f;
        f.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), float(bw), float(gain));
        const int settle = 24000, n = 96000;
        std::vector<float> buf(2 * std::size_t(settle + n));
        for (int k = 0; k < settle + n; ++k)
            buf[2 * k] = buf[2 * k + 1] = float(std::sin(2.0 * M_PI * f0 * m * k / fs));
        for (int at = 0; at < settle + n;) {
            // Gives lengths of 1, 8, 64 and 512, then 1024 until a shorter last block, so history
            // has to carry over correctly between blocks of very different sizes.
            const int len = std::min(settle + n - at, 1 + (at * 7) % 1024);
            f.ProcessBlock(buf.data() + 2 * at, len, 2);
            at += len;
        }
        double si = 0, co = 0;
        for (int k = settle; k < settle + n; ++k) {
            const double ph = 2.0 * M_PI * f0 * m * k / fs;
            si += buf[2 * k] * std::sin(ph);
            co += buf[2 * k] * std::cos(ph);
            QCOMPARE(buf[2 * k + 1], buf[2 * k]);
        }
        // The floor of 1e-12, or -240 dB, keeps the logarithm finite if the output is silent.
        const double got = 20.0 * std::log10(std::max(2.0 / n * std::hypot(si, co), 1e-12));
        const double want = responseDb(r, f0 * m, fs);
        QVERIFY2(std::fabs(got - want) <= 0.05,
                 qPrintable(QStringLiteral("at %1 Hz: %2 dB, expected %3 dB").arg(f0 * m).arg(got).arg(want)));
    }

    FBiquadFilter frame, block;
    frame.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), float(bw), float(gain));
    block.Init(float(fs), 2, EBiquadFilter::Type(type), float(f0), float(bw), float(gain));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> data(2 * 9600);
    for (float &v : data)
        v = dist(rng);
    // Copied before filtering, since both paths overwrite their buffer and must start from the
    // same noise.
    std::vector<float> expect = data;
    for (std::size_t k = 0; k < expect.size(); k += 2)
        frame.ProcessAudioFrame(&expect[k], &expect[k]);
    for (int at = 0; at < 9600; at += 480)
        block.ProcessBlock(data.data() + 2 * at, 480, 2);
    for (std::size_t k = 0; k < data.size(); ++k)
        QVERIFY2(std::fabs(data[k] - expect[k]) <= 1e-6f, qPrintable(QString::number(k)));
}

// Twelve bands (low cut, peaks, one disabled) over three-channel frames of
// which the equalizer filters two: the block path equals the frame path and
// leaves the third channel alone.
void TestBiquadFilter::blockEqualizerEqualsFrameByFrame()
{
    const float freqs[12] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};
    const float gains[12] = {0, 4, -3, 6, -9, 2, 0, 5, -6, 3, 8, -2};
    FEqualizer frame, block;
    for (FEqualizer *eq : {&frame, &block}) {
        // Set up for two channels although the frames below hold three, so the block path has to
        // step by the frame width and not by its own channel count.
        eq->Init(48000.0f, 12, 2);
        eq->SetBandParams(0, 80.0f, 1.0f, 0.0f, EBiquadFilter::HighPassFirstOrder);
        for (int b = 1; b < 12; ++b)
            eq->SetBandParams(b, freqs[b], 1.0f, gains[b], EBiquadFilter::Peaking);
        eq->SetBandEnabled(6, false);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> data(3 * 48000);
    for (float &v : data)
        v = dist(rng);
    const std::vector<float> input = data;
    std::vector<float> expect = data;
    for (std::size_t k = 0; k < expect.size(); k += 3) {
        // Two floats are enough because the equalizer writes one output per channel it was set up
        // for. The third sample of each frame in expect stays as it was.
        float out[2];
        frame.ProcessAudioFrame(&expect[k], out);
        expect[k] = out[0];
        expect[k + 1] = out[1];
    }
    // 48000 is not a multiple of 512: after 93 full blocks, 384 frames remain, and std::min keeps
    // the last call inside the buffer.
    for (int at = 0; at < 48000; at += 512)
        block.ProcessBlock(data.data() + 3 * at, std::min(512, 48000 - at), 3);
    for (std::size_t k = 0; k < data.size(); ++k) {
        QVERIFY(std::isfinite(data[k]));
        QVERIFY2(std::fabs(data[k] - expect[k]) <= 1e-6f, qPrintable(QString::number(k)));
        if (k % 3 == 2)
            QCOMPARE(data[k], input[k]);
    }
    // Guards against an empty pass: if both paths left the samples untouched, the comparisons
    // above would still succeed.
    QVERIFY(std::fabs(data[0] - input[0]) > 0 || std::fabs(data[3] - input[3]) > 0);
}

// Runs the tests without creating an application object, as nothing here needs an event loop. The
// moc include that follows is required because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestBiquadFilter)
#include "tst_biquadfilter.moc"
