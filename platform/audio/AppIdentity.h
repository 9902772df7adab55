#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How a playback stream on PipeWire names its application in the routing
// table (its entry's bundleID), the same for the driver and the application.
// A sandboxed application is known by the app id the portal gave its client
// ("pipewire.access.portal.app_id", which the application cannot set): the
// desktop entry of that ID, else the ID itself, whatever the application
// claims. Any other application:
//   1. with an "application.id": the ID of the desktop entry (file name
//      without ".desktop") of that ID, else the application.id itself;
//   2. without: the ID of the entry whose Exec or TryExec program, or
//      StartupWMClass, is the stream's "application.process.binary", else
//      the binary's file name, else "application.name".
// Empty when none is set.
//
// PipeWire puts these properties on the stream's node or only on its client
// (native and sandboxed applications): the node's are taken, else the
// client's.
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
    QString portalAppId;   // pipewire.access.portal.app_id, of the client only
    QString binary;        // application.process.binary
    QString name;          // application.name
    QString iconName;      // application.icon-name
    qint64 pid = 0;
};

using PropertyMap = QHash<QString, QString>;

// A stream's application from the properties of its node and of its client.
// The process id is the node's "application.process.id" (a sound server's
// node stands for another process), else the process the server saw
// connect ("pipewire.sec.pid"), else what the client says; for a sandboxed
// client only the server's.
StreamApplication streamApplication(const PropertyMap &node, const PropertyMap &client);

// The bundleID of a stream's application, and its desktop entry when found.
QString applicationBundleId(const StreamApplication &app, const DesktopEntries &entries,
                            const DesktopEntry **entry = nullptr);

} // namespace pal
