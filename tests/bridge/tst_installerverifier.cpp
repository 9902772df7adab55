/*
 * Checks the verdict on an installer file against detached OpenPGP signatures made during the run.
 * initTestCase creates two key homes, exports one as the keyring, writes the sample files and
 * signs three of them; the data-driven test then compares one verdict per row. The last test looks
 * at the recorded process call to see how the file name was handed over. The keyring path is
 * shared state of the verifier, so it must be set before the first check and put back after a row
 * that changes it.
 */
#include "InstallerVerifier.h"
#include "ProcessLauncher.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Real signatures: two OpenPGP keys made with gpg in private homes, one of
// them exported as the trusted keyring.
class TestInstallerVerifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void verdictByFileAndSignature_data();
    void verdictByFileAndSignature();
    void checkerGetsAnArgumentList();

private:
    bool gpg(const QString &home, const QStringList &args, QByteArray *out = nullptr);
    QString makeKey(const QString &name);
    void sign(const QString &home, const QString &file);

    QTemporaryDir m_dir;
    QString m_trusted;
    QString m_stranger;
};

// Runs gpg to its end inside one key home and returns false on a failed start, a timeout, a crash
// or a nonzero exit. The batch options keep gpg from stopping to ask at a terminal or in a dialog.
bool TestInstallerVerifier::gpg(const QString &home, const QStringList &args, QByteArray *out)
{
    QProcess p;
    // Starts from the full system environment so that PATH still finds gpg; only the key home
    // differs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNUPGHOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("gpg"), QStringList{"--batch", "--no-tty", "--pinentry-mode", "loopback",
                                               "--passphrase", ""} + args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "gpg" << args << p.readAllStandardError();
        return false;
    }
    // Standard output alone, so messages on the error channel cannot mix with exported key bytes.
    // On failure out is left untouched.
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// The name serves as folder and as user ID. The returned home stands for the key from then on; an
// empty string means that gpg failed.
QString TestInstallerVerifier::makeKey(const QString &name)
{
    const QString home = m_dir.filePath(name);
    QDir().mkpath(home);
    // gpg warns about a home that other users can access.
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!gpg(home, {"--quick-gen-key", name + " <" + name + "@example.com>", "ed25519", "sign", "never"}))
        return {};
    return home;
}

// Writes the signature beside the file with ".sig" appended. A failing QVERIFY marks the test as
// failed but returns only from this helper, not from its caller.
void TestInstallerVerifier::sign(const QString &home, const QString &file)
{
    QVERIFY(gpg(home, {"--yes", "--detach-sign", "-o", file + ".sig", file}));
}

void TestInstallerVerifier::initTestCase()
{
    // Skipping here skips every test of the class.
    if (QStandardPaths::findExecutable("gpg").isEmpty() || QStandardPaths::findExecutable("gpgv").isEmpty())
        QSKIP("gpg and gpgv are needed");
    QVERIFY(m_dir.isValid());
    m_trusted = makeKey(QStringLiteral("publisher"));
    m_stranger = makeKey(QStringLiteral("stranger"));
    QVERIFY(!m_trusted.isEmpty() && !m_stranger.isEmpty());
    QByteArray keys;
    QVERIFY(gpg(m_trusted, {"--export"}, &keys));
    QFile keyring(m_dir.filePath("trusted.gpg"));
    QVERIFY(keyring.open(QIODevice::WriteOnly));
    keyring.write(keys);
    // Closed before use, so the bytes are on disk when another process reads them.
    keyring.close();
    InstallerVerifier::setKeyringPath(keyring.fileName());

    // The content includes the name, so no two samples hold the same bytes.
    auto write = [this](const QString &name) {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("installer payload " + name.toUtf8());
    };
    for (const char *n : {"good.pkg", "stranger.pkg", "tampered.pkg", "unsigned.pkg"})
        write(QString::fromLatin1(n));
    sign(m_trusted, m_dir.filePath("good.pkg"));
    sign(m_stranger, m_dir.filePath("stranger.pkg"));
    sign(m_trusted, m_dir.filePath("tampered.pkg"));
    // Appended after signing: the signature covers 30 bytes, the file now has 31.
    QFile t(m_dir.filePath("tampered.pkg"));
    QVERIFY(t.open(QIODevice::Append));
    t.write("x");
}

void TestInstallerVerifier::cleanupTestCase()
{
    for (const QString &home : {m_trusted, m_stranger}) {
        // A home is empty when its key was not made, so there is no agent to stop.
        if (home.isEmpty())
            continue;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNUPGHOME"), home);
        p.setProcessEnvironment(env);
        // gpg starts a background agent for each home; it has to go before the temporary folder is
        // removed.
        p.start(QStringLiteral("gpgconf"), {"--kill", "gpg-agent"});
        p.waitForFinished(5000);
    }
}

void TestInstallerVerifier::verdictByFileAndSignature_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("keyring");
    QTest::addColumn<int>("result");
    using R = InstallerVerifier::Result;
    QTest::newRow("signed by the publisher") << "good.pkg" << true << int(R::Trusted);
    QTest::newRow("signed by someone else") << "stranger.pkg" << true << int(R::BadSignature);
    QTest::newRow("changed after signing") << "tampered.pkg" << true << int(R::BadSignature);
    QTest::newRow("no signature") << "unsigned.pkg" << true << int(R::Unsigned);
    QTest::newRow("missing") << "gone.pkg" << true << int(R::NotAFile);
    // This is the key home that makeKey created under the same temporary folder.
    QTest::newRow("folder") << "publisher" << true << int(R::NotAFile);
    // The file itself is good, so the missing keyring alone decides the verdict.
    QTest::newRow("no keyring") << "good.pkg" << false << int(R::Unavailable);
}

void TestInstallerVerifier::verdictByFileAndSignature()
{
    QFETCH(QString, file);
    QFETCH(bool, keyring);
    QFETCH(int, result);
    const QString saved = InstallerVerifier::keyringPath();
    if (!keyring)
        InstallerVerifier::setKeyringPath(m_dir.filePath("absent.gpg"));
    QCOMPARE(int(InstallerVerifier::verify(m_dir.filePath(file))), result);
    InstallerVerifier::setKeyringPath(saved);
}

void TestInstallerVerifier::checkerGetsAnArgumentList()
{
    // A name that a shell or an option parser would misread.
    const QString odd = m_dir.filePath("-o; rm -rf x.pkg");
    // A detached signature covers the bytes and not the name, so the renamed pair must still
    // verify.
    QFile::copy(m_dir.filePath("good.pkg"), odd);
    QFile::copy(m_dir.filePath("good.pkg.sig"), odd + ".sig");
    QCOMPARE(InstallerVerifier::verify(odd), InstallerVerifier::Result::Trusted);
    const auto calls = ProcessLauncher::calls();
    QVERIFY(!calls.isEmpty());
    // Comparing element by element shows that the blanks and the semicolon stay inside one
    // argument, and that "--" comes before both paths.
    QCOMPARE(calls.last().program, QStringLiteral("gpgv"));
    QCOMPARE(calls.last().arguments,
             (QStringList{"--keyring", InstallerVerifier::keyringPath(), "--", odd + ".sig", odd}));
}

QTEST_GUILESS_MAIN(TestInstallerVerifier)
#include "tst_installerverifier.moc"
