// velmora-driver end to end, in the private PipeWire server of pw-fixture.sh:
// the fixture's "USB Mic" captured by the application's engine through the
// equalizer, microphone regions written as the application writes them,
// applications played to the default output, both buses recorded with pw-record.
#include "AudioRouterService.h"
#include "BridgeAudio.h"
#include "DriverChannel.h"
#include "DriverWire.h"
#include "MixCore.h"
#include "DriverSignals.h"
#include "PipeWireAudioSystem.h"
#include "GraphTap.h"
#include "PwRecord.h"
#include "RegionFolder.h"
#include "Realtime.h"
#include "SettingsManager.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"
#include "ToneMeasure.h"
#include "VEXODriverInterface.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <cstdio>
#include <csignal>
#include <thread>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

using namespace pal;
using namespace std::chrono_literals;

namespace {

// The left level of an entry in the driver's level list, -1 when it has none.
double leftLevelOf(const QVariant &levels, const QString &id)
{
    for (const QVariant &e : levels.toList())
        if (e.toMap().value("bundleID").toString() == id)
            return e.toMap().value("levelLeft").toDouble();
    return -1.0;
}
const PropertyAddress kRouting {prop::AppRouting, scope::Global, kElementMain};
const PropertyAddress kLevels {prop::AppLevels, scope::Global, kElementMain};
const QString kMic = QStringLiteral("%0%USB Mic");
const QString kAppA = QStringLiteral("org.velmora.test.ToneA");
const QString kAppB = QStringLiteral("org.velmora.test.ToneB");

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString driverProgram()
{
    return QStringLiteral(VELMORA_DRIVER_PROGRAM);
}

bool nodePresent(const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().contains(QStringLiteral("node.name = \"%1\"").arg(name).toUtf8());
}

bool setDefaultSink(const QString &name)
{
    return QProcess::execute(QStringLiteral("pw-metadata"),
                             {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("0"),
                              QStringLiteral("default.configured.audio.sink"),
                              QStringLiteral("{ \"name\": \"%1\" }").arg(name), QStringLiteral("Spa:String:JSON")})
        == 0;
}

using pwrec::recordDb;
using pwrec::recordLoudestDb;
using namespace drvtest;

QByteArray runOut(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// The id of the node named `name`, 0 when there is none.
quint32 nodeId(const QString &name)
{
    const QList<QByteArray> lines = runOut(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")}).split('\n');
    quint32 id = 0;
    for (const QByteArray &l : lines) {
        const QByteArray t = l.trimmed();
        if (t.startsWith("id ")) {
            id = t.mid(3, t.indexOf(',') - 3).toUInt();
        } else if (t == QStringLiteral("node.name = \"%1\"").arg(name).toUtf8()) {
            return id;
        }
    }
    return 0;
}

// The node's state as the server reports it ("suspended", "idle", "running").
QString nodeState(quint32 id)
{
    const QByteArray out = runOut(QStringLiteral("pw-cli"), {QStringLiteral("info"), QString::number(id)});
    for (const QByteArray &l : out.split('\n')) {
        QByteArray t = l.trimmed();
        if (t.startsWith('*'))
            t = t.mid(1).trimmed();   // changed since the last info
        if (t.startsWith("state:"))
            return QString::fromUtf8(t.mid(t.indexOf('"') + 1, t.lastIndexOf('"') - t.indexOf('"') - 1));
    }
    return {};
}

bool wpctl(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("wpctl"), args) == 0;
}

// The nodes linked into the node named `name` (pw-link -l).
QStringList linksInto(const QString &name)
{
    QStringList from;
    bool ours = false;
    for (const QByteArray &line : runOut(QStringLiteral("pw-link"), {QStringLiteral("-l")}).split('\n')) {
        if (!line.startsWith(' ')) {
            ours = line.startsWith(name.toUtf8() + ':');
        } else if (ours && line.trimmed().startsWith("|<-")) {
            const QByteArray port = line.trimmed().mid(3).trimmed();
            from << QString::fromUtf8(port.left(port.indexOf(':')));
        }
    }
    return from;
}

// A pw-record of `target` (a sink's monitor when `sinkMonitor`) running
// until finish(); a passive one does not make the graph run.
class Recorder
{
public:
    Recorder(const QString &dir, const QString &target, bool sinkMonitor, bool passive = false)
    {
        static int count = 0;
        m_file = dir + QStringLiteral("/long%1.wav").arg(++count);
        const QString props = QStringLiteral("{ node.name = \"velmora-test-long-%1\"%2%3 }")
                                  .arg(count)
                                  .arg(sinkMonitor ? QStringLiteral(" stream.capture.sink = true") : QString())
                                  .arg(passive ? QStringLiteral(" node.passive = true") : QString());
        m_p.start(QStringLiteral("pw-record"),
                  {QStringLiteral("--target"), target, QStringLiteral("--rate"), QStringLiteral("48000"),
                   QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--format"),
                   QStringLiteral("f32"), QStringLiteral("-P"), props, m_file});
        m_p.waitForStarted(10000);
        m_name = QStringLiteral("velmora-test-long-%1").arg(count);
        QTRY_VERIFY_WITH_TIMEOUT(nodeId(m_name) != 0, 10000);
    }
    // Something plays into it.
    bool linked() const { return !linksInto(m_name).isEmpty(); }
    const QString &file() const { return m_file; }
    // Frames in its file so far (about: the header's size is not known).
    qint64 frames() const { return std::max<qint64>(0, (QFileInfo(m_file).size() - 44) / 8); }
    std::vector<float> finish()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(10000)) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
        return pwrec::readWavLeft(m_file);
    }
    ~Recorder()
    {
        if (m_p.state() != QProcess::NotRunning)
            finish();
    }

private:
    QProcess m_p;
    QString m_file;
    QString m_name;
};

// Levels of the 10 ms blocks of a 48 kHz recording, in dBFS as the peak of
// an equivalent sine.
std::vector<double> blocksDb(const std::vector<float> &s)
{
    std::vector<double> out;
    for (std::size_t i = 0; i + 480 <= s.size(); i += 480) {
        double sum = 0;
        for (std::size_t k = i; k < i + 480; ++k)
            sum += double(s[k]) * s[k];
        const double rms = std::sqrt(sum / 480);
        out.push_back(rms > 0 ? 20 * std::log10(rms * std::sqrt(2.0)) : -400);
    }
    return out;
}

// A WAV: silence for `leadSeconds`, a 1 kHz stereo tone at `amplitude` for
// `toneSeconds`, then silence up to `seconds`.
bool writeBurstWav(const QString &path, float amplitude, double leadSeconds, double toneSeconds, double seconds)
{
    const quint32 frames = quint32(48000 * seconds), lead = quint32(48000 * leadSeconds),
                  tone = lead + quint32(48000 * toneSeconds);
    QByteArray data;
    for (quint32 i = 0; i < frames; ++i) {
        const float v = i >= lead && i < tone
            ? amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i - lead) / 48000.0))
            : 0.0f;
        data.append(reinterpret_cast<const char *>(&v), 4).append(reinterpret_cast<const char *>(&v), 4);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    const QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2)
        + u32(48000) + u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

bool setSetting(const QString &key, const QString &value)
{
    return QProcess::execute(QStringLiteral("pw-metadata"),
                             {QStringLiteral("-n"), QStringLiteral("settings"), QStringLiteral("0"), key, value})
        == 0;
}

// Response in dB at f of a one-octave peaking biquad (the cookbook form),
// evaluated on the unit circle in double precision.
double peakingDb(double f0, double gainDb, double f, double fs)
{
    const double w0 = 2 * std::numbers::pi * f0 / fs;
    const double A = std::pow(10.0, gainDb / 40);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * w0 / std::sin(w0));
    const double b[3] = {1 + alpha * A, -2 * std::cos(w0), 1 - alpha * A};
    const double a[3] = {1 + alpha / A, -2 * std::cos(w0), 1 - alpha / A};
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return 20 * std::log10(std::abs((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2)));
}

// A recorded level within `tolerance` of `expected`; a second and third
// recording are taken when a dropout of a loaded machine spoiled one.
bool levelNear(const QString &dir, const QString &target, double expected, double tolerance, QString *seen,
               bool sinkMonitor = false)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double db = recordDb(dir, target, sinkMonitor);
        *seen += QString::number(db) + QLatin1Char(' ');
        if (std::fabs(db - expected) < tolerance)
            return true;
    }
    return false;
}

}

class TestPwDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void nodesAndMonitorTarget();
    void microphoneReachesBothBuses();
    void readerOfAnotherProcessLeavesTheMicrophone();
    void aStalledMicrophoneIsLoggedAsADropout();
    void usbMicThroughTheEqualizerReachesTheStreamBus();
    void applicationsAreRoutedApart();
    void applicationsNamedByTheirClients();
    void levelsFollowTheSignals();
    void levelsHoldWhileTheTableIsWritten();
    void restartBringsAudioAndRoutingBack();
    void floodOfClientsLeavesTheApplicationServed();
    void outputVolumeAndMuteReachTheMonitorOnly();
    void ownStreamsKeepOutOfTheRoleRestore();
    void noLoopThroughAPreviousDefaultThatFollowsTheDefault();
    void anyQuantumAtAnyRate_data();
    void anyQuantumAtAnyRate();
    void idleLetsTheOutputSuspend();
    void keepAliveNamesTheApplicationAndCostsNothing();
    void captureCycleFollowsTheStreamBusReaders();
    void applicationsLeaveWithoutErrors();
    void applicationCapturesAreNoRecordingStreams();
    void applicationsAtAnyGraphRate_data();
    void applicationsAtAnyGraphRate();
    void mixingThreadIsScheduledAsAudio();
    void aStoppedDriverNeverHoldsTheMainThread();
    void anotherProcessCannotRedirectTheMicrophone();
    void mappingsGoWithTheirRegionsAndAreBounded();
    void aPauseLeavesNothingToReplay();
    void aWriterBackFromAPauseIsFollowedAgain();
    void theMonitorPlaysToThePreviousDefaultFromTheStart();

