/*
 * Runs microphone capture against a simulated audio system: addMic() creates a device,
 * buildInputUnit() connects it to an InputUnit, its render callback writes 48 kHz stereo samples
 * into a shared-memory ring, and the simulated driver reads them back. Smaller tests cover region
 * naming, writer ids and ShmWriter by itself. The simulator and the captured log are shared by the
 * whole process, so init() resets both before each data row. Callbacks run on a device thread, so
 * a test that needs exact totals calls settle() before it reads them. Log checks go through
 * logLines(), which takes the same lock as the message handler.
 */
#include "AudioDevices.h"
#include "InputCapture.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Counts the allocations of the thread that armed the counter.
namespace {
// Thread-local, so allocations made meanwhile by device or driver threads are not charged to the
// thread under measurement.
thread_local bool t_countAllocations = false;
thread_local long t_allocations = 0;
}

// The standard operator new[] forwards here, so array allocations are counted too. Direct malloc
// calls are not.
void *operator new(std::size_t n)
{
    if (t_countAllocations)
        ++t_allocations;
    // malloc(0) may return null, which would look like exhausted memory, so a zero-sized request
    // asks for one byte.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms must call free(), because the memory came from malloc; which one is called depends on
// whether the compiler passes the size.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace pal;

namespace {

SimAudioSystem &sim()
{
    return SimAudioSystem::instance();
}

// The process id keeps the names of two simultaneous runs apart: "Hdr" in process 4711 becomes
// "Hdr 4711".
std::string unique(const std::string &base)
{
    return base + " " + std::to_string(getpid());
}

// Guards both lists below, since Qt calls the message handler on whichever thread logs.
std::mutex g_logMutex;
// Cleared by init() before each row. g_offMainThread is not, so it gathers lines over the whole
// run.
QStringList g_log;
QStringList g_offMainThread;   // lines logged on another thread than the test's

// Stores a line as its level, a bar and its text, so a test can match level and wording at once
// with a needle such as "W|[MacAudioRouter]".
void captureMessages(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard lk(g_logMutex);
    g_log << QStringLiteral("%1|%2").arg(type == QtWarningMsg ? "W" : type == QtDebugMsg ? "D" : "O", msg);
    // Messages can arrive while no application object exists. There is no main thread to compare
    // with then, so the check is skipped.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        g_offMainThread << msg;
}

// Returns a copy, so callers inspect the lines without the lock. The mutex is not recursive:
// calling this while holding g_logMutex would deadlock.
QStringList logLines(const QString &needle)
{
    std::lock_guard lk(g_logMutex);
    return g_log.filter(needle);
}

bool regionExists(const std::string &name)
{
    // Opened without O_CREAT, so asking about a region cannot bring it into being.
    const int fd = pal::openRegionFile(name, O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The 1000 Hz tone and the 0.5 amplitude are what captureReachesDriver() measures at the far end;
// change them together.
ObjectID addMic(const std::string &name, double rate, std::uint32_t channels = 2, std::uint32_t cycle = 512,
                SimSignal signal = SimSignal::Sine)
{
    SimDeviceSpec spec;
    spec.name = name;
    spec.nominalRate = rate;
    spec.inputChannels = channels;
    spec.cycleFrames = cycle;
    spec.signal = signal;
    spec.signalFrequency = 1000;
    spec.signalAmplitude = 0.5f;
    return sim().addDevice(spec);
}

// Gives the driver a table with one entry, on for both inputs. Volume 1.0 matters, because the
// peak check in captureReachesDriver() expects the device's own amplitude.
void routeMic(const std::string &bundle)
{
    const QVariantMap on{{"enabled", true}, {"volume", 1.0}, {"muted", false}};
    const QVariantList table{QVariantMap{{"bundleID", QString::fromStdString(bundle)}, {"input1", on}, {"input2", on}}};
    sim().setCustomProperty(sim().driverOutputDevice(), {prop::AppRouting}, table);
}

// Stops the unit: once this returns no callback runs and everything the
// callbacks wrote is visible here.
void settle(InputUnit &u)
{
    sim().unitStop(u.unit);
}

// Frequency of the left channel from its rising zero crossings.
double measuredFrequency(const std::vector<float> &stereo, std::size_t skipFrames)
{
    // Negative means no crossing found yet; real positions start at 0.
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = skipFrames + 1; i < stereo.size() / 2; ++i) {
        const float a = stereo[2 * (i - 1)], b = stereo[2 * i];
        // A sample of exactly 0 counts once: it ends this pair, and in the next pair a is 0 and no
        // longer negative. The test also keeps a - b below zero, so the division is defined.
        if (a < 0.0f && b >= 0.0f) {
            // Places the crossing between the two frames by linear interpolation. With a = -0.1
            // and b = 0.3 it lies 0.25 of a frame after frame i - 1.
            const double t = double(i - 1) + double(a) / double(a - b);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods: 11 crossings over 480 frames give 10 * 48000 / 480 = 1000
    // Hz. Fewer than two enclose none, and the result is 0.
    return crossings > 1 ? (crossings - 1) * 48000.0 / (last - first) : 0.0;
}

// Atomic because the callback runs on the device's thread while the test's thread reads the
// totals.
std::atomic<int> g_firstCalls{0};
std::atomic<int> g_firstBadArgs{0};
// Bad arguments are counted here and checked later on the test's thread. The function must not
// allocate, since callbackAllocatesNothing() runs it while counting.
void replaceWithConstant(float *samples, int channels, unsigned long frames, double rate)
{
    g_firstCalls++;
    if (channels != 2 || rate != 48000.0)
        g_firstBadArgs++;
    for (unsigned long i = 0; i < frames * 2; ++i)
        samples[i] = 0.125f;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInstallMessageHandler(captureMessages); }
    void init()
    {
        // Done before the lock is taken, so a message logged during the reset can still enter
        // captureMessages(); the clear below then drops it.
        sim().reset();
        std::lock_guard lk(g_logMutex);
        g_log.clear();
    }
    void cleanupTestCase() { sim().reset(); }

    void naming_data();
    void naming();
    void writerId_data();
    void writerId();
    void regionHeaderAndAccess();
    void regionOpenRefusals_data();
    void regionOpenRefusals();
    void regionCutShortUnderTheWriter_data();
    void regionCutShortUnderTheWriter();
    void writeCounter_data();
    void writeCounter();
    void findDevice_data();
    void findDevice();
    void buildDecidesConversion_data();
    void buildDecidesConversion();
    void captureReachesDriver_data();
    void captureReachesDriver();
    void largeCyclesLoseNoFrame_data();
    void largeCyclesLoseNoFrame();
    void oversizedCycleWritesNothing();
    void renderFailureWarnings();
    void firstDeviceCallback_data();
    void firstDeviceCallback();
    void regionNameClashIsRefused();
    void rebuildCreatesFreshRegion();
    void callbackAllocatesNothing_data();
    void callbackAllocatesNothing();
    void longNamesAgreeingUpToTheCutBothCapture();
};

// Indexes 0 and -1 both mark the first device and give the "%0%" form; the other indexes used here
// give "%%". In the region part each byte that is not a letter or digit becomes an underscore.
void TestCapture::naming_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("bundle");
    QTest::addColumn<QByteArray>("region");   // after the process's prefix
    QTest::newRow("first device") << QByteArray("USB Mic") << 0 << QByteArray("%0%USB Mic")
                                  << QByteArray("_0_USB_Mic");
    QTest::newRow("default index") << QByteArray("USB Mic") << -1 << QByteArray("%0%USB Mic")
                                   << QByteArray("_0_USB_Mic");
    QTest::newRow("extra input") << QByteArray("Line In") << 3 << QByteArray("%%Line In")
                                 << QByteArray("__Line_In");
    // 13 kept bytes, an underscore and 8 hex digits make 22, the longest suffix naming() accepts.
    QTest::newRow("40-byte bundle: 13 bytes and the hash, 22 in all")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm") << 1
        << QByteArray("%%ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm") << QByteArray("__ABCDEFGHIJK_d43a6653");
    // The space, the two bytes of the first special character and the three of the second make the
    // six underscores at the end.
    QTest::newRow("utf-8 bytes each become _") << QByteArray("Mic \xC3\xA9\xE2\x82\xAC") << 0
                                              << QByteArray("%0%Mic \xC3\xA9\xE2\x82\xAC")
                                              << QByteArray("_0_Mic______");
    QTest::newRow("digits kept") << QByteArray("K7 (2)") << 0 << QByteArray("%0%K7 (2)")
                                 << QByteArray("_0_K7__2_");
}

void TestCapture::naming()
{
    QFETCH(QByteArray, name);
    QFETCH(int, index);
    QFETCH(QByteArray, bundle);
    QFETCH(QByteArray, region);
    const std::string b = makeMicBundleID(name.toStdString(), index);
    QCOMPARE(QByteArray::fromStdString(b), bundle);
    // The process's own prefix: user id, process id, 32 random hex digits.
    const std::string prefix = pal::regionPrefix();
    const QString expectedStem = QStringLiteral("/drx_mic_%1.%2.").arg(geteuid()).arg(getpid());
    QVERIFY2(QString::fromStdString(prefix).startsWith(expectedStem), prefix.c_str());
    // Only the length of the random part can be checked, as its digits differ from run to run.
    QCOMPARE(prefix.size(), std::size_t(expectedStem.size()) + 32);
    QVERIFY(pal::validRegionPrefix(prefix, geteuid()));
    // A prefix carries the user id, so it must not pass as that of another user.
    QVERIFY(!pal::validRegionPrefix(prefix, geteuid() + 1));
    const std::string r = DraxelDeriveShmName(b);
    QCOMPARE(QByteArray::fromStdString(r), QByteArray::fromStdString(prefix) + region);
    QVERIFY(r.size() <= prefix.size() + 22);
    // The unit must derive the same id as the free function, or the region name and the driver's
    // routing entry would not belong together.
    InputUnit u(name.toStdString(), 0, index);
    QCOMPARE(QByteArray::fromStdString(u.bundleId()), bundle);
}

// The expected id is pid * 0x9E3779B1 modulo 2^32, XORed with the low half of the clock, and 0 is
// replaced by 1. For pid 2 the product is 0x3C6EF362, and a low half of 1 makes it 0x3C6EF363.
void TestCapture::writerId_data()
{
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<quint64>("ns");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("pid 1") << 1u << 0ull << 0x9E3779B1u;
    QTest::newRow("low 32 bits of the clock") << 2u << 0x1234567800000001ull << ((2u * 0x9E3779B1u) ^ 1u);
    // Product and clock are equal here, so the XOR gives 0 and the replacement applies.
    QTest::newRow("zero becomes 1") << 1u << quint64(0x9E3779B1u) << 1u;
    QTest::newRow("pid 0, clock 0") << 0u << 0ull << 1u;
}

void TestCapture::writerId()
{
    QFETCH(quint32, pid);
    QFETCH(quint64, ns);
    QFETCH(quint32, expected);
    QCOMPARE(makeShmWriterId(pid, ns), expected);
}

void TestCapture::regionHeaderAndAccess()
{
    const std::string name = DraxelDeriveShmName(makeMicBundleID(unique("Hdr"), 0));
    // Someone else's object under the name is removed, never adopted.
    pal::unlinkRegion(name);
    // This descriptor stays open until the end. The old inode therefore cannot be reused, and a
    // different inode number below proves that a new object was made.
    const int old = pal::openRegionFile(name, O_RDWR | O_CREAT | O_EXCL, 0666);
    QVERIFY(old >= 0);
    QVERIFY(ftruncate(old, 64) == 0);
    struct stat oldSt {};
    fstat(old, &oldSt);

    const mode_t mask = umask(0);   // a wide creation mask must not open the region to others
    ShmWriter w;
    // The result is kept and checked only after the mask is restored, because a failing QVERIFY
    // returns at once and would leave the process with mask 0.
    const bool opened = w.open(name, 2, kShmCapacity);
    umask(mask);
    QVERIFY(opened);

    const int fd = pal::openRegionFile(name, O_RDONLY, 0);
    QVERIFY(fd >= 0);
    struct stat st {};
    QVERIFY(fstat(fd, &st) == 0);
    QVERIFY(st.st_ino != oldSt.st_ino);
    // A 32-byte header and 65536 four-byte samples: 262176 bytes.
    QCOMPARE(qint64(st.st_size), qint64(32 + 4 * 65536));
    QCOMPARE(int(st.st_mode & 0777), 0600);
    auto *p = static_cast<const unsigned char *>(mmap(nullptr, 32, PROT_READ, MAP_SHARED, fd, 0));
    QVERIFY(p != MAP_FAILED);
    // Assembles values byte by byte at fixed offsets, so the check pins the layout in memory and
    // does not depend on the header struct.
    auto le = [p](int off) { return quint32(p[off]) | quint32(p[off + 1]) << 8 | quint32(p[off + 2]) << 16 | quint32(p[off + 3]) << 24; };
    const QByteArray magic(reinterpret_cast<const char *>(p), 4);
    QCOMPARE(magic, QByteArray("GNIR"));   // 0x52494E47 little-endian
    QCOMPARE(le(4), 1u);
    QCOMPARE(le(8), 48000u);
    QCOMPARE(le(12), 2u);
    QCOMPARE(le(16), 65536u);
    QVERIFY(le(20) != 0);
    QCOMPARE(le(20), w.header->writerId);
    // Offset 24 holds the write counter, which regionCutShortUnderTheWriter() reads at the same
    // place.
    QCOMPARE(le(24), 0u);
    QCOMPARE(le(28), 0u);
    munmap(const_cast<unsigned char *>(p), 32);
    ::close(fd);
    ::close(old);

    // Closing also unlinks the region and forgets its name.
    w.close();
    QVERIFY(!regionExists(name));
    QVERIFY(w.name.empty());
}

void TestCapture::regionOpenRefusals_data()
{
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<bool>("emptyName");
    QTest::newRow("capacity 0") << 0u << false;
    // A ring slot is found as counter & mask, which steps through all slots in order only if the
    // capacity is a power of two.
    QTest::newRow("capacity not a power of two") << 3000u << false;
    QTest::newRow("empty name") << 1024u << true;
}

void TestCapture::regionOpenRefusals()
{
    QFETCH(quint32, capacity);
    QFETCH(bool, emptyName);
    const std::string name = emptyName ? std::string() : DraxelDeriveShmName(makeMicBundleID(unique("Ref"), 0));
    ShmWriter w;
    // A refused open must leave nothing behind: the writer stays closed, its counter reads 0
    // without a mapping, and no region of that name remains.
    QVERIFY(!w.open(name, 2, capacity));
    QVERIFY(!w.isOpen());
    QCOMPARE(w.writeCounter(), 0u);
    if (!name.empty())
        QVERIFY(!regionExists(name));
}

// Another process of the user cuts the region short after it was mapped:
// the writer goes on without SIGBUS, its writes reach no one, and it says so.
void TestCapture::regionCutShortUnderTheWriter_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("to nothing") << qint64(0);
    // Memory is mapped in whole pages, so the page with the header stays accessible here. The
    // fault comes only when a write reaches a later page.
    QTest::newRow("to the header") << qint64(32);
    QTest::newRow("to a few pages") << qint64(32 + 4 * 4096);
}

void TestCapture::regionCutShortUnderTheWriter()
{
    QFETCH(qint64, size);
    const std::string name = DraxelDeriveShmName(makeMicBundleID(unique("Cut"), 0));
    ShmWriter w;
    QVERIFY(w.open(name, 2, kShmCapacity));
    std::vector<float> block(kShmCapacity, 0.25f);
    // write() counts samples, not frames, so this moves the counter to 1024.
    w.write(block.data(), 1024);
    QVERIFY(!w.faulted());

    const int fd = pal::openRegionFile(name, O_RDWR, 0);
    QVERIFY(fd >= 0);
    QVERIFY(ftruncate(fd, off_t(size)) == 0);
    // A write of full capacity touches each slot of the ring, so it must pass the new end wherever
    // the counter stands.
    for (int i = 0; i < 3; ++i)   // the whole ring, past the new end
        w.write(block.data(), kShmCapacity);
    QVERIFY(w.faulted());
    struct stat st {};
    QVERIFY(fstat(fd, &st) == 0);
    QCOMPARE(qint64(st.st_size), size);   // the writes did not grow it back
    // When cut to nothing, the file has no counter left to read.
    if (size >= 32) {
        // The shared counter stopped where the cut met the writer.
        std::uint32_t shared = 0;
        QCOMPARE(pread(fd, &shared, 4, 24), ssize_t(4));
        // 1024 is the count from before the cut; the three later writes did not reach the file's
        // counter.
        QCOMPARE(shared, 1024u);
    }
    ::close(fd);

    // A fresh region is guarded anew.
    QVERIFY(w.open(name, 2, kShmCapacity));
    // open() was called on the faulted writer without a close() first. It clears the fault and
    // starts the counter at 0, so 512 samples later it reads 512 and not 1536.
    QVERIFY(!w.faulted());
    w.write(block.data(), 512);
    QCOMPARE(w.writeCounter(), 512u);
    w.close();
    QVERIFY(!regionExists(name));
}

void TestCapture::writeCounter_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QList<quint32>>("blocks");   // frames per block
    QTest::addColumn<quint32>("counter");
    QTest::addColumn<quint32>("firstIndex");
    QTest::addColumn<quint32>("lastIndex");
    QTest::newRow("two blocks of 512") << 0u << QList<quint32>{512, 512} << 2048u << 0u << 2047u;
    // The start is 2^32 - 256, and 128 stereo frames are 256 samples, so the counter lands on 0.
    // The slots are the last 256 of the ring, 65280 to 65535.
    QTest::newRow("wraps at 2^32") << 4294967040u << QList<quint32>{128} << 0u << 65280u << 65535u;
    // 800 samples take the counter from 65000 to 65800. They fill slots 65000 to 65535 and go on
    // at 0; the last is 65799 - 65536 = 263.
    QTest::newRow("wraps the ring") << 65000u << QList<quint32>{400} << 65800u << 65000u << 263u;
}

void TestCapture::writeCounter()
{
    QFETCH(quint32, start);
    QFETCH(QList<quint32>, blocks);
    QFETCH(quint32, counter);
    QFETCH(quint32, firstIndex);
    QFETCH(quint32, lastIndex);
    ShmWriter w;
    QVERIFY(w.open(DraxelDeriveShmName(makeMicBundleID(unique("Ctr"), 0)), 2, kShmCapacity));
    // Setting the counter directly moves the next write position without having to write billions
    // of samples first.
    w.header->writeCounter = start;
    // The samples written below count up from 0, so -1 can only mean an untouched slot.
    std::vector<float> mark(kShmCapacity, -1.0f);
    std::memcpy(w.ring, mark.data(), sizeof(float) * kShmCapacity);
    float value = 0.0f;
    for (quint32 frames : blocks) {
        std::vector<float> block(2 * frames);
        for (float &s : block)
            s = value++;
        w.write(block.data(), 2 * frames);
    }
    QCOMPARE(w.writeCounter(), counter);
    QCOMPARE(w.ring[firstIndex], 0.0f);
    QCOMPARE(w.ring[lastIndex], value - 1.0f);
    // Exactly the written slots changed.
    quint32 changed = 0;
    for (quint32 i = 0; i < kShmCapacity; ++i)
        changed += w.ring[i] != -1.0f;
    // value went up by one per sample, so it is also the number of slots that should have changed.
    QCOMPARE(changed, quint32(value));
}

void TestCapture::findDevice_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("input");
    QTest::addColumn<QByteArray>("expected");   // device name, empty: none
    QTest::newRow("part, other case") << QByteArray("usb") << true << QByteArray("USB Audio Device");
    // Matching works both ways: the name may contain the query or, as here, the query may contain
    // the name.
    QTest::newRow("query longer than the name") << QByteArray("Studio Mic (K7)") << true << QByteArray("Studio Mic");
    QTest::newRow("empty query") << QByteArray() << true << QByteArray();
    QTest::newRow("output-only skipped for input") << QByteArray("speaker") << true << QByteArray();
    QTest::newRow("output direction") << QByteArray("speaker") << false << QByteArray("Desk Speaker");
    QTest::newRow("earlier device wins") << QByteArray("mic") << true << QByteArray("Studio Mic");
    QTest::newRow("no match") << QByteArray("camera") << true << QByteArray();
}

