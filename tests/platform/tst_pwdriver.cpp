// velmora-driver end to end, in the private PipeWire server of pw-fixture.sh:
// a microphone region written as the application writes it, applications
// played to the default output, both buses recorded with pw-record.
#include "DriverChannel.h"
#include "PipeWireAudioSystem.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"
#include "VEXODriverInterface.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace pal;
using namespace std::chrono_literals;

namespace {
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
    p.waitForFinished(5000);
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

QVariantMap bus(double volume, bool muted)
{
    return {{"enabled", true}, {"volume", volume}, {"muted", muted}};
}

QVariantMap entry(const QString &id, double volume, bool monMuted = false, bool strMuted = false, bool solo = false)
{
    return {{"bundleID", id}, {"solo", solo}, {"streamID", QVariant::fromValue<quint64>(0)},
            {"deviceName", "USB Mic"}, {"input1", bus(volume, monMuted)}, {"input2", bus(volume, strMuted)}};
}

// A 1 kHz sine at `amplitude` into a microphone region, paced at 48 kHz.
class MicTone
{
public:
    MicTone(const QString &bundleId, float amplitude) : m_amplitude(amplitude)
    {
        m_ok = m_writer.open(DraxelDeriveShmName(bundleId.toStdString()), 2, kShmCapacity);
        m_thread = std::thread([this] { run(); });
    }
    ~MicTone()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        std::uint64_t n = 0;
        float block[2 * 256];
        while (!m_stop) {
            for (int i = 0; i < 256; ++i, ++n) {
                const float v = m_amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0));
                block[2 * i] = block[2 * i + 1] = v;
            }
            m_writer.write(block, 512);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }
    ShmWriter m_writer;
    float m_amplitude;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A WAV of a 1 kHz stereo sine at `amplitude`, 32-bit float, 48 kHz.
bool writeToneWav(const QString &path, float amplitude, double seconds)
{
    const quint32 frames = quint32(48000 * seconds);
    QByteArray data;
    data.reserve(int(frames * 8));
    for (quint32 i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
        data.append(reinterpret_cast<const char *>(&v), 4).append(reinterpret_cast<const char *>(&v), 4);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2)
        + u32(48000) + u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// Samples of channel 0 of a float or 16-bit WAV file.
std::vector<float> readWavLeft(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return {};
    int pos = 12, channels = 0, bits = 0, format = 0;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        quint32 size;
        std::memcpy(&size, b.constData() + pos + 4, 4);
        const int body = pos + 8;
        if (id == "fmt ") {
            quint16 fmt, ch, bps;
            std::memcpy(&fmt, b.constData() + body, 2);
            std::memcpy(&ch, b.constData() + body + 2, 2);
            std::memcpy(&bps, b.constData() + body + 14, 2);
            format = fmt == 0xFFFE ? (bps == 32 ? 3 : 1) : fmt;
            channels = ch;
            bits = bps;
        } else if (id == "data") {
            const int end = (size == 0 || size == 0xFFFFFFFFu || body + qint64(size) > b.size()) ? int(b.size())
                                                                                               : body + int(size);
            std::vector<float> out;
            const int step = channels * bits / 8;
            if (step <= 0)
                return {};
            for (int p = body; p + step <= end; p += step) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, b.constData() + p, 4);
                    out.push_back(v);
                } else if (bits == 16) {
                    qint16 v;
                    std::memcpy(&v, b.constData() + p, 2);
                    out.push_back(float(v) / 32768.0f);
                }
            }
            return out;
        }
        pos = body + int(size) + int(size & 1);
    }
    return {};
}

// Level of the last half second as the peak of an equivalent sine, in dBFS.
double toneLevelDb(const std::vector<float> &s)
{
    const std::size_t n = std::min<std::size_t>(s.size(), 24000);
    if (n < 4800)
        return std::nan("");
    double sum = 0;
    for (std::size_t i = s.size() - n; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    const double rms = std::sqrt(sum / double(n));
    return rms > 0 ? 20 * std::log10(rms * std::sqrt(2.0)) : -400;
}

// Records one second of `target` (a source, or a sink's monitor).
double recordDb(const QString &dir, const QString &target, bool sinkMonitor = false)
{
    static int count = 0;
    const QString file = dir + QStringLiteral("/rec%1.wav").arg(++count);
    QStringList args {QStringLiteral("--target"), target, QStringLiteral("--rate"), QStringLiteral("48000"),
                      QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--format"),
                      QStringLiteral("f32")};
    if (sinkMonitor)
        args << QStringLiteral("-P") << QStringLiteral("{ stream.capture.sink = true }");
    args << file;
    QProcess p;
    p.start(QStringLiteral("pw-record"), args);
    if (!p.waitForStarted(5000))
        return std::nan("");
    QThread::msleep(1500);
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return toneLevelDb(readWavLeft(file));
}

// An application playing a tone to the default output, named by application.id.
class AppPlayer
{
public:
    AppPlayer(const QString &dir, const QString &appId, float amplitude)
    {
        const QString wav = dir + QStringLiteral("/%1.wav").arg(appId);
        if (!QFile::exists(wav))
            writeToneWav(wav, amplitude, 30);
        m_p.start(QStringLiteral("pw-play"),
                  {QStringLiteral("-P"), QStringLiteral("{ application.id = \"%1\" application.name = \"%1\" }").arg(appId),
                   wav});
        m_p.waitForStarted(5000);
    }
    ~AppPlayer()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(3000))
            m_p.kill();
        m_p.waitForFinished(2000);
    }

