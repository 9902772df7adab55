// velmora-driver end to end, in the private PipeWire server of pw-fixture.sh:
// the fixture's "USB Mic" captured by the application's engine through the
// equalizer, microphone regions written as the application writes them,
// applications played to the default output, both buses recorded with pw-record.
#include "BridgeAudio.h"
#include "DriverChannel.h"
#include "DriverWire.h"
#include "MixCore.h"
#include "DriverSignals.h"
#include "PipeWireAudioSystem.h"
#include "PwRecord.h"
#include "SettingsManager.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"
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
#include <sys/socket.h>
#include <sys/un.h>
#include <csignal>
#include <thread>
#include <unistd.h>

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
bool levelNear(const QString &dir, const QString &target, double expected, double tolerance, QString *seen)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const double db = recordDb(dir, target);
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
    void nodesAndMonitorTarget();
    void microphoneReachesBothBuses();
    void readerOfAnotherProcessLeavesTheMicrophone();
    void usbMicThroughTheEqualizerReachesTheStreamBus();
    void applicationsAreRoutedApart();
    void applicationsNamedByTheirClients();
    void levelsFollowTheSignals();
    void restartBringsAudioAndRoutingBack();
    void floodOfClientsLeavesTheApplicationServed();
    void aStoppedDriverNeverHoldsTheMainThread();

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
    QVERIFY(m_driver.waitForStarted(15000));
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.output.audio")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(nodePresent(QStringLiteral("fenro.streammix.audio")), 30000);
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
            if (m_channel->getProperty(kLevels, v) == kNoError)
                for (const QVariant &e : v.toList())
                    if (e.toMap().value("bundleID").toString() == micEntry)
                        return e.toMap().value("levelLeft").toDouble();
            return -1.0;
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
    QThread::msleep(500);
    const double both = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(both > -6.5, qPrintable(QString::number(both)));   // two in phase or not, at least one
    QVERIFY(recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);

    // A at volume 0.5, B muted on both buses: A alone, 6 dB down, on both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, true, true)}), kNoError);
    double s = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    double m = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(std::fabs(s + 12.04) < 0.5, qPrintable(QString::number(s)));
    QVERIFY2(std::fabs(m + 12.04) < 0.5, qPrintable(QString::number(m)));

    // Both muted: silence on both buses.
    QCOMPARE(write({entry(kAppA, 0.5, true, true), entry(kAppB, 1.0, true, true)}), kNoError);
    QVERIFY(recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio")) < -90);
    QVERIFY(recordLoudestDb(m_dir.path(), m_speakers, true) < -90);

    // Solo on B: the monitor has B alone, the stream bus keeps both.
    QCOMPARE(write({entry(kAppA, 0.5), entry(kAppB, 1.0, false, true, true)}), kNoError);
    m = recordDb(m_dir.path(), m_speakers, true);
    QVERIFY2(std::fabs(m + 6.02) < 0.5, qPrintable(QString::number(m)));
    s = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
    QVERIFY2(std::fabs(s + 12.04) < 0.5, qPrintable(QString::number(s)));   // B is muted there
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
        QCOMPARE(write({entry(kAppA, 1.0)}), kNoError);
        QThread::msleep(300);
        const double claimed = recordLoudestDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(claimed < -90, qPrintable(QString::number(claimed)));
        QCOMPARE(write({entry(sandboxed, 1.0)}), kNoError);
        const double own = recordDb(m_dir.path(), QStringLiteral("fenro.streammix.audio"));
        QVERIFY2(std::fabs(own + 6.02) < 0.5, qPrintable(QString::number(own)));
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
        if (m_channel->getProperty(kLevels, v) != kNoError)
            return -1.0;
        for (const QVariant &e : v.toList())
            if (e.toMap().value("bundleID").toString() == id)
                return e.toMap().value("levelLeft").toDouble();
        return -1.0;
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
    std::atomic<double> micLevel {0};
    QVERIFY(iface.startLevelMonitoring([&](const QVariantList &levels) {
        ++polls;
        for (const QVariant &l : levels)
            if (l.toMap().value("bundleID").toString() == kMic)
                micLevel = l.toMap().value("levelLeft").toDouble();
    }));
    MicTone mic(kMic, 0.5f);
    QVERIFY(mic.ok());
    QTRY_VERIFY_WITH_TIMEOUT(iface.isDeviceFound(), 30000);
    QVERIFY(iface.writeConfig({entry(kMic, 1.0)}));
    QTRY_VERIFY_WITH_TIMEOUT(micLevel > 0.3, 10000);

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
    // The most a real mixer could hold and one more.
    {
        QVariantList full;
        for (int i = 0; i < mix::kMaxRoutingEntries; ++i)
            full.append(entry(QStringLiteral("org.velmora.test.app%1").arg(i), 0.5));
        SocketDriverChannel other;
        QCOMPARE(other.setProperty(kRouting, full), kNoError);
        full.append(entry(QStringLiteral("org.velmora.test.one.more"), 0.5));
        QCOMPARE(other.setProperty(kRouting, full), kErrBadPropertySize);
    }

    // Meanwhile the application polls (every 50 ms) and writes its table.
    const QVariantList table {entry(kMic, 1.0)};
    for (int round = 0; round < 10; ++round) {
        QVERIFY2(iface.writeConfig(table), qPrintable(QString::number(round)));
        const int before = polls;
        QTRY_VERIFY_WITH_TIMEOUT(polls >= before + 5, 10000);
        QVERIFY2(micLevel > 0.3, qPrintable(QString::number(micLevel)));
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

void TestPwDriver::aStoppedDriverNeverHoldsTheMainThread()
{
    // The application's side as the window runs it: the level poll every
    // 50 ms and routing writes, on the main thread's loop.
    PipeWireAudioSystem system;
    QVERIFY(system.waitUntilReady(10000));
    SocketDriverChannel channel;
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
    QVERIFY2(longest < 50, qPrintable(QString::number(longest)));

    // The levels come back once it runs again.
    const int before = heard;
    QTRY_VERIFY_WITH_TIMEOUT(heard > before + 5, 30000);
    iface.stopLevelMonitoring();
    system.setDriverChannel(nullptr);
    QCOMPARE(write({}), kNoError);
}

QTEST_GUILESS_MAIN(TestPwDriver)
#include "tst_pwdriver.moc"
