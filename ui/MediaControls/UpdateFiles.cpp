/*
 * Prepares the download folder and passes installers to the platform's signature verifier; both
 * methods report failure through their return value.
 */
#include "UpdateFiles.h"

#include "CodeSignature.h"

#include <QDebug>
#include <QDir>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString UpdateFiles::privateFolder(const QString &base) const
{
    if (base.isEmpty())
        return {};
    const QString path = QDir(base).absoluteFilePath(QStringLiteral("VEXOVelmora-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(path);
    // Creating first and examining only on EEXIST leaves no gap between a check and the creation.
    // A missing base fails here too, since mkdir makes no parents.
    if (::mkdir(native.constData(), 0700) != 0) {
        if (errno != EEXIST) {
            qWarning().noquote() << "下载目录创建失败:" << path;
            return {};
        }
        struct stat st {};
        // lstat does not follow a symbolic link, so a link to a folder is refused.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            qWarning().noquote() << "下载目录不属于当前用户:" << path;
            return {};
        }
        if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
            return {};
    }
    return path;
}

bool UpdateFiles::verifyInstaller(const QString &path) const
{
    QString reason;
    if (CodeSignatureVerifier::current().verify(path, &reason))
        return true;
    qWarning().noquote() << "安装包签名校验失败:" << path << reason;
    return false;
}
