// Fuzz target: bytes of a typed settings file through its reader; what it
// accepts writes back and reads again to the same keys. Inputs stop at 4 KiB:
// the reader's work and allocations grow with the bytes, a larger file takes
// no other path.
#include "SettingsFormat.h"
#include "../../fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    QSettings::SettingsMap map;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!velmora::readTypedSettings(bytes, map))
        return 0;
    QSettings::SettingsMap again;
    fuzz::check(velmora::readTypedSettings(velmora::writeTypedSettings(map), again));
    fuzz::check(again.keys() == map.keys());
    return 0;
}
