#include "AppLogger.h"
#include "DesktopSession.h"
#include "DriverSupervisor.h"
#include "PlayingApplications.h"
#include "Startup.h"
#include "SocketDriverChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
// The desktop's facilities stand behind the platform layer from the start.
void useDesktopSession()
{
    DesktopSession::install();
}
// The running applications the mixer offers: those playing through
// PipeWire, as the virtual driver sees them.
void followPlayingApplications()
{
    pal::followPlayingApplications();
}
// The virtual driver runs while the application does: started when it is
// not running, started again when it ends. From the event loop on, after the
// log is set up.
void superviseDriver()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        pal::keepDriverRunning(QFileInfo(AppLogger::logFilePath()).dir().filePath(QStringLiteral("velmora-driver.log")));
    });
}
void printUsage()
{
    std::printf("Usage: velmora [OPTION]\n"
                "VEXO Velmora, the companion application of the VEXO USB microphones.\n"
                "Started again while it runs, it brings the running window forward.\n\n"
                "  -h, --help     print this help and exit\n"
                "  --version      print the version and exit\n");
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useDesktopSession)
Q_COREAPP_STARTUP_FUNCTION(superviseDriver)
Q_COREAPP_STARTUP_FUNCTION(followPlayingApplications)

int main(int argc, char *argv[])
{
    // Answered before anything starts: no window, no driver, no other instance raised.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    pal::setAudioSystemProvider([]() -> pal::AudioSystem & { return pal::pipeWireSystemWithDriverChannel(); });
    return velmora::runApplication(argc, argv);
}