private:
    void startDriver();
    void stopDriver(bool kill = false);
    void endQuantumRows();
    Status write(const QVariantList &table) { return m_channel->setProperty(kRouting, table); }

    QTemporaryDir m_dir;
    QProcess m_driver;
    QByteArray m_driverLog;
    std::unique_ptr<SocketDriverChannel> m_channel;
    QString m_speakers;
    std::unique_ptr<MicTone> m_quantumMic;   // across the rows of anyQuantumAtAnyRate
};

void TestPwDriver::startDriver()
{
    // Its log is kept (and passed on) for the tests that read it.
    m_driver.setProcessChannelMode(QProcess::SeparateChannels);
    m_driver.setStandardOutputFile(QProcess::nullDevice());
    QObject::disconnect(&m_driver, &QProcess::readyReadStandardError, nullptr, nullptr);
    QObject::connect(&m_driver, &QProcess::readyReadStandardError, &m_driver, [this] {
        const QByteArray b = m_driver.readAllStandardError();
        m_driverLog += b;
        std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    });
    m_driver.start(driverProgram(), {});
    QVERIFY(m_driver.waitForStarted(15000));
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.output.audio")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.streammix.audio")), 30000);
    // FENRO Output at full volume, whatever the session manager kept for it.
    const QString sink = QString::number(nodeId(QStringLiteral("fenro.output.audio")));
    QVERIFY(wpctl({QStringLiteral("set-volume"), sink, QStringLiteral("1.0")}));
    QVERIFY(wpctl({QStringLiteral("set-mute"), sink, QStringLiteral("0")}));
}

void TestPwDriver::stopDriver(bool kill)
{
    if (m_driver.state() == QProcess::NotRunning)
        return;
    if (kill)
        m_driver.kill();
    else
        m_driver.terminate();
    QVERIFY(m_driver.waitForFinished(15000));
}

void TestPwDriver::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // ToneA has a desktop entry; the driver reads the entries when it starts.
    const QString apps = env("XDG_DATA_HOME") + QStringLiteral("/applications");
    QVERIFY(QDir().mkpath(apps));
    QFile desktop(apps + QStringLiteral("/org.velmora.test.ToneA.desktop"));
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Tone A\nIcon=tone-a\nExec=tone-a %U\n");
    desktop.close();
    // pw-play's program is pw-cat, which only its client names.
    QFile cat(apps + QStringLiteral("/org.velmora.test.Cat.desktop"));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write("[Desktop Entry]\nType=Application\nName=Cat Player\nIcon=cat\nExec=pw-cat --playback %f\n");
    cat.close();
    m_speakers = env("VELMORA_PW_SPEAKERS_NAME");
    QVERIFY(!m_speakers.isEmpty());
    QVERIFY(QProcess::execute(env("VELMORA_PW_FIXTURE_SCRIPT"), {QStringLiteral("reset"), env("VELMORA_PW_FIXTURE_DIR")}) == 0);
    startDriver();
    m_channel = std::make_unique<SocketDriverChannel>();
    // Applications play into FENRO Output, as the application makes it the default.
    QVERIFY(setDefaultSink(QStringLiteral("fenro.output.audio")));
}

void TestPwDriver::cleanupTestCase()
{
    if (m_quantumMic)
        endQuantumRows();
    stopDriver();
    QProcess::execute(env("VELMORA_PW_FIXTURE_SCRIPT"), {QStringLiteral("reset"), env("VELMORA_PW_FIXTURE_DIR")});
}

void TestPwDriver::nodesAndMonitorTarget()
{
    // The monitor bus plays to the speakers, never into FENRO Output itself.
    QProcess p;
    p.start(QStringLiteral("pw-link"), {QStringLiteral("-l")});
    QVERIFY(p.waitForFinished(10000));
    const QString links = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(links.contains(QStringLiteral("velmora-driver.monitor:")), qPrintable(links));
    const QStringList lines = links.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("velmora-driver.monitor:"))) {
            QVERIFY2(lines[i + 1].contains(m_speakers), qPrintable(links));
            QVERIFY(!lines[i + 1].contains(QStringLiteral("fenro.output.audio")));
        }
    }
}

void TestPwDriver::microphoneReachesBothBuses()
{
    MicTone mic(kMic, 0.5f);   // -6.02 dBFS
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(kMic, 1.0)}), kNoError);
    const double stream = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(stream + 6.02) < 0.5, qPrintable(QString::number(stream)));
    const double monitor = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(std::fabs(monitor + 6.02) < 0.5, qPrintable(QString::number(monitor)));

    QCOMPARE(write({entry(kMic, 1.0, false, true)}), kNoError);
    const double muted = recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(muted < -90, qPrintable(QString::number(muted)));
    QCOMPARE(write({}), kNoError);
}

// A peer of another process that only reads the driver (its table, its
// levels) leaves it on the regions of the process that wrote the table.
void TestPwDriver::readerOfAnotherProcessLeavesTheMicrophone()
{
    MicTone mic(kMic, 0.5f);
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(kMic, 1.0)}), kNoError);
    const std::string other = "/drx_mic_" + std::to_string(geteuid()) + ".1.0123456789abcdef0123456789abcdef";
    SocketDriverChannel reader(driverSocketPath(), 1000, other);
    QVariant v;
    QCOMPARE(reader.getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList().size(), 1);
    QCOMPARE(reader.getProperty(kLevels, v), kNoError);
    const double stream = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(stream + 6.02) < 0.5, qPrintable(QString::number(stream)));
    QCOMPARE(write({}), kNoError);
}

// A writer that stalls: the reader runs dry, and the driver says so (from
// its main loop) while it stalls, then the microphone flows again.
void TestPwDriver::aStalledMicrophoneIsLoggedAsADropout()
{
    MicTone mic(kMic, 0.5f);
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(kMic, 1.0)}), kNoError);
    const double before = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(before + 6.02) < 0.5, qPrintable(QString::number(before)));
    const int seen = int(m_driverLog.count("a microphone ran dry:"));
    mic.pause(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_driverLog.count("a microphone ran dry:") > seen, 10000);
    mic.pause(false);
    const double after = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(after + 6.02) < 0.5, qPrintable(QString::number(after)));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::usbMicThroughTheEqualizerReachesTheStreamBus()
{
    // The application's microphone processing: +6 dB at the 1 kHz band, the
    // gain stage on at 0 dB.
    QJsonArray preset;
    for (int k = 0; k < BridgeAudio::kBandCount; ++k)
        preset << (BridgeAudio::m_frequencies[k] == 1000.0f ? 6.0 : 0.0);
    SettingsManager *settings = SettingsManager::instance();
    settings->setValue(QStringLiteral("device_equalizer"), true);
    settings->setValue(QStringLiteral("device_equalizer_current"),
                       QString::fromUtf8(QJsonDocument(QJsonObject {{"type", 0}, {"value", preset}})
                                             .toJson(QJsonDocument::Compact)));
    settings->setValue(QStringLiteral("device_compressor"), true);
    settings->setValue(QStringLiteral("device_compressor_value"), 0.0);

    // Its capture path on the PipeWire audio system: the fixture's 44.1 kHz
    // "USB Mic" (a 1 kHz sine at 0.5) as the first device, into its region.
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    setAudioSystem(&system);
    const QString micName = env("VELMORA_PW_MIC_DESCRIPTION");
    const QString micEntry = QString::fromStdString(makeMicBundleID(micName.toStdString(), 0));
    {
        BridgeAudio bridge(BridgeAudio::Timing {}, BridgeAudio::Platform {});
        bridge.initMonitorDevice();
        QVERIFY(bridge.IsRunning());
        bridge.updateMonitorDevice();
        QVERIFY(bridge.eqEnabled() && bridge.gainEnabled());
        QCOMPARE(bridge.gainDb(), 0.0f);
        QVERIFY(bridge.AddInputDevice(micName, 0));

        // Expected: the tone's level plus the response of the bands as set, at 1 kHz.
        const BridgeAudio::Bands gains = bridge.eqBandGains();
        double response = 0;
        for (int k = 0; k < BridgeAudio::kBandCount; ++k)
            response += peakingDb(BridgeAudio::m_frequencies[k], gains[k], 1000.0, 48000.0);
        const double expected = 20 * std::log10(0.5) + response + 0.0;
        QVERIFY2(std::fabs(response - 6.0) < 0.05, qPrintable(QString::number(response)));

        QCOMPARE(write({entry(micEntry, 1.0)}), kNoError);
        auto micLevel = [&] {
            QVariant v;
            return m_channel->getProperty(kLevels, v) == kNoError ? leftLevelOf(v, micEntry) : -1.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(micLevel() > 0.9, 30000);   // the boosted tone reached the driver

        QString seen;
        const bool near = levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), expected, 0.5, &seen);
        const QString figures = QStringLiteral("expected %1 dBFS, recorded %2").arg(expected).arg(seen);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(near, qPrintable(figures));

        // Muted on the stream bus.
        QCOMPARE(write({entry(micEntry, 1.0, false, true)}), kNoError);
        const double muted = recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(muted < -90, qPrintable(QString::number(muted)));
        QCOMPARE(write({}), kNoError);
    }
    setAudioSystem(nullptr);
    for (const char *key : {"device_equalizer", "device_equalizer_current", "device_compressor",
                            "device_compressor_value"})
        settings->removeValue(QString::fromLatin1(key));
}

