// Fuzz target: a routing table as the application writes it to the virtual
// driver ('aprt', a list of maps; here from JSON text), through the driver's
// validation and one mixing block, and the level list the driver gives back.
#include "SimVirtualDriver.h"
#include "../../../fuzz_common.h"

#include <QJsonDocument>

namespace {
pal::SimVirtualDriver *s_driver = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    s_driver = new pal::SimVirtualDriver;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariant value = QJsonDocument::fromJson(text).toVariant();
    s_driver->setRoutingTable(value.toList());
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
    return 0;
}
