// The microphones' shared-memory regions against other local users, odd
// files under their names and a full region folder: the writer (the
// application) and the reader (the driver) neither block, nor crash, nor
// adopt what is not theirs, and no other user can see, take or watch where
// the regions live.
#include "LocalUsers.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pal;
using namespace localusers;

namespace {

std::string unique(const std::string &stem)
{
    static int n = 0;
    return stem + " " + std::to_string(getpid()) + "-" + std::to_string(++n);
}

QString shmPath(const std::string &name)
{
    return QString::fromStdString(regionFilePath(name));
}

// The file behind a mapping of this process, as the kernel names it.
QString mappedFile(const void *address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        const QList<QByteArray> range = f.value(0).split('-');
        if (range.size() == 2 && f.size() >= 6 && range[0].toULongLong(nullptr, 16) == at)
            return QString::fromLocal8Bit(f.mid(5).join(' '));
    }
    return {};
}

bool exists(const std::string &name)
{
    struct stat st {};
    return lstat(shmPath(name).toLocal8Bit().constData(), &st) == 0;
}

// A region of `bytes` bytes made by hand; with `header` a valid header.
int makeRegion(const std::string &name, std::size_t bytes, bool header, mode_t mode = 0600)
{
    const int fd = openRegionFile(name, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0)
        return -1;
    fchmod(fd, mode);
    if (header) {
        const std::uint32_t h[8] = {kShmMagic, 1, 48000, 2, kShmCapacity, 7, 0, 0};
        if (pwrite(fd, h, sizeof h, 0) != ssize_t(sizeof h))
            return -1;
    }
    return fd;
}

// Fills the private region folder until no page is left.
void fillShm()
{
    const int fd = openRegionFile("/velmora-filler", O_RDWR | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    std::vector<char> chunk(4096, 1);
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    ::close(fd);
}

// Runs `f` on a thread; false when it did not return within 20 s (then
// `unblock` is called so the thread can end).
template<typename F>
bool returnsPromptly(F f, const std::function<void()> &unblock)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        return true;
    unblock();
    done.wait();
    return false;
}

} // namespace

class TestShmRegions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oddObjectsUnderTheNameNeitherBlockNorAreAdopted_data();
    void oddObjectsUnderTheNameNeitherBlockNorAreAdopted();
    void anotherUserCannotSeeTakeOrWatchTheRegions();
    void aRegionFolderNotOursIsNeverUsed_data();
    void aRegionFolderNotOursIsNeverUsed();
    void staleRegionsOfOurUserGoAtTheFirstOpen();
    void unlinkAllRemovesEveryHeldName();
    void readerSurvivesAFullShm();
    void writerFailsCleanlyOnAFullShm();
};

void TestShmRegions::initTestCase()
{
    QVERIFY2(geteuid() == 0, "plays another user: needs root");
    QVERIFY(otherUid() != uid_t(-1));
}

void TestShmRegions::oddObjectsUnderTheNameNeitherBlockNorAreAdopted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ours");
    QTest::newRow("another user's FIFO") << "fifo" << false;
    QTest::newRow("our own FIFO") << "fifo" << true;
    QTest::newRow("another user's region") << "region" << false;
    QTest::newRow("a link to a region of ours") << "link" << true;
    QTest::newRow("our region writable by all") << "open region" << true;
}

