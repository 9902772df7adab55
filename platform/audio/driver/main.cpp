// velmora-driver: the virtual audio driver on PipeWire. It offers the sink
// "FENRO Output" and the source "FENRO Stream Mix", plays the monitor bus to
// the user's output, and takes the routing table over the driver channel.
#include "PwDriver.h"
#include "SocketDriverChannel.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pipewire/pipewire.h>

namespace {
pw_main_loop *g_loop = nullptr;

void onSignal(void *, int)
{
    pw_main_loop_quit(g_loop);
}

void usage()
{
    std::puts("Usage: velmora-driver [--socket PATH] [--check]\n"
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
    pw_init(&argc, &argv);
    g_loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(g_loop);
    pw_loop_add_signal(loop, SIGINT, onSignal, nullptr);
    pw_loop_add_signal(loop, SIGTERM, onSignal, nullptr);

    int rc = 0;
    {
        veldrv::Driver driver(g_loop);
        pal::DriverChannelServer server(
            [&driver](const pal::PropertyAddress &a, bool set, QVariant &v) { return driver.handle(a, set, v); });
        std::string error;
        if (!server.listen(socketPath, &error)) {
            std::fprintf(stderr, "velmora-driver: %s\n", error.c_str());
            rc = 1;
        } else if (!driver.start(&error)) {
            std::fprintf(stderr, "velmora-driver: %s\n", error.c_str());
            rc = 1;
        } else {
            std::fprintf(stderr, "velmora-driver: running, channel %s\n", socketPath.c_str());
            rc = driver.run();
        }
        server.close();
        driver.stop();
    }
    pw_main_loop_destroy(g_loop);
    pw_deinit();
    return rc;
}
