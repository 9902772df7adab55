#include "PlayingApplications.h"

#include "DriverWire.h"
#include "SocketDriverChannel.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace pal {

namespace {

void readPlayingApplications()
{
    static SocketDriverChannel channel(driverSocketPath(), 500);
    QVariant list;
    if (channel.getProperty({wire::kPlayingApplications, scope::Global, kElementMain}, list) != kNoError)
        return;
    QList<Workspace::RunningApplication> apps;
    for (const QVariant &v : list.toList()) {
        const QVariantMap m = v.toMap();
        Workspace::RunningApplication app;
        app.localizedName = m.value(QStringLiteral("name")).toString();
        app.bundleIdentifier = m.value(QStringLiteral("bundleID")).toString();
        app.processIdentifier = m.value(QStringLiteral("pid")).toLongLong();
        const QString file = Workspace::iconFile(m.value(QStringLiteral("icon")).toString());
        QImage image;
        if (!file.isEmpty() && image.load(file))
            app.icon = Workspace::Icon {QSizeF(image.size()), {image}};
        apps << app;
    }
    Workspace::setRunningApplications(apps);
}

} // namespace

void followPlayingApplications(int intervalMs)
{
    static std::atomic<bool> busy {false};
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        if (busy.exchange(true))
            return;
        QThreadPool::globalInstance()->start([] {
            readPlayingApplications();
            busy = false;
        });
    });
    timer->start(intervalMs);
}

} // namespace pal