// The driver opens the name without blocking (a FIFO held it in open()
// for good, under its lock) or following a link, and adopts only a regular
// file of its own user that no one else may write. The application replaces
// what its own user left under the name and touches nothing of others.
void TestShmRegions::oddObjectsUnderTheNameNeitherBlockNorAreAdopted()
{
    QFETCH(QString, kind);
    QFETCH(bool, ours);
    const std::string name = ownRegionName("%0%" + unique("Odd"));
    const QString path = shmPath(name);
    const std::string target = ownRegionName("%0%" + unique("Target"));
    QVERIFY(RegionFolder());   // made by the first region otherwise
    if (kind == "fifo") {
        if (ours)
            QCOMPARE(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        else   // only as root: no other user can enter the folder
            QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0
                    && chown(path.toLocal8Bit().constData(), otherUid(), otherUid()) == 0);
    } else if (kind == "region") {
        const int fd = makeRegion(name, 32 + 4 * kShmCapacity, true, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(fchown(fd, otherUid(), otherUid()), 0);
        ::close(fd);
    } else if (kind == "link") {
        const int fd = makeRegion(target, 32 + 4 * kShmCapacity, true);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(symlink(shmPath(target).toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    } else {
        const int fd = makeRegion(name, 32 + 4 * kShmCapacity, true, 0666);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    struct stat before {};
    QCOMPARE(lstat(path.toLocal8Bit().constData(), &before), 0);
    // Held open, so that a fresh file cannot get the old one's inode number.
    const int held = ::open(path.toLocal8Bit().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    QVERIFY(held >= 0);
    auto closeHeld = qScopeGuard([held] { ::close(held); });

    // A reader blocked in open() is let go by a writer opening the FIFO.
    auto unblock = [&] {
        const int w = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    };
    ShmRingReader reader(name);
    bool attached = true;
    QVERIFY2(returnsPromptly([&] { attached = reader.attach(); }, unblock), "attach() blocked");
    QVERIFY(!attached);
    bool replaced = false;
    QVERIFY2(returnsPromptly([&] { replaced = reader.replacedOrGone(); }, unblock), "replacedOrGone() blocked");
    if (kind != "link")
        QVERIFY(replaced);   // something is there, and it is not a mapped region

    ShmWriter writer;
    bool opened = false;
    QVERIFY2(returnsPromptly([&] { opened = writer.open(name, 2, kShmCapacity); }, unblock), "open() blocked");
    struct stat after {};
    QCOMPARE(lstat(path.toLocal8Bit().constData(), &after), 0);
    if (ours) {
        // Our own leftover is replaced by a fresh region, which the driver takes.
        QVERIFY(opened);
        QVERIFY(S_ISREG(after.st_mode));
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(int(after.st_mode & 0777), 0600);
        QVERIFY(reader.attach());
    } else {
        QVERIFY(!opened);
        QCOMPARE(after.st_ino, before.st_ino);   // not ours: left alone
        QVERIFY(!reader.attach());
        unlinkRegion(name);
    }
    if (kind == "link")
        QVERIFY(exists(target));   // the link was removed, not what it led to
    writer.close();
    unlinkRegion(target);
    QVERIFY(!exists(name));
}

// Regions lived in /dev/shm, which every user can list, create in and
// watch: another user saw the names, took a rebuilt region's name first and
// watched the folder at no cost. Now they live where only our user may go:
// the other user can neither list nor create anything there, and the driver
// (told this process's prefix) still reads them.
void TestShmRegions::anotherUserCannotSeeTakeOrWatchTheRegions()
{
    const std::string bundle = "%0%" + unique("Squat Mic");
    ShmWriter writer;
    QVERIFY(writer.open(DraxelDeriveShmName(bundle), 2, kShmCapacity));
    const QString file = mappedFile(writer.base);
    QVERIFY2(!file.isEmpty(), "the region is not mapped from a file");
    const QString folder = QFileInfo(file).absolutePath();
    QCOMPARE(runAsOther(QStringLiteral("ls"), {folder}) == 0, false);
    QCOMPARE(runAsOther(QStringLiteral("test"), {QStringLiteral("-e"), file}) == 0, false);
    const QString squat = folder + QStringLiteral("/drx_mic_squat");
    QCOMPARE(runAsOther(QStringLiteral("touch"), {squat}) == 0, false);
    QVERIFY(!QFileInfo::exists(squat));

    ShmRingReader reader(privateRegionName(regionPrefix(), bundle), 64);
    QVERIFY(reader.attach());
    std::vector<float> block(2 * 512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(i % 97) / 97.0f;
    writer.write(block.data(), std::uint32_t(block.size()));
    std::vector<float> out(2 * 64);
    QCOMPARE(reader.read(out.data(), 64), 64u);
    QVERIFY(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
}

void TestShmRegions::aRegionFolderNotOursIsNeverUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("another user's folder") << "theirs";
    QTest::newRow("a link to a folder of ours") << "link";
    QTest::newRow("a file") << "file";
}

// A runtime folder that is shared (XDG_RUNTIME_DIR set to /tmp, say) may hold
// another user's "velmora-regions": regions are never made in it, nor read
// from it, nor through a link.
void TestShmRegions::aRegionFolderNotOursIsNeverUsed()
{
    QFETCH(QString, kind);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString folder = QString::fromStdString(regionFolderPath());
    const QString elsewhere = runtime.path() + QStringLiteral("/elsewhere");
    if (kind == "theirs") {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(chown(folder.toLocal8Bit().constData(), otherUid(), otherUid()), 0);
        QCOMPARE(chmod(folder.toLocal8Bit().constData(), 0777), 0);
    } else if (kind == "link") {
        QVERIFY(QDir().mkdir(elsewhere));
        QCOMPARE(symlink(elsewhere.toLocal8Bit().constData(), folder.toLocal8Bit().constData()), 0);
    } else {
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
    }
    const std::string name = DraxelDeriveShmName("%0%" + unique("Elsewhere"));
    ShmWriter writer;
    QVERIFY(!writer.open(name, 2, kShmCapacity));
    QVERIFY(!RegionFolder());
    ShmRingReader reader(name);
    QVERIFY(!reader.attach());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

// Regions of our user whose process is gone (a crash, a quick exit) are
// removed when the next process makes its first region; the regions of a
// running process, another user's files and names not of the scheme stay.
void TestShmRegions::staleRegionsOfOurUserGoAtTheFirstOpen()
{
    VELMORA_IN_PRIVATE_SHM(4096);
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    QVERIFY(child > 0);
    QCOMPARE(waitpid(child, nullptr, 0), child);   // a process that is gone
    const std::string token(32, 'a');
    const std::string uid = std::to_string(geteuid());
    const std::string dead = "/drx_mic_" + uid + "." + std::to_string(child) + "." + token + "_0_Stale";
    const std::string deadToo = "/drx_mic_" + uid + "." + std::to_string(child) + "." + token + "__Line";
    const std::string live = "/drx_mic_" + uid + "." + std::to_string(getppid()) + "." + token + "_0_Live";
    const std::string theirs = "/drx_mic_" + uid + "." + std::to_string(child) + "." + token + "_0_Theirs";
    const std::string legacy = "/drx_mic__0_Legacy";
    for (const std::string &n : {dead, deadToo, live, legacy}) {
        const int fd = makeRegion(n, 32 + 4 * kShmCapacity, true);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QVERIFY(QFile(shmPath(theirs)).open(QIODevice::WriteOnly));
    QCOMPARE(chown(shmPath(theirs).toLocal8Bit().constData(), otherUid(), otherUid()), 0);

    ShmWriter writer;
    QVERIFY(writer.open(DraxelDeriveShmName("%0%Fresh"), 2, kShmCapacity));
    QVERIFY(!exists(dead));
    QVERIFY(!exists(deadToo));
    QVERIFY(exists(live));
    QVERIFY(exists(theirs));
    QVERIFY(exists(legacy));
    QVERIFY(exists(writer.name));
    QCOMPARE(removeStaleRegions(), 0);   // our own live region stays too
    QVERIFY(exists(writer.name));
}

// The quit clean-up ends the process without destructors: it removes the
// names itself. The writers go on writing into their mappings harmlessly.
void TestShmRegions::unlinkAllRemovesEveryHeldName()
{
    ShmWriter a, b;
    QVERIFY(a.open(DraxelDeriveShmName("%0%" + unique("Quit A")), 2, kShmCapacity));
    QVERIFY(b.open(DraxelDeriveShmName("%%" + unique("Quit B")), 2, kShmCapacity));
    ShmWriter::unlinkAll();
    QVERIFY(!exists(a.name));
    QVERIFY(!exists(b.name));
    const float s[4] = {0.5f, 0.5f, 0.25f, 0.25f};
    a.write(s, 4);
    QCOMPARE(a.writeCounter(), 4u);
}

// With the region folder full, reading the header of a region that has no pages yet
// raised SIGBUS before the guard was in place, and the driver died at every
// restart. Now the header is read under the guard: the region is refused,
// and a region whose ring cannot get its pages reads as zeros.
void TestShmRegions::readerSurvivesAFullShm()
{
    VELMORA_IN_PRIVATE_SHM(1024);
    const std::string noPages = ownRegionName("%0%No Pages");
    const std::string noRing = ownRegionName("%%No Ring");
    const int a = makeRegion(noPages, 32 + 4 * kShmCapacity, false);
    const int b = makeRegion(noRing, 32 + 4 * kShmCapacity, true);
    QVERIFY(a >= 0 && b >= 0);
    fillShm();

    ShmRingReader empty(noPages);
    QVERIFY(!empty.attach());
    QVERIFY(!empty.attached());

    ShmRingReader reader(noRing, 64);
    QVERIFY(reader.attach());
    const std::uint32_t counter = 8192;   // a backlog in the ring's pages, which have none
    QCOMPARE(pwrite(b, &counter, 4, 24), ssize_t(4));
    std::vector<float> out(2 * 512, 1.0f);
    reader.read(out.data(), 512);
    QVERIFY(reader.faulted());
    QVERIFY(reader.replacedOrGone());
    ::close(a);
    ::close(b);
}

// The application reserves every page of a region when it makes it: with
// the folder full the open fails at once and leaves nothing behind, instead of
// "succeeding" into a region whose writes go nowhere.
void TestShmRegions::writerFailsCleanlyOnAFullShm()
{
    VELMORA_IN_PRIVATE_SHM(1024);
    fillShm();
    const std::string name = DraxelDeriveShmName("%0%" + unique("Full"));
    ShmWriter writer;
    errno = 0;
    QVERIFY(!writer.open(name, 2, kShmCapacity));
    QCOMPARE(errno, ENOSPC);
    QVERIFY(!writer.isOpen());
    QVERIFY(!exists(name));
    unlinkRegion("/velmora-filler");
    QVERIFY(writer.open(name, 2, kShmCapacity));   // room again
    QVERIFY(!writer.faulted());
}

QTEST_GUILESS_MAIN(TestShmRegions)
#include "tst_shmregions.moc"
