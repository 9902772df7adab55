// Microphone-stream processing of BridgeAudio: the band solve against an
// independent response model, the equalizer and low cut as they act on a
// signal, the settings read by updateMonitorDevice and the gain stage.

#include "bridgeaudio_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <complex>
#include <vector>

using namespace fixture;
using Bands = BridgeAudio::Bands;
// Lets Bands travel through QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(BridgeAudio::Bands)

namespace {

// Band centres in Hz. The index is the band number used throughout the tests, so bands({{5, 6}})
// means +6 dB at 1000 Hz.
const double kFreq[12] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};

// Reference model: the one-octave peaking biquad in double precision,
// evaluated as a complex transfer function on the unit circle.
double refPeakingDb(double f0, double gainDb, double f, double fs = 48000)
{
    const double w0 = 2 * M_PI * f0 / fs;
    // Divided by 40, not 20, because numerator and denominator both carry A and the gain at the
    // centre becomes A squared. For +6 dB, A is 1.4125 and A * A is 1.995, which is 6 dB again.
    const double A = std::pow(10.0, gainDb / 40);
    // The 1.0 is the bandwidth in octaves; w0 / sin(w0) makes up for the narrowing of the band by
    // the bilinear transform. At 1 kHz and 48 kHz, w0 is 0.1309 and alpha comes to about 0.0463.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * 1.0 * w0 / std::sin(w0));
    const double b[3] = {1 + alpha * A, -2 * std::cos(w0), 1 - alpha * A};
    const double a[3] = {1 + alpha / A, -2 * std::cos(w0), 1 - alpha / A};
    // z1 is a delay of one sample at frequency f, a point on the unit circle, so the quotient
    // below is the steady-state response to a sine of that frequency.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2);
    return 20 * std::log10(std::abs(h));
}

// Filters in series multiply their magnitudes, so their decibel values add. Bands with gain 0 have
// equal numerator and denominator and contribute nothing.
double refSumDb(const Bands &gains, double f)
{
    double sum = 0;
    for (int l = 0; l < 12; ++l)
        sum += refPeakingDb(kFreq[l], gains[l], f);
    return sum;
}

Bands bands(std::initializer_list<std::pair<int, float>> set)
{
    // The braces set the bands that `set` does not name to 0 dB; if a band is named twice, the
    // later value stands.
    Bands b{};
    for (auto [k, v] : set)
        b[k] = v;
    return b;
}

// Builds the stored form of a preset, such as {"type":0,"value":[...]} with the values in band
// order. Widening float to double is exact, so the tests can compare the gains read back with the
// ones given here.
QString presetJson(int type, const Bands &values)
{
    QJsonArray arr;
    for (float v : values)
        arr << double(v);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", type}, {"value", arr}}).toJson(QJsonDocument::Compact));
}

// The settings object is shared by the tests, so one call settles all four keys and nothing of an
// earlier preset lingers. An argument of {} is an invalid QVariant and removes its key, which is
// how a test asks for an absent setting; false is valid and gets stored.
void storeSettings(const QVariant &eq, const QVariant &preset, const QVariant &comp, const QVariant &compValue)
{
    SettingsManager *s = SettingsManager::instance();
    for (const auto &[key, value] : {std::pair<QString, QVariant>{"device_equalizer", eq},
                                     {"device_equalizer_current", preset},
                                     {"device_compressor", comp},
                                     {"device_compressor_value", compValue}}) {
        if (value.isValid())
            s->setValue(key, value);
        else
            s->removeValue(key);
    }
}

