// Link stack figures: frame encode and decode throughput (bytes per second)
// and one razi_run + razi_tick step of an idle link, the work the 1 ms
// timer pays a thousand times a second. Encode and decode are checked
// against frames built here before they are timed, and timed beside a plain
// codec doing the same work (a heap buffer per frame, the header field by
// field, the byte sum; decoding a byte at a time) in interleaved batches: "ratio" is the median batch
// of the stack over the median batch of the plain codec.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The frame the encoder handed out last, for the check before timing.
std::vector<uint8_t> g_sent;
int captureOut(int, int len, unsigned char *data)
{
    g_sent.assign(data, data + len);
    return 1;
}

// The message the decoder delivered last, payload copied.
razi_message_t g_got{};
std::vector<uint8_t> g_gotPayload;
int g_gotCount = 0;
void captureMessage(int, razi_message_t *m)
{
    g_got = *m;
    g_gotPayload.assign(m->payload, m->payload + m->len);
    ++g_gotCount;
    razi_io_free_payload(m);
}

double loadAverage()
{
    std::ifstream f("/proc/loadavg");
    double l = -1;
    f >> l;
    return l;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `product` and `reference` in alternating batches, one pair per state
// iteration, and reports both medians (ns per call) and their ratio.
template <typename P, typename R>
void paired(benchmark::State &state, P product, R reference)
{
    constexpr int kBatch = 2000;
    std::vector<double> a, b;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            product();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            reference();
        auto t2 = std::chrono::steady_clock::now();
        a.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
        b.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kBatch);
    }
    state.counters["ns_per_frame"] = median(a);
    state.counters["reference_ns_per_frame"] = median(b);
    state.counters["ratio"] = median(a) / median(b);
    state.counters["load_avg"] = loadAverage();
}

// The plain codec's encoder.
void plainEncode(const razi_message_t &m, int (*out)(int, int, unsigned char *))
{
    const int flen = m.len + 17;
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(m.len) + 25));
    const uint8_t head[16] = {0x55, uint8_t(0x10 | (m.type & 0x0F)), uint8_t(m.len), uint8_t(m.len >> 8),
                              uint8_t(m.seq), uint8_t(m.seq >> 8), m.src.chid, m.src.type,
                              uint8_t(m.src.id), uint8_t(m.src.id >> 8), m.dst.chid, m.dst.type,
                              uint8_t(m.dst.id), uint8_t(m.dst.id >> 8), uint8_t(m.msgid), uint8_t(m.msgid >> 8)};
    std::memcpy(buf, head, 16);
    if (m.len)
        std::memcpy(buf + 16, m.payload, m.len);
    uint8_t sum = 0;
    for (int i = 0; i < flen - 1; ++i)
        sum = uint8_t(sum + buf[i]);
    buf[flen - 1] = sum;
    out(0, flen, buf);
    std::free(buf);
}

// The plain codec's decoder, a byte at a time as the bytes come off the
// link: the header collected, the payload into a heap buffer of its own,
// the byte sum checked at the end and the message handed on. Returns how
// many good frames the bytes completed.
struct PlainDecoder
{
    uint8_t head[16];
    int state = 0;   // header bytes taken, then 16 + payload bytes taken
    uint8_t sum = 0;
    razi_message_t m{};

    int in(const uint8_t *data, size_t count, void (*deliver)(razi_message_t *))
    {
        int frames = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t c = data[i];
            if (state == 0 && c != 0x55)
                continue;
            if (state < 16) {
                head[state++] = c;
                sum = uint8_t(sum + c);
                if (state == 16) {
                    m = razi_message_t{};
                    m.start = head[0];
                    m.type = head[1] & 0x0F;
                    m.len = uint16_t(head[2] | head[3] << 8);
                    m.seq = uint16_t(head[4] | head[5] << 8);
                    m.src = CFID{head[6], head[7], uint16_t(head[8] | head[9] << 8)};
                    m.dst = CFID{head[10], head[11], uint16_t(head[12] | head[13] << 8)};
                    m.msgid = uint16_t(head[14] | head[15] << 8);
                    m.payload = m.len ? static_cast<uint8_t *>(std::malloc(m.len)) : nullptr;
                }
            } else if (state < 16 + m.len) {
                m.payload[state++ - 16] = c;
                sum = uint8_t(sum + c);
            } else {
                const bool good = c == sum;
                m.checksum = c;
                state = 0;
                sum = 0;
                if (good) {
                    deliver(&m);
                    ++frames;
                } else {
                    std::free(m.payload);
                }
            }
        }
        return frames;
    }
};

