// Fuzz target: the routing table and levels exchanged between the
// application and the virtual driver. The first byte picks the form:
//   0: a routing table as JSON text, through the driver's validation and one
//      mixing block, and the level list the driver gives back;
//   1, 2: a driver-channel request or reply body (CBOR) through the wire
//      decoder; what it accepts encodes and decodes again, and a decoded
//      table is handed to the driver.
// Inputs stop at 2 KiB: the work grows with the entries, and no path needs
// more of them.
#include "DriverWire.h"
#include "SimVirtualDriver.h"
#include "../../../fuzz_common.h"

#include <QJsonDocument>

namespace {
pal::SimVirtualDriver *s_driver = nullptr;

void drive(const QVariantList &table)
{
    s_driver->setRoutingTable(table);
    s_driver->processBlock();
    const QVariantList levels = s_driver->levels();
    fuzz::check(levels.size() <= s_driver->routingTable().size());
    for (const QVariant &entry : levels) {
        const QVariantMap m = entry.toMap();
        for (const char *key : {"levelLeft", "levelRight"}) {
            const double l = m.value(QLatin1String(key)).toDouble();
            fuzz::check(l >= 0.0 && l <= 1.0);
        }
    }
    s_driver->takeMonitorBus();
    s_driver->takeStreamBus();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    s_driver = new pal::SimVirtualDriver;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 2048)
        return 0;
    const char *body = reinterpret_cast<const char *>(data + 1);
    const size_t n = size - 1;
    switch (data[0] % 3) {
    case 0:
        drive(QJsonDocument::fromJson(QByteArray(body, qsizetype(n))).toVariant().toList());
        break;
    case 1:
        if (const auto r = pal::wire::decodeRequest(body, n)) {
            const QByteArray again = pal::wire::encodeRequest(*r);
            fuzz::check(pal::wire::decodeRequest(again.constData(), size_t(again.size())).has_value());
            if (r->value.typeId() == QMetaType::QVariantList)
                drive(r->value.toList());
        }
        break;
    default:
        if (const auto r = pal::wire::decodeReply(body, n)) {
            const QByteArray again = pal::wire::encodeReply(*r);
            fuzz::check(pal::wire::decodeReply(again.constData(), size_t(again.size())).has_value());
        }
        break;
    }
    return 0;
}
