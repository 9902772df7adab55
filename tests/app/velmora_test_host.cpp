#include "Startup.h"

#include <QByteArray>

#ifdef VELMORA_DESKTOP_SESSION
#include "DesktopSession.h"

#include <QCoreApplication>

// The desktop's facilities (portals, notifications) as the application uses them.
static void useDesktopSession()
{
    DesktopSession::install();
}
Q_COREAPP_STARTUP_FUNCTION(useDesktopSession)
#endif

// The application's start-up with another root QML file: --main <file>.
int main(int argc, char *argv[])
{
    velmora::StartupOptions options;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--main")
            options.mainUrl = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i + 1]));
    }
    return velmora::runApplication(argc, argv, options);
}