void TestCapture::findDevice()
{
    QFETCH(QByteArray, query);
    QFETCH(bool, input);
    QFETCH(QByteArray, expected);
    SimDeviceSpec speaker;
    speaker.name = "Desk Speaker";
    speaker.inputChannels = 0;
    speaker.outputChannels = 2;
    sim().addDevice(speaker);
    // An empty string is part of any query, so a search that accepted empty names could return
    // this device, for instance for "camera".
    SimDeviceSpec unnamed;
    unnamed.name = "";
    sim().addDevice(unnamed);
    addMic("Studio Mic", 48000);
    addMic("USB Audio Device", 48000);
    addMic("Other Mic", 48000);
    // An id of 0 means no device; it is mapped to the empty name that the rows expect.
    const ObjectID id = findDeviceByName(query.toStdString(), input);
    QCOMPARE(QByteArray::fromStdString(id ? getDeviceName(id) : std::string()), expected);
}

void TestCapture::buildDecidesConversion_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("convert");
    QTest::newRow("48000") << 48000.0 << 2 << false;
    // Being 0.8 Hz off still counts as 48 kHz, while the 47998.9 row, 1.1 Hz off, must convert.
    QTest::newRow("48000.8 not converted") << 48000.8 << 2 << false;
    QTest::newRow("48000.5 not converted") << 48000.5 << 1 << false;
    QTest::newRow("47998.9 converted") << 47998.9 << 2 << true;
    QTest::newRow("44100 mono") << 44100.0 << 1 << true;
    QTest::newRow("96000") << 96000.0 << 2 << true;
}