void TestPwDriver::applicationsAreRoutedApart()
{
    AppPlayer a(m_dir.path(), kAppA, 0.5f);
    AppPlayer b(m_dir.path(), kAppB, 0.5f);

    // Both are offered as running applications, named by their entries.
    const PropertyAddress playing {fourCC("apps"), scope::Global, kElementMain};
    auto offered = [&] {
        QVariant v;
        QMap<QString, QString> names;
        if (m_channel->getProperty(playing, v) == kNoError)
            for (const QVariant &e : v.toList())
                names.insert(e.toMap().value("bundleID").toString(), e.toMap().value("name").toString());
        return names;
    };
    QTRY_VERIFY_WITH_TIMEOUT(offered().size() == 2, 30000);
    QCOMPARE(offered().value(kAppA), QStringLiteral("Tone A"));
    QCOMPARE(offered().value(kAppB), kAppB);
    QCOMPARE(m_channel->setProperty(playing, QVariantList {}), kErrIllegalOperation);

    // Without entries both are heard on the monitor bus only.
    QCOMPARE(write({}), kNoError);
    const double both = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(both > -6.5, qPrintable(QString::number(both)));   // two in phase or not, at least one
    QVERIFY(recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);

    // A at volume 0.5, B muted on both buses: A alone, 6 dB down, on both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, true, true)}), kNoError);
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -12.04, 0.5, &seen), qPrintable(seen));
    QVERIFY2(levelNear(m_dir.path(), m_speakers, -12.04, 0.5, &seen, true), qPrintable(seen));

    // Both muted: silence on both buses.
    QCOMPARE(write({entry(kAppA, 0.5, true, true), entry(kAppB, 1.0, true, true)}), kNoError);
    QVERIFY(recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);
    QVERIFY(recordLoudestDb(m_dir.path(), m_speakers, true) < -90);

    // Solo on B: the monitor has B alone, the stream bus keeps both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, false, true, true)}), kNoError);
    seen.clear();
    QVERIFY2(levelNear(m_dir.path(), m_speakers, -6.02, 0.5, &seen, true), qPrintable(seen));
    // B is muted on the stream bus.
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -12.04, 0.5, &seen), qPrintable(seen));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::applicationsNamedByTheirClients()
{
    const PropertyAddress playing {fourCC("apps"), scope::Global, kElementMain};
    auto offered = [&] {
        QVariant v;
        QMap<QString, QVariantMap> apps;
        if (m_channel->getProperty(playing, v) == kNoError)
            for (const QVariant &e : v.toList())
                apps.insert(e.toMap().value("bundleID").toString(), e.toMap());
        return apps;
    };
    // An application is offered as soon as it plays into FENRO Output; the
    // driver captures it once its links are made, which a busy server may
    // take seconds for: its level says when its sound is mixed.
    auto levelOf = [&](const QString &id) {
        QVariant v;
        return m_channel->getProperty(kLevels, v) == kNoError ? leftLevelOf(v, id) : -1.0;
    };
    const QString wav = m_dir.path() + QStringLiteral("/plain.wav");
    QVERIFY(writeToneWav(wav, 0.5f, 30));

    // pw-play as it is: its program and process id are on its client only.
    // It is matched to its desktop entry, shows its process, and is routed
    // by that entry.
    {
        QProcess play;
        play.start(QStringLiteral("pw-play"), {wav});
        QVERIFY(play.waitForStarted(5000));
        const QString cat = QStringLiteral("org.velmora.test.Cat");
        QTRY_VERIFY_WITH_TIMEOUT(offered().contains(cat), 30000);
        const QVariantMap app = offered().value(cat);
        QCOMPARE(app.value("name").toString(), QStringLiteral("Cat Player"));
        QCOMPARE(app.value("icon").toString(), QStringLiteral("cat"));
        QCOMPARE(app.value("pid").toLongLong(), qint64(play.processId()));
        QCOMPARE(write({entry(cat, 0.5)}), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(cat) > 0.2, 30000);
        const double s = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(std::fabs(s + 12.04) < 0.5, qPrintable(QString::number(s)));
        QCOMPARE(write({}), kNoError);
        play.terminate();
        QVERIFY(play.waitForFinished(5000));
    }

    // A sandboxed application claiming Tone A's id: it is what the portal
    // says, and Tone A's entry does not take it onto the stream bus.
    {
        const QString sandboxed = QStringLiteral("org.velmora.test.Sandboxed");
        QProcess play;
        play.setProcessChannelMode(QProcess::ForwardedChannels);
        play.start(QStringLiteral(VELMORA_SANDBOXED_PLAY),
                   {QStringLiteral("--app-id"), sandboxed, QStringLiteral("--prop"),
                    QStringLiteral("application.id=") + kAppA, QStringLiteral("--prop"),
                    QStringLiteral("application.name=Tone A"), QStringLiteral("--prop"),
                    QStringLiteral("application.process.id=1")});
        QVERIFY(play.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(offered().contains(sandboxed), 30000);
        QVERIFY(!offered().contains(kAppA));
        QCOMPARE(offered().value(sandboxed).value("pid").toLongLong(), qint64(play.processId()));
        QCOMPARE(write({entry(sandboxed, 1.0)}), kNoError);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(sandboxed) > 0.4, 30000);
        const double own = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(std::fabs(own + 6.02) < 0.5, qPrintable(QString::number(own)));
        // Captured: Tone A's entry must still not bring it onto the stream bus.
        QCOMPARE(write({entry(kAppA, 1.0)}), kNoError);
        const double claimed = recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(claimed < -90, qPrintable(QString::number(claimed)));
        QCOMPARE(write({}), kNoError);
        play.terminate();
        QVERIFY(play.waitForFinished(5000));
    }
}

void TestPwDriver::levelsFollowTheSignals()
{
    MicTone mic(kMic, 0.5f);
    AppPlayer a(m_dir.path(), kAppA, 0.5f);
    QCOMPARE(write({entry(kMic, 1.0), entry(kAppA, 0.5),
                    QVariantMap {{"bundleID", "__input2_device__"}, {"input2", bus(1.0, false)}}}),
             kNoError);
    auto levelOf = [&](const QString &id) {
        QVariant v;
        return m_channel->getProperty(kLevels, v) == kNoError ? leftLevelOf(v, id) : -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(levelOf(kMic) - 0.5) < 0.03, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(levelOf(kAppA) - 0.25) < 0.03, 30000);
    // The stream master: the bus's peak, the two tones summed in any phase.
    QTRY_VERIFY_WITH_TIMEOUT(levelOf(QStringLiteral("__input2_device__")) > 0.2, 30000);
    QVERIFY(levelOf(QStringLiteral("__input2_device__")) < 0.8);
    // Muted on both buses, the microphone's level falls to 0.
    QCOMPARE(write({entry(kMic, 1.0, true, true), entry(kAppA, 0.5)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(levelOf(kMic) == 0.0, 30000);
    QCOMPARE(write({}), kNoError);
}

// A volume dragged writes the table again and again: the levels read right
// after each write are those of the sound mixed meanwhile, not the empty
// peaks of a table the mixer has not taken up yet.
void TestPwDriver::levelsHoldWhileTheTableIsWritten()
{
    const QString own = kMic + QString::number(::getpid());
    MicTone mic(own, 0.5f);
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(own, 1.0)}), kNoError);
    QElapsedTimer sinceRead;
    auto levelOf = [&](const QString &id) {
        QVariant v;
        sinceRead.start();
        return m_channel->getProperty(kLevels, v) == kNoError ? leftLevelOf(v, id) : -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(levelOf(own) > 0.45, 30000);
    QString seen;
    int dark = 0;
    for (int i = 0; i < 20; ++i) {
        // The driver gathers levels over 40 ms of its monotonic clock: the
        // read after the write gathers afresh.
        QVERIFY(QTest::qWaitFor([&] { return sinceRead.elapsed() >= 45; }, 1000));
        const double volume = i % 2 ? 1.0 : 0.9;
        QCOMPARE(write({entry(own, volume)}), kNoError);
        const double level = levelOf(own);
        seen += QString::number(level) + QLatin1Char(' ');
        dark += level < 0.3;
    }
    // A loaded machine may drop a cycle now and then.
    QVERIFY2(dark <= 2, qPrintable(seen));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::restartBringsAudioAndRoutingBack()
{
    // The application's side: the PipeWire audio system with the channel,
    // and the driver interface that keeps the table.
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    SocketDriverChannel channel;
    system.setDriverChannel(&channel);
    VEXODriverInterface::setSystemLogHandler([](const QString &) {});
    VEXODriverTiming timing;
    VEXODriverInterface iface(QStringLiteral("FENRO Output"), timing, &system);
    QTRY_VERIFY_WITH_TIMEOUT(iface.findDeviceByName(QStringLiteral("FENRO Output")) != 0, 30000);
    QVERIFY(iface.startLevelMonitoring([](const QVariantList &) {}));

    MicTone mic(kMic, 0.5f);
    const QVariantList table {entry(kMic, 1.0)};
    QTRY_VERIFY_WITH_TIMEOUT(iface.isDeviceFound(), 30000);
    QVERIFY(iface.writeConfig(table));
    QVERIFY(std::fabs(recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) + 6.02) < 0.5);

    stopDriver(true);
    startDriver();
    // The interface writes the kept table to the new driver.
    QTRY_VERIFY_WITH_TIMEOUT(iface.readConfig().value_or(QVariantList {}) == table, 30000);
    QVariant v;
    QCOMPARE(m_channel->getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), table);
    const double back = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(back + 6.02) < 0.5, qPrintable(QString::number(back)));
    iface.stopLevelMonitoring();
    system.setDriverChannel(nullptr);
    QCOMPARE(write({}), kNoError);
}

namespace {
int rawConnect()
{
    const std::string path = driverSocketPath();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what the socket takes without blocking; bytes sent.
std::size_t sendSome(int fd, const QByteArray &bytes)
{
    std::size_t sent = 0;
    while (sent < std::size_t(bytes.size())) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size()) - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    return sent;
}

qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}

