// velmora-sim on the PipeWire audio system (private server of pw-fixture.sh):
// the simulated K7 is identified over HID, the mixer adds it, its audio
// device (a PipeWire source named like the microphone, playing 1 kHz) is
// captured, and the processed audio reaches the microphone's shared-memory
// region at 48 kHz.
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "ToneMeasure.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

QString readLog()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QFile f(QDir(base).filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The last `frames` stereo frames of a region, and its write counter.
bool readRegion(const std::string &name, std::uint32_t frames, std::vector<float> &out, std::uint32_t &counter,
                std::uint32_t &rate)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    const std::size_t length = sizeof(ShmHeader) + 4 * std::size_t(kShmCapacity);
    void *base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED)
        return false;
    const auto *h = static_cast<const ShmHeader *>(base);
    const auto *ring = reinterpret_cast<const float *>(h + 1);
    counter = __atomic_load_n(&h->writeCounter, __ATOMIC_ACQUIRE);
    rate = h->sampleRate;
    out.assign(2 * std::size_t(frames), 0.0f);
    for (std::uint32_t i = 0; i < 2 * frames; ++i)
        out[i] = ring[(counter - 2 * frames + i) & (h->capacity - 1)];
    munmap(base, length);
    return true;
}

// The region another process made for a bundle ID: "/drx_mic_<uid>.<pid>."
// then 32 hex digits and the bundle's part of the name; empty when none.
std::string regionOf(qint64 pid, const std::string &bundleId)
{
    const QString stem = QStringLiteral("drx_mic_%1.%2.").arg(geteuid()).arg(pid);
    const QString tail = QString::fromStdString(pal::driverRegionName(bundleId).substr(9));
    const QStringList names = QDir(QStringLiteral("/dev/shm")).entryList(QDir::Files | QDir::System);
    for (const QString &n : names)
        if (n.startsWith(stem) && n.size() == stem.size() + 32 + tail.size() && n.endsWith(tail))
            return "/" + n.toStdString();
    return {};
}

} // namespace

class TestVelmoraSimPipeWire : public QObject
{
    Q_OBJECT

private slots:
    void microphonePathEndToEnd()
    {
        // The K7's audio device.
        QFile toolFile(qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR") + "/tone-tool");
        QVERIFY(toolFile.open(QIODevice::ReadOnly));
        QProcess tone;
        tone.start(QString::fromLocal8Bit(toolFile.readAll()).trimmed(),
                   {"--name", "velmora.test.k7", "--description", "VEXO Rovent K7", "--rate", "48000",
                    "--channels", "1", "--priority", "100"});
        QVERIFY(tone.waitForStarted());

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        // velmora-sim, with "Get Started" pressed once the microphone is connected.
        app.start(QStringLiteral(VELMORA_SIM_HOST),
                  {"--sim-model=k7", "--sim-audio=pipewire", "--main", VELMORA_CONTROL_MAIN});
        QVERIFY(app.waitForStarted());

        // Waits for a condition; on a time-out the application's log and
        // output are printed, so that a failure explains itself.
        QByteArray output;
        auto waitFor = [&](const std::function<bool()> &done, int ms) {
            QDeadlineTimer deadline(ms);
            while (!done()) {
                if (deadline.hasExpired()) {
                    output += app.readAll();
                    qWarning().noquote() << "velmora-sim log (end):\n" << readLog().right(12000)
                                         << "\nvelmora-sim output (end):\n" << QString::fromLocal8Bit(output.right(6000));
                    return false;
                }
                QTest::qWait(100);
                output += app.readAll();
            }
            return true;
        };

        // HID identity, then the mixer's microphone and its capture.
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("设备名: \"VEXO Rovent K7\"")); }, 60000));
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("InputRenderCB 首次成功渲染")); }, 60000));
        const QString log = readLog();
        QVERIFY(log.contains(QStringLiteral("[PipeWire] connected to the PipeWire server")));
        QVERIFY(log.contains(QStringLiteral("添加输入设备: \"VEXO Rovent K7\"")));

        // The hand-over: the region of the first device carries the tone at
        // 48 kHz; the window measured is all written since the region began.
        // Its name is private to the application's process: user id, process
        // id and a random part, then the microphone.
        const std::string region = regionOf(app.processId(), makeMicBundleID("VEXO Rovent K7", 0));
        QVERIFY2(!region.empty(), "no region of the application in /dev/shm");
        std::vector<float> frames;
        std::uint32_t counter = 0, rate = 0;
        QVERIFY(waitFor([&] { return readRegion(region, 9600, frames, counter, rate) && counter >= 2u * 2 * 9600; },
                        60000));
        QCOMPARE(rate, 48000u);
        const ToneMeasure left = measureTone(frames.data(), 9600, 2, 0, 48000);
        QVERIFY2(std::fabs(left.frequency - 1000) < 5, qPrintable(QString::number(left.frequency)));
        QVERIFY2(left.rms > 0.05, qPrintable(QString::number(left.rms)));

        const qint64 pid = app.processId();
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        const QByteArray out = output + app.readAll();
        QVERIFY2(!out.contains("AddressSanitizer") && !out.contains("runtime error"), out.constData());
        QCOMPARE(app.exitCode(), 0);
        // The quit removed the region (its quick exit skips the destructors).
        QVERIFY(regionOf(pid, makeMicBundleID("VEXO Rovent K7", 0)).empty());
        QVERIFY(!QFile::exists(QStringLiteral("/dev/shm") + QString::fromStdString(region)));
        tone.terminate();
        QVERIFY(tone.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestVelmoraSimPipeWire)
#include "tst_velmora_sim_pipewire.moc"
