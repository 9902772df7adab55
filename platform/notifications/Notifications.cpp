#include "Notifications.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct State
{
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
    QString deliveryError;
    bool granted = true;
    QString authError;
    QString scriptError;
    QList<Notifications::Request> requests;
    QList<int> authRequests;
    QStringList scripts;
    QList<QPair<QString, QString>> alerts;
};

State &state()
{
    static State s;
    return s;
}

// Runs the completion on a thread of its own, as the centre does.
void complete(std::function<void()> fn)
{
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        ++s.pending;
    }
    std::thread([fn = std::move(fn)] {
        fn();
        State &st = state();
        std::lock_guard lock(st.mutex);
        if (--st.pending == 0)
            st.idle.notify_all();
    }).detach();
}

} // namespace

void Notifications::add(const Request &request, std::function<void(const QString &)> completion)
{
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.requests.append(request);
        error = s.deliveryError;
    }
    if (completion)
        complete([completion = std::move(completion), error] { completion(error); });
}

void Notifications::requestAuthorization(int options,
                                         std::function<void(bool, const QString &)> completion)
{
    bool granted;
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.authRequests.append(options);
        granted = s.granted;
        error = s.authError;
    }
    if (completion)
        complete([completion = std::move(completion), granted, error] { completion(granted, error); });
}

QString Notifications::runScript(const QString &script)
{
    std::lock_guard lock(state().mutex);
    state().scripts.append(script);
    return state().scriptError;
}

void Notifications::showAlert(const QString &message, const QString &informative)
{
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

void Notifications::waitForCompletions()
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&s] { return s.pending == 0; });
}

void Notifications::reset()
{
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
}
