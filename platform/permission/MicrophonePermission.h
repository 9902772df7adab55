#pragma once

#include <QObject>
#include <functional>

// The user's permission for the application to record from microphones.
// This platform asks no one: the status is Granted unless set otherwise
// (the simulated build and the tests set it), and a request is answered,
// as the user's answer to the prompt would be, with the configured answer.
class MicrophonePermission
{
public:
    enum class Status { Undetermined, Denied, Granted };

    static Status status();
    // Shows the prompt while the status is Undetermined. The callback runs
    // on the context object's thread in a later turn of its event loop, with
    // the status after the answer; it does not run when the context is gone.
    static void request(QObject *context, std::function<void(Status)> callback);

    // ---- simulation ----
    static void setStatus(Status status);
    // What the user answers to a prompt (Granted by default).
    static void setAnswer(Status answer);
    static int requestCount();
    static void reset();
};