// Stereo sine through the bridge in 512-frame blocks; the level change in dB
// measured as an RMS ratio over the last half second.
double sineGainDb(BridgeAudio &bridge, double frequency, float amplitude = 0.25f)
{
    const int total = 48000;
    std::vector<float> in(total * 2), out;
    for (int i = 0; i < total; ++i)
        in[2 * i] = in[2 * i + 1] = amplitude * float(std::sin(2 * M_PI * frequency * i / 48000.0));
    out = in;
    // The samples are interleaved, hence 2 * off. 48000 is not a multiple of 512: after 93 full
    // blocks std::min cuts the last one to 384 frames, which keeps the call inside the buffer.
    for (int off = 0; off < total; off += 512)
        bridge.processFirstDeviceAudio(out.data() + 2 * off, 2, std::min(512, total - off), 48000.0);
    double si = 0, so = 0;
    // The first half second is left out so that the filters' start-up does not count. The left
    // channel alone is measured, as both carry the same sine.
    for (int i = total / 2; i < total; ++i) {
        si += double(in[2 * i]) * in[2 * i];
        so += double(out[2 * i]) * out[2 * i];
    }
    // The sums are energies, so 10 * log10 already gives the RMS ratio in dB: doubled samples make
    // so / si equal to 4, or 6.02 dB.
    return 10 * std::log10(so / si);
}

} // namespace

// QtTest calls init and cleanup around each data row, so a row starts with a new running bridge,
// no stored settings and an empty log. The tests then follow one path: storeSettings,
// updateMonitorDevice to read the keys, and processFirstDeviceAudio to hear the effect.
class TestBridgeAudioProcessing : public QObject
{
    Q_OBJECT

    std::unique_ptr<BridgeAudio> m_bridge;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void solveMeetsTargetsAtCentres_data();
    void solveMeetsTargetsAtCentres();
    void solvedGainsForSingleBoost_data();
    void solvedGainsForSingleBoost();
    void solveEndsAtTheLimitAfterTheSweeps();

    void equalizerShapesTheSignal_data();
    void equalizerShapesTheSignal();
    void flatPresetPassesSamplesUnchanged();
    void lowCut_data();
    void lowCut();

    void presetReading_data();
    void presetReading();
    void equalizerOffClearsGainsAndStopsFiltering();
    void withoutEngineNothingChanges();

    void gainStageSettles_data();
    void gainStageSettles();
    void gainStageGlide();
    void gainStageOffKeepsItsGain();
    void limitingOnlyWithGainStage();
};

void TestBridgeAudioProcessing::initTestCase()
{
    installLog();
}

void TestBridgeAudioProcessing::init()
{
    pal::SimAudioSystem::instance().reset();
    clearLog();
    // Settings are emptied before the bridge is built, so that it cannot pick up a preset left by
    // the previous row.
    storeSettings({}, {}, {}, {});
    m_bridge = std::make_unique<BridgeAudio>(fastTiming(), BridgeAudio::Platform{});
    m_bridge->initMonitorDevice();
    // updateMonitorDevice ignores the settings while there is no engine, so the other tests would
    // prove nothing without this check.
    QVERIFY(m_bridge->IsRunning());
}

void TestBridgeAudioProcessing::cleanup()
{
    // The bridge goes before the next init resets the simulated audio system that it runs on.
    m_bridge.reset();
}

void TestBridgeAudioProcessing::solveMeetsTargetsAtCentres_data()
{
    QTest::addColumn<Bands>("targets");
    QTest::newRow("+6 at 1 kHz") << bands({{5, 6}});
    QTest::newRow("-6 at 1 kHz") << bands({{5, -6}});
    QTest::newRow("bass boost") << bands({{0, 6}, {1, 5}, {2, 3}, {3, 1}});
    QTest::newRow("vocal") << Bands{-3, -2, -1, 0, 2, 3, 4, 3, 2, 1, 0, -1};
    QTest::newRow("alternating") << Bands{4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4};
    QTest::newRow("treble cut") << bands({{9, -4}, {10, -8}, {11, -10}});
}

// The bells are an octave wide and overlap, so using the targets directly as gains would
// overshoot. The solved gains count as right when all twelve reference bells, added up at a band's
// centre, come within 0.02 dB of that band's target.
void TestBridgeAudioProcessing::solveMeetsTargetsAtCentres()
{
    QFETCH(Bands, targets);
    const Bands g = BridgeAudio::solveBandGains(targets, 48000);
    for (int k = 0; k < 12; ++k) {
        // A gain held at the 24 dB limit could not reach its target, and the comparison below
        // would then say nothing about the solve.
        QVERIFY2(std::abs(g[k]) < 24.0f, "no band may reach the limit in these presets");
        const double h = refSumDb(g, kFreq[k]);
        QVERIFY2(std::abs(h - targets[k]) < 0.02,
                 qPrintable(QString("band %1: summed %2 dB, target %3 dB").arg(k).arg(h).arg(targets[k])));
    }
}

