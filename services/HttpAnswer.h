#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QVariantMap>

namespace velmora {

// The map handed to the interface for a server's answer body: an object's
// members, an array under "data", or "error" and "raw_data" when the body is
// not JSON.
QVariantMap parseJsonBody(const QByteArray &body);

// Answer headers by name; a repeated name keeps its last value.
QVariantMap headerMap(const QList<QPair<QByteArray, QByteArray>> &pairs);

} // namespace velmora
