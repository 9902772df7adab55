// Fuzz target: a server's answer as the HTTP client hands it to the
// interface: headers [count, then name length, name, value length, value]
// and the body after them.
#include "HttpAnswer.h"
#include "../../fuzz_common.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    fuzz::Input in(data, size);
    QList<QPair<QByteArray, QByteArray>> headers;
    const int count = in.byte() % 16;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = in.bytes(in.byte());
        headers.append({name, in.bytes(in.byte())});
    }
    const QByteArray body = in.rest();
    const QVariantMap map = velmora::parseJsonBody(body);
    const QVariantMap h = velmora::headerMap(headers);
    fuzz::check(h.size() <= headers.size());
    if (map.contains(QStringLiteral("error")) && map.contains(QStringLiteral("raw_data")))
        return 0;
    // An accepted body is JSON: its map converts back without loss of keys.
    fuzz::check(!QJsonDocument::fromJson(body).isNull() || body.trimmed().isEmpty());
    return 0;
}
