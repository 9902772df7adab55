#pragma once

#include <QByteArray>
#include <QSettings>

namespace velmora {

// A QSettings file format that keeps each value's type across a restart
// (the INI format hands everything back as text). Registered on first use.
// A file that cannot be read is renamed aside ("<name>.damaged-<time>") and
// the store starts from its defaults.
QSettings::Format typedSettingsFormat();

// No real store comes near this size (they hold a few KiB).
constexpr qint64 kMaxSettingsFileSize = 16 * 1024 * 1024;

// "<config folder>/<organization>/<application>.vconf".
QString typedSettingsPath(const QString &organization, const QString &application);

// Opens the user's store of the typed format, after making its folder
// private (0700) and its file 0600, removing what an interrupted writer left
// (clearStaleSettingsLock, removeStaleSettingsTemporaries) and setting an odd
// file aside (refuseOddSettingsFile).
QSettings *openTypedSettings(const QString &organization, const QString &application,
                             QObject *parent = nullptr);

// Removes "<fileName>.XXXXXX" files of this user left by a write that was
// killed before its rename, when no writer holds the store's lock.
void removeStaleSettingsTemporaries(const QString &fileName);

// Sets fileName aside as a damaged file, with its log line, when it is not a
// regular file (a FIFO, a folder, a link to a device), is empty or is larger
// than kMaxSettingsFileSize; nothing of it is opened or read. True when so.
bool refuseOddSettingsFile(const QString &fileName);

// Removes "<fileName>.lock" when it is empty and nobody holds it (left by a
// writer killed while taking it). openTypedSettings does this itself.
void clearStaleSettingsLock(const QString &fileName);

// Decodes the bytes of a typed settings file. Every count and length is
// checked against the bytes that follow before it is used, nesting is
// limited, and only value types without counts of their own are left to
// QDataStream; false for anything malformed (map left untouched). An empty
// input holds no keys.
bool readTypedSettings(const QByteArray &bytes, QSettings::SettingsMap &map);
QByteArray writeTypedSettings(const QSettings::SettingsMap &map);

} // namespace velmora
