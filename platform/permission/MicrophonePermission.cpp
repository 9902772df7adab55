/*
 * Keeps a simulated microphone permission and answers requests for it through the event loop of
 * the caller's context object. The status, the preset answer and the request count share one
 * mutex, which is released before the callback is queued.
 */
#include "MicrophonePermission.h"

#include <QMetaObject>
#include <QPointer>
#include <mutex>

namespace {

struct State
{
    std::mutex mutex;
    MicrophonePermission::Status status = MicrophonePermission::Status::Granted;
    MicrophonePermission::Status answer = MicrophonePermission::Status::Granted;
    int requests = 0;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

MicrophonePermission::Status MicrophonePermission::status()
{
    std::lock_guard lock(state().mutex);
    return state().status;
}

void MicrophonePermission::request(QObject *context, std::function<void(Status)> callback)
{
    Status result;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        ++s.requests;
        // Only an undecided status takes the preset answer, and it then stays: Undetermined with
        // the answer Granted becomes Granted, while a status already decided ignores the answer.
        if (s.status == Status::Undetermined && s.answer != Status::Undetermined)
            s.status = s.answer;
        result = s.status;
    }
    // The request has been counted and decided by now, even if nobody is to be told.
    if (!context || !callback)
        return;
    QPointer<QObject> guard(context);
    // Queued, so the callback runs on the context's thread and never inside request() itself.
    QMetaObject::invokeMethod(
        context,
        [guard, callback = std::move(callback), result] {
            if (guard)
                callback(result);
        },
        Qt::QueuedConnection);
}

void MicrophonePermission::setStatus(Status status)
{
    std::lock_guard lock(state().mutex);
    state().status = status;
}

void MicrophonePermission::setAnswer(Status answer)
{
    std::lock_guard lock(state().mutex);
    state().answer = answer;
}

int MicrophonePermission::requestCount()
{
    std::lock_guard lock(state().mutex);
    return state().requests;
}

void MicrophonePermission::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.status = Status::Granted;
    s.answer = Status::Granted;
    s.requests = 0;
}
