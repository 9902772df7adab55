#pragma once

#include <QSettings>

namespace velmora {

// A QSettings file format that keeps each value's type across a restart
// (the INI format hands everything back as text). Registered on first use.
QSettings::Format typedSettingsFormat();

// Opens a user-scope store of the typed format.
QSettings *openTypedSettings(const QString &organization, const QString &application,
                             QObject *parent = nullptr);

} // namespace velmora
