// Runs the fuzz target without libFuzzer: a fixed set of pseudo-random
// inputs, so that the target keeps building and stays clean under the
// sanitizers of the ordinary test build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main()
{
    uint32_t x = 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> in(next() % 2048);
        for (auto &b : in)
            b = uint8_t(next());
        // Bias towards well-formed frames and short step counts.
        for (size_t i = 1; i + 1 < in.size(); i += 2 + in[i + 1]) {
            if (next() % 2)
                in[i] = uint8_t((in[i] & 0xFC) | 1);
            if ((in[i] & 3) == 2 && i + 2 < in.size())
                in[i + 2] &= 0x0F;
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::puts("replayed 300 inputs");
    return 0;
}
