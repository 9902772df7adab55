#pragma once

#include <QByteArray>

// Link bytes carried by one HID input report.
namespace hidframing {

constexpr int kK7InputHead = 4;

// A K7 report's bytes after its 4-byte head (none when shorter), an R40's or
// T90's whole report.
inline QByteArray linkBytes(bool k7, const QByteArray &report)
{
    if (!k7)
        return report;
    return report.size() > kK7InputHead ? report.mid(kK7InputHead) : QByteArray();
}

} // namespace hidframing
