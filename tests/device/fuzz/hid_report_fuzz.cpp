// Fuzz target: HID input reports of a K7 or an R40 through the report
// framing into the link stack's reassembly, a few ticks per report.
// Input: model bit, then reports [length (at most 65), bytes].
#include "HidReportFraming.h"
#include "../../fuzz_common.h"

#include "razi.h"

namespace {

constexpr CFID kPeer{0x21, 0x05, 0x1396};
int s_node = 0;
volatile uint32_t s_sink;

int output(int, int len, unsigned char *data)
{
    uint32_t s = 0;
    for (int i = 0; i < len; ++i)
        s += data[i];
    s_sink = s;
    return 1;
}

void touch(const uint8_t *d, int n)
{
    uint32_t s = 0;
    for (int i = 0; d && i < n; ++i)
        s += d[i];
    s_sink = s;
}

void onAttr(CFCBH h, uint16_t, uint8_t *d) { touch(d, h.length); }
void onPrivate(int, razi_message_t *m) { touch(m->payload, m->len); }
void onLogin(int from, int type, CFID a) { s_sink = uint32_t(from + type) + a.id; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    razi_init();
    s_node = razi_io_add(output);
    razi_set_login_cb(onLogin);
    razi_sattribute_set_cb(onAttr);
    razi_module_register(0x8006, onPrivate, nullptr);
    (void)kPeer;

    fuzz::Input in(data, size);
    const bool k7 = in.byte() & 1;
    int reports = 0;
    while (!in.empty() && reports++ < 128) {
        const QByteArray report = in.bytes(in.byte() % 66);
        const QByteArray bytes = hidframing::linkBytes(k7, report);
        fuzz::check(bytes.size() <= report.size());
        if (!bytes.isEmpty())
            razi_io_in(s_node, int(bytes.size()), reinterpret_cast<const uint8_t *>(bytes.constData()));
        razi_run();
        razi_tick(1);
    }
    for (int i = 0; i < 4; ++i) {
        razi_run();
        razi_tick(1);
    }
    return 0;
}
