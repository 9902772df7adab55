// The application's folders and files kept to the user, and what is never
// touched: shared folders, other users' folders, files and links.
#include "../../common/OtherUser.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The path itself is examined by lstat, so a link would report its own mode and not its target's.
// The mask 07777 keeps the sticky bit along with the permissions, so a folder of mode 1777 gives
// 01777. A missing path gives -1, which matches none of the expected modes.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void folder_data()
    {
        QTest::addColumn<QString>("existing"); // what stands at base/a/b beforehand
        QTest::addColumn<bool>("made");
        QTest::addColumn<int>("mode"); // of base/a/b afterwards
        // An empty string matches no branch in folder(), so both a and b are missing when the call
        // is made.
        QTest::newRow("nothing") << "" << true << 0700;
        QTest::newRow("own folder, open to others") << "dir:0755" << true << 0700;
        QTest::newRow("own folder, private") << "dir:0700" << true << 0700;
        // The test's own user owns this folder, so it is the sticky mode that has to make the call
        // refuse it. The unchanged 01777 shows that refusing also means no chmod.
        QTest::newRow("shared sticky folder") << "dir:1777" << false << 01777;
        QTest::newRow("another user's folder") << "other" << false << 0755;
        QTest::newRow("a file") << "file" << false << 0644;
    }
    void folder()
    {
        QFETCH(QString, existing);
        QFETCH(bool, made);
        QFETCH(int, mode);
        QTemporaryDir base(QStringLiteral("/tmp/velmora-files-XXXXXX"));
        const QString target = base.path() + QStringLiteral("/a/b");
        if (existing.startsWith("dir:")) {
            QVERIFY(QDir().mkpath(target));
            // The digits after "dir:" are read as octal, so "dir:1777" becomes 01777. The explicit
            // chmod is needed because the umask shapes the mode that mkpath leaves.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), existing.mid(4).toInt(nullptr, 8)) == 0);
        } else if (existing == "other") {
            const int other = otheruser::ensure();
            if (other < 0)
                QSKIP("needs root to make a second user");
            QVERIFY(QDir().mkpath(target));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
            // Only the owner changes, as a group of -1 leaves the group alone. The chmod comes
            // first, while the folder still belongs to the caller.
            QVERIFY(::chown(QFile::encodeName(target).constData(), uid_t(other), gid_t(-1)) == 0);
        } else if (existing == "file") {
            QVERIFY(QDir().mkpath(base.path() + "/a"));
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        }
        QCOMPARE(velmora::makePrivateFolder(target), made);
        // Checked for refused targets too: a call that returned false but had already changed the
        // mode would fail here.
        QCOMPARE(modeOf(target), mode);
        // In the other rows the test made a itself, with a mode that depends on the umask, so only
        // this row can expect 0700 of it.
        if (existing.isEmpty())
            QCOMPARE(modeOf(base.path() + "/a"), 0700); // the missing parent too
    }

    void file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode"); // afterwards
        QTest::newRow("own file, open to others") << "file" << 0600;
        QTest::newRow("link to a file") << "link" << 0644; // of the target, untouched
    }
    void file()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QTemporaryDir base;
        const QString real = base.filePath("real");
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Sets a known starting mode whatever the umask, so that 0600 afterwards can only come
        // from the call.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0644) == 0);
        QString path = real;
        if (kind == "link") {
            path = base.filePath("link");
            QVERIFY(QFile::link(real, path));
        }
        // True is expected for the link as well, so the result alone does not tell that a mode was
        // changed. The mode of the real file tells the two rows apart: 0600 when named directly,
        // still 0644 when reached through the link.
        QVERIFY(velmora::makePrivateFile(path));
        QCOMPARE(modeOf(real), mode);
    }

    void appendCreatesPrivateFile()
    {
        QTemporaryDir base;
        const QString path = base.filePath("new.log");
        const int fd = velmora::openPrivateAppend(path);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(modeOf(path), 0600);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
