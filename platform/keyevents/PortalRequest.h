#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Requests to the desktop portal (org.freedesktop.portal.Desktop): a method
// call that hands back an org.freedesktop.portal.Request object, and the
// Response signal that request ends with once the desktop (or the user in
// its dialog) has answered.
namespace Portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

struct Response
{
    bool answered = false; // a Response arrived
    uint code = 2;         // 0 success, 1 cancelled by the user, 2 failed
    QVariantMap results;
    QString error;         // why there was no answer

    bool ok() const { return answered && code == 0; }
    // "cancelled by the user", "refused (2)" or the reason of no answer.
    QString reason() const;
};

// A handle or session token of our own (letters, digits, underscores).
QString newToken();

// Calls method(args..., options) of the portal interface, with a fresh
// handle_token in options, and runs the calling thread's event loop until
// the Response arrives: callMs for the call itself, answerMs for the answer
// (a dialog of the desktop may be in between). Without an answer in time the
// request is closed.
Response request(const QDBusConnection &bus, const QString &interface, const QString &method,
                 QVariantList args, QVariantMap options, int callMs, int answerMs);

// A property of a portal interface; an invalid QVariant (and the reason in
// error) when the portal or the interface is not there.
QVariant property(const QDBusConnection &bus, const QString &interface, const QString &name, int callMs,
                  QString *error);

// Closes a portal session (org.freedesktop.portal.Session.Close).
void closeSession(const QDBusConnection &bus, const QString &sessionHandle, int callMs);

// The object path of a session handle in a Response's results ("s" or "o").
QString sessionHandle(const QVariantMap &results);

} // namespace Portal
