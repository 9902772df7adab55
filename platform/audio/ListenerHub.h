/*
 * Queues property changes and calls the matching listeners on a thread of its own. notify appends
 * to the queue and wakes run, which takes one change at a time, copies its listeners and calls
 * them with the mutex released, so a callback may itself add, remove or notify. The mutex guards
 * the queue, the list and the flags. One condition variable serves all the waits, hence notify_all
 * throughout.
 */
#pragma once

#include "AudioSystem.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pal {

struct Listener
{
    ObjectID object;
    PropertyAddress address;
    PropertyListenerProc proc;
    void *clientData;
    bool same(ObjectID o, const PropertyAddress &a, PropertyListenerProc p, void *c) const
    {
        return object == o && address == a && proc == p && clientData == c;
    }
    // A wildcard scope matches from either side; selector and element wildcards count only in the
    // listener's address.
    bool matches(ObjectID o, const PropertyAddress &a) const
    {
        return object == o && (address.selector == a.selector || address.selector == prop::Wildcard)
            && (address.scope == a.scope || address.scope == scope::Wildcard || a.scope == scope::Wildcard)
            && (address.element == a.element || address.element == kElementWildcard);
    }
};

// Listeners and the thread that calls them.
class ListenerHub
{
public:
    ListenerHub()
    {
        // Started in the body, when all the members run uses have been initialised.
        m_thread = std::thread([this] { run(); });
    }
    // Changes still queued are dropped. It must not run inside a callback, where the thread would
    // join itself.
    ~ListenerHub()
    {
        {
            std::lock_guard lk(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void notify(ObjectID object, std::uint32_t selector, std::uint32_t sc = scope::Global)
    {
        {
            std::lock_guard lk(m_mutex);
            m_pending.push_back({object, PropertyAddress{selector, sc, kElementMain}});
        }
        m_cv.notify_all();
    }

    Status add(ObjectID object, const PropertyAddress &a, PropertyListenerProc proc, void *c)
    {
        std::lock_guard lk(m_mutex);
        // Adding the same listener twice succeeds but keeps one entry, so a single remove undoes
        // both.
        for (const Listener &l : m_listeners)
            if (l.same(object, a, proc, c))
                return kNoError;
        m_listeners.push_back({object, a, proc, c});
        return kNoError;
    }

    Status remove(ObjectID object, const PropertyAddress &a, PropertyListenerProc proc, void *c)
    {
        std::unique_lock lk(m_mutex);
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                               [&](const Listener &l) { return l.same(object, a, proc, c); });
        if (it == m_listeners.end())
            return kErrUnknownProperty;
        m_listeners.erase(it);
        // Waits for a running call of this listener to end, so the caller may then free
        // clientData. A callback removing itself must not wait, as its own call could never end.
        if (std::this_thread::get_id() != m_threadId)
            m_cv.wait(lk, [&] { return !m_calling || !m_callingCopy.same(object, a, proc, c); });
        return kNoError;
    }

    void drain()
    {
        std::unique_lock lk(m_mutex);
        // m_busy covers the time after the last change has left the queue but its callbacks still
        // run. Called from a callback, this would wait for itself.
        m_cv.wait(lk, [this] { return m_stop || (m_pending.empty() && !m_busy); });
    }

    int count()
    {
        std::lock_guard lk(m_mutex);
        return int(m_listeners.size());
    }

private:
    void run()
    {
        std::unique_lock lk(m_mutex);
        m_threadId = std::this_thread::get_id();
        for (;;) {
            m_cv.wait(lk, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop)
                return;
            const auto [object, address] = m_pending.front();
            m_pending.pop_front();
            m_busy = true;
            std::vector<Listener> targets;
            for (const Listener &l : m_listeners)
                if (l.matches(object, address))
                    targets.push_back(l);
            for (const Listener &t : targets) {
                // The mutex was released during earlier calls, so this listener may have been
                // removed since the copy was made.
                const bool still = std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener &l) {
                    return l.same(t.object, t.address, t.proc, t.clientData);
                });
                if (!still)
                    continue;
                m_callingCopy = t;
                m_calling = true;
                lk.unlock();
                t.proc(object, 1, &address, t.clientData);
                lk.lock();
                m_calling = false;
                // Wakes a remove waiting for this call; the one after the loop wakes drain.
                m_cv.notify_all();
            }
            m_busy = false;
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Listener> m_listeners;
    std::deque<std::pair<ObjectID, PropertyAddress>> m_pending;
    Listener m_callingCopy{};
    bool m_calling = false;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace pal
