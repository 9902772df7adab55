#include "PipeWireAudioSystem.h"
#include "Startup.h"

int main(int argc, char *argv[])
{
    pal::setAudioSystemProvider([]() -> pal::AudioSystem & { return pal::PipeWireAudioSystem::instance(); });
    return velmora::runApplication(argc, argv);
}
