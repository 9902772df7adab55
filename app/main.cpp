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
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useDesktopSession)
Q_COREAPP_STARTUP_FUNCTION(superviseDriver)
Q_COREAPP_STARTUP_FUNCTION(followPlayingApplications)

int main(int argc, char *argv[])
{
    pal::setAudioSystemProvider([]() -> pal::AudioSystem & { return pal::pipeWireSystemWithDriverChannel(); });
    return velmora::runApplication(argc, argv);
}
