// Forces the graph rate through the application's PipeWire audio system for
// the device named by its node name, says "forced", and stays until it is
// killed: an application that ends without its quit.
#include "PipeWireAudioSystem.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    pal::PipeWireAudioSystem sys;
    std::vector<pal::ObjectID> ids;
    sys.getDevices(ids);
    for (pal::ObjectID id : ids) {
        std::string uid;
        if (sys.getDeviceUID(id, uid) == pal::kNoError && uid == argv[1]) {
            const pal::Status status = sys.setNominalSampleRate(id, std::atof(argv[2]));
            if (status != pal::kNoError) {
                std::fprintf(stderr, "the rate was not taken: status %d\n", int(status));
                return 1;
            }
            std::puts("forced");
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
    }
    std::fprintf(stderr, "no device %s\n", argv[1]);
    return 1;
}
