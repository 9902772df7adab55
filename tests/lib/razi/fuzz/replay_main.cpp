// Runs the fuzz target without libFuzzer: a fixed set of pseudo-random
// inputs, so that the target keeps building and stays clean under the
// sanitizers of the ordinary test build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The seed corpus, as libFuzzer starts from it.
    int seeds = 0;
    for (const auto &e : std::filesystem::directory_iterator(VELMORA_SOURCE_DIR "/tests/lib/razi/fuzz/corpus")) {
        std::ifstream f(e.path(), std::ios::binary);
        std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(in.data(), in.size());
        ++seeds;
    }
    if (seeds == 0) {
        std::puts("no seed corpus");
        return 1;
    }
    std::printf("replayed 300 inputs and %d seeds\n", seeds);
    return 0;
}
