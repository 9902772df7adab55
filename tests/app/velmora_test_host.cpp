#include "Startup.h"

#include <QByteArray>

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