// A stuck or buggy client of the driver's socket does not take the audio
// down: beside idle connections (more than the driver has places), requests
// left half-sent, a client that never reads its replies, a table of a
// million empty entries and one of 120,000 distinct entries, the
// application's level polling and routing writes keep working, and the
// driver stays small.
void TestPwDriver::floodOfClientsLeavesTheApplicationServed()
{
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    SocketDriverChannel channel;
    system.setDriverChannel(&channel);
    VEXODriverInterface::setSystemLogHandler([](const QString &) {});
    VEXODriverTiming timing;
    VEXODriverInterface iface(QStringLiteral("FENRO Output"), timing, &system);
    QTRY_VERIFY_WITH_TIMEOUT(iface.findDeviceByName(QStringLiteral("FENRO Output")) != 0, 30000);
    std::atomic<int> polls {0};
    std::atomic<int> heard {-1};   // the last poll that heard the microphone
    std::atomic<double> micLevel {0};
    QVERIFY(iface.startLevelMonitoring([&](const QVariantList &levels) {
        ++polls;
        for (const QVariant &l : levels)
            if (l.toMap().value("bundleID").toString() == kMic)
                micLevel = l.toMap().value("levelLeft").toDouble();
        if (micLevel > 0.3)
            heard = int(polls);
    }));
    MicTone mic(kMic, 0.5f);
    QVERIFY(mic.ok());
    QTRY_VERIFY_WITH_TIMEOUT(iface.isDeviceFound(), 30000);
    QVERIFY(iface.writeConfig({entry(kMic, 1.0)}));
    QTRY_VERIFY_WITH_TIMEOUT(micLevel > 0.3, 30000);

    // The flood's connections and senders, let go however the test ends.
    struct Flood
    {
        std::vector<int> fds;
        std::vector<std::thread> senders;
        ~Flood()
        {
            for (int fd : fds)
                if (fd >= 0)
                    ::shutdown(fd, SHUT_RDWR);
            for (std::thread &t : senders)
                t.join();
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        }
    } f;
    std::vector<int> &flood = f.fds;
    // Idle connections, more than the driver's places.
    for (int i = 0; i < 24; ++i)
        flood.push_back(rawConnect());
    // Requests announced at 1 MiB and left half-sent.
    for (int i = 0; i < 16; ++i) {
        const int fd = rawConnect();
        QByteArray half("\x00\x00\x10\x00", 4);
        half.append(QByteArray(512 * 1024, '\xa0'));
        sendSome(fd, half);
        flood.push_back(fd);
    }
    // A client that asks for levels and never reads the answers.
    {
        wire::Request r;
        r.address = kLevels;
        const QByteArray one = wire::frame(wire::encodeRequest(r));
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many.append(one);
        const int fd = rawConnect();
        sendSome(fd, many);
        flood.push_back(fd);
    }
    // Huge tables: a million empty entries, 120,000 distinct ones.
    auto bigTable = [](int n, bool distinct) {
        QCborArray a;
        for (int i = 0; i < n; ++i)
            a.append(distinct ? QCborValue(QCborMap {{QStringLiteral("bundleID"), QStringLiteral("app.%1").arg(i)}})
                              : QCborValue(QCborMap {}));
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("set"));
        m.insert(QStringLiteral("sel"), qint64(prop::AppRouting));
        m.insert(QStringLiteral("scope"), qint64(scope::Global));
        m.insert(QStringLiteral("elem"), qint64(kElementMain));
        m.insert(QStringLiteral("value"), a);
        return wire::frame(m.toCborValue().toCbor());
    };
    std::vector<std::thread> &senders = f.senders;
    for (const QByteArray &table : {bigTable(1000000, false), bigTable(120000, true)}) {
        const int fd = rawConnect();
        senders.emplace_back([fd, table] {
            std::size_t sent = 0;
            while (sent < std::size_t(table.size())) {
                const ssize_t n = ::send(fd, table.constData() + sent, std::size_t(table.size()) - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
        });
        flood.push_back(fd);
    }
    // The most a real mixer could hold and one more, the application's
    // microphone among them. A sanitized driver on a busy machine takes more
    // than the channel's usual second over such a table.
    {
        QVariantList full {entry(kMic, 1.0)};
        for (int i = 1; i < mix::kMaxRoutingEntries; ++i)
            full.append(entry(QStringLiteral("org.velmora.test.app%1").arg(i), 0.5));
        SocketDriverChannel other(driverSocketPath(), 60000);
        QCOMPARE(other.setProperty(kRouting, full), kNoError);
        full.append(entry(QStringLiteral("org.velmora.test.one.more"), 0.5));
        QCOMPARE(other.setProperty(kRouting, full), kErrBadPropertySize);
    }
    // A poll left unanswered meanwhile has the application look for the
    // driver again: its polls are answered again.
    const int settled = polls;
    QTRY_VERIFY_WITH_TIMEOUT(polls >= settled + 2, 30000);

    // Meanwhile the application polls (every 50 ms) and writes its table.
    const QVariantList table {entry(kMic, 1.0)};
    for (int round = 0; round < 10; ++round) {
        QVERIFY2(iface.writeConfig(table), qPrintable(QString::number(round)));
        // Its polls go on and hear the microphone (a busy machine may drop a
        // cycle of it now and then).
        const int before = polls;
        QTRY_VERIFY2_WITH_TIMEOUT(polls >= before + 5 && heard > before,
                                  qPrintable(QStringLiteral("round %1: %2 polls, level %3")
                                                 .arg(round).arg(polls - before).arg(micLevel)),
                                  30000);
        // More idle peers keep coming.
        flood.push_back(rawConnect());
    }
    QVariant v;
    QCOMPARE(channel.getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), table);
    const qint64 rss = residentKiB(m_driver.processId());
    QVERIFY2(rss > 0 && rss < 512 * 1024, qPrintable(QString::number(rss)));

    iface.stopLevelMonitoring();
    system.setDriverChannel(nullptr);
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::outputVolumeAndMuteReachTheMonitorOnly()
{
    // FENRO Output is the default output: the desktop's volume and mute act
    // on it, and the user hears them on the monitor bus.
    const QString own = kMic + QString::number(::getpid());
    MicTone mic(own, 0.5f);   // -6.02 dBFS
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(own, 1.0)}), kNoError);
    const QString sink = QString::number(nodeId(QStringLiteral("fenro.output.audio")));
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), m_speakers, -6.02, 0.5, &seen, true), qPrintable(seen));

    // wpctl's volume is cubic: 0.5 is a gain of 0.125, -18.06 dB.
    QVERIFY(wpctl({QStringLiteral("set-volume"), sink, QStringLiteral("0.5")}));
    seen.clear();
    const bool lowered = [&] {
        for (int i = 0; i < 3; ++i)
            if (levelNear(m_dir.path(), m_speakers, -6.02 - 18.06, 0.5, &seen, true))
                return true;
        return false;
    }();
    QVERIFY2(lowered, qPrintable(seen));
    seen.clear();
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));

    QVERIFY(wpctl({QStringLiteral("set-mute"), sink, QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(recordLoudestDb(m_dir.path(), m_speakers, true) < -90, 30000);
    seen.clear();
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));

    QVERIFY(wpctl({QStringLiteral("set-mute"), sink, QStringLiteral("0")}));
    QVERIFY(wpctl({QStringLiteral("set-volume"), sink, QStringLiteral("1.0")}));
    seen.clear();
    QVERIFY2(levelNear(m_dir.path(), m_speakers, -6.02, 0.5, &seen, true), qPrintable(seen));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::ownStreamsKeepOutOfTheRoleRestore()
{
    // A music player's stream, set to 0.3 and muted: the session manager
    // saves both for the role.
    const QString wav = m_dir.path() + QStringLiteral("/music.wav");
    QVERIFY(writeToneWav(wav, 0.1f, 30));
    QProcess music;
    music.start(QStringLiteral("pw-play"),
                {QStringLiteral("-P"), QStringLiteral("{ media.role = Music node.name = velmora.test.music }"),
                 QStringLiteral("--target"), m_speakers, wav});
    QVERIFY(music.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(QStringLiteral("velmora.test.music")) != 0, 30000);
    const QString musicId = QString::number(nodeId(QStringLiteral("velmora.test.music")));
    QVERIFY(wpctl({QStringLiteral("set-volume"), musicId, QStringLiteral("0.3")}));
    QVERIFY(wpctl({QStringLiteral("set-mute"), musicId, QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(runOut(QStringLiteral("wpctl"), {QStringLiteral("get-volume"), musicId}).contains("0.30 [MUTED]"),
                             10000);
    const QString saved = env("VELMORA_PW_FIXTURE_DIR") + QStringLiteral("/state/wireplumber/restore-stream");
    auto savedFile = [&] {
        QFile f(saved);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(savedFile().contains("Output/Audio:media.role:Music:mute=true"), 30000);

    // The monitor made again: it keeps unity and sound.
    stopDriver();
    startDriver();
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(QStringLiteral("velmora-driver.monitor")) != 0, 30000);
    QThread::msleep(2000);   // time for a restore to land
    const QString monitorId = QString::number(nodeId(QStringLiteral("velmora-driver.monitor")));
    const QByteArray volume = runOut(QStringLiteral("wpctl"), {QStringLiteral("get-volume"), monitorId});
    // The role's saved level back to unity for the tests that follow (pw-play
    // plays with the role Music).
    QVERIFY(wpctl({QStringLiteral("set-volume"), musicId, QStringLiteral("1.0")}));
    QVERIFY(wpctl({QStringLiteral("set-mute"), musicId, QStringLiteral("0")}));
    QTRY_VERIFY_WITH_TIMEOUT(runOut(QStringLiteral("wpctl"), {QStringLiteral("get-volume"), musicId}).trimmed()
                                 == "Volume: 1.00",
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(savedFile().contains("Output/Audio:media.role:Music:mute=false"), 30000);
    music.terminate();
    music.waitForFinished(5000);
    QVERIFY2(volume.trimmed() == "Volume: 1.00", volume.constData());
}

void TestPwDriver::noLoopThroughAPreviousDefaultThatFollowsTheDefault()
{
    // A loopback whose playback follows the default output is the default;
    // then FENRO Output is made the default, as the application does.
    QProcess loop;
    loop.start(QStringLiteral("pw-loopback"),
               {QStringLiteral("--capture-props"),
                QStringLiteral("{ media.class = Audio/Sink node.name = velmora.test.loop node.description = Loop }"),
                QStringLiteral("--playback-props"), QStringLiteral("{ node.name = velmora.test.loop.out }")});
    QVERIFY(loop.waitForStarted(5000));
    auto cleanup = qScopeGuard([&] {
        loop.terminate();
        loop.waitForFinished(5000);
        setDefaultSink(QStringLiteral("fenro.output.audio"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(QStringLiteral("velmora.test.loop")) != 0, 30000);
    QVERIFY(setDefaultSink(QStringLiteral("velmora.test.loop")));
    QTRY_VERIFY_WITH_TIMEOUT(runOut(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("default"),
                                                                    QStringLiteral("0"), QStringLiteral("default.audio.sink")})
                                 .contains("velmora.test.loop"),
                             10000);
    QVERIFY(setDefaultSink(QStringLiteral("fenro.output.audio")));
    // The loopback's playback follows the default into FENRO Output; the
    // monitor plays to the speakers, not to the loopback.
    auto settled = [&] {
        const QStringList speakers = linksInto(m_speakers), loop = linksInto(QStringLiteral("velmora.test.loop"));
        return linksInto(QStringLiteral("fenro.output.audio")).contains(QStringLiteral("velmora.test.loop.out"))
            && speakers.contains(QStringLiteral("velmora-driver.monitor"))
            && !loop.contains(QStringLiteral("velmora-driver.monitor"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);

    // A 0.3 s burst played to the default output, heard on the speakers and
    // gone 200 ms after it ends, also in the loopback. The player streams
    // silence until the driver has taken it up (kept a second ahead of it),
    // then half a second more, the burst and two seconds of silence.
    Recorder speakers(m_dir.path(), m_speakers, true);
    Recorder loopback(m_dir.path(), QStringLiteral("velmora.test.loop"), true);
    QTRY_VERIFY_WITH_TIMEOUT(speakers.linked() && loopback.linked(), 30000);
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    auto silence = [](double seconds) { return QByteArray(qsizetype(48000 * seconds) * 8, '\0'); };
    QByteArray tone;
    for (int i = 0; i < 48000 * 3 / 10; ++i) {
        const float v = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0));
        tone.append(reinterpret_cast<const char *>(&v), 4).append(reinterpret_cast<const char *>(&v), 4);
    }
    const qsizetype mark = m_driverLog.size();
    QProcess burst;
    burst.start(QStringLiteral("pw-play"), {QStringLiteral("-")});
    QVERIFY(burst.waitForStarted(5000));
    // A stream of unknown length: float stereo at 48 kHz.
    burst.write("RIFF" + u32(0xFFFFFFFFu) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2) + u32(48000) + u32(48000 * 8)
                + u16(8) + u16(32) + "data" + u32(0xFFFFFFFFu) + silence(1.0));
    QTimer ahead;
    QObject::connect(&ahead, &QTimer::timeout, [&] { burst.write(silence(0.1)); });
    ahead.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(m_driverLog.mid(mark).contains("application stream joined: org.velmora.test.Cat"), 30000);
    ahead.stop();
    burst.write(silence(0.5) + tone + silence(2.0));
    burst.closeWriteChannel();
    QVERIFY(burst.waitForFinished(30000));
    // A second and a half recorded after the player ended.
    const qint64 speakersEnd = speakers.frames(), loopbackEnd = loopback.frames();
    QTRY_VERIFY_WITH_TIMEOUT(speakers.frames() >= speakersEnd + 72000 && loopback.frames() >= loopbackEnd + 72000,
                             30000);
    for (auto [samples, name, heard] : {std::tuple {speakers.finish(), "speakers", true},
                                        std::tuple {loopback.finish(), "loopback", false}}) {
        const std::vector<double> b = blocksDb(samples);
        int last = -1;
        for (int i = 0; i < int(b.size()); ++i)
            if (b[i] > -40)
                last = i;
        if (!heard) {
            // Nothing of the monitor bus reaches the loopback.
            const double loudest = b.empty() ? 0 : *std::max_element(b.begin(), b.end());
            QVERIFY2(loudest < -90, qPrintable(QStringLiteral("%1: %2 dBFS").arg(name).arg(loudest)));
            continue;
        }
        QVERIFY2(last >= 0, name);
        QVERIFY2(*std::max_element(b.begin(), b.end()) > -7, name);
        QVERIFY2(last + 20 + 50 < int(b.size()), name);   // a second recorded after it
        for (int i = last + 20; i < int(b.size()); ++i)
            QVERIFY2(b[std::size_t(i)] < -90, qPrintable(QStringLiteral("%1: %2 dBFS %3 ms after the burst")
                                                          .arg(name).arg(b[std::size_t(i)]).arg(10 * (i - last))));
    }
}

void TestPwDriver::anyQuantumAtAnyRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("quantum");
    for (int rate : {44100, 48000, 96000})
        for (int quantum : {256, 1024, 4096, 8192})
            QTest::addRow("%d Hz, %d frames", rate, quantum) << rate << quantum;
}

void TestPwDriver::init()
{
    if (m_quantumMic && QTest::currentTestFunction() != QByteArray("anyQuantumAtAnyRate"))
        endQuantumRows();
}

void TestPwDriver::endQuantumRows()
{
    setSetting(QStringLiteral("clock.force-quantum"), QStringLiteral("0"));
    setSetting(QStringLiteral("clock.force-rate"), QStringLiteral("0"));
    setSetting(QStringLiteral("clock.max-quantum"), QStringLiteral("2048"));
    m_quantumMic.reset();
    write({});
}

void TestPwDriver::anyQuantumAtAnyRate()
{
    QFETCH(int, rate);
    QFETCH(int, quantum);
    // The rows share the microphone and the table: only the graph's rate and
    // quantum change between them (init() ends them after the last row, and
    // a row that fails ends them).
    auto cleanup = qScopeGuard([this] {
        if (QTest::currentTestFailed())
            endQuantumRows();
    });
    if (!m_quantumMic) {
        QVERIFY(setSetting(QStringLiteral("clock.max-quantum"), QStringLiteral("8192")));
        // A name of this process: regions are system-wide, and other runs of
        // these tests on the machine use the plain one.
        const QString own = kMic + QString::number(::getpid());
        m_quantumMic = std::make_unique<MicTone>(own, 0.5f);
        QVERIFY(m_quantumMic->ok());
        QCOMPARE(write({entry(own, 1.0)}), kNoError);
    }
    QVERIFY(setSetting(QStringLiteral("clock.force-rate"), QString::number(rate)));
    QVERIFY(setSetting(QStringLiteral("clock.force-quantum"), QString::number(quantum)));
    pwrec::GraphTap tap(QStringLiteral("fenro.streammix.audio"));
    QVERIFY(tap.ok());
    QTRY_VERIFY_WITH_TIMEOUT(tap.runningSince(std::uint32_t(rate), std::uint32_t(quantum)) >= 0, 30000);
    const qint64 from = tap.runningSince(std::uint32_t(rate), std::uint32_t(quantum));
    // Two seconds of 10 ms blocks carry the tone once the graph runs so: a
    // gap in every cycle would mark one block in ten or more (7.5 ms in each
    // 93 ms cycle at 4096 frames and 44.1 kHz). A loaded machine's dropout
    // marks a few blocks: the stream is followed until two seconds hold at
    // most four.
    int fewest = 200;
    std::vector<int> marked {0};   // blocks off the tone before each block
    auto cleanSeconds = [&] {
        // Only the whole blocks recorded since the last look.
        const std::vector<float> fresh = tap.samples(std::size_t(from) + 480 * (marked.size() - 1));
        for (double db : blocksDb(fresh)) {
            marked.push_back(marked.back() + (std::fabs(db + 6.02) > 1.0));
            if (marked.size() > 200)
                fewest = std::min(fewest, marked.back() - marked[marked.size() - 201]);
        }
        return fewest <= 4;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(cleanSeconds(), qPrintable(QStringLiteral("at best %1 of 200 blocks off the tone")
                                                             .arg(fewest)),
                              30000);
    QVERIFY(tap.runningSince(std::uint32_t(rate), std::uint32_t(quantum)) == from);
}

void TestPwDriver::idleLetsTheOutputSuspend()
{
    // The application's engine with its silent keep-alive into FENRO Output,
    // no input; the driver with an empty table.
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    setAudioSystem(&system);
    auto cleanup = qScopeGuard([] { setAudioSystem(nullptr); });
    AudioRouterService engine;
    QVERIFY(engine.Start(RouterConfig {48000, 256, "FENRO Output", {}}));
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(QStringLiteral("velmora.playback")) != 0, 30000);
    QCOMPARE(write({}), kNoError);
    const quint32 speakers = nodeId(m_speakers);
    QVERIFY(speakers != 0);
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(speakers) == QStringLiteral("suspended"), 30000);

    // A tone played then arrives whole, cut by at most one cycle (1024
    // frames), heard by a recorder that wakes nothing: our nodes linked to
    // the speakers do not hinder their resume. A loaded machine may drop a
    // cycle of any player: three tries, each from the suspended state.
    const QString wav = m_dir.path() + QStringLiteral("/second.wav");
    QVERIFY(writeBurstWav(wav, 0.5f, 0.0, 1.0, 1.0));
    QString arrived;
    bool whole = false;
    for (int attempt = 0; attempt < 3 && !whole; ++attempt) {
        QTRY_VERIFY_WITH_TIMEOUT(nodeState(speakers) == QStringLiteral("suspended"), 30000);
        Recorder rec(m_dir.path(), m_speakers, true, true);
        QTRY_VERIFY_WITH_TIMEOUT(rec.linked(), 30000);
        QThread::msleep(500);   // what a recorder linked might wake
        QCOMPARE(nodeState(speakers), QStringLiteral("suspended"));
        QProcess tone;
        tone.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), m_speakers, wav});
        QVERIFY(tone.waitForStarted(5000));
        QVERIFY(tone.waitForFinished(20000));
        auto seconds = [](const std::vector<float> &s) {
            std::size_t heard = 0;
            for (float v : s)
                heard += std::fabs(v) > 0.05f;
            // 0.936 of the samples of a sine at 0.5 lie above 0.05.
            return double(heard) / 0.936 / 48000.0;
        };
        // The recorder is passive: it stops with the output. Until the tone
        // is in its file (a few seconds: a tone cut short never is).
        const double enough = 1.0 - 1024.0 / 48000.0 - 0.005;
        [[maybe_unused]] const bool in = QTest::qWaitFor([&] { return seconds(pwrec::readWavLeft(rec.file())) > enough; }, 5000);
        const double got = seconds(rec.finish());
        arrived += QString::number(got) + QLatin1Char(' ');
        whole = got > enough;
    }
    QVERIFY2(whole, qPrintable(QStringLiteral("seconds of the tone that arrived: %1").arg(arrived)));

    // An application playing into FENRO Output wakes the output and is heard.
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(speakers) == QStringLiteral("suspended"), 30000);
    {
        AppPlayer app(m_dir.path(), kAppA, 0.5f);
        QString seen;
        QVERIFY2(levelNear(m_dir.path(), m_speakers, -6.02, 0.5, &seen, true), qPrintable(seen));
    }

    // A captured microphone is work: the output runs and plays it.
    const QString own = kMic + QString::number(::getpid());
    MicTone mic(own, 0.5f);
    QCOMPARE(write({entry(own, 1.0)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(speakers) == QStringLiteral("running"), 30000);
    Recorder heardMic(m_dir.path(), m_speakers, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(heardMic.frames() >= 72000, 30000);
    const double micDb = pwrec::toneLevelDb(heardMic.finish());
    QVERIFY2(std::fabs(micDb + 6.02) < 0.5, qPrintable(QString::number(micDb)));
    QCOMPARE(write({}), kNoError);
    engine.Stop();
}

// The properties of the node named `name` in pw-dump (empty when none).
QJsonObject nodeProps(const QString &name)
{
    const QJsonArray objects = QJsonDocument::fromJson(runOut(QStringLiteral("pw-dump"), {})).array();
    for (const QJsonValue &o : objects) {
        const QJsonObject props = o.toObject().value("info").toObject().value("props").toObject();
        if (props.value("node.name").toString() == name)
            return props;
    }
    return {};
}

// Frames of the first device's blocks as the engine hands them on.
struct CycleProbe
{
    static inline std::atomic<unsigned long> lastFrames {0};
    static inline std::atomic<long> blocks {0};
    static void callback(float *, int, unsigned long frames, double)
    {
        lastFrames = frames;
        ++blocks;
    }
};

// The application's keep-alive into FENRO Output shows the desktop the
// application, and is never scheduled: while the driver runs its graph for
// a captured microphone, the keep-alive renders nothing and the capture and
// the stream bus keep going.
void TestPwDriver::keepAliveNamesTheApplicationAndCostsNothing()
{
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    setAudioSystem(&system);
    auto cleanup = qScopeGuard([] { setAudioSystem(nullptr); });
    const QString micName = env("VELMORA_PW_MIC_DESCRIPTION");
    const QString micEntry = QString::fromStdString(makeMicBundleID(micName.toStdString(), 0));
    AudioRouterService engine;
    CycleProbe::blocks = 0;
    engine.SetFirstDeviceCallback(&CycleProbe::callback);
    QVERIFY(engine.Start(RouterConfig {48000, 256, "FENRO Output", {{micName.toStdString(), 2, 0}}}));
    QCOMPARE(write({entry(micEntry, 1.0)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(QStringLiteral("velmora.playback")) != 0, 30000);

    const QJsonObject props = nodeProps(QStringLiteral("velmora.playback"));
    QCOMPARE(props.value("application.name").toString(), QStringLiteral("VEXO Velmora"));
    QCOMPARE(props.value("application.icon-name").toString(), QStringLiteral("com.vexo.Velmora"));
    QCOMPARE(props.value("application.id").toString(), QStringLiteral("com.vexo.Velmora"));

    // A second keep-alive of the same form, counting what it is asked for.
    std::atomic<long> rendered {0};
    const ObjectID output = [&] {
        std::vector<ObjectID> devices;
        system.getDevices(devices);
        for (ObjectID d : devices) {
            std::string uid;
            if (system.getDeviceUID(d, uid) == kNoError && uid == "fenro.output.audio")
                return d;
        }
        return ObjectID(0);
    }();
    QVERIFY(output != 0);
    UnitHandle unit = nullptr;
    QCOMPARE(system.newUnit(unit), kNoError);
    QCOMPARE(system.unitSetCurrentDevice(unit, output), kNoError);
    QCOMPARE(system.unitSetStreamFormat(unit, UnitScope::Input, kOutputBus, StreamFormat::floatInterleaved(48000, 2)),
             kNoError);
    QCOMPARE(system.unitSetRenderCallback(
                 unit,
                 [](void *ctx, std::uint32_t *, const TimeStamp *, std::uint32_t, std::uint32_t, BufferList *) -> Status {
                     ++*static_cast<std::atomic<long> *>(ctx);
                     return kNoError;
                 },
                 &rendered),
             kNoError);
    QCOMPARE(system.unitInitialize(unit), kNoError);
    QCOMPARE(system.unitStart(unit), kNoError);

    // The graph runs (the stream bus carries the microphone) for seconds of
    // capture; the keep-alive is asked for nothing.
    const long before = CycleProbe::blocks.load();
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::blocks.load() > before + 40, 10000);
    QCOMPARE(rendered.load(), 0L);
    QCOMPARE(system.unitDispose(unit), kNoError);
    QCOMPARE(write({}), kNoError);
    engine.Stop();
}

// While only the level meters need the microphone the capture runs long
// cycles; a recorder of the stream bus brings its short ones back, and
// records the tone without a gap.
void TestPwDriver::captureCycleFollowsTheStreamBusReaders()
{
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    setAudioSystem(&system);
    auto cleanup = qScopeGuard([] { setAudioSystem(nullptr); });
    const QString micName = env("VELMORA_PW_MIC_DESCRIPTION");
    const QString micEntry = QString::fromStdString(makeMicBundleID(micName.toStdString(), 0));
    AudioRouterService engine;
    CycleProbe::blocks = 0;
    engine.SetFirstDeviceCallback(&CycleProbe::callback);
    QVERIFY(engine.Start(RouterConfig {48000, 256, "FENRO Output", {{micName.toStdString(), 2, 0}}}));
    // Not monitored: nothing but the meters hears it.
    QCOMPARE(write({entry(micEntry, 1.0, true)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::blocks.load() > 10, 30000);
    // About 2,048 frames of the 44.1 kHz device, in 48 kHz frames.
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::lastFrames.load() > 1800, 10000);

    const qsizetype dryBefore = m_driverLog.count("a microphone ran dry:");
    Recorder rec(m_dir.path(), QStringLiteral("fenro.streammix.audio"), false);
    QElapsedTimer sinceRecorder;
    sinceRecorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::lastFrames.load() < 700, 10000);
    // The recording starts no earlier than the recorder's node, so the
    // switch lies within this much of it.
    const std::size_t switchWithin = std::size_t(sinceRecorder.elapsed() + 250) * 48;
    const long at = CycleProbe::blocks.load();
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::blocks.load() > at + 100, 10000);
    const std::vector<float> s = rec.finish();

    // From the tone's first sample through the switch, no stretch of 1 ms
    // without it (a sine at 0.5 stays below 0.01 for at most a few samples).
    std::size_t first = 0;
    while (first < s.size() && std::fabs(s[first]) < 0.1f)
        ++first;
    QVERIFY2(s.size() - first > 48000, qPrintable(QStringLiteral("%1 of %2").arg(first).arg(s.size())));
    const std::size_t switched = std::min(s.size(), first + switchWithin);
    std::size_t run = 0, longest = 0, later = 0;
    for (std::size_t i = first; i < s.size(); ++i) {
        run = std::fabs(s[i]) < 0.01f ? run + 1 : 0;
        std::size_t &worst = i < switched ? longest : later;
        worst = std::max(worst, run);
    }
    QVERIFY2(longest < 48, qPrintable(QStringLiteral("silent run of %1 samples at the switch").arg(longest)));
    // Past it, a gap is only a dropout of a machine that stalled the
    // capture, and the driver reports it.
    if (later >= 48)
        QTRY_VERIFY2_WITH_TIMEOUT(m_driverLog.count("a microphone ran dry:") > dryBefore,
                                  qPrintable(QStringLiteral("unreported silent run of %1 samples").arg(later)), 5000);

    // The recorder gone, the long cycle again.
    QTRY_VERIFY_WITH_TIMEOUT(CycleProbe::lastFrames.load() > 1800, 10000);
    QCOMPARE(write({}), kNoError);
    engine.Stop();
}

void TestPwDriver::applicationCapturesAreNoRecordingStreams()
{
    AppPlayer a(m_dir.path(), kAppA, 0.5f);
    AppPlayer b(m_dir.path(), kAppB, 0.5f);
    QCOMPARE(write({entry(kAppA, 1.0), entry(kAppB, 1.0, true, true)}), kNoError);
    // Both captured: A alone on the stream bus, at its own level.
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));

    // What the desktop lists as programs recording: none of the driver's.
    QStringList recording;
    const QJsonArray objects = QJsonDocument::fromJson(runOut(QStringLiteral("pw-dump"), {})).array();
    for (const QJsonValue &o : objects) {
        const QJsonObject props = o.toObject().value("info").toObject().value("props").toObject();
        if (props.value("media.class").toString() == QStringLiteral("Stream/Input/Audio"))
            recording << props.value("node.name").toString() + QLatin1Char('/')
                    + props.value("application.name").toString();
    }
    QVERIFY2(recording.isEmpty(), qPrintable(recording.join(QLatin1Char(' '))));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::applicationsAtAnyGraphRate_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {44100, 96000})
        QTest::addRow("%d Hz", rate) << rate;
}

