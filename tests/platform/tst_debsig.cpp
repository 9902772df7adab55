// The update-signing key as the build installs it (debsig-layout.sh: the
// debsig-verify policy and keyring under the key's id) and DebsigVerifier
// over them: a package signed with that key by debsigs is accepted; an
// unsigned one, one signed by another key and one whose content changed
// after signing are refused. Keys are made for the test in a private GnuPG
// home.
#include "CodeSignature.h"
#include "DebsigTestPackages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
int run(const QString &program, const QStringList &args, const QString &home = {}, QString *out = nullptr)
{
    return DebsigTestPackages::run(program, args, home, out);
}
} // namespace

class TestDebsig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_keyId;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    DebsigTestPackages m_packages;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The update key, another one, the update key's policy and keyring
        // as the build makes them, and a package unsigned and signed by each.
        QString error;
        QVERIFY2(m_packages.make(m_dir.path(), QStringLiteral(VELMORA_DEBSIG_LAYOUT), &error), qPrintable(error));
        m_keyId = m_packages.keyId;
        QCOMPARE(m_keyId, m_packages.updateFingerprint.right(16));
        QVERIFY(QFile::exists(path("debsig/policies/%1/velmora.pol").arg(m_keyId)));
        QVERIFY(QFile::exists(path("debsig/keyrings/%1/velmora.gpg").arg(m_keyId)));

        // Signed, then one byte of the control member changed.
        QVERIFY(QFile::copy(path("unsigned.deb"), path("changed.deb")));
        QCOMPARE(run(QStringLiteral("debsigs"), {"--sign=origin", "-k", m_packages.updateFingerprint, path("changed.deb")},
                     path("gnupg-update")),
                 0);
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
                         path("gnupg-update")),
                     0);
        } else if (what == "two") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (const char *home : {"gnupg-update", "gnupg-other"}) {
                QString key;
                QCOMPARE(run(QStringLiteral("gpg"), {"--batch", "--armor", "--export"}, path(QLatin1String(home)), &key), 0);
                out.write(key.toUtf8());
            }
        } else {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not a key\n");
        }
        QVERIFY(run(QStringLiteral("sh"), {VELMORA_DEBSIG_LAYOUT, file, path("layout-" + what)}) != 0);
        QVERIFY(!QDir(path("layout-" + what + "/policies")).exists()
                || QDir(path("layout-" + what + "/policies")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDebsig)
#include "tst_debsig.moc"
