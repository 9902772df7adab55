/*
 * Turns D-Bus signals into PowerEvents. The constructor subscribes to logind on the system bus and
 * to the screen savers and Mutter on the session bus. Sleep and wake are posted as logind reports
 * them, while all display reports meet in setDisplaysAsleep, which passes on only changes. Around
 * a sleep, a logind inhibitor held as a file descriptor gives observers time: the sleep signal is
 * posted first, and the descriptor is closed by a timer afterwards.
 */
#include "DesktopPowerSource.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

struct ScreenSaver
{
    const char *service;
    const char *path;
};
// Service, object path; the interface is named like the service.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver"},
};

const QString kMutter = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kMutterPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

// The order of the tests matters: a connection that is not open has no bus interface to ask, so
// the query comes last.
bool registered(const QDBusConnection &bus, const QString &service)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

} // namespace

DesktopPowerSource::DesktopPowerSource(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                                       QObject *parent)
    : QObject(parent), m_system(systemBus), m_session(sessionBus)
{
    if (m_system.isConnected()) {
        m_system.connect(kLogind, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
        takeSleepDelay();
    }
    if (m_session.isConnected()) {
        // The first service appears with two object paths, and both are subscribed to. If both
        // objects emit the signal, setDisplaysAsleep drops the second report.
        for (const ScreenSaver &s : kScreenSavers) {
            const QString service = QString::fromLatin1(s.service);
            m_session.connect(service, QString::fromLatin1(s.path), service, QStringLiteral("ActiveChanged"),
                              this, SLOT(screenSaverActiveChanged(bool)));
        }
        // Property changes are announced through the standard Properties interface, not Mutter's
        // own, so the slot has to check which interface the change belongs to.
        m_session.connect(kMutter, kMutterPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(displayConfigChanged(QString, QVariantMap, QStringList)));
    }
}

DesktopPowerSource::~DesktopPowerSource()
{
    releaseSleepDelay();
}

void DesktopPowerSource::takeSleepDelay()
{
    // A second inhibitor would overwrite the descriptor of the first, which could then no longer
    // be closed and would hold up each sleep until the process ends.
    if (m_sleepDelay >= 0 || !registered(m_system, kLogind))
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode. A "delay" only postpones
    // sleep for a limited time, where "block" would forbid it.
    m.setArguments({QStringLiteral("sleep"), QStringLiteral("VEXO Velmora"),
                    QStringLiteral("Turning the microphone lights off"), QStringLiteral("delay")});
    // Blocks the calling thread for up to 5 seconds. On failure m_sleepDelay stays -1, and sleep
    // events are still posted, only without the extra time.
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_system.call(m, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        qWarning() << "Power events: no sleep delay from logind:" << reply.error().message();
        return;
    }
    // The reply's descriptor closes with it: keep a copy of our own.
    m_sleepDelay = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void DesktopPowerSource::releaseSleepDelay()
{
    if (m_sleepDelay < 0)
        return;
    ::close(m_sleepDelay);
    // With -1 stored, another release does nothing. The timer and the destructor can thus both
    // call this without closing a descriptor number that has since been given to something else.
    m_sleepDelay = -1;
}

DesktopPowerSource *DesktopPowerSource::installForSession()
{
    // The initialiser runs once, even if first calls race. The object has no parent and lives on
    // the thread of the first call, whose event loop must run for the release timer to fire.
    static DesktopPowerSource *source = [] {
        auto *s = new DesktopPowerSource(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
        const QStringList available = s->availableSources();
        if (!available.contains(QLatin1String("logind")))
            qWarning() << "Power events: logind does not answer on the system bus; sleep and wake are not followed";
        // With logind in the list, a display source makes at least two entries; without it, one is
        // enough. So "logind" alone gives 1 < 2 and warns, while a single screen saver alone gives
        // 1 < 1 and does not.
        if (available.size() < (available.contains(QLatin1String("logind")) ? 2 : 1))
            qWarning() << "Power events: no screen saver or display service on the session bus; "
                          "display sleep and wake are not followed";
        qInfo() << "Power events from:" << available;
        return s;
    }();
    return source;
}

QStringList DesktopPowerSource::availableSources() const
{
    QStringList out;
    if (registered(m_system, kLogind))
        out << QStringLiteral("logind");
    for (const ScreenSaver &s : kScreenSavers) {
        const QString service = QString::fromLatin1(s.service);
        // The contains test keeps a service with two object paths from being listed twice.
        if (!out.contains(service) && registered(m_session, service))
            out << service;
    }
    if (registered(m_session, kMutter))
        out << kMutter;
    return out;
}

void DesktopPowerSource::prepareForSleep(bool start)
{
    qInfo() << "logind PrepareForSleep" << start;
    // Posted before the timer starts: direct observers have finished by the time this returns, and
    // queued ones get m_releaseDelayMs of event loop time.
    PowerEvents::post(start ? PowerEvents::Event::WillSleep : PowerEvents::Event::DidWake);
    if (start) {
        // The observers' queued work runs first; then the machine may sleep.
        QTimer::singleShot(m_releaseDelayMs, this, [this] { releaseSleepDelay(); });
    } else {
        takeSleepDelay();
    }
}

void DesktopPowerSource::screenSaverActiveChanged(bool active)
{
    setDisplaysAsleep(active);
}

void DesktopPowerSource::displayConfigChanged(const QString &interface, const QVariantMap &changed,
                                              const QStringList &)
{
    if (interface != kMutter)
        return;
    // The signal carries only what changed, so a missing PowerSaveMode means no news and must not
    // be read as 0, which would report the displays awake.
    const auto it = changed.constFind(QStringLiteral("PowerSaveMode"));
    if (it == changed.constEnd())
        return;
    // 0: on; 1 standby, 2 suspend, 3 off.
    setDisplaysAsleep(it->toInt() != 0);
}

void DesktopPowerSource::setDisplaysAsleep(bool asleep)
{
    // All display sources share this flag, and the latest report wins. ActiveChanged(true) posts
    // ScreensDidSleep, a following PowerSaveMode 3 posts nothing, and the first source to report
    // awake posts ScreensDidWake.
    if (asleep == m_displaysAsleep)
        return;
    m_displaysAsleep = asleep;
    qInfo() << "Displays" << (asleep ? "asleep" : "awake");
    PowerEvents::post(asleep ? PowerEvents::Event::ScreensDidSleep : PowerEvents::Event::ScreensDidWake);
}