void TestPwDriver::applicationsAtAnyGraphRate()
{
    QFETCH(int, rate);
    auto cleanup = qScopeGuard([] { setSetting(QStringLiteral("clock.force-rate"), QStringLiteral("0")); });
    QVERIFY(setSetting(QStringLiteral("clock.force-rate"), QString::number(rate)));
    AppPlayer a(m_dir.path(), kAppA, 0.5f);
    QCOMPARE(write({entry(kAppA, 1.0)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) + 6.02) < 1.0,
                             30000);
    // Its 1 kHz at its pitch, without gaps (a few blocks for a loaded
    // machine's dropouts: three tries).
    QString seen;
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        const std::vector<float> s = pwrec::record(m_dir.path(), QStringLiteral("fenro.streammix.audio"), false, 2.5);
        QVERIFY(s.size() > 96000);
        const ToneMeasure m = measureTone(s.data() + s.size() - 96000, 96000, 1, 0, 48000);
        const std::vector<double> b = blocksDb(s);
        int marked = 0;
        for (std::size_t i = b.size() - 200; i < b.size(); ++i)
            marked += b[i] + 6.02 < -1.0;
        seen += QStringLiteral("%1 Hz, %2 of 200 blocks below; ").arg(m.frequency).arg(marked);
        ok = std::fabs(m.frequency - 1000) < 2 && marked <= 4;
    }
    QVERIFY2(ok, qPrintable(seen));
    QCOMPARE(write({}), kNoError);
}