void TestCapture::buildDecidesConversion()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    QFETCH(bool, convert);
    const std::string name = unique("Conv");
    addMic(name, rate, std::uint32_t(channels));
    CaptureOwner owner;
    InputUnit u(name, 0, 2);
    QVERIFY(buildInputUnit(u, owner));
    QVERIFY(u.running);
    QCOMPARE(u.needResample, convert);
    QCOMPARE(u.resampler != nullptr, convert);
    // The unit keeps the device's own rate, even when its output is converted to 48 kHz.
    QCOMPARE(u.deviceRate, rate);
    QCOMPARE(u.deviceChannels, channels);
    QVERIFY(u.shmReady);
    QVERIFY(regionExists(u.shmName));
    // Copied first, so the check after destroyInputUnit() does not depend on what the unit still
    // holds.
    const std::string region = u.shmName;
    destroyInputUnit(u);
    QVERIFY(!u.running);
    QCOMPARE(u.deviceId, ObjectID(0));
    QVERIFY(!regionExists(region));
    // The lines say, in order, that shared memory was created, that mono is copied to both
    // channels, and that audio is resampled to 48k or needs no resampling. Each must appear
    // exactly once where it applies.
    QCOMPARE(logLines("共享内存已创建:").size(), 1);
    QCOMPARE(logLines("(单声道→复制到双声道)").size(), channels == 1 ? 1 : 0);
    QCOMPARE(logLines(convert ? "(重采样→48k)" : "(无需重采样)").size(), 1);

    // A device that is not there makes the build fail with a warning that it will be tried again
    // later, and the unit does not count as running.
    InputUnit missing(unique("Absent"), 0, 1);
    QVERIFY(!buildInputUnit(missing, owner));
    QVERIFY(!missing.running);
    QCOMPARE(logLines("W|[MacAudioRouter] 输入设备暂未找到(稍后重试):").size(), 1);
}

