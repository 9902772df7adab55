#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pal {

// The note of a graph rate the application forced: which process forced
// which rate, in the user's runtime folder, so that the driver or the next
// start can give back a rate whose process ended without doing so.
struct ForcedRateNote
{
    qint64 pid = 0;
    QByteArray started; // the process's start time, telling it from a later one with its id
    std::uint32_t rate = 0;
};

// "velmora-forced-rate" in XDG_RUNTIME_DIR; empty without it.
QString forcedRateNotePath();
void writeForcedRateNote(const QString &path, std::uint32_t rate);
std::optional<ForcedRateNote> readForcedRateNote(const QString &path);
// The noted process still runs.
bool notedProcessRuns(const ForcedRateNote &note);

} // namespace pal
