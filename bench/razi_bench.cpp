// Link stack figures: frame encode and decode throughput (bytes per second)
// and one razi_run + razi_tick step of an idle link, the work the 1 ms
// timer pays a thousand times a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "razi.h"

namespace {

constexpr CFID kPeer{0x21, 0x05, 0x1396};
constexpr CFID kHost{0x01, 0x01, 0x001C};

int sinkOut(int, int len, unsigned char *data)
{
    benchmark::DoNotOptimize(data[len - 1]);
    return 1;
}

void dropMessage(int, razi_message_t *m)
{
    benchmark::DoNotOptimize(m->payload);
    razi_io_free_payload(m);
}

std::vector<uint8_t> buildFrame(uint8_t type, CFID src, CFID dst, uint16_t msgid, const std::vector<uint8_t> &p)
{
    std::vector<uint8_t> f(17 + p.size());
    const uint16_t len = uint16_t(p.size());
    const uint8_t head[16] = {0x55, uint8_t(0x10 | type), uint8_t(len), uint8_t(len >> 8), 1, 0,
                              src.chid, src.type, uint8_t(src.id), uint8_t(src.id >> 8),
                              dst.chid, dst.type, uint8_t(dst.id), uint8_t(dst.id >> 8),
                              uint8_t(msgid), uint8_t(msgid >> 8)};
    std::memcpy(f.data(), head, 16);
    if (!p.empty())
        std::memcpy(f.data() + 16, p.data(), p.size());
    uint8_t s = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        s = uint8_t(s + f[i]);
    f.back() = s;
    return f;
}

void BM_FrameEncode(benchmark::State &state)
{
    razi_init();
    const int node = razi_io_add(sinkOut);
    std::vector<uint8_t> payload(size_t(state.range(0)), 0xA5);
    razi_message_t m{};
    m.type = RAZI_TYPE_NOTIFY;
    m.src = kHost;
    m.dst = kPeer;
    m.msgid = 34;
    m.len = uint16_t(payload.size());
    m.payload = payload.empty() ? nullptr : payload.data();
    for (auto _ : state)
        benchmark::DoNotOptimize(razi_io_msg_sen(node, &m));
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(payload.size()) + 17));
}
BENCHMARK(BM_FrameEncode)->Arg(0)->Arg(16)->Arg(64)->Arg(500);

void BM_FrameDecode(benchmark::State &state)
{
    razi_init();
    const int node = razi_io_add(sinkOut);
    razi_io_msg_cb(dropMessage);
    const std::vector<uint8_t> f = buildFrame(RAZI_TYPE_NOTIFY, kPeer, kHost, 34,
                                              std::vector<uint8_t>(size_t(state.range(0)), 0x5A));
    for (auto _ : state)
        benchmark::DoNotOptimize(razi_io_in(node, int(f.size()), f.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}
BENCHMARK(BM_FrameDecode)->Arg(0)->Arg(16)->Arg(64)->Arg(500);

// One step of the 1 ms timer with nothing to send or receive; with a peer
// its route is pinned so that it stays for the whole run.
void BM_IdleStep(benchmark::State &state)
{
    razi_init();
    const int node = razi_io_add(sinkOut);
    if (state.range(0)) {
        const std::vector<uint8_t> hb = buildFrame(RAZI_TYPE_NOTIFY, kPeer, CFID{}, 0,
                                                   {0, 0xF4, 0x01, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0x24});
        razi_io_in(node, int(hb.size()), hb.data());
        for (int i = 0; i < 5; ++i) {
            razi_run();
            razi_tick(1);
        }
        razi_ro_port_control(node, 1);
    }
    for (auto _ : state) {
        razi_run();
        razi_tick(1);
    }
}
BENCHMARK(BM_IdleStep)->Arg(0)->Arg(1);

} // namespace
