// velmora-sim on the PipeWire audio system (private server of pw-fixture.sh):
// the simulated K7 is identified over HID, its audio device is a PipeWire
// source of its own named like the microphone, the mixer adds it, and the
// processed audio reaches the microphone's shared-memory region at 48 kHz
// and, through the virtual driver that the application starts, the stream
// bus. The application brings a driver that starts late and one that dies
// back into the routing, and offers the applications playing through PipeWire.
#include "DBusTestBus.h"
#include "DriverChannel.h"
#include "GraphTap.h"
#include "PwRecord.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SocketDriverChannel.h"
#include "ToneMeasure.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// pw-record of the stream bus into `file`, 48 kHz stereo float, under a node
// name of this test process.
void recordStreamMix(QProcess &rec, const QString &file, const char *tag)
{
    rec.start(QStringLiteral("pw-record"),
              {"--target", "fenro.streammix.audio", "--rate", "48000", "--channels", "2", "--format", "f32", "-P",
               QStringLiteral("{ node.name = \"velmora-test-rec-%1-%2\" }").arg(QLatin1String(tag)).arg(::getpid()),
               file});
}

const QString kMicName = QStringLiteral("VEXO Rovent K7");
const QString kMicNode = QStringLiteral("velmora.sim.k7");
const QString kMicBundle = QStringLiteral("%0%VEXO Rovent K7");
constexpr double kToneHz = 440;
const pal::PropertyAddress kRouting {pal::prop::AppRouting, pal::scope::Global, pal::kElementMain};