private:
    QProcess m_p;
};
}

class TestPwDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodesAndMonitorTarget();
    void microphoneReachesBothBuses();
    void applicationsAreRoutedApart();
    void levelsFollowTheSignals();
    void restartBringsAudioAndRoutingBack();

private:
    void startDriver();
    void stopDriver(bool kill = false);
    Status write(const QVariantList &table) { return m_channel->setProperty(kRouting, table); }

    QTemporaryDir m_dir;
    QProcess m_driver;
    std::unique_ptr<SocketDriverChannel> m_channel;
    QString m_speakers;
};

void TestPwDriver::startDriver()
{
    m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_driver.start(driverProgram(), {});
    QVERIFY(m_driver.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.output.audio")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.streammix.audio")), 10000);
}

void TestPwDriver::stopDriver(bool kill)
{
    if (m_driver.state() == QProcess::NotRunning)
        return;
    if (kill)
        m_driver.kill();
    else
        m_driver.terminate();
    QVERIFY(m_driver.waitForFinished(5000));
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
    stopDriver();
    QProcess::execute(env("VELMORA_PW_FIXTURE_SCRIPT"), {QStringLiteral("reset"), env("VELMORA_PW_FIXTURE_DIR")});
}

void TestPwDriver::nodesAndMonitorTarget()
{
    // The monitor bus plays to the speakers, never into FENRO Output itself.
    QProcess p;
    p.start(QStringLiteral("pw-link"), {QStringLiteral("-l")});
    QVERIFY(p.waitForFinished(5000));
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
    const double muted = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(muted < -90, qPrintable(QString::number(muted)));
    QCOMPARE(write({}), kNoError);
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
    QTRY_VERIFY_WITH_TIMEOUT(offered().size() == 2, 5000);
    QCOMPARE(offered().value(kAppA), QStringLiteral("Tone A"));
    QCOMPARE(offered().value(kAppB), kAppB);
    QCOMPARE(m_channel->setProperty(playing, QVariantList {}), kErrIllegalOperation);

    // Without entries both are heard on the monitor bus only.
    QCOMPARE(write({}), kNoError);
    QThread::msleep(500);
    const double both = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(both > -6.5, qPrintable(QString::number(both)));   // two in phase or not, at least one
    QVERIFY(recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);

    // A at volume 0.5, B muted on both buses: A alone, 6 dB down, on both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, true, true)}), kNoError);
    double s = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    double m = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(std::fabs(s + 12.04) < 0.5, qPrintable(QString::number(s)));
    QVERIFY2(std::fabs(m + 12.04) < 0.5, qPrintable(QString::number(m)));

    // Both muted: silence on both buses.
    QCOMPARE(write({entry(kAppA, 0.5, true, true), entry(kAppB, 1.0, true, true)}), kNoError);
    QVERIFY(recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);
    QVERIFY(recordDb(m_dir.path(), m_speakers, true) < -90);

    // Solo on B: the monitor has B alone, the stream bus keeps both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, false, true, true)}), kNoError);
    m = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(std::fabs(m + 6.02) < 0.5, qPrintable(QString::number(m)));
    s = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(s + 12.04) < 0.5, qPrintable(QString::number(s)));   // B is muted there
    QCOMPARE(write({}), kNoError);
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
        if (m_channel->getProperty(kLevels, v) != kNoError)
            return -1.0;
        for (const QVariant &e : v.toList())
            if (e.toMap().value("bundleID").toString() == id)
                return e.toMap().value("levelLeft").toDouble();
        return -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(levelOf(kMic) - 0.5) < 0.03, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(levelOf(kAppA) - 0.25) < 0.03, 5000);
    // The stream master: the bus's peak, the two tones summed in any phase.
    QTRY_VERIFY_WITH_TIMEOUT(levelOf(QStringLiteral("__input2_device__")) > 0.2, 5000);
    QVERIFY(levelOf(QStringLiteral("__input2_device__")) < 0.8);
    // Muted on both buses, the microphone's level falls to 0.
    QCOMPARE(write({entry(kMic, 1.0, true, true), entry(kAppA, 0.5)}), kNoError);
    QTRY_VERIFY_WITH_TIMEOUT(levelOf(kMic) == 0.0, 5000);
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
    QTRY_VERIFY_WITH_TIMEOUT(iface.findDeviceByName(QStringLiteral("FENRO Output")) != 0, 5000);
    QVERIFY(iface.startLevelMonitoring([](const QVariantList &) {}));

    MicTone mic(kMic, 0.5f);
    const QVariantList table {entry(kMic, 1.0)};
    QTRY_VERIFY_WITH_TIMEOUT(iface.isDeviceFound(), 5000);
    QVERIFY(iface.writeConfig(table));
    QVERIFY(std::fabs(recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) + 6.02) < 0.5);

    stopDriver(true);
    startDriver();
    // The interface writes the kept table to the new driver.
    QTRY_VERIFY_WITH_TIMEOUT(iface.readConfig().value_or(QVariantList {}) == table, 10000);
    QVariant v;
    QCOMPARE(m_channel->getProperty(kRouting, v), kNoError);
    QCOMPARE(v.toList(), table);
    const double back = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(back + 6.02) < 0.5, qPrintable(QString::number(back)));
    iface.stopLevelMonitoring();
    system.setDriverChannel(nullptr);
    QCOMPARE(write({}), kNoError);
}

QTEST_GUILESS_MAIN(TestPwDriver)
#include "tst_pwdriver.moc"
