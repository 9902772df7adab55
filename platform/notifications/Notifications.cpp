/*
 * Delivers notifications either to the desktop's D-Bus service or, without a bus, into recorded
 * lists with preset outcomes. The optional connection in the shared State selects the mode at each
 * call. Desktop calls and completions run on detached threads, counted in pending so that
 * waitForCompletions() and reset() can wait for them. Where both locks are needed, desktopCall is
 * taken before mutex, and mutex is never held during a bus call or a completion.
 */
#include "Notifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QHash>
#include <QStringList>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct State
{
    // Guards the other fields of this struct, apart from desktopCall, which is a lock of its own.
    std::mutex mutex;
    std::condition_variable idle;
    // Threads started by complete() that have not finished yet.
    int pending = 0;
    QString deliveryError;
    bool granted = true;
    QString authError;
    QString scriptError;
    QList<Notifications::Request> requests;
    QList<int> authRequests;
    QStringList scripts;
    QList<QPair<QString, QString>> alerts;
    // Holds a connection in desktop mode and is empty in the simulation.
    std::optional<QDBusConnection> desktop;
    // Serialises the desktop calls, so each sees the id the last one got.
    std::mutex desktopCall;
    // The desktop's id of the notification shown for each identifier.
    QHash<QString, uint> shownIds;
};

State &state()
{
    static State s;
    return s;
}

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr auto kAppName = "VEXO Velmora";
constexpr auto kAppIcon = "com.vexo.Velmora";

// Posts the request to the desktop; returns the error text, empty on success.
QString notifyDesktop(const QDBusConnection &bus, const Notifications::Request &request)
{
    State &s = state();
    // Held from looking up the old id to storing the new one. Otherwise two requests for one
    // identifier could both find no id and show two notifications.
    std::lock_guard call(s.desktopCall);
    // In the notification protocol 0 asks for a new notification. If the first request for an
    // identifier sends 0 and gets 7 back, the next one sends 7 and replaces it.
    uint replaces = 0;
    {
        std::lock_guard lock(s.mutex);
        replaces = s.shownIds.value(request.identifier, 0);
    }
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("com.vexo.Velmora")}};
    if (request.defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The order and types of the arguments form the D-Bus signature of Notify. The empty list
    // means no action buttons, and -1 leaves the expiry time to the server.
    m.setArguments({QString::fromLatin1(kAppName), replaces, QString::fromLatin1(kAppIcon), request.title,
                    request.body, QStringList(), hints, -1});
    const QDBusReply<uint> reply = bus.call(m, QDBus::Block, 10000);
    // Callers read an empty text as success, so an error without a message is reported by its
    // name.
    if (!reply.isValid())
        return reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
    std::lock_guard lock(s.mutex);
    s.shownIds.insert(request.identifier, reply.value());
    return {};
}

// Returns a copy, so the lock is free again before the caller makes a blocking call.
std::optional<QDBusConnection> desktopBus()
{
    std::lock_guard lock(state().mutex);
    return state().desktop;
}


// Runs the completion on a thread of its own, as the centre does.
void complete(std::function<void()> fn)
{
    // The count rises before the thread exists, so a waitForCompletions() right after add() cannot
    // find 0 too early.
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        ++s.pending;
    }
    std::thread([fn = std::move(fn)] {
        // Runs without the mutex, so a completion may call add() or the inspection functions.
        fn();
        State &st = state();
        std::lock_guard lock(st.mutex);
        // Lowered only after the completion has returned. With two pending, the first to finish
        // goes from 2 to 1 silently and the second reaches 0 and wakes the waiters.
        if (--st.pending == 0)
            st.idle.notify_all();
    }).detach();
}

} // namespace

void Notifications::useDesktop(const QDBusConnection &bus)
{
    std::lock_guard lock(state().mutex);
    state().desktop = bus;
    // The ids were given out by the service used before and mean nothing on another bus.
    state().shownIds.clear();
}

void Notifications::useSimulation()
{
    std::lock_guard lock(state().mutex);
    state().desktop.reset();
    state().shownIds.clear();
}

