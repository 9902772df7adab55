#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// The workspace of the desktop: the running applications with their icons,
// the folders that hold installed application bundles (folders named
// "<Name>.app"), opening applications and addresses.
//
// On the desktop (useDesktop) the installed applications are the desktop
// entries of the XDG data folders, their icons come from the icon theme,
// and an application is opened by the desktop's launcher (gio launch) with
// an argument list. By default (the simulated build and the tests) the
// running applications are a list that the simulation sets, installed
// applications are "<Name>.app" bundles in the application folders, and
// opening a bundle brings its running entry forward or adds one. Addresses
// are opened with QDesktopServices (whose URL handlers tests can take over).
class Workspace
{
public:
    static void useDesktop();
    static void useSimulation();
    static bool isDesktop();

    // An application of a desktop entry.
    struct InstalledApplication
    {
        QString id;          // desktop file id, e.g. "org.example.App.desktop"
        QString name;        // Name, localized when the entry has it
        QString desktopFile; // absolute path of the entry
        QString icon;        // Icon: a theme icon name or an absolute path
    };
    // The applications the desktop's menus show: entries of type
    // Application, neither hidden nor NoDisplay, the first folder's entry
    // winning for each id, sorted by name.
    static QList<InstalledApplication> installedApplications();
    // The file of a theme icon (current theme, then hicolor, then
    // pixmaps), the largest found; an absolute path is taken as it is.
    // Empty when there is none.
    static QString iconFile(const QString &icon);

    enum class ActivationPolicy { Regular, Accessory, Prohibited };

    // An application icon: its size in points and its bitmap representations.
    struct Icon
    {
        QSizeF size;
        QList<QImage> representations;
    };

    struct RunningApplication
    {
        QString localizedName;     // empty: none
        QString bundleIdentifier;  // empty: none
        QString bundlePath;        // empty: no bundle
        qint64 processIdentifier = 0;
        ActivationPolicy activationPolicy = ActivationPolicy::Regular;
        bool active = false;
        bool hidden = false;
        std::optional<double> launchDate; // seconds since 1970
        std::optional<Icon> icon;
    };

    static QList<RunningApplication> runningApplications();
    // This application's own bundle identifier; empty when it has none.
    static QString ownBundleIdentifier();
    // The icon the workspace shows for a file or bundle, if any.
    static std::optional<Icon> iconForFile(const QString &path);
    // The user's Application Support folder.
    static QString applicationSupportDirectory();
    // Folders searched for installed applications, in order (on the
    // desktop: "applications" under XDG_DATA_HOME and XDG_DATA_DIRS).
    static QStringList applicationFolders();

    // Opens an address with its default handler; false when that fails.
    static bool openUrl(const QUrl &url);
    // Opens an application bundle (on the desktop: a desktop entry) without
    // starting a second instance, activating it when asked. The completion runs later on the calling
    // thread with an empty text, or the error's description.
    static void openApplication(const QString &bundlePath, bool activate,
                                std::function<void(const QString &error)> completion);

    // ---- simulation and inspection ----
    static void setRunningApplications(const QList<RunningApplication> &apps);
    static void setOwnBundleIdentifier(const QString &identifier);
    static void setFileIcon(const QString &path, const std::optional<Icon> &icon);
    static void setApplicationFolders(const QStringList &folders);
    // Opening an application fails with this description (empty: succeeds).
    static void setOpenApplicationError(const QString &error);
    static QStringList openedApplications();
    static void reset();
};
