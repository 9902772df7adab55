// Fuzz target: the ring reader over a shared-memory region whose header and
// write counter come from the input, as a writer of another process could
// leave them. Input: region length (u16, in 4-byte words after the header),
// latency (u16), region bytes, then steps [kind, u16]: a new write counter
// or a read of up to 1024 frames.
#include "ShmRingReader.h"
#include "../../../fuzz_common.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
std::string regionName()
{
    return "/velmora_fuzz_ring_" + std::to_string(getpid());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    fuzz::Input in(data, size);
    const size_t words = in.u16() % 16384;
    const size_t length = 32 + 4 * words;
    const uint32_t latency = in.u16() % 4096;
    const QByteArray region = in.bytes(length);

    const std::string name = regionName();
    shm_unlink(name.c_str());
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    fuzz::check(fd >= 0);
    fuzz::check(ftruncate(fd, off_t(length)) == 0);
    void *map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    fuzz::check(map != MAP_FAILED);
    std::memcpy(map, region.constData(), size_t(region.size()));

    {
        pal::ShmRingReader reader(name, latency);
        if (reader.attach()) {
            std::vector<float> out(2 * 1024);
            for (int step = 0; step < 32 && !in.empty(); ++step) {
                const uint8_t kind = in.byte();
                const uint16_t value = in.u16();
                if (kind & 1) {
                    const uint32_t counter = uint32_t(value) << (kind >> 4);
                    std::memcpy(static_cast<char *>(map) + 24, &counter, 4);
                } else {
                    const uint32_t frames = value % 1025;
                    const uint32_t got = reader.read(out.data(), frames);
                    fuzz::check(got <= frames);
                    for (uint32_t i = 2 * got; i < 2 * frames; ++i)
                        fuzz::check(out[i] == 0.0f);
                }
            }
            reader.writerId();
            reader.replacedOrGone();
        }
    }
    munmap(map, length);
    close(fd);
    shm_unlink(name.c_str());
    return 0;
}
