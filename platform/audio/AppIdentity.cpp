/*
 * Works out which application a playback stream belongs to. Desktop files are parsed into a list
 * with an index by ID, and the stream's node and client properties are merged into one record. The
 * record is then looked up in the list, by ID or by program, and the result falls back to the
 * stream's own strings when no entry fits.
 */
#include "AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace pal {

namespace {
// Reduces a command line to a bare file name that can be compared with a process binary: "env
// LANG=C /usr/bin/foo %U" skips "env" and "LANG=C" and gives "foo". Empty when no word is left.
QString programOf(const QString &exec)
{
    // First word of Exec, without quotes and env assignments.
    const QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString w : words) {
        // A word with "=" that starts with "/" is a path, not an assignment, and is kept as the
        // program.
        if (w == QLatin1String("env") || (w.contains(QLatin1Char('=')) && !w.startsWith(QLatin1Char('/'))))
            continue;
        if (w.startsWith(QLatin1Char('"')))
            w.remove(QLatin1Char('"'));
        return QFileInfo(w).fileName();
    }
    return {};
}

QStringList dataDirs()
{
    QStringList out;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    // The user's folder comes first because the loader keeps the first entry it accepts for an ID.
    out << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    out << dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString &d : out)
        d += QStringLiteral("/applications");
    return out;
}
}

std::optional<DesktopEntry> DesktopEntries::parse(const QString &path, const QString &id)
{
    QFile f(path);
    // Files over 1 MiB (1 << 20 bytes) are refused before anything is read.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > (1 << 20))
        return std::nullopt;
    DesktopEntry e;
    e.id = id;
    bool inMain = false, hidden = false;
    QString type;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as desktop actions, have Name and Exec keys of their own, which
            // would overwrite the main ones.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it. Translated keys such as
        // "Name[de]" pass here but match no key below, so the untranslated name stays.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            e.name = value;
        else if (key == QLatin1String("Icon"))
            e.icon = value;
        else if (key == QLatin1String("Exec"))
            e.exec = programOf(value);
        else if (key == QLatin1String("TryExec"))
            e.tryExec = QFileInfo(value).fileName();
        else if (key == QLatin1String("StartupWMClass"))
            e.wmClass = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            hidden = true;
    }
    // Decided only after the whole file is read, since the keys may come in any order.
    if (hidden || type != QLatin1String("Application") || e.name.isEmpty())
        return std::nullopt;
    return e;
}

DesktopEntries DesktopEntries::load()
{
    return fromFolders(dataDirs());
}

DesktopEntries DesktopEntries::fromFolders(const QStringList &folders)
{
    DesktopEntries out;
    for (const QString &folder : folders) {
        QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &file : files) {
            // ".desktop" has 8 characters: "org.example.App.desktop" becomes "org.example.App".
            const QString id = file.chopped(8);
            if (out.m_byId.contains(id))
                continue;
            auto e = parse(dir.filePath(file), id);
            if (!e)
                continue;
            // The index is taken before the append, so it is the new entry's position. Positions
            // stay valid when the vector grows, where pointers would not.
            out.m_byId.insert(id, int(out.m_entries.size()));
            out.m_entries.push_back(*e);
        }
    }
    return out;
}

// The pointer leads into this object's own vector, so it must not outlive the object.
const DesktopEntry *DesktopEntries::byId(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    const auto it = m_byId.constFind(id);
    return it == m_byId.constEnd() ? nullptr : &m_entries[std::size_t(*it)];
}

// Two passes, so that an exact program match anywhere in the list wins over a window class match
// in an earlier entry. The window class is compared without regard to case.
const DesktopEntry *DesktopEntries::byBinary(const QString &binary) const
{
    if (binary.isEmpty())
        return nullptr;
    for (const DesktopEntry &e : m_entries)
        if (e.exec == binary || e.tryExec == binary)
            return &e;
    for (const DesktopEntry &e : m_entries)
        if (!e.wmClass.isEmpty() && e.wmClass.compare(binary, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

StreamApplication streamApplication(const PropertyMap &node, const PropertyMap &client)
{
    // An empty value on the node counts as missing, so the client's is used.
    auto either = [&](const char *key) {
        const QString k = QString::fromLatin1(key);
        const QString v = node.value(k);
        return v.isEmpty() ? client.value(k) : v;
    };
    StreamApplication a;
    a.portalAppId = client.value(QStringLiteral("pipewire.access.portal.app_id"));
    a.appId = either("application.id");
    a.binary = either("application.process.binary");
    a.name = either("application.name");
    a.iconName = either("application.icon-name");
    // Text that is no number, zero and negative values all become 0, which means "unknown" to the
    // fallbacks below.
    auto number = [](const QString &v) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return ok && n > 0 ? n : 0;
    };
    const qint64 server = number(client.value(QStringLiteral("pipewire.sec.pid")));
    if (!a.portalAppId.isEmpty()) {
        a.pid = server;
    } else {
        a.pid = number(node.value(QStringLiteral("application.process.id")));
        if (!a.pid)
            a.pid = server;
        if (!a.pid)
            a.pid = number(client.value(QStringLiteral("application.process.id")));
    }
    return a;
}

// When given, the entry pointer is written on every path, with nullptr when nothing matched, and
// it points into the passed entries.
QString applicationBundleId(const StreamApplication &app, const DesktopEntries &entries, const DesktopEntry **entry)
{
    if (!app.portalAppId.isEmpty()) {
        // Sandboxed: the portal's word, not the application's.
        const DesktopEntry *e = entries.byId(app.portalAppId);
        if (entry)
            *entry = e;
        return app.portalAppId;
    }
    // An application that names itself is not taken for another one that
    // runs the same program.
    const QString binary = QFileInfo(app.binary).fileName();
    const DesktopEntry *e = app.appId.isEmpty() ? entries.byBinary(binary) : entries.byId(app.appId);
    if (entry)
        *entry = e;
    if (e)
        return e->id;
    for (const QString &s : {app.appId, binary, app.name})
        if (!s.isEmpty())
            return s;
    return {};
}

} // namespace pal
