/*
 * Decides whether an installer file carries a valid detached signature by running gpgv as a child
 * process. The file checks come first, so the process starts only when the installer, its
 * signature and the keyring are all there. The keyring path is the one piece of shared state, and
 * a mutex guards it because it can be replaced while another thread verifies.
 */
#include "InstallerVerifier.h"

#include "ProcessLauncher.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace {

std::mutex g_mutex;
QString g_keyring;

} // namespace

QString InstallerVerifier::keyringPath()
{
    std::lock_guard lock(g_mutex);
    if (!g_keyring.isEmpty())
        return g_keyring;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/VEXO/installer-keyring.gpg");
}

void InstallerVerifier::setKeyringPath(const QString &path)
{
    std::lock_guard lock(g_mutex);
    g_keyring = path;
}

InstallerVerifier::Result InstallerVerifier::verify(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile())
        return Result::NotAFile;
    const QString absolute = file.absoluteFilePath();
    const QFileInfo signature(absolute + QStringLiteral(".sig"));
    if (!signature.isFile())
        return Result::Unsigned;
    const QFileInfo keyring(keyringPath());
    if (!keyring.isFile())
        return Result::Unavailable;

    // gpgv takes the signature before the signed data, so the order of the last two arguments
    // matters.
    const ProcessLauncher::RunResult run = ProcessLauncher::run(
        QStringLiteral("gpgv"),
        {QStringLiteral("--keyring"), keyring.absoluteFilePath(), QStringLiteral("--"),
         signature.absoluteFilePath(), absolute},
        kTimeoutMs);
    // A checker that did not start or finish says nothing about the signature, so this is kept
    // apart from BadSignature.
    if (!run.started || !run.finished)
        return Result::Unavailable;
    return run.exitCode == 0 ? Result::Trusted : Result::BadSignature;
}
