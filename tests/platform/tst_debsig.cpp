// The update-signing key as the build installs it (debsig-layout.sh: the
// debsig-verify policy and keyring under the key's id) and DebsigVerifier
// over them: a package signed with that key by debsigs is accepted; an
// unsigned one, one signed by another key and one whose content changed
// after signing are refused. Keys are made for the test in a private GnuPG
// home.
#include "CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args, const QString &gnupgHome = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!gnupgHome.isEmpty())
        env.insert(QStringLiteral("GNUPGHOME"), gnupgHome);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

} // namespace

class TestDebsig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_keyId;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A signing key of its own in a GnuPG home; returns its fingerprint.
    QString makeKey(const QString &home, const QString &uid)
    {
        QDir().mkpath(home);
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Run r = run(QStringLiteral("gpg"), {"--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never"},
                    home);
        if (r.exitCode != 0)
            return {};
        r = run(QStringLiteral("gpg"), {"--batch", "--with-colons", "--fingerprint"}, home);
        for (const QString &line : r.out.split('\n'))
            if (line.startsWith(QLatin1String("fpr:")))
                return line.section(':', 9, 9);
        return {};
    }

    bool sign(const QString &deb, const QString &home, const QString &fingerprint)
    {
        return run(QStringLiteral("debsigs"), {"--sign=origin", "-k", fingerprint, deb}, home).exitCode == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The update key and another one.
        const QString update = makeKey(path("gnupg-update"), "VEXO Velmora updates (test) <updates@example.invalid>");
        const QString other = makeKey(path("gnupg-other"), "Someone else <other@example.invalid>");
        QVERIFY(!update.isEmpty() && !other.isEmpty());
        Run r = run(QStringLiteral("gpg"), {"--batch", "--armor", "--output", path("update.asc"), "--export", update},
                    path("gnupg-update"));
        QCOMPARE(r.exitCode, 0);

        // What the build installs for it.
        r = run(QStringLiteral("sh"), {VELMORA_DEBSIG_LAYOUT, path("update.asc"), path("debsig")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        m_keyId = r.out.trimmed();
        QCOMPARE(m_keyId, update.right(16));
        QVERIFY(QFile::exists(path("debsig/policies/%1/velmora.pol").arg(m_keyId)));
        QVERIFY(QFile::exists(path("debsig/keyrings/%1/velmora.gpg").arg(m_keyId)));

        // A package, unsigned, signed by the update key, by the other key,
        // and signed then changed.
        QDir().mkpath(path("pkg/DEBIAN"));
        QFile control(path("pkg/DEBIAN/control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("Package: velmora\nVersion: 9.9.9\nArchitecture: all\nMaintainer: VEXO <support@vexo.com>\n"
                      "Description: update test\n");
        control.close();
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {"--build", "--root-owner-group", path("pkg"), path("unsigned.deb")}).exitCode, 0);
        for (const char *name : {"signed.deb", "other.deb", "changed.deb"})
            QVERIFY(QFile::copy(path("unsigned.deb"), path(QLatin1String(name))));
        QVERIFY(sign(path("signed.deb"), path("gnupg-update"), update));
        QVERIFY(sign(path("other.deb"), path("gnupg-other"), other));
        QVERIFY(sign(path("changed.deb"), path("gnupg-update"), update));
        // One byte of the control member changed after signing.
        QFile changed(path("changed.deb"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QByteArray bytes = changed.readAll();
        const qsizetype at = bytes.indexOf("control.tar");
        QVERIFY(at > 0);
        bytes[at + 200] = char(bytes[at + 200] ^ 0x55);
        changed.seek(0);
        changed.write(bytes);
        changed.close();
    }

    void onlyTheUpdateKeysSignaturePasses_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed by the update key") << "signed.deb" << true;
        QTest::newRow("unsigned") << "unsigned.deb" << false;
        QTest::newRow("signed by another key") << "other.deb" << false;
        QTest::newRow("changed after signing") << "changed.deb" << false;
    }
    void onlyTheUpdateKeysSignaturePasses()
    {
        QFETCH(QString, package);
        QFETCH(bool, accepted);
        const DebsigVerifier verifier(QStringLiteral("debsig-verify"), 60000, path("debsig/policies"),
                                      path("debsig/keyrings"));
        QString reason;
        QCOMPARE(verifier.verify(path(package), &reason), accepted);
        if (!accepted)
            QVERIFY2(reason.startsWith(QLatin1String("signature refused")), qPrintable(reason));
    }

    void withoutTheKeysPolicyNothingPasses()
    {
        // The machine's own policies know nothing of the test key.
        const DebsigVerifier verifier(QStringLiteral("debsig-verify"), 60000, path("empty/policies"),
                                      path("empty/keyrings"));
        QDir().mkpath(path("empty/policies"));
        QDir().mkpath(path("empty/keyrings"));
        QString reason;
        QVERIFY(!verifier.verify(path("signed.deb"), &reason));
        QVERIFY2(reason.startsWith(QLatin1String("signature refused")), qPrintable(reason));
    }

    void layoutTakesOnePublicKeyOnly_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("secret key") << "secret";
        QTest::newRow("two keys") << "two";
        QTest::newRow("no key") << "none";
    }
    void layoutTakesOnePublicKeyOnly()
    {
        QFETCH(QString, what);
        const QString file = path("key-" + what);
        if (what == "secret") {
            QCOMPARE(run(QStringLiteral("gpg"), {"--batch", "--armor", "--output", file, "--export-secret-keys"},
                         path("gnupg-update")).exitCode,
                     0);
        } else if (what == "two") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (const char *home : {"gnupg-update", "gnupg-other"})
                out.write(run(QStringLiteral("gpg"), {"--batch", "--armor", "--export"}, path(QLatin1String(home)))
                              .out.toUtf8());
        } else {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not a key\n");
        }
        const Run r = run(QStringLiteral("sh"), {VELMORA_DEBSIG_LAYOUT, file, path("layout-" + what)});
        QVERIFY(r.exitCode != 0);
        QVERIFY(!QDir(path("layout-" + what + "/policies")).exists()
                || QDir(path("layout-" + what + "/policies")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDebsig)
#include "tst_debsig.moc"
