/*
 * Keeps a process-wide table of observers and delivers events to them, either directly on the
 * posting thread or queued to a context object. The table has one mutex, held only while it is
 * read or changed and not while handlers run. Each observer adds a lock and a removed flag of its
 * own, which make a removal final even for calls already queued.
 */
#include "PowerEvents.h"

#include <QMetaObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Shared by the table, the target list of a running post and queued calls, so it can outlive its
// table entry.
struct Observer
{
    PowerEvents::Event event;
    PowerEvents::Handler handler;
    bool queued = false;
    QObject *context = nullptr;
    // Held while the handler runs, so removal can wait for a running call.
    std::recursive_mutex callMutex;
    std::atomic<bool> removed{false};
};

struct Registry
{
    std::mutex mutex;
    std::map<PowerEvents::Token, std::shared_ptr<Observer>> observers;
    // Starts at 1 because addObserver returns 0 for a refused registration.
    PowerEvents::Token next = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void invoke(const std::shared_ptr<Observer> &o)
{
    // The flag is read under the lock that removeObserver takes to set it, so a call has either
    // ended before the removal returns or does not start.
    std::lock_guard<std::recursive_mutex> call(o->callMutex);
    if (!o->removed.load())
        o->handler();
}

PowerEvents::Token add(std::shared_ptr<Observer> o)
{
    auto &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const PowerEvents::Token t = r.next++;
    r.observers.emplace(t, std::move(o));
    return t;
}

} // namespace

PowerEvents::Token PowerEvents::addObserver(Event event, Handler handler)
{
    if (!handler)
        return 0;
    auto o = std::make_shared<Observer>();
    o->event = event;
    o->handler = std::move(handler);
    return add(std::move(o));
}

PowerEvents::Token PowerEvents::addObserver(Event event, QObject *context, Handler handler)
{
    if (!handler || !context)
        return 0;
    auto o = std::make_shared<Observer>();
    o->event = event;
    o->handler = std::move(handler);
    o->queued = true;
    o->context = context;
    return add(std::move(o));
}

void PowerEvents::removeObserver(Token token)
{
    std::shared_ptr<Observer> o;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.observers.find(token);
        if (it == r.observers.end())
            return;
        // This reference keeps the observer and its mutex alive after the erase. The wait below
        // happens without the registry lock, since the running handler may itself need the
        // registry.
        o = it->second;
        r.observers.erase(it);
    }
    // Waits for a call in progress on another thread; the recursive lock
    // lets a handler remove itself.
    std::lock_guard<std::recursive_mutex> call(o->callMutex);
    o->removed.store(true);
}

void PowerEvents::post(Event event)
{
    // Matching observers are copied out first, because a handler that adds, removes or posts would
    // otherwise deadlock on the registry mutex. An observer added by a handler gets the next
    // event, not this one.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Tokens only grow and the map is sorted by them, so observers are served in order of
        // registration.
        for (const auto &[token, o] : r.observers) {
            if (o->event == event)
                targets.push_back(o);
        }
    }
    for (const auto &o : targets) {
        if (!o->queued) {
            invoke(o);
            continue;
        }
        // Posted under the observer's lock: once removeObserver returns,
        // nothing is posted to the context any more.
        std::lock_guard<std::recursive_mutex> call(o->callMutex);
        if (!o->removed.load())
            QMetaObject::invokeMethod(o->context, [o] { invoke(o); }, Qt::QueuedConnection);
    }
}

int PowerEvents::observerCount(Event event)
{
    auto &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int n = 0;
    for (const auto &[token, o] : r.observers) {
        if (o->event == event)
            ++n;
    }
    return n;
}
