// The settings stores against odd files, full and read-only disks and what
// an interrupted writer leaves: start-up never blocks or reads a huge file, a
// failed write is reported once and retried, and the files stay private.
#include "SettingsFormat.h"
#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QScopeGuard>
#include <sys/inotify.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QRegularExpression kDamagedLine(
    QStringLiteral("^Settings: .*AppSettings\\.vconf is damaged; kept as .*AppSettings\\.vconf\\.damaged-\\d{8}-\\d{6}, using the defaults$"));
const QRegularExpression kWriteFailedLine(QStringLiteral("^Settings: cannot write .*AppSettings\\.vconf; "));

bool g_mounts = false; // a private mount namespace is ours

// Bytes this process has read so far, from files, pipes and devices.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A reader stuck on the FIFO is let go after 15 s, so a test that would hang
// only fails.
class FifoGuard
{
public:
    explicit FifoGuard(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(15), [this] { return m_done; }))
                return;
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
        });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool released()
    {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    QByteArray m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    bool m_released = false;
};

} // namespace

class TestSettingsDisk : public QObject
{
    Q_OBJECT

    const QString m_org = QStringLiteral("velmora-settings-disk");
    QString folder() const { return QFileInfo(velmora::typedSettingsPath(m_org, "AppSettings")).absolutePath(); }
    QString storePath() const { return velmora::typedSettingsPath(m_org, "AppSettings"); }
    QStringList aside() const { return QDir(folder()).entryList({"AppSettings.vconf.damaged-*"}, QDir::AllEntries | QDir::System | QDir::Hidden); }

private slots:
    void init()
    {
        QDir(folder()).removeRecursively();
        QVERIFY(QDir().mkpath(folder()));
    }

