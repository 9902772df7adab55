#include "PlayingApplications.h"

#include "DriverWire.h"
#include "SocketDriverChannel.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace pal {

namespace {

// The desktop entry id of this application, which its own streams carry.
const QString kOwnId = QStringLiteral("com.vexo.Velmora");

// Our own streams (the keep-alive of this process, or of this application
// run another way) are never offered.
bool isOurs(const QVariantMap &m)
{
    const QString id = m.value(QStringLiteral("bundleID")).toString();
    return m.value(QStringLiteral("pid")).toLongLong() == QCoreApplication::applicationPid() || id == kOwnId
        || id == QLatin1String("velmora");
}

// A plain tile standing for an application without an icon of its own: a
// window with its title bar.
QImage genericApplicationIcon()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5c, 0x6b, 0x7a));
    p.drawRoundedRect(QRectF(8, 8, 112, 112), 22, 22);
    p.setBrush(QColor(0xee, 0xf1, 0xf4));
    p.drawRoundedRect(QRectF(26, 34, 76, 60), 6, 6);
    p.setBrush(QColor(0x9a, 0xa8, 0xb6));
    p.drawRect(QRectF(26, 34, 76, 12));
    p.end();
    return image;
}

// The entry's icon from the icon theme, else the generic one: never none.
QImage applicationIcon(const QString &icon)
{
    const QString file = Workspace::iconFile(icon);
    QImage image;
    if (!file.isEmpty() && image.load(file) && !image.isNull())
        return image;
    static const QImage generic = genericApplicationIcon();
    return generic;
}

void readPlayingApplications()
{
    static SocketDriverChannel channel(driverSocketPath(), 500);
    QVariant list;
    if (channel.getProperty({wire::kPlayingApplications, scope::Global, kElementMain}, list) != kNoError)
        return;
    QList<Workspace::RunningApplication> apps;
    for (const QVariant &v : list.toList()) {
        const QVariantMap m = v.toMap();
        if (isOurs(m))
            continue;
        Workspace::RunningApplication app;
        app.localizedName = m.value(QStringLiteral("name")).toString();
        app.bundleIdentifier = m.value(QStringLiteral("bundleID")).toString();
        app.processIdentifier = m.value(QStringLiteral("pid")).toLongLong();
        const QImage image = applicationIcon(m.value(QStringLiteral("icon")).toString());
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