void dropPlain(razi_message_t *m)
{
    benchmark::DoNotOptimize(m->payload);
    std::free(m->payload);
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
    std::vector<uint8_t> payload(size_t(state.range(0)));
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(0xA5 ^ i);
    razi_message_t m{};
    m.type = RAZI_TYPE_NOTIFY;
    m.seq = 1;
    m.src = kHost;
    m.dst = kPeer;
    m.msgid = 34;
    m.len = uint16_t(payload.size());
    m.payload = payload.empty() ? nullptr : payload.data();
    // Both encoders must hand out the frame built here.
    const std::vector<uint8_t> due = buildFrame(RAZI_TYPE_NOTIFY, kHost, kPeer, 34, payload);
    const int check = razi_io_add(captureOut);
    g_sent.clear();
    if (razi_io_msg_sen(check, &m) != 0 || g_sent != due) {
        state.SkipWithError("the stack encoded a wrong frame");
        return;
    }
    g_sent.clear();
    plainEncode(m, captureOut);
    if (g_sent != due) {
        state.SkipWithError("the plain encoder made a wrong frame");
        return;
    }
    razi_io_del(check);
    const int node = razi_io_add(sinkOut);
    paired(state, [&] { benchmark::DoNotOptimize(razi_io_msg_sen(node, &m)); }, [&] { plainEncode(m, sinkOut); });
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * (int64_t(payload.size()) + 17));
}
BENCHMARK(BM_FrameEncode)->Arg(0)->Arg(16)->Arg(64)->Arg(500);

void BM_FrameDecode(benchmark::State &state)
{
    razi_init();
    const int node = razi_io_add(sinkOut);
    std::vector<uint8_t> payload(size_t(state.range(0)));
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(0x5A ^ i);
    const std::vector<uint8_t> f = buildFrame(RAZI_TYPE_NOTIFY, kPeer, kHost, 34, payload);
    // The stack must deliver the frame's message, and drop it once a byte is off.
    razi_io_msg_cb(captureMessage);
    g_gotCount = 0;
    razi_io_in(node, int(f.size()), f.data());
    const bool delivered = g_gotCount == 1 && (g_got.type & 0x0F) == RAZI_TYPE_NOTIFY && g_got.msgid == 34
        && g_got.len == payload.size() && g_gotPayload == payload && g_got.src.chid == kPeer.chid
        && g_got.src.id == kPeer.id && g_got.dst.chid == kHost.chid && g_got.dst.id == kHost.id;
    std::vector<uint8_t> bad = f;
    bad[bad.size() / 2] ^= 0x01;
    g_gotCount = 0;
    razi_io_in(node, int(bad.size()), bad.data());
    PlainDecoder plain;
    if (!delivered || g_gotCount != 0 || plain.in(f.data(), f.size(), dropPlain) != 1
        || plain.in(bad.data(), bad.size(), dropPlain) != 0) {
        state.SkipWithError("a decoder delivered a wrong message or a corrupt frame");
        return;
    }
    razi_io_msg_cb(dropMessage);
    paired(state, [&] { benchmark::DoNotOptimize(razi_io_in(node, int(f.size()), f.data())); },
           [&] { benchmark::DoNotOptimize(plain.in(f.data(), f.size(), dropPlain)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * int64_t(f.size()));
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
