#pragma once

#include "PowerEvents.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Turns the desktop's own power and display signals into PowerEvents:
// - sleep and wake: logind's PrepareForSleep on the system bus;
// - displays asleep and awake: the screen saver's ActiveChanged on the
//   session bus (freedesktop, GNOME, Cinnamon and MATE names) and GNOME's
//   display power-save mode (org.gnome.Mutter.DisplayConfig PowerSaveMode).
// Signals are taken only from the current owner of the service's name.
// Repeated display signals post one event per change of state.
// While awake it holds a logind "delay" inhibitor on sleep, released a
// moment after the sleep event has been handed on, so that what the
// observers send (the lights turned off) leaves before the machine sleeps.
class DesktopPowerSource : public QObject
{
    Q_OBJECT
public:
    DesktopPowerSource(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                       QObject *parent = nullptr);
    ~DesktopPowerSource() override;

    // The real build's source on the machine's buses, made once; logs what
    // the desktop offers.
    static DesktopPowerSource *installForSession();

    // Which desktop services answer now: "logind", and the display sources
    // by their service names.
    QStringList availableSources() const;
    // Whether a sleep delay inhibitor is held now.
    bool holdsSleepDelay() const { return m_sleepDelay >= 0; }
    // Time between handing on the sleep event and letting the machine sleep.
    void setSleepReleaseDelay(int ms) { m_releaseDelayMs = ms; }

private slots:
    void prepareForSleep(bool start);
    void screenSaverActiveChanged(bool active);
    void displayConfigChanged(const QString &interface, const QVariantMap &changed,
                              const QStringList &invalidated);

private:
    void setDisplaysAsleep(bool asleep);
    void takeSleepDelay();
    void releaseSleepDelay();

    QDBusConnection m_system;
    QDBusConnection m_session;
    bool m_displaysAsleep = false;
    int m_sleepDelay = -1; // inhibitor file descriptor
    int m_releaseDelayMs = 500;
};
