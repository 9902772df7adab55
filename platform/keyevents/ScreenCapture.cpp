/*
 * Asks the desktop portal for an interactive screenshot and falls back to pressing Print on X11.
 * The bus and the timeout sit in one mutex-guarded State; takeScreenshot() copies both and works
 * without the lock. Its result only tells whether the request was accepted or the key pressed. The
 * portal's outcome arrives later as a D-Bus signal, which a ResponseLogger writes to the log.
 */
#include "ScreenCapture.h"

#include "KeyEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDebug>
#include <QUuid>

#include <X11/keysym.h>

#include <mutex>
#include <optional>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

struct State
{
    std::mutex mutex;
    // Empty means simulation: isDesktop() is false and takeScreenshot() fails at once.
    std::optional<QDBusConnection> bus;
    int timeoutMs = 3000;
};

State &state()
{
    static State s;
    return s;
}

// Logs the outcome of a portal request when its Response arrives.
class ResponseLogger : public QObject
{
    Q_OBJECT
public:
    explicit ResponseLogger(QObject *parent = nullptr) : QObject(parent) {}
public slots:
    void response(uint code, const QVariantMap &results)
    {
        if (code == 0)
            qInfo() << "Screenshot saved:" << results.value(QStringLiteral("uri")).toString();
        else
            qWarning() << "Screenshot not taken: the portal answered" << code << "(1: cancelled, 2: failed)";
        // The object is still running its own slot here, so it is deleted later from the event
        // loop.
        deleteLater();
    }
};

} // namespace

void ScreenCapture::useDesktop(const QDBusConnection &bus)
{
    std::lock_guard lock(state().mutex);
    state().bus = bus;
}

void ScreenCapture::useSimulation()
{
    std::lock_guard lock(state().mutex);
    state().bus.reset();
}

bool ScreenCapture::isDesktop()
{
    std::lock_guard lock(state().mutex);
    return state().bus.has_value();
}

void ScreenCapture::setPortalTimeout(int ms)
{
    std::lock_guard lock(state().mutex);
    state().timeoutMs = ms;
}

bool ScreenCapture::takeScreenshot()
{
    // Copied under the lock and used outside it, so the other functions need not wait for the
    // blocking portal call.
    std::optional<QDBusConnection> bus;
    int timeout = 0;
    {
        std::lock_guard lock(state().mutex);
        bus = state().bus;
        timeout = state().timeoutMs;
    }
    if (!bus) {
        qWarning() << "Screenshot: no desktop session";
        return false;
    }
    // Both a missing bus and a failed call leave their reason here and go on to the Print key
    // below.
    QString portalError;
    if (bus->isConnected()) {
        // Object path elements allow only letters, digits and underscores; the Id128 form of the
        // UUID has no hyphens or braces.
        const QString token = QStringLiteral("velmora_")
                              + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The request's object path is known before the call (sender and
        // token), so the response cannot be missed.
        QString sender = bus->baseService().mid(1);
        // A unique name such as ":1.42" loses its colon and becomes "1_42", giving a path that
        // ends in request/1_42/ and the token.
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // Has no parent because it must outlive this call: it deletes itself after the Response,
        // or is deleted below when the call fails.
        auto *logger = new ResponseLogger;
        bus->connect(kPortal, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                     QStringLiteral("Response"), logger, SLOT(response(uint, QVariantMap)));
        QDBusMessage m = QDBusMessage::createMethodCall(kPortal, kPortalPath, kScreenshot, QStringLiteral("Screenshot"));
        m.setArguments({QString(), QVariantMap{{QStringLiteral("handle_token"), token},
                                               {QStringLiteral("interactive"), true}}});
        // Waits only for the request handle, not for the user to finish the dialog, so a short
        // timeout is enough.
        const QDBusReply<QDBusObjectPath> reply = bus->call(m, QDBus::Block, timeout);
        if (reply.isValid()) {
            qInfo() << "Screenshot requested from the desktop portal";
            return true;
        }
        bus->disconnect(kPortal, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"), logger, SLOT(response(uint, QVariantMap)));
        delete logger;
        portalError = reply.error().message();
    } else {
        portalError = QStringLiteral("no session bus");
    }
    // Only an X server takes a Print key from us; on Wayland it is the portal or nothing.
    if (!KeyEvents::postsToX11()) {
        qWarning() << "Screenshot: the desktop portal does not answer (" << portalError
                   << ") and this session takes no Print key from here";
        return false;
    }
    qInfo() << "Screenshot: the desktop portal does not answer (" << portalError << "); pressing Print";
    // Tested apart from the press, so the log can tell a session without synthetic keys from a key
    // that failed.
    if (!KeyEvents::createSource()) {
        qWarning() << "Screenshot: the session offers neither the screenshot portal nor synthetic keys";
        return false;
    }
    if (!KeyEvents::postKeysym(XK_Print)) {
        qWarning() << "Screenshot: the Print key could not be pressed";
        return false;
    }
    return true;
}

#include "ScreenCapture.moc"
