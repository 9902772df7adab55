/*
 * Lists installed applications from their desktop entries, finds icon files, keeps a list of
 * running applications and opens applications through gio or, in the simulation, by editing that
 * list. The shared data sits in one State behind one mutex, which is not recursive: code that
 * holds it must not call a method that takes it. installedApplications() gets its folders from
 * applicationFolders() and reads each entry with readDesktopEntry(); the icon text it returns is
 * what iconFile() takes. Both ways of opening report through completeOpen() once the lock is
 * released.
 */
#include "Workspace.h"

#include "ProcessLauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QSet>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <mutex>

namespace {

QStringList defaultFolders()
{
    return {QStringLiteral("/Applications"), QStringLiteral("/System/Applications"),
            QDir::homePath() + QStringLiteral("/Applications")};
}

struct State
{
    std::mutex mutex;
    bool desktop = false;
    QList<Workspace::RunningApplication> running;
    QString ownIdentifier;
    // The value is itself optional, so a path can be entered as having no icon; iconForFile()
    // answers the same for a path that was never entered.
    QHash<QString, std::optional<Workspace::Icon>> fileIcons;
    // Unset: the folders follow the mode. Once set, the list wins in both modes, even when it is
    // empty.
    std::optional<QStringList> folders;
    QString openError;
    QStringList opened;
    // Goes up with each application the simulation adds. reset() leaves it alone, so a number is
    // not handed out again after a reset.
    qint64 nextPid = 50000;
};

// Never destroyed: the bridge's worker threads may still ask for the
// running applications while the process exits.
State &state()
{
    static State *s = new State;
    return *s;
}

// The user's folder comes first because callers take the first match. With neither variable set
// the result is ~/.local/share, /usr/local/share, /usr/share. A folder named twice is kept once,
// at its earlier place.
QStringList dataFolders()
{
    QStringList out;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    out << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!out.contains(d))
            out << d;
    }
    return out;
}

// The [Desktop Entry] group of a desktop file: key to value, localized keys
// as "Name[de]".
QHash<QString, QString> readDesktopEntry(const QString &path)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The next group ends the reading. Action groups carry Name and Exec keys of their
            // own, which must not fill in for keys missing from the main group.
            if (inGroup)
                break;
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it. The split is at the first "=",
        // so "Exec=app --mode=x" gives the value "app --mode=x".
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!out.contains(key))
            out.insert(key, line.mid(eq + 1).trimmed());
    }
    return out;
}

QString localized(const QHash<QString, QString> &entry, const QString &key)
{
    // lang_COUNTRY, then lang, then the plain key.
    const QString locale = QLocale().name();
    for (const QString &candidate : {locale, locale.section(QLatin1Char('_'), 0, 0)}) {
        const auto it = entry.constFind(key + QLatin1Char('[') + candidate + QLatin1Char(']'));
        // An empty translation is passed over, so the search goes on to a more general key.
        if (it != entry.constEnd() && !it->isEmpty())
            return *it;
    }
    // Gives an empty text when the plain key is missing too; installedApplications() then leaves
    // the entry out.
    return entry.value(key);
}

// Only the exact lower-case word counts: "True", "1" and a missing key are all false.
bool isTrue(const QString &value)
{
    return value == QLatin1String("true");
}

// Size folders of an icon theme, preferred first.
const QStringList &iconSizes()
{
    // iconFile() returns its first hit, so this order decides which size wins. A size folder not
    // named here is not searched.
    static const QStringList sizes = {
        QStringLiteral("scalable"), QStringLiteral("512x512"), QStringLiteral("256x256"),
        QStringLiteral("192x192"), QStringLiteral("128x128"), QStringLiteral("96x96"),
        QStringLiteral("64x64"), QStringLiteral("48x48"), QStringLiteral("32x32"),
        QStringLiteral("24x24"), QStringLiteral("22x22"), QStringLiteral("16x16")};
    return sizes;
}

} // namespace

