// Time since this process started, as the reference windows report their
// first frame.
#pragma once

#include <QFile>

#include <ctime>
#include <unistd.h>

namespace benchclock {

// ms since the process started; -1 when /proc cannot be read.
inline double processMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // start time of this process in clock ticks since boot: field 22 of /proc/self/stat
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startSec = f.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSec) * 1e3;
}

} // namespace benchclock
