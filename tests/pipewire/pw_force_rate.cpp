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
            if (sys.setNominalSampleRate(id, std::atof(argv[2])) != pal::kNoError)
                return 1;
            std::puts("forced");
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
    }
    return 1;
}