void TestPwDriver::applicationsLeaveWithoutErrors()
{
    // Short applications come and go: the driver's captures of them end
    // without a request on an object the server has dropped.
    const QString wav = m_dir.path() + QStringLiteral("/short.wav");
    QVERIFY(writeBurstWav(wav, 0.5f, 0.0, 1.0, 1.0));
    m_driverLog.clear();
    for (int i = 0; i < 3; ++i) {
        const int left = int(m_driverLog.count("application stream left"));
        QProcess play;
        play.start(QStringLiteral("pw-play"), {wav});
        QVERIFY(play.waitForStarted(5000));
        QVERIFY(play.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_driverLog.count("application stream left") > left, 30000);
    }
    QTest::qWait(1500);   // errors arrive after the stream is gone
    QVERIFY2(!m_driverLog.contains("PipeWire error") && !m_driverLog.contains("unknown resource"),
             m_driverLog.constData());
}

void TestPwDriver::mixingThreadIsScheduledAsAudio()
{
    // The driver's data thread gets the real-time policy that audio clients
    // get, where the machine grants one; the rest of the process does not.
    if (!realtime::allowed())
        QSKIP("this machine grants no real-time scheduling");
    QVERIFY(m_driver.state() == QProcess::Running);
    const qint64 pid = m_driver.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!realtime::threads(pid).isEmpty(), 5000);
    QVERIFY2(realtime::policyOf(pid, pid) == SCHED_OTHER, "the main thread must not run real-time");
}

