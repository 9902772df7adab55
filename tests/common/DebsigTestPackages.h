/*
 * Builds a set of keys, a policy folder and three packages under one directory by running
 * command-line tools in sequence. make drives the steps and run executes each tool, while makeKey
 * returns the fingerprint that later selects a key for export and signing. The fields are filled
 * along the way, so they hold a complete set only after make has returned true.
 */
#pragma once
// Signing material for update tests: an update key and another key made in
// private GnuPG homes, the update key's debsig-verify policy and keyring as
// the build makes them (resources/linux/debsig/debsig-layout.sh), and a
// package unsigned, signed by the update key and signed by the other key
// (debsigs). Needs gpg, debsigs and dpkg-deb.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

struct DebsigTestPackages
{
    QString folder;       // holds policies/ and keyrings/
    QString keyId;
    QString updateFingerprint;
    QString otherFingerprint;
    QString signedByUpdateKey;
    QString signedByOtherKey;
    QString unsignedPackage;

    static int run(const QString &program, const QStringList &args, const QString &home = {}, QString *out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!home.isEmpty())
            env.insert(QStringLiteral("GNUPGHOME"), home);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // Allows 10 seconds to start and 60 to finish. On a timeout `out` is left untouched, and
        // the QProcess destructor kills a program that is still running.
        if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static QString makeKey(const QString &home, const QString &uid)
    {
        QDir().mkpath(home);
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (run(QStringLiteral("gpg"), {"--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never"},
                home)
            != 0)
            return {};
        QString out;
        run(QStringLiteral("gpg"), {"--batch", "--with-colons", "--fingerprint"}, home, &out);
        // In gpg's colon format the fingerprint is the tenth field, which section() numbers 9:
        // "fpr:::::::::ABCD:" gives "ABCD". The first fpr line belongs to the primary key.
        for (const QString &line : out.split('\n'))
            if (line.startsWith(QLatin1String("fpr:")))
                return line.section(':', 9, 9);
        return {};
    }

    // Everything under `dir`; false (with `error`) when a tool fails.
    bool make(const QString &dir, const QString &layoutScript, QString *error)
    {
        auto fail = [&](const QString &what) {
            if (error)
                *error = what;
            return false;
        };
        const QDir d(dir);
        updateFingerprint = makeKey(d.filePath("gnupg-update"), "VEXO Velmora updates (test) <updates@example.invalid>");
        otherFingerprint = makeKey(d.filePath("gnupg-other"), "Someone else <other@example.invalid>");
        if (updateFingerprint.isEmpty() || otherFingerprint.isEmpty())
            return fail("gpg cannot make a key");
        if (run(QStringLiteral("gpg"), {"--batch", "--armor", "--output", d.filePath("update.asc"), "--export",
                                        updateFingerprint},
                d.filePath("gnupg-update"))
            != 0)
            return fail("gpg cannot export the key");
        folder = d.filePath("debsig");
        QString out;
        if (run(QStringLiteral("sh"), {layoutScript, d.filePath("update.asc"), folder}, {}, &out) != 0)
            return fail("debsig-layout.sh: " + out);
        // The script's whole output, stderr included, becomes the key id once trimmed, so a
        // successful run must print nothing else.
        keyId = out.trimmed();
        QDir().mkpath(d.filePath("pkg/DEBIAN"));
        QFile control(d.filePath("pkg/DEBIAN/control"));
        if (!control.open(QIODevice::WriteOnly))
            return fail("cannot write the control file");
        control.write("Package: velmora\nVersion: 9.9.9\nArchitecture: all\nMaintainer: VEXO <support@vexo.com>\n"
                      "Description: update test\n");
        control.close();
        unsignedPackage = d.filePath("unsigned.deb");
        signedByUpdateKey = d.filePath("signed.deb");
        signedByOtherKey = d.filePath("other.deb");
        // --root-owner-group records root as the owner of the packaged files without needing root.
        if (run(QStringLiteral("dpkg-deb"), {"--build", "--root-owner-group", d.filePath("pkg"), unsignedPackage}) != 0)
            return fail("dpkg-deb cannot build the package");
        // debsigs changes a package in place, so each signer gets its own copy and the unsigned
        // one stays as built. QFile::copy refuses to overwrite, so a second make in the same
        // directory stops here.
        if (!QFile::copy(unsignedPackage, signedByUpdateKey) || !QFile::copy(unsignedPackage, signedByOtherKey))
            return fail("cannot copy the package");
        // Each secret key exists only in the home where it was made, so the home and the
        // fingerprint must belong together.
        if (run(QStringLiteral("debsigs"), {"--sign=origin", "-k", updateFingerprint, signedByUpdateKey},
                d.filePath("gnupg-update"))
                != 0
            || run(QStringLiteral("debsigs"), {"--sign=origin", "-k", otherFingerprint, signedByOtherKey},
                   d.filePath("gnupg-other"))
                != 0)
            return fail("debsigs cannot sign");
        return true;
    }
};
