// The audio engine's capture on the PipeWire audio system, against the
// private server of pw-fixture.sh: the "USB Mic" tone (1 kHz, 44.1 kHz, half
// scale) in the shared-memory region at 48 kHz, and unplugging and plugging
// the mic back in.
#include "AudioRouterService.h"
#include "PipeWireAudioSystem.h"
#include "ShmWriter.h"
#include "ToneMeasure.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

std::mutex g_logMutex;
QStringList g_log;          // every line
QStringList g_warnings;     // warnings and worse

void captureLog(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << msg;
}

int logCount(const QString &needle)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    int n = 0;
    for (const QString &l : g_log)
        n += l.contains(needle) ? 1 : 0;
    return n;
}

QStringList warningsExcept(const QStringList &expected)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    QStringList out;
    for (const QString &w : g_warnings)
        if (std::none_of(expected.begin(), expected.end(), [&](const QString &e) { return w.contains(e); }))
            out << w;
    return out;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
    g_warnings.clear();
}

bool runFixture(const QString &command)
{
    return QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                             {command, qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")})
        == 0;
}

// The engine matches names both ways: an input name holding the mic's name
// captures it, and the process id keeps the region apart from other runs.
std::string inputName()
{
    return "p" + std::to_string(::getpid()) + " " + qEnvironmentVariable("VELMORA_PW_MIC_DESCRIPTION").toStdString();
}

struct Region
{
    void *base = MAP_FAILED;
    std::size_t length = 0;
    const ShmHeader *header = nullptr;
    const float *ring = nullptr;

    ~Region()
    {
        if (base != MAP_FAILED)
            munmap(base, length);
    }
    bool open(const std::string &name)
    {
        const int fd = pal::openRegionFile(name, O_RDONLY, 0);
        if (fd < 0)
            return false;
        length = sizeof(ShmHeader) + 4 * std::size_t(kShmCapacity);
        base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (base == MAP_FAILED)
            return false;
        header = static_cast<const ShmHeader *>(base);
        ring = reinterpret_cast<const float *>(header + 1);
        return true;
    }
    std::uint32_t counter() const { return __atomic_load_n(&header->writeCounter, __ATOMIC_ACQUIRE); }
    // The last `frames` stereo frames written.
    std::vector<float> last(std::uint32_t frames) const
    {
        const std::uint32_t end = counter();
        std::vector<float> out(2 * std::size_t(frames));
        for (std::uint32_t i = 0; i < 2 * frames; ++i)
            out[i] = ring[(end - 2 * frames + i) & (header->capacity - 1)];
        return out;
    }
};

struct Tone
{
    double frequency = 0;
    double rms = 0;
    double rightRms = 0;
};

Tone measure(const std::vector<float> &frames, double rate)
{
    const ToneMeasure left = measureTone(frames.data(), frames.size() / 2, 2, 0, rate);
    const ToneMeasure right = measureTone(frames.data(), frames.size() / 2, 2, 1, rate);
    return {left.frequency, left.rms, right.rms};
}

} // namespace

class TestPipeWireCapture : public QObject
{
    Q_OBJECT

    std::unique_ptr<pal::PipeWireAudioSystem> m_system;

private slots:
    void initTestCase()
    {
        m_system = std::make_unique<pal::PipeWireAudioSystem>();
        QVERIFY(m_system->connected());
        pal::setAudioSystem(m_system.get());
        qInstallMessageHandler(captureLog);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        pal::setAudioSystem(nullptr);
        m_system.reset();
    }
    void init()
    {
        QVERIFY(runFixture("reset"));
        clearLog();
    }

    void toneArrivesInTheRegionAt48k()
    {
        AudioRouterService engine;   // the product's intervals
        RouterConfig config;
        config.inputs.push_back({inputName(), 0, 1});
        QVERIFY(engine.Start(config));
        const std::string region = DraxelDeriveShmName(makeMicBundleID(inputName(), 1));
        Region r;
        QTRY_VERIFY_WITH_TIMEOUT(r.open(region), 5000);
        QCOMPARE(r.header->sampleRate, 48000u);
        QCOMPARE(r.header->channels, 2u);
        // A full second at 48 kHz, written after the stream settled.
        QTRY_VERIFY_WITH_TIMEOUT(r.counter() > 2u * 48000 * 3 / 2, 10000);
        const Tone t = measure(r.last(12000), 48000);   // 250 ms: the ring holds 341 ms
        QVERIFY2(std::fabs(t.frequency - 1000) < 5, qPrintable(QString::number(t.frequency)));
        QVERIFY2(std::fabs(t.rms - 0.5 / std::sqrt(2.0)) < 0.02, qPrintable(QString::number(t.rms)));
        // The mono mic is copied to both channels.
        QVERIFY2(std::fabs(t.rightRms - t.rms) < 0.01, qPrintable(QString::number(t.rightRms)));
        engine.Stop();
        QVERIFY(warningsExcept({"静音保活"}).isEmpty());
    }

    void unpluggedMicIsRebuiltWhenItReturns()
    {
        AudioRouterService engine;
        RouterConfig config;
        config.inputs.push_back({inputName(), 0, 1});
        QVERIFY(engine.Start(config));
        const std::string region = DraxelDeriveShmName(makeMicBundleID(inputName(), 1));
        {
            Region r;
            QTRY_VERIFY_WITH_TIMEOUT(r.open(region) && r.counter() > 48000, 10000);
        }

        QVERIFY(runFixture("mic-remove"));
        // The device-list listener stops the input at once.
        QTRY_VERIFY_WITH_TIMEOUT(logCount("设备消失，停用输入:") == 1, 3000);

        // Rebuilt by the engine's next resolve pass (at most 1.5 s), capturing again.
        QVERIFY(runFixture("mic-add"));
        QTRY_VERIFY_WITH_TIMEOUT(logCount("设备恢复，重建输入:") == 1, 3000);
        Region r;
        QTRY_VERIFY_WITH_TIMEOUT(r.open(region) && r.counter() > 2 * 4800, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(r.counter() > 2u * 48000 / 2, 5000);
        const Tone t = measure(r.last(9600), 48000);
        QVERIFY2(std::fabs(t.frequency - 1000) < 5, qPrintable(QString::number(t.frequency)));
        engine.Stop();

        const QStringList unexpected = warningsExcept({"静音保活", "输入设备暂未找到(稍后重试)"});
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join('\n')));
        QCOMPARE(logCount("设备消失，停用输入:"), 1);
        QCOMPARE(logCount("设备恢复，重建输入:"), 1);
    }
};

QTEST_GUILESS_MAIN(TestPipeWireCapture)
#include "tst_pwcapture.moc"