void TestCapture::captureReachesDriver_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz mono") << 48000.0 << 1;
    QTest::newRow("44.1 kHz stereo") << 44100.0 << 2;
    QTest::newRow("44.1 kHz mono") << 44100.0 << 1;
    QTest::newRow("96 kHz stereo") << 96000.0 << 2;
}

void TestCapture::captureReachesDriver()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    const std::string name = unique("Reach");
    const ObjectID dev = addMic(name, rate, std::uint32_t(channels));
    CaptureOwner owner;
    InputUnit u(name, 0, 1);
    routeMic(u.bundleId());
    QVERIFY(buildInputUnit(u, owner));
    SimVirtualDriver &drv = sim().driver();
    const QString bundle = QString::fromStdString(u.bundleId());
    QTRY_VERIFY(drv.entryStats(bundle).framesRead > 24000);
    // Throws away what was recorded during start-up, so the frequency and peak below come from a
    // stream already under way.
    drv.takeEntryStream(bundle);
    QTRY_VERIFY_WITH_TIMEOUT(drv.entryStats(bundle).framesRead > 60000, 10000);
    settle(u);

    // 48000 frames per second of device audio reach the region.
    const double deviceSeconds = double(sim().inputCycles(dev)) * 512 / rate;
    // The counter holds samples, hence the halving. At 44100 Hz, 100 cycles of 512 frames last
    // 1.161 s and should yield about 55728 frames. The tolerance of 480 is one percent.
    const double perSecond = double(u.regionWriteCounter()) / 2 / deviceSeconds;
    QVERIFY2(std::fabs(perSecond - 48000) < 480, qPrintable(QString::number(perSecond)));

    const std::vector<float> stream = drv.takeEntryStream(bundle);
    QVERIFY(stream.size() > 2 * 24000);
    const double f = measuredFrequency(stream, 0);
    QVERIFY2(std::fabs(f - 1000) < 10, qPrintable(QString::number(f)));
    float peak = 0;
    for (std::size_t i = 0; i < stream.size() / 2; ++i) {
        peak = std::max(peak, std::fabs(stream[2 * i]));
        // A mono device must arrive with its one channel copied to both sides.
        if (channels == 1)
            QCOMPARE(stream[2 * i + 1], stream[2 * i]);
    }
    QVERIFY(peak > 0.45f && peak < 0.55f);
    destroyInputUnit(u);
}