void TestBridgeAudioProcessing::solvedGainsForSingleBoost_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // Expected gains for a lone +6 dB at 1 kHz. The neighbours are cut to hold their own centres
    // at 0 dB, and with the other bands they take about 1.78 dB away at 1 kHz, so that band has to
    // rise to 7.78. The next bands out correct the cuts with a small +0.20.
    QTest::newRow("1000 Hz") << 5 << 7.78 << 0.01;
    QTest::newRow("630 Hz") << 4 << -2.63 << 0.01;
    QTest::newRow("1600 Hz") << 6 << -2.56 << 0.01;
    QTest::newRow("400 Hz") << 3 << 0.20 << 0.01;
    QTest::newRow("2500 Hz") << 7 << 0.20 << 0.01;
    for (int k : {0, 1, 2, 8, 9, 10, 11})
        QTest::newRow(qPrintable(QString("band %1").arg(k))) << k << 0.0 << 0.07;
}

void TestBridgeAudioProcessing::solvedGainsForSingleBoost()
{
    QFETCH(int, band);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const Bands g = BridgeAudio::solveBandGains(bands({{5, 6}}), 48000);
    QVERIFY2(std::abs(g[band] - expected) <= tolerance, qPrintable(QString::number(g[band])));
}

void TestBridgeAudioProcessing::solveEndsAtTheLimitAfterTheSweeps()
{
    // A +6 dB target already needs 7.78 dB, so +24 would need well over the 24 that a band may
    // have. The middle band stays on the limit while its neighbours still settle, near -11.5 dB.
    const Bands g = BridgeAudio::solveBandGains(bands({{5, 24}}), 48000);
    QCOMPARE(g[5], 24.0f);
    QVERIFY2(std::abs(g[4] + 11.5f) < 0.5f, qPrintable(QString::number(g[4])));
    QVERIFY2(std::abs(g[6] + 11.5f) < 0.5f, qPrintable(QString::number(g[6])));
    for (float v : g)
        QVERIFY(v >= -24.0f && v <= 24.0f);

    // Zero targets must give plain zeros, without a rounding residue: the flat preset depends on
    // that to leave samples unchanged.
    const Bands zero = BridgeAudio::solveBandGains(Bands{}, 48000);
    QCOMPARE(zero, Bands{});

    // The solve's own response model agrees with the reference.
    for (double f : {63.0, 1000.0, 3000.0, 16000.0})
        QVERIFY(std::abs(BridgeAudio::bandResponseDb(1000.0f, 6.0f, f, 48000) - refPeakingDb(1000, 6, f)) < 0.01);
}

void TestBridgeAudioProcessing::equalizerShapesTheSignal_data()
{
    QTest::addColumn<Bands>("preset");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("expectedDb");
    QTest::newRow("boost at its centre") << bands({{5, 6}}) << 1000.0 << 6.0;
    // 630 Hz must stay at 0 dB although it lies within reach of the 1 kHz bell; unsolved gains
    // would lift it audibly.
    QTest::newRow("boost, neighbour centre") << bands({{5, 6}}) << 630.0 << 0.0;
    QTest::newRow("boost, far band") << bands({{5, 6}}) << 4000.0 << 0.0;
    QTest::newRow("cut at 250 Hz") << bands({{2, -9}}) << 250.0 << -9.0;
    QTest::newRow("vocal at 2.5 kHz") << Bands{-3, -2, -1, 0, 2, 3, 4, 3, 2, 1, 0, -1} << 2500.0 << 3.0;
}

