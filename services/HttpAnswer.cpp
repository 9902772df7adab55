/*
 * Turns a server's answer body and its raw header list into variant maps for the interface.
 */
#include "HttpAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace velmora {

QVariantMap parseJsonBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    QVariantMap result;
    // An empty body is a parse error too, so it gives "error" plus an empty "raw_data".
    if (error.error != QJsonParseError::NoError) {
        result.insert(QStringLiteral("error"), QStringLiteral("JSON parse error: ") + error.errorString());
        result.insert(QStringLiteral("raw_data"), QString::fromUtf8(body));
    } else if (doc.isArray()) {
        result.insert(QStringLiteral("data"), doc.array().toVariantList());
    } else {
        result = doc.object().toVariantMap();
    }
    return result;
}

QVariantMap headerMap(const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    QVariantMap headers;
    // The name becomes a QString while the value stays a QByteArray. insert() overwrites, which is
    // why a repeated name ends with its last value.
    for (const auto &pair : pairs)
        headers.insert(QString::fromUtf8(pair.first), pair.second);
    return headers;
}

} // namespace velmora
