#pragma once

#include "QuitCleanup.h"

#include <QUrl>

namespace velmora {

struct StartupOptions
{
    // The root type "Main" of the module "VEXOVelmora".
    QUrl mainUrl{QStringLiteral("qrc:/qt/qml/VEXOVelmora/Main.qml")};
    QuitOptions quit;
};

// The application's start-up: returns 0 when another instance runs; the main
// instance ends in the quit clean-up and never returns.
int runApplication(int argc, char *argv[], const StartupOptions &options = {});

} // namespace velmora
