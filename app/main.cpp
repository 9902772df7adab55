#include "DesktopSession.h"
#include "PipeWireAudioSystem.h"
#include "Startup.h"

#include <QCoreApplication>

namespace {
// The desktop's facilities stand behind the platform layer from the start.
void useDesktopSession()
{
    DesktopSession::install();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useDesktopSession)

int main(int argc, char *argv[])
{
    pal::setAudioSystemProvider([]() -> pal::AudioSystem & { return pal::PipeWireAudioSystem::instance(); });
    return velmora::runApplication(argc, argv);
}
