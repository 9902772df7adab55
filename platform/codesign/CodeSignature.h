#pragma once

#include <QString>

// Decides whether a downloaded installer carries a signature that the system
// accepts. Fails closed: anything it cannot check is refused.
class CodeSignatureVerifier
{
public:
    virtual ~CodeSignatureVerifier() = default;
    // True when the file at path is accepted; otherwise reason says why.
    virtual bool verify(const QString &path, QString *reason) const = 0;

    // The verifier in force: the one a test installed, else the system's.
    static const CodeSignatureVerifier &current();
    // Installs a verifier (not owned); nullptr restores the system's.
    static void setCurrent(const CodeSignatureVerifier *verifier);
};

// The system's check on Linux: a Debian package whose embedded signature
// debsig-verify accepts under the policies and keyrings installed on the
// machine (the package installs the update-signing key's, see
// resources/linux/debsig). The program, its time-out and other policy and
// keyring folders are parameters for tests.
class DebsigVerifier : public CodeSignatureVerifier
{
public:
    explicit DebsigVerifier(QString program = QStringLiteral("debsig-verify"), int timeoutMs = 60000,
                            QString policiesDir = {}, QString keyringsDir = {});
    bool verify(const QString &path, QString *reason) const override;

private:
    QString m_program;
    int m_timeoutMs;
    QString m_policiesDir;
    QString m_keyringsDir;
};