void TestCapture::largeCyclesLoseNoFrame_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("stereo") << 2;
    QTest::newRow("mono") << 1;
}

void TestCapture::largeCyclesLoseNoFrame()
{
    QFETCH(int, channels);
    const std::string name = unique("Large");
    const ObjectID dev = addMic(name, 16000, std::uint32_t(channels), 6000);
    CaptureOwner owner;
    InputUnit u(name, 0, 1);
    QVERIFY(buildInputUnit(u, owner));
    // Going from 16 to 48 kHz triples the frames, so a cycle of 8192 frames needs room for 24576
    // stereo frames after conversion.
    QVERIFY(u.resampleBuffer.size() / 2 >= 3 * 8192);
    QTRY_VERIFY_WITH_TIMEOUT(sim().inputCycles(dev) >= 3, 10000);
    // Cycles and written frames are compared with each other, so the device must stop before
    // either is read.
    settle(u);
    const double cycles = double(sim().inputCycles(dev));
    // Three cycles should give 54000 frames; the check accepts more than 53800 and up to 54002.
    const double written = u.regionWriteCounter() / 2.0;
    // Every input frame comes out three times over, less the converter's delay.
    QVERIFY2(written > 3 * 6000 * cycles - 200 && written <= 3 * 6000 * cycles + 2,
             qPrintable(QStringLiteral("%1 frames from %2 cycles").arg(written).arg(cycles)));
}

