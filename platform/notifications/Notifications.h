#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <functional>

// The user-notification centre and the two fallbacks the application uses
// when it fails (a notification script, then a modal alert).
//
// The desktop's centre is org.freedesktop.Notifications on the session bus
// (useDesktop): a request replaces the notification shown for the same
// identifier; the desktop has no notification script, and the alert goes to
// the log (the interface has no modal box of its own). By default (the
// simulated build and the tests) requests, scripts and alerts are recorded
// and their outcomes set by the simulation.
class Notifications
{
public:
    // Switches to the desktop's notification service on the bus.
    static void useDesktop(const QDBusConnection &bus);
    // Back to the recording stand-in (reset() does it too).
    static void useSimulation();

    static constexpr int kOptionSound = 2;
    static constexpr int kOptionAlert = 4;

    struct Request
    {
        QString identifier;
        QString title;
        QString body;
        bool defaultSound = false;
    };

    // The completion runs on a thread of the centre's own, with an empty
    // text on success or the error's description.
    static void add(const Request &request, std::function<void(const QString &error)> completion);
    static void requestAuthorization(int options,
                                     std::function<void(bool granted, const QString &error)> completion);
    // Runs a notification script; returns the error information, empty on
    // success.
    static QString runScript(const QString &script);
    // Shows an informational modal alert until the user closes it.
    static void showAlert(const QString &message, const QString &informative);

    // ---- simulation and inspection ----
    static void setDeliveryError(const QString &error);
    static void setAuthorization(bool granted, const QString &error = {});
    static void setScriptError(const QString &error);
    static QList<Request> requests();
    static QList<int> authorizationRequests();
    static QStringList scripts();
    static QList<QPair<QString, QString>> alerts();
    // Waits until every completion started so far has run.
    static void waitForCompletions();
    static void reset();
};
