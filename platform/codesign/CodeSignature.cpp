/*
 * Runs an external checker program on one file and turns its result into accept or refuse, with a
 * reason text for each refusal. Callers get a verifier from current(), which returns the installed
 * one or a built-in default. verify() goes from cheap file checks to finding the program, then
 * starting it, then reading its exit status; a step that fails ends the check with false.
 */
#include "CodeSignature.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

namespace {
// Null selects the default verifier. The pointer is not owned, so an installed verifier must
// outlive its use through current().
std::atomic<const CodeSignatureVerifier *> g_installed{nullptr};

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}
} // namespace

const CodeSignatureVerifier &CodeSignatureVerifier::current()
{
    static const DebsigVerifier systemVerifier;
    const CodeSignatureVerifier *v = g_installed.load();
    return v ? *v : systemVerifier;
}

void CodeSignatureVerifier::setCurrent(const CodeSignatureVerifier *verifier)
{
    g_installed.store(verifier);
}

DebsigVerifier::DebsigVerifier(QString program, int timeoutMs, QString policiesDir, QString keyringsDir)
    : m_program(std::move(program))
    , m_timeoutMs(timeoutMs)
    , m_policiesDir(std::move(policiesDir))
    , m_keyringsDir(std::move(keyringsDir))
{
}

bool DebsigVerifier::verify(const QString &path, QString *reason) const
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        setReason(reason, QStringLiteral("file does not exist"));
        return false;
    }
    // The checked file must be the file that is opened afterwards.
    if (info.isSymLink() || !info.isFile()) {
        setReason(reason, QStringLiteral("not a regular file"));
        return false;
    }
    QString program = QStandardPaths::findExecutable(m_program);
    // A bare name is searched for in PATH; an absolute path is used as it stands and counts as
    // missing when it is not executable.
    if (QFileInfo(m_program).isAbsolute())
        program = QFileInfo(m_program).isExecutable() ? m_program : QString();
    if (program.isEmpty()) {
        setReason(reason, QStringLiteral("signature checker not available: ") + m_program);
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments;
    if (!m_policiesDir.isEmpty())
        arguments << QStringLiteral("--policies-dir") << m_policiesDir;
    if (!m_keyringsDir.isEmpty())
        arguments << QStringLiteral("--keyrings-dir") << m_keyringsDir;
    // An absolute path never reads as an option.
    arguments << info.absoluteFilePath();
    process.start(program, arguments);
    if (!process.waitForStarted(m_timeoutMs)) {
        setReason(reason, QStringLiteral("signature checker did not start"));
        return false;
    }
    // The time-out applies to each wait separately, so starting and running together may take
    // nearly twice m_timeoutMs.
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished();
        setReason(reason, QStringLiteral("signature check timed out"));
        return false;
    }
    // The exit code means nothing after a crash, so a normal exit is required as well as code 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        setReason(reason, QStringLiteral("signature refused (%1): %2")
                              .arg(process.exitCode())
                              .arg(QString::fromLocal8Bit(process.readAll()).trimmed()));
        return false;
    }
    return true;
}