void TestCapture::oversizedCycleWritesNothing()
{
    const std::string name = unique("Huge");
    // One frame more than 8192. The whole cycle is dropped, not cut to fit.
    const ObjectID dev = addMic(name, 48000, 2, 8193);
    CaptureOwner owner;
    // Index 0 makes this the first device, whose cycles would raise micCaptureTicks; the zero
    // below thus shows that the cycle was dropped before that point.
    InputUnit u(name, 0, 0);
    QVERIFY(buildInputUnit(u, owner));
    QTRY_VERIFY_WITH_TIMEOUT(sim().inputCycles(dev) >= 3, 10000);
    settle(u);
    QCOMPARE(u.regionWriteCounter(), 0u);
    // A dropped cycle is not counted as a render error either.
    QCOMPARE(u.renderErrors.load(), 0ull);
    QCOMPARE(u.firstRenderFrames.load(), 0u);
    QCOMPARE(owner.micCaptureTicks.load(), 0ull);
}

void TestCapture::renderFailureWarnings()
{
    const std::string name = unique("Failing");
    // Cycles of 16 frames keep this short: 1200 failing ones hold only 0.4 s of audio.
    const ObjectID dev = addMic(name, 48000, 2, 16);
    sim().failRenders(dev, 1200, -10863);
    CaptureOwner owner;
    InputUnit u(name, 0, 1);
    // The callback only counts; the lines come from whoever reports, here
    // the test's thread (the engine's watch tick in the application).
    auto reported = [&](const char *needle) {
        reportCaptureEvents(u);
        return logLines(needle).size();
    };
    QVERIFY(buildInputUnit(u, owner));
    QTRY_COMPARE_WITH_TIMEOUT(reported("首次成功渲染"), 1, 20000);
    settle(u);
    // Picks up what was counted between the last poll and the stop.
    reportCaptureEvents(u);
    QCOMPARE(u.renderErrors.load(), 1200ull);
    const QStringList warnings = logLines("InputRenderCB AudioUnitRender 失败 st=");
    QCOMPARE(warnings.size(), 3);
    // A warning is due at the first failure and then after each further 500: 1, 501 and 1001. The
    // next would be at 1501, beyond the 1200 failures.
    const char *counts[] = {" 累计失败= 1", " 累计失败= 501", " 累计失败= 1001"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(warnings[i].startsWith("W|[MacAudioRouter] InputRenderCB"), qPrintable(warnings[i]));
        QVERIFY2(warnings[i].endsWith(counts[i]), qPrintable(warnings[i]));
        QVERIFY(warnings[i].contains("st= -10863"));
    }
    QCOMPARE(logLines("首次成功渲染").size(), 1);

    // A rebuilt unit keeps its count and logs no second first render; its
    // next warning comes at the next multiple of 500 of its total.
    QVERIFY(buildInputUnit(u, owner));
    // 1200 + 301 = 1501, just enough to bring the fourth warning.
    sim().failRenders(dev, 301, -1);
    QTRY_COMPARE_WITH_TIMEOUT(reported("InputRenderCB AudioUnitRender 失败 st="), 4, 20000);
    settle(u);
    reportCaptureEvents(u);
    QVERIFY(u.renderErrors.load() >= 1501);
    QCOMPARE(logLines("首次成功渲染").size(), 1);
    const QStringList more = logLines("InputRenderCB AudioUnitRender 失败 st=");
    QCOMPARE(more.size(), 4);
    QVERIFY(more.last().endsWith(" 累计失败= 1501"));
    // Taken only after the last logLines() call, which locks the same mutex. The list covers the
    // tests that ran earlier as well.
    std::lock_guard lk(g_logMutex);
    QVERIFY2(g_offMainThread.isEmpty(), qPrintable(g_offMainThread.join(QLatin1Char('\n'))));
}

