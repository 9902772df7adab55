// Fuzz target: the ring reader over a shared-memory region whose header and
// write counter come from the input, as a writer of another process could
// leave them. Input: region length (u16, at most 4096 4-byte words after the
// header: a larger ring takes no other path), latency (u16), region bytes,
// then steps [kind, u16]: a new write counter or a read of up to 1024 frames.
#include "ShmRingReader.h"
#include "../../../fuzz_common.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
std::string regionName()
{
    return "/velmora_fuzz_ring_" + std::to_string(getpid());
}

// One region for the whole run, written through its descriptor: a mapping
// made and dropped per input (each unmap flushes every CPU's TLB) cost more
// than the reader itself.
int s_fd = -1;
float s_out[2 * 1024];

void unlinkRegion()
{
    pal::unlinkRegion(regionName());
}

void put(const void *bytes, size_t n, off_t at)
{
    fuzz::check(pwrite(s_fd, bytes, n, at) == ssize_t(n));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Run by hand, outside the tests' private folders: a runtime folder of its own.
    static char runtime[] = "/tmp/velmora-fuzz.XXXXXX";
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/')
        fuzz::check(mkdtemp(runtime) != nullptr && setenv("XDG_RUNTIME_DIR", runtime, 1) == 0);
    const std::string name = regionName();
    pal::unlinkRegion(name);
    s_fd = pal::openRegionFile(name, O_CREAT | O_EXCL | O_RDWR, 0600);
    fuzz::check(s_fd >= 0);
    std::atexit(unlinkRegion);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16640)
        return 0;
    fuzz::Input in(data, size);
    const size_t words = in.u16() % 4097;
    const size_t length = 32 + 4 * words;
    const uint32_t latency = in.u16() % 4096;
    const size_t given = length < in.left() ? length : in.left();

    // A fresh region of `length` zero bytes, the input's bytes at its start.
    fuzz::check(ftruncate(s_fd, 0) == 0 && ftruncate(s_fd, off_t(length)) == 0);
    put(data + 4, given, 0);
    in.skip(given);

    {
        pal::ShmRingReader reader(regionName(), latency);
        if (reader.attach()) {
            for (int step = 0; step < 32 && !in.empty(); ++step) {
                const uint8_t kind = in.byte();
                const uint16_t value = in.u16();
                if (kind & 1) {
                    const uint32_t counter = uint32_t(value) << (kind >> 4);
                    put(&counter, 4, 24);
                } else {
                    const uint32_t frames = value % 1025;
                    const uint32_t got = reader.read(s_out, frames);
                    fuzz::check(got <= frames);
                    for (uint32_t i = 2 * got; i < 2 * frames; ++i)
                        fuzz::check(s_out[i] == 0.0f);
                }
            }
            reader.writerId();
            reader.replacedOrGone();
        }
    }
    return 0;
}
