#include "ShmWriter.h"
#include "ShmRingReader.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "region headers are little-endian");

std::string makeMicBundleID(const std::string &name, int index)
{
    return (index <= 0 ? "%0%" : "%%") + name;
}

std::string DraxelDeriveShmName(const std::string &bundleId)
{
    return pal::ownRegionName(bundleId);
}

namespace {
// Names of the regions this process holds.
std::mutex g_heldMutex;
std::multiset<std::string> &held()
{
    static auto *names = new std::multiset<std::string>;   // outlives every writer
    return *names;
}

void hold(const std::string &name)
{
    std::lock_guard lock(g_heldMutex);
    held().insert(name);
}

void release(const std::string &name)
{
    std::lock_guard lock(g_heldMutex);
    auto it = held().find(name);
    if (it != held().end())
        held().erase(it);
}

// Creates `name` exclusively in the private region folder, owner only.
// Whatever our own user left under the name is replaced once; anything else
// is not touched.
int createExclusive(const std::string &name)
{
    pal::RegionFolder folder;
    if (!folder)
        return -1;
    const std::string file = name.substr(1);   // a region name: checked by the caller
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openat(folder.fd(), file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt > 0)
            return fd;
        struct stat st {};
        if (fstatat(folder.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) {
            errno = EEXIST;
            return -1;
        }
        unlinkat(folder.fd(), file.c_str(), 0);
    }
    return -1;
}

bool isRegionName(const std::string &name)
{
    return name.size() > 1 && name[0] == '/' && name.find('/', 1) == std::string::npos && name != "/."
        && name != "/..";
}
}

void ShmWriter::unlinkAll()
{
    std::lock_guard lock(g_heldMutex);
    pal::RegionFolder folder;
    for (const std::string &name : held())
        if (folder)
            unlinkat(folder.fd(), name.c_str() + 1, 0);
    held().clear();
}

std::uint32_t makeShmWriterId(std::uint32_t pid, std::uint64_t monotonicNs)
{
    const std::uint32_t id = (pid * 0x9E3779B1u) ^ std::uint32_t(monotonicNs);
    return id == 0 ? 1 : id;
}

ShmWriter::~ShmWriter()
{
    close();
}

void ShmWriter::close()
{
    guard.release();
    if (base)
        munmap(base, length);
    base = nullptr;
    length = 0;
    header = nullptr;
    ring = nullptr;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!name.empty()) {
        pal::unlinkRegion(name);
        release(name);
        name.clear();
    }
}

bool ShmWriter::open(const std::string &regionName, std::uint32_t channels, std::uint32_t cap)
{
    close();
    if (cap == 0 || !std::has_single_bit(cap) || !isRegionName(regionName))
        return false;
    static std::once_flag staleSwept;
    std::call_once(staleSwept, [] { pal::removeStaleRegions(); });
    fd = createExclusive(regionName);
    if (fd < 0)
        return false;   // not ours: never unlink it
    name = regionName;
    hold(name);
    fchmod(fd, 0600);   // whatever the creation mask made of the mode
    const std::size_t bytes = sizeof(ShmHeader) + 4ull * cap;
    auto fail = [&] {
        const int saved = errno;
        close();
        errno = saved;
        return false;
    };
    // Every page reserved now: a full folder is a failed open, not a fault
    // under the mapping later.
    if (ftruncate(fd, off_t(bytes)) != 0)
        return fail();
    if (const int err = posix_fallocate(fd, 0, off_t(bytes)); err != 0) {
        errno = err;
        return fail();
    }
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return fail();
    base = p;
    length = bytes;
    // Sized by us, but any process of the user may cut it short.
    guard = pal::MappingGuard(p, bytes, true);
    if (!guard.guarded()) {
        errno = ENOMEM;
        return fail();
    }
    header = static_cast<ShmHeader *>(p);
    std::memset(header, 0, sizeof(ShmHeader));
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ns = std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
    header->magic = kShmMagic;
    header->version = kShmVersion;
    header->sampleRate = kShmSampleRate;
    header->channels = channels;
    header->capacity = cap;
    header->writerId = makeShmWriterId(std::uint32_t(getpid()), ns);
    header->writeCounter = 0;
    header->reserved = 0;
    if (guard.faulted()) {
        errno = EIO;
        return fail();
    }
    ring = reinterpret_cast<float *>(static_cast<char *>(p) + sizeof(ShmHeader));
    mask = cap - 1;
    capacity = cap;
    return true;
}

void ShmWriter::write(const float *samples, std::uint32_t count)
{
    if (!header)
        return;
    std::atomic_ref<std::uint32_t> counter(header->writeCounter);
    const std::uint32_t c = counter.load(std::memory_order_relaxed);
    // Relaxed atomic stores cost nothing over plain ones here and keep the
    // lock-free hand-over well defined for a reader in this process.
    for (std::uint32_t j = 0; j < count; ++j)
        std::atomic_ref<float>(ring[(c + j) & mask]).store(samples[j], std::memory_order_relaxed);
    // The time of the block, before its counter: the reader places the
    // writer's clock from it.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::atomic_ref<std::uint32_t>(header->reserved)
        .store(shmWriteTime(std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec)),
               std::memory_order_release);
    counter.store(c + count, std::memory_order_release);
}

std::uint32_t ShmWriter::writeCounter() const
{
    if (!header)
        return 0;
    return std::atomic_ref<std::uint32_t>(header->writeCounter).load(std::memory_order_acquire);
}
