// velmora-driver: the virtual audio driver on PipeWire. It offers the sink
// "FENRO Output" and the source "FENRO Stream Mix", plays the monitor bus to
// the user's output, and takes the routing table over the driver channel.
#include "ForcedRateWatch.h"
#include "PwDriver.h"
#include "SocketDriverChannel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
pw_main_loop *g_loop = nullptr;

void onSignal(void *, int)
{
    pw_main_loop_quit(g_loop);
}

// One driver per channel: the lock beside the socket is held for the life of
// the process (its descriptor is never closed), so a second driver never
// takes the socket over from one still setting it up. -1 when another holds it.
int holdDriverLock(const std::string &socketPath, std::string *error)
{
    const std::string path = socketPath + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another driver is running (it holds " + path + ")"
                                      : "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void usage()
{
    std::puts("Usage: velmora-driver [--socket PATH] [--check]\n"
              "       velmora-driver --help | --version\n"
              "The virtual audio driver of VEXO Velmora on PipeWire. The routing table and levels\n"
              "are served on PATH (default: $XDG_RUNTIME_DIR/velmora-driver.sock).\n"
              "--check exits with 0 when a driver answers on PATH, 1 otherwise.");
}
}

int main(int argc, char **argv)
{
    std::string socketPath = pal::driverSocketPath();
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--socket") && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (!std::strcmp(argv[i], "--check")) {
            check = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        } else if (!std::strcmp(argv[i], "--version")) {
            std::printf("velmora-driver %s\n", VELMORA_VERSION);
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (check) {
        pal::SocketDriverChannel channel(socketPath, 1000, {});
        QVariant table;
        return channel.getProperty({pal::prop::AppRouting, pal::scope::Global, pal::kElementMain}, table)
                == pal::kNoError
            ? 0
            : 1;
    }
    {
        std::string error;
        if (holdDriverLock(socketPath, &error) < 0) {
            std::fprintf(stderr, "velmora-driver: %s\n", error.c_str());
            return 1;
        }
    }
    pw_init(&argc, &argv);
    g_loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(g_loop);
    pw_loop_add_signal(loop, SIGINT, onSignal, nullptr);
    pw_loop_add_signal(loop, SIGTERM, onSignal, nullptr);

    int rc = 0;
    {
        veldrv::Driver driver(g_loop);
        pal::DriverChannelServer server([&driver](pal::ChannelPeer &peer, const pal::PropertyAddress &a, bool set,
                                                  QVariant &v) { return driver.handle(peer, a, set, v); });
        std::string error;
        if (!server.listen(socketPath, &error)) {
            std::fprintf(stderr, "velmora-driver: %s\n", error.c_str());
            rc = 1;
        } else if (!driver.start(&error)) {
            std::fprintf(stderr, "velmora-driver: %s\n", error.c_str());
            rc = 1;
        } else {
            std::fprintf(stderr, "velmora-driver: running, channel %s\n", socketPath.c_str());
            // A forced graph rate outlives an application that crashed:
            // given back here, on a connection of its own.
            pw_context *context = pw_context_new(loop, nullptr, 0);
            pw_core *core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
            veldrv::ForcedRateWatch rates;
            rates.start(loop, core);
            rc = driver.run();
            rates.stop();
            if (core)
                pw_core_disconnect(core);
            if (context)
                pw_context_destroy(context);
        }
        server.close();
        driver.stop();
    }
    pw_main_loop_destroy(g_loop);
    pw_deinit();
    return rc;
}
