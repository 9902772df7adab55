#pragma once

#include <QString>
#include <cstdint>

// Reads a hotkey string: modifier names and one key name joined by "+".
struct Hotkey
{
    enum class Error { None, NoKey, UnsupportedKey };

    Error error = Error::None;
    std::uint64_t flags = 0;  // modifier event flags
    std::uint16_t keyCode = 0; // virtual key code
    QString keyName;          // the last part that is not a modifier

    // Modifier names match in any case after trimming; a one-letter key in
    // any case; a named key ("F1", "PageUp", ...) only in its exact form.
    static Hotkey parse(const QString &hotkey);
    // Flag of a modifier name, 0 when the part is no modifier.
    static std::uint64_t modifierFlag(const QString &part);
};