void TestCapture::firstDeviceCallback_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("first");
    QTest::newRow("index 0") << 0 << 48000.0 << true;
    QTest::newRow("index -1 converting") << -1 << 44100.0 << true;
    QTest::newRow("index 2") << 2 << 48000.0 << false;
}

void TestCapture::firstDeviceCallback()
{
    QFETCH(int, index);
    QFETCH(double, rate);
    QFETCH(bool, first);
    const std::string name = unique("First");
    const ObjectID dev = addMic(name, rate);
    CaptureOwner owner;
    owner.firstDeviceCallback = &replaceWithConstant;
    // These are globals, so each row has to clear what the row before it left.
    g_firstCalls = 0;
    g_firstBadArgs = 0;
    InputUnit u(name, 0, index);
    QVERIFY(buildInputUnit(u, owner));
    QTRY_VERIFY(u.regionWriteCounter() > 8192);
    settle(u);
    const std::uint32_t c = u.regionWriteCounter();
    // c is the next free slot and samples alternate left and right: c - 2 is the left sample of
    // the last frame, c - 3 the right sample of the one before. The mask keeps both inside the
    // ring after a wrap.
    const float last = u.shm.ring[(c - 2) & u.shm.mask];
    const float before = u.shm.ring[(c - 3) & u.shm.mask];
    if (first) {
        QVERIFY(g_firstCalls > 0);
        QCOMPARE(g_firstBadArgs.load(), 0);
        QCOMPARE(last, 0.125f);   // the callback's change reached the ring
        QCOMPARE(before, 0.125f);
        QVERIFY(owner.micCaptureTicks > 0);
        // At most one tick per device cycle.
        QVERIFY(owner.micCaptureTicks <= sim().inputCycles(dev));
    } else {
        QCOMPARE(g_firstCalls.load(), 0);
        QCOMPARE(owner.micCaptureTicks.load(), 0ull);
        // One sample of the sine could happen to be 0.125, so the check fails only if both are.
        QVERIFY(last != 0.125f || before != 0.125f);
    }
}

