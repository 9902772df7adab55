// The private download folder and the installer signature check.
#include "CodeSignature.h"
#include "UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int modeOf(const QString &path)
{
    struct stat st {};
    // lstat looks at the entry itself, so a symlink reports its own mode and not that of its
    // target. A missing path gives -1, which matches no real mode.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask keeps the set-id and sticky bits too, so a comparison with 0700 also fails when one
    // of those is set.
    return int(st.st_mode & 07777);
}

bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions perms = {})
{
    QFile f(path);
    // A short write counts as a failure, so a test never goes on with a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    // Without perms the file keeps the mode the system gave it at creation.
    return perms ? f.setPermissions(perms) : true;
}
} // namespace

class TestUpdateFiles : public QObject
{
    Q_OBJECT

private slots:
    void privateFolder_data()
    {
        QTest::addColumn<QString>("existing"); // what already stands where the folder goes
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("own folder, open to others") << "dir755" << true;
        QTest::newRow("symlink to elsewhere") << "symlink" << false;
        QTest::newRow("regular file") << "file" << false;
    }
    void privateFolder()
    {
        QFETCH(QString, existing);
        QFETCH(bool, accepted);
        QTemporaryDir base;
        QTemporaryDir elsewhere;
        // The expected name ends in the numeric user id, so user 1000 gets "VEXOVelmora-1000". The
        // test builds it separately and puts the obstacle exactly there.
        const QString target = base.filePath(QStringLiteral("VEXOVelmora-%1").arg(::getuid()));
        if (existing == "dir755") {
            QVERIFY(QDir().mkdir(target));
            // Set explicitly because the mode from mkdir depends on the umask. The row then shows
            // that an existing folder of the user is narrowed from 0755 to 0700.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        } else if (existing == "symlink") {
            QVERIFY(QFile::link(elsewhere.path(), target));
        } else if (existing == "file") {
            QVERIFY(writeFile(target, "x"));
        }
        UpdateFiles files;
        const QString folder = files.privateFolder(base.path());
        if (!accepted) {
            QCOMPARE(folder, QString());
            // Refusing the symlink is not enough: the folder behind it must also stay empty.
            QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QCOMPARE(folder, target);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), 0700);
    }

    void privateFolderWithoutBase() { QCOMPARE(UpdateFiles().privateFolder(QString()), QString()); }

    void debsig_data()
    {
        QTest::addColumn<QString>("file");    // "regular", "missing", "symlink", "dir"
        QTest::addColumn<QString>("program"); // script body, or "" for a checker that is not installed
        QTest::addColumn<bool>("accepted");
        // Whether the checker is started at all; bad files must be turned away before that.
        QTest::addColumn<bool>("runs");
        // Only a part of the message has to match, so the empty text of the accepted row matches
        // any message.
        QTest::addColumn<QString>("reason");
        const QString ok = "exit 0";
        QTest::newRow("accepted") << "regular" << ok << true << true << "";
        QTest::newRow("refused") << "regular" << "echo 'no signature'; exit 13" << false << true
                                 << "signature refused (13): no signature";
        // The shell kills itself, so there is no exit code to report and the row expects just the
        // general refusal text.
        QTest::newRow("killed") << "regular" << "kill -9 $$" << false << true << "signature refused";
        // exec turns the shell into the sleep, so stopping the checker leaves no child process
        // behind.
        QTest::newRow("hangs") << "regular" << "exec sleep 5" << false << true << "timed out";
        QTest::newRow("checker missing") << "regular" << "" << false << false << "not available";
        QTest::newRow("file missing") << "missing" << ok << false << false << "does not exist";
        QTest::newRow("symlink") << "symlink" << ok << false << false << "not a regular file";
        QTest::newRow("folder") << "dir" << ok << false << false << "not a regular file";
    }
    void debsig()
    {
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(bool, accepted);
        QFETCH(bool, runs);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString installer = dir.filePath("update_install_1.deb");
        const QString argsFile = dir.filePath("args");
        // The symlink row points at this ordinary file, so it can be refused only for being a
        // link.
        QVERIFY(writeFile(dir.filePath("real.deb"), "package"));
        if (file == "regular")
            QVERIFY(writeFile(installer, "package"));
        else if (file == "symlink")
            QVERIFY(QFile::link(dir.filePath("real.deb"), installer));
        else if (file == "dir")
            QVERIFY(QDir().mkdir(installer));
        // This path is never created, which stands for a system without the checker.
        QString checker = dir.filePath("no-such-checker");
        if (!program.isEmpty()) {
            checker = dir.filePath("checker");
            // The script first writes each argument on its own line and then runs the row's body.
            // The args file therefore exists even when the checker refuses, is killed or hangs.
            QVERIFY(writeFile(checker, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.toUtf8() + "'\n"
                                           + program.toUtf8() + "\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const DebsigVerifier verifier(checker, 500);
        QString why;
        QCOMPARE(verifier.verify(installer, &why), accepted);
        QVERIFY2(why.contains(reason), qPrintable(why));
        // The args file is the trace of a start, so its absence proves that the checker did not
        // run.
        QCOMPARE(QFile::exists(argsFile), runs);
        if (runs) {
            QFile args(argsFile);
            QVERIFY(args.open(QIODevice::ReadOnly));
            // Exactly one line means the checker got a single argument, the absolute path of the
            // installer.
            QCOMPARE(args.readAll(), QFileInfo(installer).absoluteFilePath().toUtf8() + "\n");
        }
    }

    // A test double replaces the system's check, and removing it restores it.
    void installedVerifier()
    {
        struct Yes : CodeSignatureVerifier
        {
            // Accepts any file and leaves the reason untouched, so an accepted result can only
            // come from this double.
            bool verify(const QString &, QString *) const override { return true; }
        } yes;
        QTemporaryDir dir;
        const QString path = dir.filePath("pkg.deb");
        QVERIFY(writeFile(path, "unsigned"));
        CodeSignatureVerifier::setCurrent(&yes);
        QVERIFY(UpdateFiles().verifyInstaller(path));
        // Both calls check the same file, so the changed result comes from the verifier alone. It
        // is also reset before yes goes out of scope, since only a pointer to it was handed over.
        CodeSignatureVerifier::setCurrent(nullptr);
        // Has to stand before the call that logs. The test also fails if the warning does not
        // appear, so the refusal must be reported as well as returned.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("安装包签名校验失败:.*"));
        QVERIFY(!UpdateFiles().verifyInstaller(path)); // an unsigned file never passes the system's check
    }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestUpdateFiles)
#include "tst_updatefiles.moc"
