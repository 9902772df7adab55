#pragma once

#include <QByteArray>
#include <QSettings>

namespace velmora {

// A QSettings file format that keeps each value's type across a restart
// (the INI format hands everything back as text). Registered on first use.
// A file that cannot be read is renamed aside ("<name>.damaged-<time>") and
// the store starts from its defaults.
QSettings::Format typedSettingsFormat();

// Opens a user-scope store of the typed format.
QSettings *openTypedSettings(const QString &organization, const QString &application,
                             QObject *parent = nullptr);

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
