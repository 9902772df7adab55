// The application with a simulated microphone on the simulated HID layer.
#include "SimMicrophone.h"
#include "Startup.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<SimMicrophone::Model> g_model = SimMicrophone::Model::K7;

// Runs as soon as the application object exists, before the device manager scans.
void attachMicrophone()
{
    if (!g_model)
        return;
    auto *mic = new SimMicrophone(*g_model, QCoreApplication::instance());
    mic->plugIn();
    qInfo() << "velmora-sim: 已连接模拟设备" << mic->name();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(attachMicrophone)

int main(int argc, char *argv[])
{
    constexpr const char *kOption = "--sim-model=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, std::strlen(kOption)) != 0)
            continue;
        const QString name = QString::fromLocal8Bit(argv[i] + std::strlen(kOption));
        if (name == QLatin1String("none")) {
            g_model.reset();
        } else if (auto model = SimMicrophone::modelFromName(name)) {
            g_model = model;
        } else {
            std::fprintf(stderr, "unknown simulated model: %s (use k7, r40, t90 or none)\n",
                         name.toLocal8Bit().constData());
            return 2;
        }
    }
    return velmora::runApplication(argc, argv);
}