QString readLog()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QFile f(QDir(base).filePath(QStringLiteral("VEXO/VEXO Velmora/vexo_velmora.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray runText(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

bool nodePresent(const QString &name)
{
    return runText(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")})
        .contains(QStringLiteral("node.name = \"%1\"").arg(name).toUtf8());
}

QString defaultSink()
{
    const QByteArray out = runText(QStringLiteral("pw-metadata"),
                                   {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("0"),
                                    QStringLiteral("default.audio.sink")});
    const int at = out.indexOf("\"name\":\"");
    if (at < 0)
        return {};
    const int from = at + 8;
    return QString::fromUtf8(out.mid(from, out.indexOf('"', from) - from));
}

bool setDefaultSink(const QString &name)
{
    return QProcess::execute(QStringLiteral("pw-metadata"),
                             {QStringLiteral("-n"), QStringLiteral("default"), QStringLiteral("0"),
                              QStringLiteral("default.configured.audio.sink"),
                              QStringLiteral("{ \"name\": \"%1\" }").arg(name), QStringLiteral("Spa:String:JSON")})
        == 0;
}

// The process answering on the driver's socket, by its credentials; 0 when none.
pid_t driverPid()
{
    const std::string path = pal::driverSocketPath();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ucred cred {};
    socklen_t len = sizeof cred;
    pid_t pid = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
        pid = cred.pid;
    ::close(fd);
    return pid;
}

QVariantList driverTable()
{
    pal::SocketDriverChannel channel(pal::driverSocketPath(), 1000);
    QVariant v;
    return channel.getProperty(kRouting, v) == pal::kNoError ? v.toList() : QVariantList();
}

bool hasEntry(const QVariantList &table, const QString &bundleId)
{
    for (const QVariant &e : table)
        if (e.toMap().value(QStringLiteral("bundleID")).toString() == bundleId)
            return true;
    return false;
}

// The microphone's entry is muted on the stream bus.
bool micMutedOnTheStreamBus(const QVariantList &table)
{
    for (const QVariant &e : table) {
        const QVariantMap m = e.toMap();
        if (m.value(QStringLiteral("bundleID")).toString() == kMicBundle)
            return m.value(QStringLiteral("input2")).toMap().value(QStringLiteral("muted")).toBool();
    }
    return false;
}

// The last `frames` stereo frames of a region, and its write counter.
bool readRegion(const std::string &name, std::uint32_t frames, std::vector<float> &out, std::uint32_t &counter,
                std::uint32_t &rate)
{
    const int fd = pal::openRegionFile(name, O_RDONLY, 0);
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

// The stream bus carries the simulated microphone: its tone, well above silence.
bool streamBusCarriesTheMic(const QString &dir, QString *seen)
{
    const std::vector<float> s = pwrec::record(dir, QStringLiteral("fenro.streammix.audio"), false, 1.0);
    if (s.size() < 48000)
        return false;
    const ToneMeasure m = measureTone(s.data() + s.size() - 24000, 24000, 1, 0, 48000);
    *seen += QStringLiteral("%1 Hz rms %2; ").arg(m.frequency).arg(m.rms);
    return std::fabs(m.frequency - kToneHz) < 5 && m.rms > 0.005;
}

// How many threads of a process run under a real-time policy.
int realTimeThreads(pid_t pid)
{
    int n = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const int policy = ::sched_getscheduler(pid_t(task.toInt())) & ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR)
            ++n;
    }
    return n;
}

// How many nodes of the graph have this name.
int nodeCount(const QString &name)
{
    return int(runText(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")})
                   .count(QStringLiteral("node.name = \"%1\"").arg(name).toUtf8()));
}

// The monitor bus, played to the speakers, carries the simulated microphone.
bool speakersCarryTheMic(const QString &dir, QString *seen)
{
    const std::vector<float> s = pwrec::record(dir, qEnvironmentVariable("VELMORA_PW_SPEAKERS_NAME"), true, 1.0);
    if (s.size() < 48000)
        return false;
    const ToneMeasure m = measureTone(s.data() + s.size() - 24000, 24000, 1, 0, 48000);
    *seen += QStringLiteral("speakers %1 Hz rms %2; ").arg(m.frequency).arg(m.rms);
    return std::fabs(m.frequency - kToneHz) < 5 && m.rms > 0.005;
}

// A block of the driver's output played twice in a row (a loop of a stale
// buffer) in a recording; empty when there is none.
QString repeatedBlock(const std::vector<float> &s)
{
    for (const std::size_t n : {256u, 512u, 1024u, 2048u}) {
        std::size_t same = 0;
        for (std::size_t i = n; i < s.size(); ++i) {
            same = (s[i] == s[i - n] && s[i] != 0.0f) ? same + 1 : 0;
            if (same >= n)
                return QStringLiteral("%1 frames at %2 s repeat the %1 before them").arg(n).arg(double(i) / 48000);
        }
    }
    return {};
}

// The first sound in frames [from, to) of a recording, as a message; empty
// when they are all digital silence.
QString soundIn(const std::vector<float> &s, std::size_t from, std::size_t to)
{
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to; ++i)
        if (s[i] != 0.0f)
            return QStringLiteral("sound at %1 s, in the silence from %2 s to %3 s")
                .arg(double(i) / 48000)
                .arg(double(from) / 48000)
                .arg(double(to) / 48000);
    return {};
}

// The longest stretch of digital silence from frame `from` on, in seconds.
double longestSilence(const std::vector<float> &s, std::size_t from)
{
    std::size_t run = 0, longest = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        run = s[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / 48000;
}

// The microphone's tone at the end of a recording is the one of the half
// second before frame `before`, at its level (the median 10 ms block, so that
// a loaded machine's dropout does not move it); empty when it is.
QString toneAsBefore(const std::vector<float> &s, std::size_t before)
{
    if (before < 24000 || s.size() < 24000 || before > s.size())
        return QStringLiteral("%1 frames recorded").arg(s.size());
    const std::vector<float> was(s.begin() + long(before - 24000), s.begin() + long(before));
    const ToneMeasure wasTone = measureTone(was.data(), was.size(), 1, 0, 48000);
    const ToneMeasure isTone = measureTone(s.data() + s.size() - 24000, 24000, 1, 0, 48000);
    const double wasDb = pwrec::toneLevelDb(was), isDb = pwrec::toneLevelDb(s);
    if (std::fabs(wasTone.frequency - kToneHz) < 5 && std::fabs(isTone.frequency - kToneHz) < 5
        && std::fabs(isDb - wasDb) < 1.0)
        return {};
    return QStringLiteral("%1 Hz at %2 dBFS, then %3 Hz at %4 dBFS")
        .arg(wasTone.frequency)
        .arg(wasDb)
        .arg(isTone.frequency)
        .arg(isDb);
}

// A mono 16-bit WAV file of a quiet 300 Hz tone.
bool writeToneWav(const QString &path, int seconds)
{
    const quint32 frames = 48000u * quint32(seconds), bytes = frames * 2;
    QByteArray b;
    auto u32 = [&](quint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { b.append(reinterpret_cast<const char *>(&v), 2); };
    b.append("RIFF");
    u32(36 + bytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    b.append("data");
    u32(bytes);
    for (quint32 i = 0; i < frames; ++i)
        u16(quint16(qint16(1600 * std::sin(2 * M_PI * 300 * double(i) / 48000))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// The region another process made for a bundle ID: "/drx_mic_<uid>.<pid>."
// then 32 hex digits and the bundle's part of the name; empty when none.
std::string regionOf(qint64 pid, const std::string &bundleId)
{
    const QString stem = QStringLiteral("drx_mic_%1.%2.").arg(geteuid()).arg(pid);
    const QString tail = QString::fromStdString(pal::driverRegionName(bundleId).substr(9));
    const QStringList names = QDir(QString::fromStdString(pal::regionFolderPath())).entryList(QDir::Files | QDir::System);
    for (const QString &n : names)
        if (n.startsWith(stem) && n.size() == stem.size() + 32 + tail.size() && n.endsWith(tail))
            return "/" + n.toStdString();
    return {};
}

} // namespace

// logind's manager on a private system bus: it takes sleep delay locks
// (the write end of a pipe) and announces sleep and wake.
class LogindStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LogindStandIn(DBusTestBus &bus) : m_bus(bus.connect())
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~LogindStandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        for (int fd : m_locks)
            ::close(fd);
    }
    void prepareForSleep(bool start)
    {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
        m.setArguments({start});
        m_bus.send(m);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &, const QString &, const QString &, const QString &)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        m_locks << fds[0];
        QDBusUnixFileDescriptor fd(fds[1]);
        ::close(fds[1]);
        return fd;
    }

private:
    QDBusConnection m_bus;
    QList<int> m_locks;
};

class TestVelmoraSimPipeWire : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_app;
    QByteArray m_output;

    // Starts velmora-sim on PipeWire with the K7 ("Get Started" pressed once
    // it is connected); `program` is the test host or a copy of it.
    void startApp(const QString &program, const QString &main, const QStringList &more = {},
                  const QString &systemBus = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXO_LOG"), QStringLiteral("1"));
        if (!systemBus.isEmpty())
            env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_output.clear();
        m_app.start(program, QStringList {"--sim-model=k7", "--sim-audio=pipewire", "--main", main} + more);
        QVERIFY(m_app.waitForStarted());
    }

    void stopApp()
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(15000));
        m_output += m_app.readAll();
        QVERIFY2(!m_output.contains("AddressSanitizer") && !m_output.contains("runtime error"), m_output.constData());
        QCOMPARE(m_app.exitCode(), 0);
    }

    // Ends the driver the application left running (it outlives the application).
    static void stopDriver()
    {
        const pid_t pid = driverPid();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(driverPid() == 0 && !nodePresent(QStringLiteral("fenro.output.audio")), 15000);
        }
    }

    // Waits for a condition; on a time-out the application's log and
    // output are printed, so that a failure explains itself.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) {
                m_output += m_app.readAll();
                qWarning().noquote() << "velmora-sim log (end):\n" << readLog().right(12000)
                                     << "\nvelmora-sim output (end):\n" << QString::fromLocal8Bit(m_output.right(6000));
                return false;
            }
            QTest::qWait(100);
            m_output += m_app.readAll();
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                                  {"reset", qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")})
                == 0);
    }

    void cleanup()
    {
        stopApp();
        stopDriver();
        setDefaultSink(qEnvironmentVariable("VELMORA_PW_SPEAKERS_NAME"));
    }

    void microphonePathEndToEnd()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_QML_DIR "/ControlPageAppsMain.qml"));

        // The K7's audio device: a PipeWire source of velmora-sim's own.
        QVERIFY(waitFor([] { return nodePresent(kMicNode); }, 60000));
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("设备名: \"VEXO Rovent K7\"")); }, 60000));
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("InputRenderCB 首次成功渲染")); }, 60000));
        const QString log = readLog();
        QVERIFY(log.contains(QStringLiteral("[PipeWire] connected to the PipeWire server")));
        QVERIFY(log.contains(QStringLiteral("添加输入设备: \"VEXO Rovent K7\"")));

        // The hand-over: the region of the first device carries the tone at
        // 48 kHz; the window measured is all written since the region began.
        // Its name is private to the application's process: user id, process
        // id and a random part, then the microphone.
        const std::string region = regionOf(m_app.processId(), makeMicBundleID(kMicName.toStdString(), 0));
        QVERIFY2(!region.empty(), "no region of the application in its folder");
        std::vector<float> frames;
        std::uint32_t counter = 0, rate = 0;
        QVERIFY(waitFor([&] { return readRegion(region, 9600, frames, counter, rate) && counter >= 2u * 2 * 9600; },
                        60000));
        QCOMPARE(rate, 48000u);
        const ToneMeasure left = measureTone(frames.data(), 9600, 2, 0, 48000);
        QVERIFY2(std::fabs(left.frequency - kToneHz) < 5, qPrintable(QString::number(left.frequency)));
        QVERIFY2(left.rms > 0.005, qPrintable(QString::number(left.rms)));

        // The application started the driver; its stream bus carries the tone.
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 60000));
        QCOMPARE(defaultSink(), QStringLiteral("fenro.output.audio"));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));

        // A program playing through PipeWire is offered by the mixer.
        const QString wav = m_dir.filePath(QStringLiteral("player.wav"));
        QVERIFY(writeToneWav(wav, 30));
        QProcess player;
        player.start(QStringLiteral("pw-play"), {"-P", "{ application.name = \"Velmora Test Player\" }", wav});
        QVERIFY(player.waitForStarted());
        QVERIFY(waitFor([] {
            const QString log = readLog();
            const int at = log.lastIndexOf(QStringLiteral("apps: "));
            return at >= 0 && log.mid(at, log.indexOf('\n', at) - at).contains(QStringLiteral("Velmora Test Player"));
        }, 30000));
        player.kill();
        player.waitForFinished(5000);

        // The quit removes the region (its quick exit skips the destructors).
        const qint64 pid = m_app.processId();
        stopApp();
        QVERIFY(regionOf(pid, makeMicBundleID(kMicName.toStdString(), 0)).empty());
        QVERIFY(!QFile::exists(QString::fromStdString(pal::regionFilePath(region))));
    }

    void driverStartedLaterBecomesTheDefault()
    {
        // A copy of the application with no driver beside it: the test starts it.
        const QString copy = m_dir.filePath(QStringLiteral("alone/velmora-sim"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QFile::remove(copy);
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SIM_HOST), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QElapsedTimer sinceApp;
        sinceApp.start();
        startApp(copy, QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("cannot start the virtual driver")); }, 60000));
        QVERIFY(waitFor([] { return readLog().contains(QStringLiteral("添加输入设备: \"VEXO Rovent K7\"")); }, 60000));
        QVERIFY(defaultSink() != QStringLiteral("fenro.output.audio"));
        while (sinceApp.elapsed() < 5000)
            QTest::qWait(100);

        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer sinceDriver;
        driver.start(QStringLiteral(VELMORA_DRIVER_PROGRAM), {});
        QVERIFY(driver.waitForStarted());
        sinceDriver.start();
        QVERIFY(waitFor([] { return defaultSink() == QStringLiteral("fenro.output.audio"); }, 30000));
        const qint64 ms = sinceDriver.elapsed();
        qInfo() << "FENRO Output became the default" << ms << "ms after the driver started";
        QVERIFY2(ms < 2000, qPrintable(QStringLiteral("FENRO Output became the default %1 ms after the driver started").arg(ms)));
        // The routing the mixer made meanwhile reaches it.
        QVERIFY(waitFor([] { return hasEntry(driverTable(), kMicBundle); }, 10000));
        stopApp();
        driver.terminate();
        QVERIFY(driver.waitForFinished(15000));
    }

    void killedDriverComesBackWithTheMicrophone()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const QVariantList table = driverTable();
        const pid_t first = driverPid();
        QVERIFY(first > 0);

        // kill -9 during the tone; the bus is recorded from the moment the new
        // driver's stream mix exists, the file's growth timed as it goes.
        QElapsedTimer sinceKill;
        QCOMPARE(::kill(first, SIGKILL), 0);
        sinceKill.start();
        const QString file = m_dir.filePath(QStringLiteral("after-kill.wav"));
        QFile::remove(file);
        QVERIFY(waitFor([&] { return driverPid() > 0 && driverPid() != first; }, 10000));
        QVERIFY(waitFor([] { return nodePresent(QStringLiteral("fenro.streammix.audio")); }, 10000));
        QProcess rec;
        recordStreamMix(rec, file, "kill");
        QVERIFY(rec.waitForStarted());
        // (ms since the kill, bytes in the file) as the recording grows.
        std::vector<std::pair<qint64, qint64>> growth;
        const qint64 want = 44 + qint64(48000) * 8 * 4;
        QElapsedTimer recording;
        recording.start();
        while (QFileInfo(file).size() < want && recording.elapsed() < 30000) {
            growth.emplace_back(sinceKill.elapsed(), QFileInfo(file).size());
            QThread::msleep(20);
        }
        // A recording that stopped growing says when, and how the graph stood.
        QString stalled;
        if (QFileInfo(file).size() < want) {
            qint64 grewAt = -1, last = 0;
            for (const auto &[ms, bytes] : growth) {
                if (bytes > last)
                    grewAt = ms;
                last = std::max(last, bytes);
            }
            QFile dl(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                         .filePath(QStringLiteral("VEXO/VEXO Velmora/velmora-driver.log")));
            stalled = QStringLiteral("%1 bytes, last growth %2 ms after the kill\nlinks:\n%3\ndriver log:\n%4")
                          .arg(last)
                          .arg(grewAt)
                          .arg(QString::fromUtf8(runText(QStringLiteral("pw-link"), {QStringLiteral("-lI")})))
                          .arg(dl.open(QIODevice::ReadOnly) ? QString::fromUtf8(dl.readAll().right(3000)) : QString());
        }
        rec.terminate();
        QVERIFY(rec.waitForFinished(10000));
        const std::vector<float> s = pwrec::readWavLeft(file);
        QVERIFY2(s.size() >= 48000, qPrintable(QString::number(s.size()) + QStringLiteral(" frames; ") + stalled));

        // The first 20 ms block carrying the tone, and when the file held it.
        constexpr std::size_t kBlock = 960;
        std::size_t firstTone = s.size();
        for (std::size_t b = 0; b + 3 * kBlock <= s.size(); b += kBlock) {
            const ToneMeasure m = measureTone(s.data() + b, 3 * kBlock, 1, 0, 48000);
            if (std::fabs(m.frequency - kToneHz) < 15 && m.rms > 0.005) {
                firstTone = b + 3 * kBlock;
                break;
            }
        }
        QVERIFY2(firstTone < s.size(), "the stream bus never carried the microphone again");
        const qint64 byteAt = 44 + qint64(firstTone) * 8;
        qint64 heardAt = -1;
        for (const auto &[ms, bytes] : growth) {
            if (bytes >= byteAt) {
                heardAt = ms;
                break;
            }
        }
        QVERIFY(heardAt > 0);
        qInfo() << "the microphone was back on the stream bus" << heardAt << "ms after the kill";
        QVERIFY2(heardAt < 3000,
                 qPrintable(QStringLiteral("the microphone was back on the stream bus %1 ms after the kill").arg(heardAt)));
        // The same routing (a busy machine may let one answer of the channel time out).
        QVERIFY(waitFor([&] { return driverTable() == table; }, 30000));
        QVERIFY(readLog().contains(QStringLiteral("the virtual driver is not running; starting it")));
    }

    void stalledMicrophoneComesBackOnTheStreamBus()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const QVariantList table = driverTable();

        // The microphone stops talking: the link loses it, the device is
        // reopened and its entry in the driver is muted.
        const int logAt = readLog().size();
        QCOMPARE(::kill(pid_t(m_app.processId()), SIGUSR1), 0);
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("模拟设备已静默"), logAt) >= 0; }, 30000));
        QVERIFY(waitFor([] { return micMutedOnTheStreamBus(driverTable()); }, 60000));
        QVERIFY(!streamBusCarriesTheMic(m_dir.path(), &seen));

        // It talks again: once it is connected, the driver has the routing
        // the user set and the stream bus carries the microphone.
        QCOMPARE(::kill(pid_t(m_app.processId()), SIGUSR2), 0);
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("模拟设备恢复通信"), logAt) >= 0; }, 30000));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        QCOMPARE(driverTable(), table);
    }

    // The application stopped (SIGSTOP) for longer than the device watchdog's
    // silence and resumed: the microphone's reports it had no turn to handle
    // are not taken for a hung device, so nothing is reopened or muted and
    // the stream bus carries the microphone again.
    void stoppedApplicationKeepsItsMicrophone()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const QVariantList table = driverTable();

        const int logAt = readLog().size();
        const pid_t app = pid_t(m_app.processId());
        QCOMPARE(::kill(app, SIGSTOP), 0);
        QTest::qWait(9000); // the stop: past the watchdog's 6 s of silence and three of its ticks
        QCOMPARE(::kill(app, SIGCONT), 0);
        // The watchdog's first tick after the stop: it restarts its count, or reopens.
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("[Watchdog]"), logAt) >= 0; }, 30000));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        QStringList lost;
        for (const QString &line : readLog().mid(logAt).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("判定 HID 假死")) || line.contains(QStringLiteral("device disconnected")))
                lost << line;
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
        QCOMPARE(driverTable(), table);
    }

    // The PipeWire server stopped (SIGSTOP) past the engine's capture watch,
    // then resumed: no capture could run meanwhile, so none is rebuilt, and
    // the stream bus carries the microphone on at once, nothing twice.
    void stoppedServerLeavesTheCaptureAsItWas()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const pid_t driver = driverPid();
        QFile pidFile(qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR") + QStringLiteral("/pids/pipewire"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(server > 0);

        const QString file = m_dir.filePath(QStringLiteral("server-stop.wav"));
        QFile::remove(file);
        QProcess rec;
        recordStreamMix(rec, file, "server-stop");
        QVERIFY(rec.waitForStarted());
        auto recorded = [&file] { return (QFileInfo(file).size() - 44) / 8; }; // frames
        QVERIFY(waitFor([&] { return recorded() > 48000; }, 30000));

        const int logAt = readLog().size();
        const auto beforeStop = std::size_t(recorded());
        QCOMPARE(::kill(server, SIGSTOP), 0);
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        QTest::qWait(6000); // the stop: past three of the engine's capture watches, 1.5 s apart
        QCOMPARE(::kill(server, SIGCONT), 0);
        resume.dismiss();
        const qint64 resumed = recorded();
        QVERIFY(waitFor([&] { return recorded() > resumed + 3 * 48000; }, 30000));
        QCOMPARE(rec.state(), QProcess::Running);
        rec.terminate();
        QVERIFY(rec.waitForFinished(10000));

        QStringList rebuilt;
        for (const QString &line : readLog().mid(logAt).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("重建输入")))
                rebuilt << line;
        QVERIFY2(rebuilt.isEmpty(), qPrintable(rebuilt.join(QLatin1Char('\n'))));
        const std::vector<float> s = pwrec::readWavLeft(file);
        for (const QString &fault : {repeatedBlock(s), toneAsBefore(s, beforeStop)})
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const double silence = longestSilence(s, beforeStop);
        qInfo() << "the longest silence after the server's stop:" << silence << "s";
        QVERIFY2(silence < 1.0, qPrintable(QString::number(silence)));
        QCOMPARE(driverPid(), driver);
        QCOMPARE(nodeCount(QStringLiteral("fenro.streammix.audio")), 1);
    }

    // Where the server's audio thread gets real time, so do the audio
    // threads of the application's capture, of the simulated microphone (a
    // sound card's node runs in the server's) and of the driver: one left to
    // the ordinary scheduler misses cycles on a busy machine.
    void audioThreadsRunRealTimeAsTheServers()
    {
        QFile pidFile(qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR") + QStringLiteral("/pids/pipewire"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(server > 0);
        if (realTimeThreads(server) == 0)
            QSKIP("the system grants no real time, not even to the server");

        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const int app = realTimeThreads(pid_t(m_app.processId()));
        QVERIFY2(app >= 2, qPrintable(QStringLiteral("%1 real-time thread(s) in the application").arg(app)));
        const int driver = realTimeThreads(driverPid());
        QVERIFY2(driver >= 1, qPrintable(QStringLiteral("%1 real-time thread(s) in the driver").arg(driver)));
    }

    void serverRestartBringsTheVirtualDevicesBack()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const QVariantList table = driverTable();
        const pid_t first = driverPid();

        // The server and the session manager end and start again under the
        // running application, driver and microphone.
        QCOMPARE(QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                                   {"restart", qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")}),
                 0);
        QElapsedTimer sinceRestart;
        sinceRestart.start();
        // One driver again, with the routing the user set, and the microphone
        // on both buses: nothing done by hand.
        QVERIFY(waitFor([&] { return driverPid() > 0 && driverPid() != first; }, 60000));
        QVERIFY(waitFor([&] { return ::kill(first, 0) != 0; }, 30000));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        qInfo() << "the microphone was back on the stream bus" << sinceRestart.elapsed()
                << "ms after the server answered again";
        QVERIFY2(waitFor([&] { return speakersCarryTheMic(m_dir.path(), &seen); }, 30000), qPrintable(seen));
        QCOMPARE(nodeCount(QStringLiteral("fenro.output.audio")), 1);
        QCOMPARE(nodeCount(QStringLiteral("fenro.streammix.audio")), 1);
        QCOMPARE(driverTable(), table);
    }

    void unpluggedMicrophoneComesBackWithNothingStale()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));

        // A player into FENRO Output and a recorder of the stream bus run
        // through the whole unplugging.
        const QString wav = m_dir.filePath(QStringLiteral("unplug-player.wav"));
        QVERIFY(writeToneWav(wav, 300));
        QProcess player;
        player.start(QStringLiteral("pw-play"), {"--target", "fenro.output.audio", wav});
        QVERIFY(player.waitForStarted());
        const QString file = m_dir.filePath(QStringLiteral("unplug.wav"));
        QFile::remove(file);
        QProcess rec;
        recordStreamMix(rec, file, "unplug");
        QVERIFY(rec.waitForStarted());
        auto recorded = [&file] { return (QFileInfo(file).size() - 44) / 8; }; // frames
        QVERIFY(waitFor([&] { return recorded() > 48000; }, 30000));

        const int logAt = readLog().size();
        const pid_t app = pid_t(m_app.processId());
        const auto beforeUnplug = std::size_t(recorded());
        QCOMPARE(::kill(app, SIGRTMIN), 0);
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("模拟设备已拔出"), logAt) >= 0; }, 30000));
        QVERIFY(waitFor([&] { return !streamBusCarriesTheMic(m_dir.path(), &seen); }, 30000));
        const auto silent = std::size_t(recorded());
        // Away for two seconds more.
        QVERIFY(waitFor([&] { return recorded() > qint64(silent) + 2 * 48000; }, 30000));
        const auto plugged = std::size_t(recorded());
        QCOMPARE(::kill(app, SIGRTMIN + 1), 0);
        QElapsedTimer sincePlug;
        sincePlug.start();
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("模拟设备已插入"), logAt) >= 0; }, 30000));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        qInfo() << "the microphone was back on the stream bus" << sincePlug.elapsed() << "ms after it was plugged in";
        const qint64 back = recorded();
        QVERIFY(waitFor([&] { return recorded() > back + 48000; }, 30000));
        QCOMPARE(rec.state(), QProcess::Running);
        QCOMPARE(player.state(), QProcess::Running);
        rec.terminate();
        QVERIFY(rec.waitForFinished(10000));
        player.kill();
        player.waitForFinished(5000);

        // Silence while it was away, nothing played twice, and the tone it
        // had before at the end.
        const std::vector<float> s = pwrec::readWavLeft(file);
        QVERIFY(s.size() > plugged);
        for (const QString &fault : {soundIn(s, silent, plugged), repeatedBlock(s), toneAsBefore(s, beforeUnplug)})
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void sleepAndWakeBringTheMicrophoneBack()
    {
        DBusTestBus system;
        QVERIFY(system.isRunning());
        LogindStandIn logind(system);
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN), {"--sim-power-events"},
                 system.address());
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        // Said before the log file is open: in the output, or in the log.
        QVERIFY(waitFor([&] {
            m_output += m_app.readAll();
            return m_output.contains("Power events from: QList(\"logind\")")
                || readLog().contains(QStringLiteral("Power events from: QList(\"logind\")"));
        }, 30000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const QVariantList table = driverTable();

        const QString file = m_dir.filePath(QStringLiteral("wake.wav"));
        QFile::remove(file);
        QProcess rec;
        recordStreamMix(rec, file, "wake");
        QVERIFY(rec.waitForStarted());
        auto recorded = [&file] { return (QFileInfo(file).size() - 44) / 8; }; // frames
        QVERIFY(waitFor([&] { return recorded() > 48000; }, 30000));

        // logind announces the sleep, then the wake: the engine rebuilds the
        // microphone's capture 2 s after the wake.
        const int logAt = readLog().size();
        const qint64 asleep = recorded();
        logind.prepareForSleep(true);
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("logind PrepareForSleep true"), logAt) >= 0; },
                        30000));
        logind.prepareForSleep(false);
        QElapsedTimer sinceWake;
        sinceWake.start();
        QVERIFY(waitFor([&] { return readLog().indexOf(QStringLiteral("唤醒后重建输入:"), logAt) >= 0; }, 30000));
        const qint64 rebuilt = recorded();
        // The rebuilt capture reaches the stream bus, the recorder running on.
        QVERIFY(waitFor([&] { return recorded() > rebuilt + 3 * 48000; }, 30000));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        qInfo() << "the microphone was on the stream bus" << sinceWake.elapsed() << "ms after the wake";
        QCOMPARE(rec.state(), QProcess::Running);
        rec.terminate();
        QVERIFY(rec.waitForFinished(10000));
        // Nothing played twice, no long silence, the tone as it was.
        const std::vector<float> s = pwrec::readWavLeft(file);
        for (const QString &fault : {repeatedBlock(s), toneAsBefore(s, std::size_t(asleep))})
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const double silence = longestSilence(s, std::size_t(asleep));
        qInfo() << "the longest silence after the sleep:" << silence << "s";
        QVERIFY2(silence < 1.0, qPrintable(QString::number(silence)));
        QCOMPARE(driverTable(), table);
    }

    void killedApplicationLeavesSilenceAndComesBack()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        const pid_t driver = driverPid();

        const QString file = m_dir.filePath(QStringLiteral("app-kill.wav"));
        QFile::remove(file);
        QProcess rec;
        recordStreamMix(rec, file, "app-kill");
        QVERIFY(rec.waitForStarted());
        auto recorded = [&file] { return (QFileInfo(file).size() - 44) / 8; }; // frames
        QVERIFY(waitFor([&] { return recorded() > 48000; }, 30000));

        // kill -9: the driver's stream bus carries silence, not the last
        // blocks again, until the application is started again.
        const auto beforeKill = std::size_t(recorded());
        m_app.kill();
        QVERIFY(m_app.waitForFinished(10000));
        const auto killed = std::size_t(recorded());
        QVERIFY(waitFor([&] { return recorded() > qint64(killed) + 2 * 48000; }, 30000));
        const auto restarted = std::size_t(recorded());
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        seen.clear();
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 90000), qPrintable(seen));
        const qint64 back = recorded();
        QVERIFY(waitFor([&] { return recorded() > back + 48000; }, 30000));
        QCOMPARE(rec.state(), QProcess::Running);
        rec.terminate();
        QVERIFY(rec.waitForFinished(10000));
        // The same driver took the new application up.
        QCOMPARE(driverPid(), driver);
        QCOMPARE(nodeCount(QStringLiteral("fenro.output.audio")), 1);
        // Silence from a moment after the kill (what was under way in the
        // graph) until the next start, nothing played twice, and the tone
        // it had before at the end.
        const std::vector<float> s = pwrec::readWavLeft(file);
        QVERIFY(s.size() > restarted);
        for (const QString &fault :
             {soundIn(s, killed + 24000, restarted), repeatedBlock(s), toneAsBefore(s, beforeKill)})
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void graphRateChangeKeepsTheMicrophoneOnTheStreamBus()
    {
        startApp(QStringLiteral(VELMORA_SIM_HOST), QStringLiteral(VELMORA_CONTROL_MAIN));
        QVERIFY(waitFor([] { return driverPid() > 0 && hasEntry(driverTable(), kMicBundle); }, 90000));
        QString seen;
        QVERIFY2(waitFor([&] { return streamBusCarriesTheMic(m_dir.path(), &seen); }, 60000), qPrintable(seen));
        auto forceRate = [](int rate) {
            return QProcess::execute(QStringLiteral("pw-metadata"), {"-n", "settings", "0", "clock.force-rate",
                                                                     QString::number(rate)});
        };
        auto unforce = qScopeGuard([&] { forceRate(0); });

        // The stream bus recorded at 48 kHz while the graph's rate changes
        // under it, to 44.1 kHz and back.
        pwrec::GraphTap tap(QStringLiteral("fenro.streammix.audio"));
        QVERIFY(tap.ok());
        QVERIFY(waitFor([&] { return tap.runningSince(48000) >= 0 && tap.samples().size() > 48000; }, 30000));
        const std::size_t before = tap.samples().size();
        QCOMPARE(forceRate(44100), 0);
        QVERIFY(waitFor([&] { return tap.runningSince(44100) >= 0; }, 30000));
        const auto at44 = std::size_t(tap.runningSince(44100));
        QVERIFY(waitFor([&] { return tap.samples().size() > at44 + 3 * 48000; }, 30000));
        // A running graph keeps its rate when the force ends: forced back.
        QCOMPARE(forceRate(48000), 0);
        QVERIFY(waitFor([&] { return tap.runningSince(48000) > qint64(at44); }, 30000));
        const auto at48 = std::size_t(tap.runningSince(48000));
        QVERIFY(waitFor([&] { return tap.samples().size() > at48 + 3 * 48000; }, 30000));
        const std::vector<float> s = tap.samples();

        // The tone at its pitch and level at either rate, once the switch is
        // a second behind; no silence beyond a loaded machine's dropouts.
        // The level is the median of 50 ms blocks, so that dropouts, which the
        // silence check below bounds, do not count as a wrong level.
        auto level = [&s](std::size_t from, std::size_t frames) {
            std::vector<double> blocks;
            for (std::size_t at = from; at + 2400 <= from + frames; at += 2400)
                blocks.push_back(measureTone(s.data() + at, 2400, 1, 0, 48000).rms);
            std::nth_element(blocks.begin(), blocks.begin() + blocks.size() / 2, blocks.end());
            return blocks[blocks.size() / 2];
        };
        const ToneMeasure first = measureTone(s.data() + before - 24000, 24000, 1, 0, 48000);
        const double firstLevel = level(before - 24000, 24000);
        for (const std::size_t from : {at44 + 48000, at48 + 48000}) {
            const ToneMeasure m = measureTone(s.data() + from, 96000, 1, 0, 48000);
            const double mLevel = level(from, 96000);
            QVERIFY2(std::fabs(m.frequency - kToneHz) < 1 && std::fabs(20 * std::log10(mLevel / firstLevel)) < 1.0,
                     qPrintable(QStringLiteral("%1 Hz level %2 (rms %3) at %4 s; before %5 Hz level %6")
                                    .arg(m.frequency).arg(mLevel).arg(m.rms).arg(double(from) / 48000)
                                    .arg(first.frequency).arg(firstLevel)));
        }
        const double silence = longestSilence(s, before);
        qInfo() << "the longest silence after the first change:" << silence << "s";
        QVERIFY2(silence < 1.0, qPrintable(QString::number(silence)));
    }

    void helpAndVersionPrintAndExit_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help" << "--sim-audio=SYSTEM";
        QTest::newRow("version") << "--version" << "velmora-sim " VELMORA_VERSION;
    }
    void helpAndVersionPrintAndExit()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        const int logBefore = readLog().size();
        QProcess p;
        p.start(QStringLiteral(VELMORA_SIM_HOST), {option, "--sim-audio=pipewire"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(expected), qPrintable(out));
        // Nothing started: no window, no log, no source.
        QVERIFY(!nodePresent(kMicNode));
        QCOMPARE(readLog().size(), logBefore);
    }
};

QTEST_GUILESS_MAIN(TestVelmoraSimPipeWire)
#include "tst_velmora_sim_pipewire.moc"
