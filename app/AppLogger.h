#pragma once

#include <QString>

// The application's log: a message handler that hands every message to the
// previous handler and, while logging is on, appends it to
// "vexo_velmora.log" in the application data folder (one ".1" backup at
// 5 MiB). Standard output and error streams are forwarded line by line.
class AppLogger
{
public:
    AppLogger() = delete;

    static void install();
    static void setEnabled(bool enabled);
    static bool isEnabled();
    static QString logFilePath();
    static void clear();

    static constexpr qint64 kRotateSize = 5242880; // 5 MiB
};