void TestPwDriver::aStoppedDriverNeverHoldsTheMainThread()
{
    // The application's side as the window runs it: the level poll every
    // 50 ms and routing writes, on the main thread's loop.
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    constexpr int kChannelTimeoutMs = 1000;
    SocketDriverChannel channel(pal::driverSocketPath(), kChannelTimeoutMs);
    system.setDriverChannel(&channel);
    VEXODriverInterface::setSystemLogHandler([](const QString &) {});
    VEXODriverInterface iface(QStringLiteral("FENRO Output"), VEXODriverTiming {}, &system);
    MicTone mic(kMic, 0.5f);
    const QVariantList table {entry(kMic, 1.0)};
    QTRY_VERIFY_WITH_TIMEOUT(iface.findDeviceByName(QStringLiteral("FENRO Output")) != 0, 30000);
    QVERIFY(iface.writeConfig(table));
    std::atomic<int> heard {0};
    QVERIFY(iface.startLevelMonitoring([&](const QVariantList &levels) {
        for (const QVariant &e : levels)
            if (e.toMap().value("bundleID").toString() == kMic && e.toMap().value("levelLeft").toDouble() > 0.4)
                ++heard;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(heard > 0, 30000);

    QTimer writes;
    QObject::connect(&writes, &QTimer::timeout, [&] { iface.writeConfigAsync(table); });
    writes.start(200);
    // A stall is the time between two beats of the main thread less the
    // time it waited for a processor (a loaded machine's, not ours).
    auto waitedNs = [] {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(1).toLongLong() : 0ll;
    };
    QElapsedTimer clock;
    qint64 last = 0, lastWaited = 0, longest = 0, longestGap = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 waited = waitedNs();
        longestGap = std::max(longestGap, (now - last) / 1000000);
        longest = std::max(longest, (now - last - (waited - lastWaited)) / 1000000);
        last = now;
        lastWaited = waited;
    });
    QVERIFY(::kill(pid_t(m_driver.processId()), SIGSTOP) == 0);
    clock.start();
    lastWaited = waitedNs();
    beat.start(5);
    QTest::qWait(10000);
    beat.stop();
    writes.stop();
    QVERIFY(::kill(pid_t(m_driver.processId()), SIGCONT) == 0);
    qInfo("longest stall of the main thread while the driver was stopped: %lld ms (%lld ms between beats)",
          longest, longestGap);
    // A call that waited for the stopped driver would hold the thread for the
    // channel's whole time-out; a loaded machine's own hiccups stay well below.
    const qint64 bound = kChannelTimeoutMs / 4;
    QVERIFY2(longest < bound, qPrintable(QStringLiteral("%1 ms, bound %2 ms").arg(longest).arg(bound)));

    // The levels come back once it runs again.
    const int before = heard;
    QTRY_VERIFY_WITH_TIMEOUT(heard > before + 5, 30000);
    iface.stopLevelMonitoring();
    system.setDriverChannel(nullptr);
    QCOMPARE(write({}), kNoError);
}

namespace {

// A process of our user beside the application (forked): `body` runs in it
// and talks to the test through report() and waitGo().
class OtherProcess
{
public:
    template<typename F>
    explicit OtherProcess(F body)
    {
        if (::pipe2(m_up, O_CLOEXEC) != 0 || ::pipe2(m_down, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_up[0]);
            ::close(m_down[1]);
            body(*this);
            ::_exit(0);
        }
        ::close(m_up[1]);
        ::close(m_down[0]);
    }
    ~OtherProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_up[0]);
        ::close(m_down[1]);
    }
    pid_t pid() const { return m_pid; }

    // In the child.
    void report(int value) { [[maybe_unused]] const ssize_t n = ::write(m_up[1], &value, sizeof value); }
    void waitGo()
    {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(m_down[0], &c, 1);
    }

    // In the test: the next value reported, within 20 s.
    std::optional<int> next()
    {
        pollfd p {m_up[0], POLLIN, 0};
        int v = 0;
        if (::poll(&p, 1, 20000) != 1 || ::read(m_up[0], &v, sizeof v) != ssize_t(sizeof v))
            return std::nullopt;
        return v;
    }
    void go() { [[maybe_unused]] const ssize_t n = ::write(m_down[1], "g", 1); }
    // Waits for the child to end by itself.
    bool ended()
    {
        for (int i = 0; i < 2000; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            QTest::qWait(10);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_up[2] = {-1, -1};
    int m_down[2] = {-1, -1};
};

// The region prefix a process of ours with this pid would use.
std::string prefixOf(pid_t pid, char digit)
{
    return "/drx_mic_" + std::to_string(geteuid()) + "." + std::to_string(pid) + "." + std::string(32, digit);
}

// One request on a raw connection; its status, or kErrNotRunning.
Status request(int fd, std::uint32_t selector, const QVariant &value)
{
    wire::Request r;
    r.op = wire::Op::Set;
    r.address = {selector, scope::Global, kElementMain};
    r.value = value;
    const QByteArray out = wire::frame(wire::encodeRequest(r));
    if (fd < 0 || ::send(fd, out.constData(), std::size_t(out.size()), MSG_NOSIGNAL) != out.size())
        return kErrNotRunning;
    unsigned char prefix[4];
    if (::recv(fd, prefix, 4, MSG_WAITALL) != 4)
        return kErrNotRunning;
    const auto n = wire::bodyLength(prefix);
    if (!n)
        return kErrNotRunning;
    QByteArray body(qsizetype(*n), Qt::Uninitialized);
    if (::recv(fd, body.data(), *n, MSG_WAITALL) != ssize_t(*n))
        return kErrNotRunning;
    const auto reply = wire::decodeReply(body.constData(), std::size_t(body.size()));
    return reply ? reply->status : kErrNotRunning;
}

// Mappings of microphone regions in a process.
int mappedRegions(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(f.readAll().count("/drx_mic_"));
}

} // namespace

// Any process of the user could announce a region prefix: a made-up one
// (this process's form, another random part) left the microphone silent,
// and another process's own prefix, with a loud region of its own, took over
// both buses. A prefix now counts only from the process it names, and only
// for a table written on the same connection: announcing alone changes
// nothing.
void TestPwDriver::anotherProcessCannotRedirectTheMicrophone()
{
    MicTone mic(kMic, 0.5f);   // -6.02 dBFS
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(kMic, 1.0)}), kNoError);
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));
    const pid_t self = ::getpid();
    for (const bool own : {false, true}) {
        OtherProcess other([&](OtherProcess &me) {
            const std::string prefix = own ? prefixOf(::getpid(), 'a') : prefixOf(self, 'f');
            // Its own region under its own prefix, louder than the microphone.
            std::unique_ptr<MicTone> loud;
            if (own)
                loud = std::make_unique<MicTone>(QString::fromStdString(privateRegionName(prefix, kMic.toStdString())),
                                                 0.9f, true);
            const int fd = rawConnect();
            me.report(int(request(fd, wire::kRegionPrefix, QString::fromStdString(prefix))));
            me.waitGo();
        });
        QVERIFY(other.pid() > 0);
        const auto status = other.next();
        QVERIFY(status.has_value());
        QCOMPARE(*status == kNoError, own);   // a prefix of another process is refused
        seen.clear();
        QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen),
                 qPrintable(seen));
        if (own)
            unlinkRegion(privateRegionName(prefixOf(other.pid(), 'a'), kMic.toStdString()));
    }
    QCOMPARE(write({}), kNoError);
}

