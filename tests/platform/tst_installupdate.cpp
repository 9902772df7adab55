// The update install as it runs: the helper started through pkexec copies
// the package out of the user's download folder, checks the copy's
// signature with debsig-verify and hands that copy to the package manager.
// A stand-in pkexec lets another process of the user swap the package while
// the password would be asked; a stand-in apt-get records what it was given.
#include "DebsigTestPackages.h"
#include "PackageInstaller.h"
#include "ProcessLauncher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QDirIterator>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// Whether the process has a file under `folder` open.
bool hasOpenUnder(qint64 pid, const QString &folder)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList entries = QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &e : entries)
        if (QFile::symLinkTarget(fds + u'/' + e).startsWith(folder + u'/'))
            return true;
    return false;
}

// Whether the process has ended (gone, or a zombie not yet collected).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) == "Z";
}

qint64 sizeOfFileIn(const QString &folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? QFileInfo(it.next()).size() : -1;
}

void writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

class TestInstallUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DebsigTestPackages m_packages;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString downloads() const { return PackageInstaller::downloadFolder(path("cache")); }

    // Runs the install command as the application does and waits for it.
    ProcessLauncher::RunResult install(const QString &package)
    {
        const PackageInstaller::Command command = PackageInstaller::installCommand(package);
        ProcessLauncher::RunResult result;
        bool done = false;
        QEventLoop loop;
        const bool started = ProcessLauncher::start(command.program, command.arguments,
                                                    [&](const ProcessLauncher::RunResult &r) {
                                                        result = r;
                                                        done = true;
                                                        loop.quit();
                                                    });
        if (!started)
            return result;
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(m_packages.make(path("keys"), QStringLiteral(VELMORA_DEBSIG_LAYOUT), &error), qPrintable(error));

        QVERIFY(QDir().mkpath(path("bin")));
        // pkexec: the prompt is where another program of the user swaps the package.
        writeScript(path("bin/pkexec"),
                    "#!/bin/sh\n"
                    "for last; do :; done\n"
                    "if [ -n \"$SWAP_WITH\" ]; then cat \"$SWAP_WITH\" > \"$last\"; fi\n"
                    "PKEXEC_UID=$(id -u) exec \"$@\"\n");
        // apt-get: records its arguments and the digest of the package it got.
        writeScript(path("bin/apt-get"),
                    "#!/bin/sh\n"
                    "printf '%s\\n' \"$*\" >> \"$APT_RECORD\"\n"
                    "sha256sum < \"$3\" | cut -d' ' -f1 >> \"$APT_RECORD\"\n");
        qputenv("PATH", QFile::encodeName(path("bin")) + ':' + qgetenv("PATH"));
        qputenv("APT_RECORD", QFile::encodeName(path("apt.record")));
        qputenv("VELMORA_INSTALL_APT_GET", QFile::encodeName(path("bin/apt-get")));
        qputenv("VELMORA_INSTALL_POLICIES", QFile::encodeName(m_packages.folder + "/policies"));
        qputenv("VELMORA_INSTALL_KEYRINGS", QFile::encodeName(m_packages.folder + "/keyrings"));
        qputenv("VELMORA_INSTALL_WORK", QFile::encodeName(path("rootplace")));
        const QString debsig = QStandardPaths::findExecutable(QStringLiteral("debsig-verify"));
        QVERIFY(!debsig.isEmpty());
        qputenv("VELMORA_INSTALL_DEBSIG", QFile::encodeName(debsig));
        PackageInstaller::setHelperPath(QStringLiteral(VELMORA_HELPER_BUILT));
    }

    void init()
    {
        QDir(downloads()).removeRecursively();
        QVERIFY(QDir().mkpath(downloads()));
        QVERIFY(QFile::setPermissions(downloads(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile::remove(path("apt.record"));
        qunsetenv("SWAP_WITH");
    }

    void onlyTheCheckedBytesAreInstalled_data()
    {
        QTest::addColumn<QString>("package");  // what the download holds
        QTest::addColumn<QString>("swapWith"); // what another program puts there during the prompt
        QTest::addColumn<QString>("place");    // download, elsewhere, link, fifo
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("installed"); // whose bytes the package manager got
        QTest::newRow("signed") << "signed" << "" << "download" << 0 << "signed";
        QTest::newRow("swapped for an unsigned one") << "signed" << "unsigned" << "download" << 65 << "";
        QTest::newRow("swapped for another key's") << "signed" << "other" << "download" << 65 << "";
        QTest::newRow("unsigned") << "unsigned" << "" << "download" << 65 << "";
        QTest::newRow("outside the download folder") << "signed" << "" << "elsewhere" << 64 << "";
        QTest::newRow("link to a signed one elsewhere") << "signed" << "" << "link" << 64 << "";
        QTest::newRow("FIFO") << "" << "" << "fifo" << 64 << "";
    }
    void onlyTheCheckedBytesAreInstalled()
    {
        QFETCH(QString, package);
        QFETCH(QString, swapWith);
        QFETCH(QString, place);
        QFETCH(int, exitCode);
        QFETCH(QString, installed);
        const auto source = [this](const QString &which) {
            return which == "signed"     ? m_packages.signedByUpdateKey
                 : which == "unsigned"   ? m_packages.unsignedPackage
                                         : m_packages.signedByOtherKey;
        };
        QString target = downloads() + QStringLiteral("/update_install_1.deb");
        if (place == "download") {
            QVERIFY(QFile::copy(source(package), target));
        } else if (place == "elsewhere") {
            target = path("elsewhere/update_install_1.deb");
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::remove(target);
            QVERIFY(QFile::copy(source(package), target));
        } else if (place == "link") {
            QVERIFY(QFile::link(source(package), target));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        }
        if (!swapWith.isEmpty())
            qputenv("SWAP_WITH", QFile::encodeName(source(swapWith)));

        const ProcessLauncher::RunResult r = install(target);
        QVERIFY(r.started);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(PackageInstaller::failureReason(r.finished, r.exitCode).isEmpty(), exitCode == 0);

        QFile record(path("apt.record"));
        if (installed.isEmpty()) {
            QVERIFY(!record.exists());
        } else {
            QVERIFY(record.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = record.readAll().split('\n');
            QVERIFY(lines.size() >= 2);
            // A copy in the helper's own folder, with the bytes it checked.
            QVERIFY2(lines[0].startsWith("install --yes " + QFile::encodeName(path("rootplace/"))), lines[0].constData());
            QCOMPARE(lines[1], sha256(source(installed)));
        }
        // Nothing of the copy stays behind.
        QCOMPARE(QDir(path("rootplace")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Another program of the user makes the package grow (a sparse tail
    // costs it nothing) while the helper copies it: root copies no more
    // than the size it checked, however much the file grows.
    void aPackageGrowingWhileCopiedIsCopiedAsChecked()
    {
        constexpr qint64 kChecked = 32 << 20;
        const QString package = downloads() + QStringLiteral("/update_install_2.deb");
        const QString work = path("rootplace");
        // The checker only tells the size of the copy it was given.
        writeScript(path("bin/size-debsig"), "#!/bin/sh\nfor last; do :; done\nstat -c %s \"$last\" > \"$SIZE_RECORD\"\nexit 1\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PKEXEC_UID"), QString::number(::getuid()));
        env.insert(QStringLiteral("VELMORA_INSTALL_DEBSIG"), path("bin/size-debsig"));
        env.insert(QStringLiteral("SIZE_RECORD"), path("size.record"));

        // The copy is caught under way: the helper is stopped while its copy
        // is open and short of the checked size; a run that ends first is
        // made again.
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            QFile::remove(path("size.record"));
            QFile f(package);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.resize(kChecked));
            f.close();
            QProcess helper;
            helper.setProcessEnvironment(env);
            helper.start(QStringLiteral(VELMORA_HELPER_BUILT), {package});
            QVERIFY(helper.waitForStarted());
            const qint64 pid = helper.processId();
            QElapsedTimer t;
            t.start();
            while (!hasEnded(pid) && t.elapsed() < 60000) {
                if (!hasOpenUnder(pid, work))
                    continue;
                ::kill(pid_t(pid), SIGSTOP);
                const qint64 copied = sizeOfFileIn(work);
                if (hasOpenUnder(pid, work) && copied >= 0 && copied < kChecked) {
                    QVERIFY(QFile::resize(package, 2 * kChecked));
                    caught = true;
                }
                ::kill(pid_t(pid), SIGCONT);
                break;
            }
            QVERIFY(helper.waitForFinished(120000));
            QCOMPARE(helper.exitCode(), 65);
        }
        QVERIFY2(caught, "the helper's copy was never caught under way");
        QFile record(path("size.record"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll().trimmed().toLongLong(), kChecked);
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestInstallUpdate)
#include "tst_installupdate.moc"
