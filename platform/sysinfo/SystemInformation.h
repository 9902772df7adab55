#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// Facts about the process, its user and the machine, read from the
// system's own sources (the user database, sysconf, statvfs, getifaddrs).
class SystemInformation
{
public:
    struct Version
    {
        long major = 0;
        long minor = 0;
        long patch = 0;
    };
    struct UserInfo
    {
        QString userName;
        QString fullUserName;
        QString homeDirectory;
        std::uint32_t userID = 0;
    };
    struct Space
    {
        std::uint64_t freeBytes = 0;
        std::uint64_t totalBytes = 0;
    };
    struct Interface
    {
        QString name;
        QString address; // dotted decimal
    };

    static Version operatingSystemVersion();
    static QString operatingSystemVersionString();
    static QString hostName();
    static UserInfo currentUser();
    // The machine's model; empty when it cannot be read.
    static std::optional<QString> machineModel();
    static int processorCount();
    static std::uint64_t physicalMemory();
    // Space of the file system that holds the path; empty when unreadable.
    static std::optional<Space> fileSystemSpace(const QString &path);
    // Every IPv4 address of the interface list, in its order; empty when the
    // list cannot be read.
    static std::optional<QList<Interface>> ipv4Interfaces();
};