// A table of another process naming many microphones filled the driver's
// mapping slots, and once that process removed its regions and left, the
// mappings stayed (nothing played to let them go), so the application's own
// microphone stayed silent until the driver restarted. Now a table names at
// most kMaxMicrophones of them, a region that goes is let go at once, with
// or without a microphone live, and the application's microphone is heard.
void TestPwDriver::mappingsGoWithTheirRegionsAndAreBounded()
{
    const qint64 driver = m_driver.processId();
    OtherProcess other([](OtherProcess &me) {
        const std::string prefix = prefixOf(::getpid(), 'b');
        std::vector<std::unique_ptr<ShmWriter>> regions;
        QVariantList table;
        for (int i = 0; i <= mix::kMaxMicrophones; ++i) {
            const QString id = QStringLiteral("%%Many %1").arg(i);
            auto w = std::make_unique<ShmWriter>();
            if (i < mix::kMaxMicrophones && !w->open(privateRegionName(prefix, id.toStdString()), 2, kShmCapacity))
                me.report(-1);
            regions.push_back(std::move(w));
            table.append(entry(id, 1.0));
        }
        const int fd = rawConnect();
        me.report(int(request(fd, wire::kRegionPrefix, QString::fromStdString(prefix))));
        me.report(int(request(fd, prop::AppRouting, table)));
        table.removeLast();
        me.report(int(request(fd, prop::AppRouting, table)));
        me.waitGo();
        regions.clear();   // its regions removed, then it leaves
    });
    QVERIFY(other.pid() > 0);
    QCOMPARE(other.next(), std::optional<int>(kNoError));
    QCOMPARE(other.next(), std::optional<int>(kErrBadPropertySize));   // one microphone too many
    QCOMPARE(other.next(), std::optional<int>(kNoError));
    const int mapped = mappedRegions(driver);
    QVERIFY2(mapped > 0 && mapped <= mix::kMaxMicrophones, qPrintable(QString::number(mapped)));
    other.go();
    QVERIFY(other.ended());
    QTRY_COMPARE_WITH_TIMEOUT(mappedRegions(driver), 0, 10000);

    MicTone mic(kMic, 0.5f);
    QVERIFY(mic.ok());
    QCOMPARE(write({entry(kMic, 1.0)}), kNoError);
    QString seen;
    QVERIFY2(levelNear(m_dir.path(), QStringLiteral("fenro.streammix.audio"), -6.02, 0.5, &seen), qPrintable(seen));
    QCOMPARE(write({}), kNoError);
    QTRY_COMPARE_WITH_TIMEOUT(mappedRegions(driver), 0, 10000);
}

// A burst into FENRO Output, then the card idles until it suspends; a
// recorder alone then wakes it and hears digital silence: nothing of the
// burst was kept in the driver's buffers over the pause. A few times.
void TestPwDriver::aPauseLeavesNothingToReplay()
{
    const QString wav = m_dir.path() + QStringLiteral("/burst.wav");
    QVERIFY(writeBurstWav(wav, 0.5f, 0.0, 0.5, 0.5));
    const quint32 speakers = nodeId(m_speakers);
    QVERIFY(speakers != 0);
    for (int attempt = 0; attempt < 4; ++attempt) {
        QProcess play;
        play.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), QStringLiteral("fenro.output.audio"), wav});
        QVERIFY(play.waitForStarted(5000));
        QVERIFY(play.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(nodeState(speakers) == QStringLiteral("suspended"), 30000);
        const std::vector<float> s = pwrec::record(m_dir.path(), m_speakers, true, 1.0);
        QVERIFY(s.size() > 40000);
        std::size_t loud = 0, first = s.size();
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] != 0.0f) {
                ++loud;
                first = std::min(first, i);
            }
        QVERIFY2(loud == 0, qPrintable(QStringLiteral("try %1: %2 samples not silent, the first at %3")
                                           .arg(attempt).arg(loud).arg(first)));
    }
}

namespace {
// A microphone region written by a process of its own (forked), as the
// application writes it: a 1 kHz tone at `amplitude`, paced at 48 kHz.
pid_t forkMicWriter(const std::string &region, float amplitude)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    ShmWriter w;
    if (!w.open(region, 2, kShmCapacity))
        _exit(1);
    float block[2 * 256];
    std::uint64_t n = 0;
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        for (int i = 0; i < 256; ++i, ++n)
            block[2 * i] = block[2 * i + 1] =
                amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0));
        w.write(block, 512);
        next.tv_nsec += 5'333'333;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
}

// The writer of a microphone stops (SIGSTOP) during a tone for longer than
// the driver waits before it lets the graph rest, then goes on (SIGCONT):
// within a second the graph runs again and the levels and the stream bus
// carry the microphone, without a new routing table.
void TestPwDriver::aWriterBackFromAPauseIsFollowedAgain()
{
    const QString own = kMic + QStringLiteral("paused") + QString::number(::getpid());
    const std::string region = DraxelDeriveShmName(own.toStdString());
    const pid_t writer = forkMicWriter(region, 0.5f);
    QVERIFY(writer > 0);
    auto cleanup = qScopeGuard([&] {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        unlinkRegion(region);
    });
    {
        // Written before the table names it, as the application does.
        ShmRingReader probe(region);
        QTRY_VERIFY_WITH_TIMEOUT(probe.attach(), 5000);
        const std::uint32_t c0 = probe.writeCounter();
        QTRY_VERIFY_WITH_TIMEOUT(probe.writeCounter() != c0, 5000);
    }
    QCOMPARE(write({entry(own, 1.0)}), kNoError);
    auto micLevel = [&] {
        QVariant v;
        if (m_channel->getProperty(kLevels, v) != kNoError)
            return 0.0;
        for (const QVariant &e : v.toList())
            if (e.toMap().value(QStringLiteral("bundleID")).toString() == own)
                return e.toMap().value(QStringLiteral("levelLeft")).toDouble();
        return 0.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(micLevel() > 0.4, 30000);
    const quint32 sink = nodeId(QStringLiteral("fenro.output.audio"));
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(sink) == QStringLiteral("running"), 10000);

    QVERIFY(::kill(writer, SIGSTOP) == 0);
    QElapsedTimer stopped;
    stopped.start();
    // The region stands still: the driver lets the graph rest.
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(sink) != QStringLiteral("running"), 15000);
    QVERIFY(stopped.elapsed() >= 1900);
    QVERIFY(::kill(writer, SIGCONT) == 0);
    QElapsedTimer resumed;
    resumed.start();
    QTRY_VERIFY_WITH_TIMEOUT(micLevel() > 0.4, 1000);
    qInfo("levels back %lld ms after the writer went on", resumed.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(nodeState(sink) == QStringLiteral("running"), 1000);
    const double stream = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(stream + 6.02) < 0.5, qPrintable(QString::number(stream)));
    QCOMPARE(write({}), kNoError);
}

// The user's output is not the session manager's first choice (a second
// sink of lower priority is the default): the driver, started while an
// application plays into FENRO Output, plays the monitor bus to that output
// from its first block; the other sink records digital silence.
void TestPwDriver::theMonitorPlaysToThePreviousDefaultFromTheStart()
{
    const QString headphones = QStringLiteral("velmora.test.headphones");
    // A sink that lives as long as the client that made it.
    QProcess maker;
    maker.start(QStringLiteral("pw-cli"), {});
    QVERIFY(maker.waitForStarted(5000));
    maker.write(QStringLiteral("create-node adapter { factory.name = support.null-audio-sink node.name = %1 "
                               "node.description = Headphones media.class = Audio/Sink audio.position = [ FL FR ] "
                               "priority.session = 1000 monitor.channel-volumes = true }\n")
                    .arg(headphones)
                    .toUtf8());
    auto cleanup = qScopeGuard([&] {
        maker.closeWriteChannel();
        maker.terminate();
        if (!maker.waitForFinished(5000))
            maker.kill();
        maker.waitForFinished(5000);
        setDefaultSink(QStringLiteral("fenro.output.audio"));
        if (m_driver.state() != QProcess::Running)
            startDriver();
    });
    QTRY_VERIFY_WITH_TIMEOUT(nodeId(headphones) != 0, 10000);
    stopDriver();
    QVERIFY(setDefaultSink(headphones));
    QTRY_VERIFY_WITH_TIMEOUT(runOut(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("default"),
                                                                     QStringLiteral("0"), QStringLiteral("default.audio.sink")})
                                 .contains(headphones.toUtf8()),
                             10000);

    // The speakers run (a recorder of what they play) while the driver
    // starts and an application plays into FENRO Output as soon as it is there.
    Recorder speakers(m_dir.path(), m_speakers, true);
    m_driverLog.clear();
    m_driver.start(driverProgram(), {});
    QVERIFY(m_driver.waitForStarted(15000));
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.output.audio")), 30000);
    {
        AppPlayer app(m_dir.path(), kAppA, 0.5f, QStringLiteral("fenro.output.audio"));
        QString seen;
        QVERIFY2(levelNear(m_dir.path(), headphones, -6.02, 0.5, &seen, true), qPrintable(seen));
    }
    const std::vector<float> s = speakers.finish();
    QVERIFY(s.size() > 48000);
    std::size_t loud = 0;
    for (float v : s)
        loud += v != 0.0f;
    QVERIFY2(loud == 0, qPrintable(QStringLiteral("%1 samples played to the speakers").arg(loud)));
    // The first output the driver chose was the user's.
    QTRY_VERIFY_WITH_TIMEOUT(m_driverLog.contains("monitor bus plays to "), 10000);
    const int at = int(m_driverLog.indexOf("monitor bus plays to "));
    QVERIFY2(m_driverLog.mid(at, 100).startsWith("monitor bus plays to " + headphones.toUtf8()), m_driverLog.constData());
}

QTEST_GUILESS_MAIN(TestPwDriver)
#include "tst_pwdriver.moc"
