#pragma once

#include <QString>

// Checks that a downloaded installer comes from a trusted publisher before
// it is opened. On this platform an installer is signed with a detached
// OpenPGP signature next to it ("<file>.sig"), checked with gpgv against
// the keyring of trusted publishers.
class InstallerVerifier
{
public:
    enum class Result {
        Trusted,
        NotAFile,     // missing, or not a regular file
        Unsigned,     // no signature file beside it
        BadSignature, // the signature does not verify against the keyring
        Unavailable,  // no keyring, or the checker cannot run
    };

    static Result verify(const QString &path);
    static bool isTrusted(const QString &path) { return verify(path) == Result::Trusted; }

    // Keyring of trusted publishers (exported public keys). Default:
    // "VEXO/installer-keyring.gpg" in the user's data folder.
    static QString keyringPath();
    static void setKeyringPath(const QString &path);

    static constexpr int kTimeoutMs = 30000;
};
