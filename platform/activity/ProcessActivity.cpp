/*
 * Keeps a process-wide list of running activities behind one mutex. Beginning one appends it under
 * a fresh token, and ending it removes the entry with that token.
 */
#include "ProcessActivity.h"

#include <mutex>

namespace {

struct State
{
    std::mutex mutex;
    QList<ProcessActivity::Activity> active;
    ProcessActivity::Token next = 1;
    int begins = 0;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

ProcessActivity::Token ProcessActivity::begin(std::uint64_t options, const QString &reason)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const Token token = s.next++;
    s.active.append({token, options, reason});
    ++s.begins;
    return token;
}

void ProcessActivity::end(Token token)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.active.removeIf([token](const Activity &a) { return a.token == token; });
}

QList<ProcessActivity::Activity> ProcessActivity::activeActivities()
{
    // The returned list is copied while the lock is still held.
    std::lock_guard lock(state().mutex);
    return state().active;
}

int ProcessActivity::beginCount()
{
    std::lock_guard lock(state().mutex);
    return state().begins;
}

void ProcessActivity::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // The token counter keeps running, so a token from before the reset cannot end a later
    // activity.
    s.active.clear();
    s.begins = 0;
}