void Workspace::useDesktop()
{
    std::lock_guard lock(state().mutex);
    state().desktop = true;
}

void Workspace::useSimulation()
{
    std::lock_guard lock(state().mutex);
    state().desktop = false;
}

bool Workspace::isDesktop()
{
    std::lock_guard lock(state().mutex);
    return state().desktop;
}

// Takes the mutex only inside applicationFolders(), which returns a copy, so the slow walk through
// the folders does not block other threads.
QList<Workspace::InstalledApplication> Workspace::installedApplications()
{
    QList<InstalledApplication> apps;
    QSet<QString> seen;
    for (const QString &folder : applicationFolders()) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = root.relativeFilePath(path);
            // Builds the id from the path below the folder: "vendor/app.desktop" becomes
            // "vendor-app.desktop".
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // A folder earlier in the list hides the same id later on.
            if (seen.contains(id))
                continue;
            // Marked before the checks below, so that an entry with Hidden=true in the user's
            // folder also hides the system's entry of the same id.
            seen.insert(id);
            const QHash<QString, QString> entry = readDesktopEntry(path);
            if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
                continue;
            if (isTrue(entry.value(QStringLiteral("NoDisplay"))) || isTrue(entry.value(QStringLiteral("Hidden"))))
                continue;
            // An entry started over D-Bus may do without an Exec line; any other entry without one
            // has nothing to run.
            if (entry.value(QStringLiteral("Exec")).isEmpty()
                && !isTrue(entry.value(QStringLiteral("DBusActivatable"))))
                continue;
            const QString name = localized(entry, QStringLiteral("Name"));
            if (name.isEmpty())
                continue;
            apps.append({id, name, QFileInfo(path).absoluteFilePath(), entry.value(QStringLiteral("Icon"))});
        }
    }
    std::sort(apps.begin(), apps.end(), [](const InstalledApplication &a, const InstalledApplication &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return apps;
}

QString Workspace::iconFile(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo(icon).isFile() ? icon : QString();
    // A plain name: no folders, so it stays inside the theme folders.
    if (icon.contains(QLatin1Char('/')))
        return {};
    QStringList themes;
    const QString current = QIcon::themeName();
    // hicolor is added below in any case; without this test it would be searched twice.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        themes << current;
    themes << QStringLiteral("hicolor");
    const QStringList folders = dataFolders();
    const QStringList suffixes = {QStringLiteral(".svg"), QStringLiteral(".png")};
    // The theme outranks the size, and the size outranks the data folder: a 48x48 icon of the
    // current theme wins over a scalable one in hicolor, and a scalable one in /usr/share over a
    // 512x512 one in the user's folder.
    for (const QString &theme : themes) {
        for (const QString &size : iconSizes()) {
            for (const QString &data : folders) {
                for (const QString &suffix : suffixes) {
                    const QString file =
                        data + QStringLiteral("/icons/") + theme + QLatin1Char('/') + size + QStringLiteral("/apps/") + icon + suffix;
                    if (QFileInfo(file).isFile())
                        return file;
                }
            }
        }
    }
    for (const QString &data : folders) {
        for (const QString &suffix : {QStringLiteral(".svg"), QStringLiteral(".png"), QStringLiteral(".xpm")}) {
            const QString file = data + QStringLiteral("/pixmaps/") + icon + suffix;
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return {};
}

QList<Workspace::RunningApplication> Workspace::runningApplications()
{
    std::lock_guard lock(state().mutex);
    return state().running;
}

QString Workspace::ownBundleIdentifier()
{
    std::lock_guard lock(state().mutex);
    return state().ownIdentifier;
}

std::optional<Workspace::Icon> Workspace::iconForFile(const QString &path)
{
    std::lock_guard lock(state().mutex);
    return state().fileIcons.value(path);
}

QString Workspace::applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QStringList Workspace::applicationFolders()
{
    std::lock_guard lock(state().mutex);
    // A list set by setApplicationFolders() is looked at before the mode. The desktop's folders
    // are worked out from the environment on each call.
    if (state().folders)
        return *state().folders;
    if (!state().desktop)
        return defaultFolders();
    QStringList out;
    for (const QString &data : dataFolders())
        out << data + QStringLiteral("/applications");
    return out;
}

bool Workspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

namespace {

// Runs the completion later on the calling thread when it has the
// application's event loop, at once otherwise.
void completeOpen(const std::function<void(const QString &)> &completion, const QString &error)
{
    if (!completion)
        return;
    QObject *target = QCoreApplication::instance();
    // The queued lambda holds copies, because both references may be gone when it runs. In the
    // direct case the completion runs before openApplication() returns.
    if (target && QThread::currentThread() == target->thread())
        QMetaObject::invokeMethod(target, [completion, error] { completion(error); }, Qt::QueuedConnection);
    else
        completion(error);
}

} // namespace

void Workspace::openApplication(const QString &bundlePath, bool activate,
                                std::function<void(const QString &)> completion)
{
    // isDesktop() takes and releases the mutex itself, so it has to be called before the lock
    // below.
    if (isDesktop()) {
        {
            std::lock_guard lock(state().mutex);
            state().opened.append(bundlePath);
        }
        // The launcher starts the entry's program (or activates a running
        // single-instance one) as the desktop's menus do.
        QString error;
        if (!ProcessLauncher::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), bundlePath}))
            error = QStringLiteral("the desktop launcher (gio) could not be started");
        completeOpen(completion, error);
        return;
    }
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        // Noted before the error is looked at, so openedApplications() lists failed attempts as
        // well.
        s.opened.append(bundlePath);
        error = s.openError;
        if (error.isEmpty()) {
            auto it = std::find_if(s.running.begin(), s.running.end(), [&](const RunningApplication &a) {
                return a.bundlePath == bundlePath;
            });
            if (it == s.running.end()) {
                RunningApplication app;
                // Drops the folder and the last suffix only: "/Applications/My.Tool.app" gives
                // "My.Tool".
                app.localizedName = QFileInfo(bundlePath).completeBaseName();
                app.bundlePath = bundlePath;
                app.processIdentifier = s.nextPid++;
                app.launchDate = double(QDateTime::currentSecsSinceEpoch());
                s.running.append(app);
                // append() may move the list's storage, which makes the old iterator invalid.
                it = s.running.end() - 1;
            }
            // Clearing all entries first keeps at most one active. Without activate, a new entry
            // is added inactive and a running one stays as it was.
            if (activate) {
                for (RunningApplication &a : s.running)
                    a.active = false;
                it->active = true;
                it->hidden = false;
            }
        }
    }
    // Called after the lock's scope has ended: a completion that runs directly may call back into
    // Workspace, which would deadlock on a held mutex.
    completeOpen(completion, error);
}

void Workspace::setRunningApplications(const QList<RunningApplication> &apps)
{
    std::lock_guard lock(state().mutex);
    state().running = apps;
}

void Workspace::setOwnBundleIdentifier(const QString &identifier)
{
    std::lock_guard lock(state().mutex);
    state().ownIdentifier = identifier;
}

void Workspace::setFileIcon(const QString &path, const std::optional<Icon> &icon)
{
    std::lock_guard lock(state().mutex);
    state().fileIcons.insert(path, icon);
}

void Workspace::setApplicationFolders(const QStringList &folders)
{
    std::lock_guard lock(state().mutex);
    state().folders = folders;
}

void Workspace::setOpenApplicationError(const QString &error)
{
    std::lock_guard lock(state().mutex);
    state().openError = error;
}

QStringList Workspace::openedApplications()
{
    std::lock_guard lock(state().mutex);
    return state().opened;
}

// Also returns to the simulation, so a caller that needs the desktop has to call useDesktop()
// again.
void Workspace::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.running.clear();
    s.ownIdentifier.clear();
    s.fileIcons.clear();
    s.folders.reset();
    s.openError.clear();
    s.opened.clear();
    s.desktop = false;
}