void TestBridgeAudioProcessing::equalizerShapesTheSignal()
{
    QFETCH(Bands, preset);
    QFETCH(double, frequency);
    QFETCH(double, expectedDb);
    storeSettings(true, presetJson(0, preset), {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(m_bridge->eqEnabled());
    QCOMPARE(m_bridge->eqTargetGains(), preset);
    // The solved gains can be read directly after updateMonitorDevice, before a block of audio has
    // been processed. The targets stay available beside them, as given in the preset.
    QCOMPARE(m_bridge->eqBandGains(), BridgeAudio::solveBandGains(preset, 48000));
    const double db = sineGainDb(*m_bridge, frequency);
    QVERIFY2(std::abs(db - expectedDb) < 0.1, qPrintable(QString("%1 dB").arg(db)));
}

void TestBridgeAudioProcessing::flatPresetPassesSamplesUnchanged()
{
    storeSettings(true, presetJson(0, Bands{}), {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(m_bridge->eqEnabled());
    QCOMPARE(m_bridge->eqBandGains(), Bands{});
    std::vector<float> block(2 * 512);
    // The index runs over the interleaved samples, so left and right get different values and a
    // mix-up of the channels would show too.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.8f * float(std::sin(0.37 * double(i)));
    const std::vector<float> original = block;
    m_bridge->processFirstDeviceAudio(block.data(), 2, 512, 48000.0);
    // Compared without a tolerance, so even a filter with 0 dB gain that only rounds the samples
    // would be noticed.
    QCOMPARE(block, original);
}

void TestBridgeAudioProcessing::lowCut_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("expectedDb");
    QTest::addColumn<double>("tolerance");
    // First-order high-pass at 1.7320508 times the nominal cut.
    QTest::newRow("75: corner") << 1 << 129.9 << -3.01 << 0.1;
    // A first-order high-pass loses 10 * log10(1 + (corner / f)^2) dB. The corner is 75 *
    // 1.7320508 = 129.9 Hz; an octave below, the ratio is 2 and 10 * log10(5) gives 6.99. At the
    // corner itself the ratio is 1, which gives 3.01.
    QTest::newRow("75: an octave below") << 1 << 64.95 << -6.99 << 0.15;
    QTest::newRow("75: 2 kHz") << 1 << 2000.0 << -0.02 << 0.05;
    QTest::newRow("150: corner") << 2 << 259.8 << -3.01 << 0.1;
    QTest::newRow("150: 1 kHz") << 2 << 1000.0 << -0.28 << 0.05;
}

void TestBridgeAudioProcessing::lowCut()
{
    QFETCH(int, type);
    QFETCH(double, frequency);
    QFETCH(double, expectedDb);
    QFETCH(double, tolerance);
    // The twelve values are stored but not used.
    const Bands values = bands({{5, 12}, {8, -12}});
    storeSettings(true, presetJson(type, values), {}, {});
    m_bridge->updateMonitorDevice();
    QCOMPARE(m_bridge->eqLowCutHz(), type == 1 ? 75.0f : 150.0f);
    // With a low cut the values are kept as written, whereas bell presets store solved gains here.
    QCOMPARE(m_bridge->eqBandGains(), values);
    // Were the +12 dB at 1 kHz in effect, the row "150: 1 kHz" would land far above its expected
    // -0.28 dB.
    const double db = sineGainDb(*m_bridge, frequency);
    QVERIFY2(std::abs(db - expectedDb) < tolerance, qPrintable(QString("%1 dB").arg(db)));
}

// `changes` false means that the stored text is unusable and the earlier preset stays in force.
// The size line is expected for an object that has a type but not twelve values; text that is no
// JSON object, and an empty object, are passed over without it.
void TestBridgeAudioProcessing::presetReading_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<float>("lowCut");
    QTest::addColumn<Bands>("targets");
    QTest::addColumn<int>("sizeLogged"); // -1: no size line

    const Bands six = bands({{5, 6}});
    QTest::newRow("absent") << QVariant() << false << 0.0f << Bands{} << -1;
    QTest::newRow("not JSON") << QVariant("{type: 0") << false << 0.0f << Bands{} << -1;
    QTest::newRow("array") << QVariant("[1,2,3]") << false << 0.0f << Bands{} << -1;
    QTest::newRow("empty object") << QVariant("{}") << false << 0.0f << Bands{} << -1;
    QTest::newRow("no value") << QVariant("{\"type\":0}") << false << 0.0f << Bands{} << 0;
    QTest::newRow("11 values") << QVariant("{\"type\":0,\"value\":[0,0,0,0,0,6,0,0,0,0,0]}") << false << 0.0f
                               << Bands{} << 11;
    QTest::newRow("13 values") << QVariant("{\"type\":1,\"value\":[0,0,0,0,0,6,0,0,0,0,0,0,0]}") << false << 0.0f
                               << Bands{} << 13;
    QTest::newRow("bell") << QVariant(presetJson(0, six)) << true << 0.0f << six << -1;
    // Only types 1 and 2 select a low cut in these tests. An unknown number, a type given as text
    // and a fractional one all end up as bells with the low cut at 0.
    QTest::newRow("type 7 is bells") << QVariant(presetJson(7, six)) << true << 0.0f << six << -1;
    QTest::newRow("type as text") << QVariant("{\"type\":\"1\",\"value\":[0,0,0,0,0,6,0,0,0,0,0,0]}") << true
                                  << 0.0f << six << -1;
    QTest::newRow("type 1.5") << QVariant("{\"type\":1.5,\"value\":[0,0,0,0,0,6,0,0,0,0,0,0]}") << true << 0.0f
                              << six << -1;
    // The string "3", true, null and {} become 0 but keep their places, so the 6 still belongs to
    // band 5 and the -2.5 to band 11. One bad entry does not spoil the preset.
    QTest::newRow("non-numbers count as 0")
        << QVariant("{\"type\":2,\"value\":[\"3\",true,null,{},0,6,0,0,0,0,0,-2.5]}") << true << 150.0f
        << bands({{5, 6}, {11, -2.5f}}) << -1;
}

void TestBridgeAudioProcessing::presetReading()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, changes);
    QFETCH(float, lowCut);
    QFETCH(Bands, targets);
    QFETCH(int, sizeLogged);

    // A previous preset that must survive an unusable one.
    const Bands before = bands({{0, 3}});
    // Type 1 is chosen because its low cut of 75 Hz is not the default 0. If a bad preset reset
    // the state instead of leaving it alone, the checks below would see it.
    storeSettings(true, presetJson(1, before), {}, {});
    m_bridge->updateMonitorDevice();
    QCOMPARE(m_bridge->eqLowCutHz(), 75.0f);
    clearLog();

    storeSettings(true, stored, {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(m_bridge->eqEnabled());
    if (changes) {
        QCOMPARE(m_bridge->eqLowCutHz(), lowCut);
        QCOMPARE(m_bridge->eqTargetGains(), targets);
    } else {
        QCOMPARE(m_bridge->eqLowCutHz(), 75.0f);
        QCOMPARE(m_bridge->eqTargetGains(), before);
        // Equal to the raw values and not to solved ones, since the surviving preset is a low cut.
        QCOMPARE(m_bridge->eqBandGains(), before);
    }
    // Searched without the number when no size line is expected, so that any size at all would be
    // caught.
    const QString sizeLine = "SystemBridge::updateMonitorDevice: Equalizer config array size is not 12, got";
    if (sizeLogged < 0)
        QCOMPARE(logCount(sizeLine), 0);
    else
        QCOMPARE(logCount(sizeLine + " " + QString::number(sizeLogged)), 1);
}

void TestBridgeAudioProcessing::equalizerOffClearsGainsAndStopsFiltering()
{
    storeSettings(true, presetJson(0, bands({{5, 6}})), {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(std::abs(sineGainDb(*m_bridge, 1000) - 6) < 0.1);

    // The same preset stays stored; only the switch differs, so the cleared gains below come from
    // the switch and not from a missing preset.
    storeSettings(false, presetJson(0, bands({{5, 6}})), {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(!m_bridge->eqEnabled());
    QCOMPARE(m_bridge->eqBandGains(), Bands{});
    QCOMPARE(m_bridge->eqTargetGains(), Bands{});
    QCOMPARE(m_bridge->eqLowCutHz(), 0.0f);
    // The sine before has left the filter with a history. If it were still run, these constant
    // samples would not come out unchanged.
    std::vector<float> block(1024, 0.3f);
    m_bridge->processFirstDeviceAudio(block.data(), 2, 512, 48000.0);
    QCOMPARE(block, std::vector<float>(1024, 0.3f));

    // Back on: the new preset is designed at the next block.
    storeSettings(true, presetJson(0, bands({{8, -6}})), {}, {});
    m_bridge->updateMonitorDevice();
    QVERIFY(std::abs(sineGainDb(*m_bridge, 4000) + 6) < 0.1);
    // The old +6 dB at 1 kHz must be gone, not merely joined by the new cut at 4 kHz.
    QVERIFY(std::abs(sineGainDb(*m_bridge, 1000)) < 0.1);
}

void TestBridgeAudioProcessing::withoutEngineNothingChanges()
{
    // Without initMonitorDevice this bridge has no engine. Valid settings are in store, yet
    // updateMonitorDevice logs one line and leaves its state as constructed, including the gain of
    // -10 dB.
    BridgeAudio idle(fastTiming(), BridgeAudio::Platform{});
    storeSettings(true, presetJson(0, bands({{5, 6}})), true, -30.0);
    idle.updateMonitorDevice();
    QCOMPARE(logCount("SystemBridge::updateMonitorDevice: AudioRouterService not initialized"), 1);
    QVERIFY(!idle.eqEnabled());
    QVERIFY(!idle.gainEnabled());
    QCOMPARE(idle.eqTargetGains(), Bands{});
    QCOMPARE(idle.gainDb(), -10.0f);
    std::vector<float> block(1024, 0.3f);
    idle.processFirstDeviceAudio(block.data(), 2, 512, 48000.0);
    QCOMPARE(block, std::vector<float>(1024, 0.3f));
}

// The stored level is held between -80 and 0 dB, text holding a number is accepted, and an absent
// key means -10 dB.
void TestBridgeAudioProcessing::gainStageSettles_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<float>("levelDb");
    QTest::newRow("absent: -10 dB") << QVariant() << -10.0f;
    QTest::newRow("-45") << QVariant(-45.0) << -45.0f;
    QTest::newRow("above 0") << QVariant(5.0) << 0.0f;
    QTest::newRow("below -80") << QVariant(-100.0) << -80.0f;
    QTest::newRow("as text") << QVariant("-18") << -18.0f;
}

void TestBridgeAudioProcessing::gainStageSettles()
{
    QFETCH(QVariant, stored);
    QFETCH(float, levelDb);
    storeSettings({}, {}, true, stored);
    m_bridge->updateMonitorDevice();
    QVERIFY(m_bridge->gainEnabled());
    QVERIFY(!m_bridge->eqEnabled());
    QCOMPARE(m_bridge->gainDb(), levelDb);
    // The gain glides to its level with a time constant of 240 frames. 48000 frames are 200 of
    // those, so the last frame shows the settled gain.
    std::vector<float> block(2 * 48000, 0.5f);
    m_bridge->processFirstDeviceAudio(block.data(), 2, 48000, 48000.0);
    const float gain = std::pow(10.0f, levelDb / 20.0f);
    // The tolerance shrinks with the gain, but not below a hundredth. At -80 dB the expected
    // sample is 0.00005 and the margin about 0.0000011; a fixed margin of 1e-4 would let silence
    // pass.
    QVERIFY2(std::abs(block[2 * 47999] - 0.5f * gain) < 1e-4f * std::max(gain, 0.01f) + 1e-7f,
             qPrintable(QString::number(block[2 * 47999])));
    QCOMPARE(block[2 * 47999 + 1], block[2 * 47999]);
}

void TestBridgeAudioProcessing::gainStageGlide()
{
    storeSettings({}, {}, true, -20.0);
    m_bridge->updateMonitorDevice();
    std::vector<float> block(2 * 1200, 1.0f / 2);
    m_bridge->processFirstDeviceAudio(block.data(), 2, 1200, 48000.0);
    // Time constant 240 frames towards 0.1.
    QVERIFY(std::abs(block[0] * 2 - 0.99626f) < 1e-4f);
    QCOMPARE(block[1], block[0]);
    // From a gain of 1, frame n has 0.1 + 0.9 * exp(-(n + 1) / 240). Frame 239 is one time
    // constant in: 0.1 + 0.9 * 0.3679 = 0.4311. Frame 1199 is five in: 0.1061. The factor 2 undoes
    // the input of 0.5.
    QVERIFY2(std::abs(block[2 * 239] * 2 - 0.4311f) < 1e-3f, qPrintable(QString::number(block[2 * 239] * 2)));
    QVERIFY2(std::abs(block[2 * 1199] * 2 - 0.1061f) < 1e-3f, qPrintable(QString::number(block[2 * 1199] * 2)));
    // Strictly falling from frame to frame, so a gain that moved in steps per block would fail.
    for (int i = 1; i < 1200; ++i)
        QVERIFY(block[2 * i] < block[2 * (i - 1)]);
}

void TestBridgeAudioProcessing::gainStageOffKeepsItsGain()
{
    storeSettings({}, {}, true, -20.0);
    m_bridge->updateMonitorDevice();
    std::vector<float> block(2 * 240, 0.5f);
    m_bridge->processFirstDeviceAudio(block.data(), 2, 240, 48000.0);
    // One time constant towards 0.1, so about 0.431: clearly apart from both the start and the
    // goal, which makes the later restart point recognisable.
    const float reached = block[2 * 239] / 0.5f;

    storeSettings({}, {}, false, -60.0);
    m_bridge->updateMonitorDevice();
    QVERIFY(!m_bridge->gainEnabled());
    QCOMPARE(m_bridge->gainDb(), -20.0f); // the value is not read while off
    std::vector<float> untouched(2 * 64, 0.5f);
    m_bridge->processFirstDeviceAudio(untouched.data(), 2, 64, 48000.0);
    QCOMPARE(untouched, std::vector<float>(2 * 64, 0.5f));

    // On again at 0 dB: the glide starts from the gain reached before.
    storeSettings({}, {}, true, 0.0);
    m_bridge->updateMonitorDevice();
    std::vector<float> again(2, 0.5f);
    m_bridge->processFirstDeviceAudio(again.data(), 2, 1, 48000.0);
    // One step of the glide from there towards 1. With 0.4311 reached, 0.5689 * 0.00416 is added
    // and about 0.4335 is expected; a restart from 1 or from 0.1 would miss by far.
    const float expected = reached + (1.0f - reached) * (1.0f - std::exp(-1.0f / 240.0f));
    QVERIFY2(std::abs(again[0] / 0.5f - expected) < 1e-4f, qPrintable(QString::number(again[0] / 0.5f)));
}

void TestBridgeAudioProcessing::limitingOnlyWithGainStage()
{
    // +12 dB at 1 kHz lifts a 0.5 sine to about 2.
    const QString preset = presetJson(0, bands({{5, 12}}));
    auto peakAfter = [&](bool gainOn) {
        // The stage runs at 0 dB, so it does not change the level itself and any difference
        // between the two peaks comes from the limiting.
        storeSettings(true, preset, gainOn, 0.0);
        m_bridge->updateMonitorDevice();
        std::vector<float> block(2 * 9600);
        for (int i = 0; i < 9600; ++i)
            block[2 * i] = block[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000 * i / 48000.0));
        m_bridge->processFirstDeviceAudio(block.data(), 2, 9600, 48000.0);
        float peak = 0;
        for (float v : block)
            peak = std::max(peak, std::abs(v));
        return peak;
    };
    // +12 dB is a factor of 3.98, which takes 0.5 to 1.99. The bound of 1.8 leaves room and still
    // proves that samples above 1 pass when the stage is off.
    QVERIFY(peakAfter(false) > 1.8f);
    QCOMPARE(peakAfter(true), 1.0f);

    // A sample within range through unity gain is unchanged.
    storeSettings(false, {}, true, 0.0);
    m_bridge->updateMonitorDevice();
    std::vector<float> block(2 * 4800, 0.9f);
    m_bridge->processFirstDeviceAudio(block.data(), 2, 4800, 48000.0);
    QCOMPARE(block.back(), 0.9f);
}

QTEST_GUILESS_MAIN(TestBridgeAudioProcessing)
#include "tst_bridgeaudio_processing.moc"
