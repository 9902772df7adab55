#include "DesktopSession.h"
#include "PipeWireAudioSystem.h"
#include "SocketDriverChannel.h"
#include "Startup.h"

#include "DriverWire.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QTimer>

namespace {
// The desktop's facilities stand behind the platform layer from the start.
void useDesktopSession()
{
    DesktopSession::install();
}
// The running applications the mixer offers: those playing through
// PipeWire, as the virtual driver sees them, named and drawn from their
// desktop entries and the icon theme. Asked for on a thread of its own: a
// driver that does not answer never holds the interface up.
void followPlayingApplications()
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *thread = new QThread(app);
    thread->setObjectName(QStringLiteral("velmora-apps"));
    auto *timer = new QTimer;
    timer->setInterval(2000);
    timer->moveToThread(thread);
    QObject::connect(thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    QObject::connect(thread, &QThread::finished, timer, &QObject::deleteLater);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        static pal::SocketDriverChannel channel(pal::driverSocketPath(), 500);
        QVariant list;
        if (channel.getProperty({pal::wire::kPlayingApplications, pal::scope::Global, pal::kElementMain}, list)
            != pal::kNoError)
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
        QMetaObject::invokeMethod(QCoreApplication::instance(), [apps] { Workspace::setRunningApplications(apps); },
                                  Qt::QueuedConnection);
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, thread, [thread] {
        thread->quit();
        thread->wait();
    });
    thread->start();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useDesktopSession)
Q_COREAPP_STARTUP_FUNCTION(followPlayingApplications)

int main(int argc, char *argv[])
{
    pal::setAudioSystemProvider([]() -> pal::AudioSystem & { return pal::pipeWireSystemWithDriverChannel(); });
    return velmora::runApplication(argc, argv);
}