    // What stands where the store is expected is set aside with the damaged
    // file's log line before anything of it is opened, and the defaults load.
    void oddFileSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::newRow("fifo") << "fifo" << qint64(0);
        QTest::newRow("folder") << "folder" << qint64(0);
        QTest::newRow("link to /dev/zero") << "link:/dev/zero" << qint64(0);
        QTest::newRow("link to /dev/null") << "link:/dev/null" << qint64(0);
        QTest::newRow("empty file") << "file" << qint64(0);
        QTest::newRow("sparse, one byte above the bound") << "file" << velmora::kMaxSettingsFileSize + 1;
        QTest::newRow("sparse, 4 GiB") << "file" << qint64(4) * 1024 * 1024 * 1024;
    }
    void oddFileSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        const QString path = storePath();
        std::unique_ptr<FifoGuard> fifo;
        if (kind == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            fifo = std::make_unique<FifoGuard>(path);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind.startsWith("link:")) {
            QVERIFY(QFile::link(kind.mid(5), path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size));
        }

        QTest::ignoreMessage(QtWarningMsg, kDamagedLine);
        const qint64 readBefore = bytesRead();
        std::unique_ptr<QSettings> store(velmora::openTypedSettings(m_org, "AppSettings"));
        QCOMPARE(store->value("language", -1), QVariant(-1));
        // Nothing of it was read.
        const qint64 read = bytesRead() - readBefore;
        QVERIFY2(readBefore >= 0 && read < 1024 * 1024, qPrintable(QString::number(read)));
        if (fifo)
            QVERIFY2(!fifo->released(), "the store blocked on the FIFO");
        QCOMPARE(aside().size(), 1);
        if (kind.startsWith("link:"))
            QCOMPARE(QFileInfo(folder() + '/' + aside().first()).symLinkTarget(), kind.mid(5));

        // The next write makes a sound file in its place.
        store->setValue("language", 3);
        store->sync();
        QCOMPARE(store->status(), QSettings::NoError);
        store.reset();
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        std::unique_ptr<QSettings> again(velmora::openTypedSettings(m_org, "AppSettings"));
        QCOMPARE(again->value("language"), QVariant(3));
        QCOMPARE(aside().size(), 1);
    }

    // Files "<store>.XXXXXX" of a write that was killed before its rename are
    // removed at start; nothing else is, and nothing while a writer holds the
    // store's lock.
    void staleTemporariesRemoved()
    {
        const QString path = storePath();
        QVERIFY(writeBytes(path, velmora::writeTypedSettings({{"language", 2}})));
        const QStringList stale = {path + ".aB3dE9", path + ".ZZZZZZ"};
        const QStringList kept = {path + ".damaged-20250101-000000", path + ".bak", path + ".backup1", path + ".aB3dE", folder() + "/Other.vconf.aB3dE9"};
        for (const QString &f : stale + kept)
            QVERIFY(writeBytes(f, "partial"));

        // While another writer holds the lock, nothing is touched.
        {
            const int lock = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT, 0600);
            QVERIFY(lock >= 0);
            QVERIFY(::flock(lock, LOCK_EX) == 0);
            ::write(lock, "1234\n", 5);
            velmora::removeStaleSettingsTemporaries(path);
            for (const QString &f : stale + kept)
                QVERIFY2(QFile::exists(f), qPrintable(f));
            ::close(lock);
            QFile::remove(path + ".lock");
        }

        for (int i = 0; i < stale.size(); ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Settings: removed .*, left by an interrupted write$"));
        std::unique_ptr<QSettings> store(velmora::openTypedSettings(m_org, "AppSettings"));
        QCOMPARE(store->value("language"), QVariant(2));
        for (const QString &f : stale)
            QVERIFY2(!QFile::exists(f), qPrintable(f));
        for (const QString &f : kept)
            QVERIFY2(QFile::exists(f), qPrintable(f));
    }

    // The store's folder is 0700 and its file 0600, new or left open by an
    // earlier version.
    void storeIsPrivate()
    {
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);
        QVERIFY(writeBytes(storePath(), velmora::writeTypedSettings({{"accessKey", "secret"}})));
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), 0644) == 0);
        std::unique_ptr<QSettings>(velmora::openTypedSettings(m_org, "AppSettings"));
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(storePath()), 0600);

        QDir(folder()).removeRecursively();
        SettingsManager::instance()->setValue("trackId", "t-1");
        SettingsManager::instance()->setValue("gain", 5);
        SettingsManager::instance()->sync();
        const QString app = SettingsManager::instance()->appStoreFileName();
        const QString device = SettingsManager::instance()->deviceStoreFileName();
        QCOMPARE(modeOf(QFileInfo(app).absolutePath()), 0700);
        QCOMPARE(modeOf(app), 0600);
        QCOMPARE(modeOf(device), 0600);
    }

    // A burst of changes (a knob turned on the microphone) is written out
    // once, a little later, whole: the caller never waits for the disk.
    void burstOfChangesIsWrittenOnce()
    {
        SettingsManager *settings = SettingsManager::instance();
        settings->sync();
        const QString app = settings->appStoreFileName();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(app).absolutePath()).constData(),
                                    IN_MOVED_TO | IN_CLOSE_WRITE) >= 0);
        for (int i = 0; i <= 50; ++i)
            settings->setValue("general_rate", i);
        // Not yet on disk when the changes return.
        QSettings::SettingsMap written;
        QVERIFY(velmora::readTypedSettings(readAll(app), written));
        QVERIFY(written.value("general_rate") != QVariant(50));
        QTRY_VERIFY(velmora::readTypedSettings(readAll(app), written) && written.value("general_rate") == QVariant(50));
        // One file renamed into place, nothing written over in place.
        int renamed = 0;
        char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len > 0 && QByteArray(e->name) == QFileInfo(app).fileName().toUtf8()) {
                    QVERIFY2(e->mask & IN_MOVED_TO, "written in place");
                    ++renamed;
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        QCOMPARE(renamed, 1);
    }

    // A write that fails (read-only or full disk) is logged once, leaves the
    // file as it was, and what it held is written with the next change once
    // the disk takes it.
    void failedWriteRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("full") << "full";
    }
    void failedWriteRetried()
    {
        QFETCH(QString, fault);
        if (!g_mounts)
            QSKIP("needs a private mount namespace (root)");
        SettingsManager *settings = SettingsManager::instance();
        const QString app = settings->appStoreFileName();
        const QByteArray dir = QFile::encodeName(QFileInfo(app).absolutePath());
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir)));
        QVERIFY(::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=256k,mode=0700") == 0);
        auto unmount = qScopeGuard([&] { ::umount2(dir.constData(), MNT_DETACH); });

        settings->setValue("language", 1);
        settings->setValue("trackId", "before");
        settings->sync();
        const QByteArray before = readAll(app);
        QVERIFY(!before.isEmpty());

        const QString filler = QString::fromLocal8Bit(dir) + "/filler";
        if (fault == "read-only") {
            QVERIFY(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        } else {
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (f.write(block) == block.size() && f.flush()) {
            }
        }

        // Logged once for the three writes that fail.
        QTest::ignoreMessage(QtWarningMsg, kWriteFailedLine);
        QTest::failOnWarning(kWriteFailedLine);
        settings->setValue("language", 4);
        settings->sync();
        settings->setValue("trackId", "during");
        settings->sync();
        settings->removeValue("listen");
        settings->sync();
        // Still answered from memory, the file untouched.
        QCOMPARE(settings->getValue("language"), QVariant(4));
        QCOMPARE(readAll(app), before);
        QCOMPARE(QDir(QString::fromLocal8Bit(dir)).entryList({"AppSettings.vconf.*"}, QDir::Files | QDir::Hidden), QStringList());

        if (fault == "read-only")
            QVERIFY(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT, nullptr) == 0);
        else
            QVERIFY(QFile::remove(filler));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Settings: .*AppSettings\\.vconf written again$"));
        // Written by the writer thread shortly after the change.
        settings->setValue("share_data", true);
        QSettings::SettingsMap written;
        QTRY_VERIFY(readAll(app) != before && velmora::readTypedSettings(readAll(app), written));
        settings->sync(); // its outcome taken now
        QCOMPARE(written.value("language"), QVariant(4));
        QCOMPARE(written.value("trackId"), QVariant("during"));
        QCOMPARE(written.value("share_data"), QVariant(true));
        QCOMPARE(modeOf(app), 0600);
    }
};

int main(int argc, char *argv[])
{
    // Before any thread starts: a mount namespace of our own, for the tmpfs
    // that stands for a full or read-only disk.
    g_mounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TestSettingsDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_disk.moc"