void TestCapture::regionNameClashIsRefused()
{
    const std::string a = unique("Clash Mic");
    // Space and hyphen both turn into an underscore, so the two devices differ in name but share
    // one region name.
    const std::string b = unique("Clash-Mic");
    addMic(a, 48000);
    addMic(b, 48000);
    CaptureOwner owner;
    InputUnit ua(a, 0, 0), ub(b, 0, 0);
    QVERIFY(DraxelDeriveShmName(ua.bundleId()) == DraxelDeriveShmName(ub.bundleId()));
    QVERIFY(buildInputUnit(ua, owner));
    QVERIFY(!buildInputUnit(ub, owner));
    QCOMPARE(logLines("共享内存名称冲突").size(), 1);
    // Destroying a unit whose build was refused must not touch the region, which belongs to the
    // other unit.
    destroyInputUnit(ub);
    QVERIFY(regionExists(ua.shmName));   // the refused unit did not unlink it
    // The counter must still move, which shows that the first unit goes on capturing after the
    // clash.
    const std::uint32_t c = ua.regionWriteCounter();
    QTRY_VERIFY(ua.regionWriteCounter() != c);
    destroyInputUnit(ua);
    // Destroying the owner of the region gives up its claim, and the second unit can then be built
    // under the same name.
    QVERIFY(!owner.regionClaimed(ua.shmName));
    QVERIFY(buildInputUnit(ub, owner));   // free again
}

void TestCapture::longNamesAgreeingUpToTheCutBothCapture()
{
    // Names equal in their first 40 bytes: the plain cut would merge them.
    const std::string stem = unique("A Long Microphone Name That Runs Past The Cut ");
    const std::string a = stem + "One", b = stem + "Two";
    addMic(a, 48000);
    addMic(b, 48000);
    CaptureOwner owner;
    InputUnit ua(a, 0, 0), ub(b, 0, 0);
    // The names differ only behind the part that is kept, so the hash is what separates the
    // regions.
    QVERIFY(DraxelDeriveShmName(makeMicBundleID(a, 0)) != DraxelDeriveShmName(makeMicBundleID(b, 0)));
    QVERIFY(buildInputUnit(ua, owner));
    QVERIFY(buildInputUnit(ub, owner));
    QCOMPARE(ua.shmName.size(), pal::regionPrefix().size() + 22);
    QCOMPARE(ub.shmName.size(), pal::regionPrefix().size() + 22);
    QVERIFY(ua.shmName != ub.shmName);
    QVERIFY(logLines("共享内存名称冲突").isEmpty());
    QVERIFY(regionExists(ua.shmName) && regionExists(ub.shmName));
    destroyInputUnit(ua);
    destroyInputUnit(ub);
}

void TestCapture::rebuildCreatesFreshRegion()
{
    const std::string name = unique("Rebuild");
    addMic(name, 48000);
    CaptureOwner owner;
    InputUnit u(name, 0, 0);
    routeMic(u.bundleId());
    QVERIFY(buildInputUnit(u, owner));
    const QString bundle = QString::fromStdString(u.bundleId());
    QTRY_VERIFY(sim().driver().entryStats(bundle).framesRead > 0);
    // Remembered to tell the two regions apart, since the name stays the same across the rebuild.
    const std::uint32_t id1 = u.shm.header->writerId;
    QVERIFY(buildInputUnit(u, owner));
    QVERIFY(u.shm.header->writerId != id1);
    // The unit was rebuilt while running, without a destroy. A count below 8192 samples, or 4096
    // frames, shows that the new region started from 0.
    QVERIFY(u.regionWriteCounter() < 8192);
    // The driver has to notice that its region was replaced and open the new one; the writer id
    // then confirms which region it reads.
    QTRY_COMPARE(sim().driver().entryStats(bundle).opens, 2ull);
    QTRY_VERIFY(sim().driver().entryStats(bundle).writerId == u.shm.header->writerId);
}

void TestCapture::callbackAllocatesNothing_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000.0 << 2;
    QTest::newRow("44.1 kHz mono, converting") << 44100.0 << 1;
}

void TestCapture::callbackAllocatesNothing()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    const std::string name = unique("NoAlloc");
    const ObjectID dev = addMic(name, rate, std::uint32_t(channels));
    CaptureOwner owner;
    owner.firstDeviceCallback = &replaceWithConstant;
    InputUnit u(name, 0, 0);
    QVERIFY(buildInputUnit(u, owner));
    // Waits for a first good render, so one-time work at the start falls outside the measured
    // calls.
    QTRY_VERIFY(u.firstRenderFrames.load() > 0);
    settle(u);   // the device's own thread is gone; drive the callback here
    const std::uint32_t before = u.regionWriteCounter();
    std::uint32_t flags = 0;
    TimeStamp ts;
    t_allocations = 0;
    t_countAllocations = true;
    // The calls run on this thread because the allocation counter is thread-local.
    for (int i = 0; i < 50; ++i)
        InputRenderCB(&u, &flags, &ts, kInputBus, 512, nullptr);
    // Disarmed before the checks, as the test macros may allocate themselves.
    t_countAllocations = false;
    QCOMPARE(t_allocations, 0L);
    // Shows that the calls did real work: 50 cycles of 512 stereo frames are 51200 samples, and
    // 46080 are required to leave room for the converter. The unsigned difference stays right if
    // the counter wraps.
    QVERIFY(u.regionWriteCounter() - before > 2 * 512 * 45);
}

// Creates a QCoreApplication without a GUI; captureMessages() compares the logging thread with
// that object's thread.
QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
