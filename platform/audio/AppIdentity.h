#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How a playback stream on PipeWire names its application in the routing
// table (its entry's bundleID), the same for the driver and the application:
//   1. the desktop entry ID (file name without ".desktop") of the entry found
//      for the stream: the entry named by "application.id", then by
//      "pipewire.access.portal.app_id", then the entry whose Exec or TryExec
//      program, or StartupWMClass, is the stream's
//      "application.process.binary";
//   2. without such an entry: "application.id", the portal app id, the
//      binary's file name, "application.name", in this order, the first that
//      is set.
// Empty when none is set.
namespace pal {

struct DesktopEntry
{
    QString id;     // "org.example.App" for org.example.App.desktop
    QString name;   // Name
    QString icon;   // Icon
    QString exec;   // program of Exec (its file name)
    QString tryExec;
    QString wmClass;
};

class DesktopEntries
{
public:
    // Reads the "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS;
    // an entry earlier in that order hides one of the same ID later.
    static DesktopEntries load();
    static DesktopEntries fromFolders(const QStringList &folders);
    static std::optional<DesktopEntry> parse(const QString &path, const QString &id);

    const DesktopEntry *byId(const QString &id) const;
    const DesktopEntry *byBinary(const QString &binary) const;
    const std::vector<DesktopEntry> &all() const { return m_entries; }

private:
    std::vector<DesktopEntry> m_entries;
    QHash<QString, int> m_byId;
};

struct StreamApplication
{
    QString appId;         // application.id
    QString portalAppId;   // pipewire.access.portal.app_id
    QString binary;        // application.process.binary
    QString name;          // application.name
    QString iconName;      // application.icon-name
};

// The bundleID of a stream's application, and its desktop entry when found.
QString applicationBundleId(const StreamApplication &app, const DesktopEntries &entries,
                            const DesktopEntry **entry = nullptr);

} // namespace pal
