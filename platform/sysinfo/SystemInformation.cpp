/*
 * Answers questions about the machine, its system and its user by asking Qt, the C library or
 * sysfs afresh on each call. No state is kept between calls, so the methods can be called in any
 * order. A source that cannot be read shows in the result: an empty optional for the model, the
 * space and the interfaces, 0 for the memory, 1 for the processors.
 */
#include "SystemInformation.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

SystemInformation::Version SystemInformation::operatingSystemVersion()
{
    Version v;
    // A product version of "22.04" gives 22, 4 and 0: missing parts keep their zero, and toLong()
    // turns a part that is no number into 0 as well.
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    if (parts.size() > 0)
        v.major = parts[0].toLong();
    if (parts.size() > 1)
        v.minor = parts[1].toLong();
    if (parts.size() > 2)
        v.patch = parts[2].toLong();
    return v;
}

QString SystemInformation::operatingSystemVersionString()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion()
           + QLatin1Char(')');
}

QString SystemInformation::hostName()
{
    return QSysInfo::machineHostName();
}

SystemInformation::UserInfo SystemInformation::currentUser()
{
    UserInfo info;
    info.userID = ::getuid();
    // Stays in place when the user database has no entry for the user or an empty directory in it.
    info.homeDirectory = QDir::homePath();
    passwd pw{};
    passwd *found = nullptr;
    char buffer[4096];
    // getpwuid_r() also returns 0 when there is no such user, so found has to be tested too. The
    // strings of pw point into buffer and must be copied before the method returns.
    if (::getpwuid_r(info.userID, &pw, buffer, sizeof buffer, &found) == 0 && found) {
        info.userName = QString::fromLocal8Bit(pw.pw_name);
        // The field is a comma-separated list with the full name first: "Full Name,Room 5,555"
        // gives "Full Name".
        info.fullUserName = QString::fromLocal8Bit(pw.pw_gecos).section(QLatin1Char(','), 0, 0);
        if (pw.pw_dir && *pw.pw_dir)
            info.homeDirectory = QString::fromLocal8Bit(pw.pw_dir);
    }
    return info;
}

std::optional<QString> SystemInformation::machineModel()
{
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString model = QString::fromUtf8(file.readAll()).trimmed();
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

int SystemInformation::processorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

std::uint64_t SystemInformation::physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    // Both factors are widened first, so the product does not overflow where long has 32 bits.
    return std::uint64_t(pages) * std::uint64_t(size);
}

std::optional<SystemInformation::Space> SystemInformation::fileSystemSpace(const QString &path)
{
    struct statvfs st{};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    Space space;
    // f_bavail leaves out the blocks reserved for the superuser, so free and used space need not
    // add up to the total. Both counts are in units of f_frsize, not f_bsize.
    space.freeBytes = std::uint64_t(st.f_bavail) * st.f_frsize;
    space.totalBytes = std::uint64_t(st.f_blocks) * st.f_frsize;
    return space;
}

std::optional<QList<SystemInformation::Interface>> SystemInformation::ipv4Interfaces()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    QList<Interface> result;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr. One with two IPv4 addresses has two
        // list entries and appears twice in the result.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *addr = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
        if (!::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text))
            continue;
        result.append({QString::fromLocal8Bit(it->ifa_name), QString::fromLatin1(text)});
    }
    ::freeifaddrs(list);
    return result;
}