void Notifications::add(const Request &request, std::function<void(const QString &)> completion)
{
    if (auto bus = desktopBus()) {
        // Started even without a completion, because the thread also does the posting. The bus and
        // the request are captured by value, since the caller's objects may be gone by then.
        complete([bus = *bus, request, completion = std::move(completion)] {
            const QString error = notifyDesktop(bus, request);
            if (completion)
                completion(error);
        });
        return;
    }
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        // The request is recorded even when a delivery error is set. The error is copied now, so a
        // later setDeliveryError() affects only later requests.
        s.requests.append(request);
        error = s.deliveryError;
    }
    if (completion)
        complete([completion = std::move(completion), error] { completion(error); });
}

void Notifications::requestAuthorization(int options,
                                         std::function<void(bool, const QString &)> completion)
{
    if (auto bus = desktopBus()) {
        // The desktop asks for no permission: granted when its service answers.
        complete([bus = *bus, completion = std::move(completion)] {
            // A harmless query that shows whether the service is there; the options play no part
            // on the desktop.
            QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                            QStringLiteral("GetServerInformation"));
            const QDBusMessage reply = bus.call(m, QDBus::Block, 10000);
            const bool ok = reply.type() == QDBusMessage::ReplyMessage;
            if (completion)
                completion(ok, ok ? QString() : reply.errorMessage());
        });
        return;
    }
    bool granted;
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        // Records the options and copies the preset outcome in one locked step, so granted and
        // error belong together.
        s.authRequests.append(options);
        granted = s.granted;
        error = s.authError;
    }
    if (completion)
        complete([completion = std::move(completion), granted, error] { completion(granted, error); });
}

QString Notifications::runScript(const QString &script)
{
    // A non-empty text means failure to the caller, so the desktop mode reports the script as not
    // run.
    if (desktopBus())
        return QStringLiteral("this desktop runs no notification scripts");
    std::lock_guard lock(state().mutex);
    state().scripts.append(script);
    return state().scriptError;
}

void Notifications::showAlert(const QString &message, const QString &informative)
{
    if (desktopBus()) {
        // The interface has no widget toolkit for a modal box: the log keeps it.
        qWarning().noquote() << "Notification not shown:" << message << "-" << informative;
        return;
    }
    std::lock_guard lock(state().mutex);
    state().alerts.append({message, informative});
}

void Notifications::setDeliveryError(const QString &error)
{
    std::lock_guard lock(state().mutex);
    state().deliveryError = error;
}

void Notifications::setAuthorization(bool granted, const QString &error)
{
    std::lock_guard lock(state().mutex);
    state().granted = granted;
    state().authError = error;
}

void Notifications::setScriptError(const QString &error)
{
    std::lock_guard lock(state().mutex);
    state().scriptError = error;
}

QList<Notifications::Request> Notifications::requests()
{
    std::lock_guard lock(state().mutex);
    // A copy, so the caller can read it while other threads go on recording.
    return state().requests;
}

QList<int> Notifications::authorizationRequests()
{
    std::lock_guard lock(state().mutex);
    return state().authRequests;
}

QStringList Notifications::scripts()
{
    std::lock_guard lock(state().mutex);
    return state().scripts;
}

QList<QPair<QString, QString>> Notifications::alerts()
{
    std::lock_guard lock(state().mutex);
    return state().alerts;
}

// Must not be called from within a completion: its own run still counts in pending, so the wait
// would never end.
void Notifications::waitForCompletions()
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    // The condition is tested before sleeping and after each wake-up, so an idle state returns at
    // once and a spurious wake-up does no harm.
    s.idle.wait(lock, [&s] { return s.pending == 0; });
}

void Notifications::reset()
{
    // Comes before the lock, because the running threads need the mutex to lower pending. It also
    // lets earlier completions finish before the lists are emptied.
    waitForCompletions();
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.deliveryError.clear();
    s.granted = true;
    s.authError.clear();
    s.scriptError.clear();
    s.requests.clear();
    s.authRequests.clear();
    s.scripts.clear();
    s.alerts.clear();
    s.desktop.reset();
    s.shownIds.clear();
}
