#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Starts programs with argument lists (never through a shell). Real
// processes by default; a test may put a handler in their place, and every
// call is recorded either way.
class ProcessLauncher
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        bool detached = false;
        int timeoutMs = -1;
    };

    struct RunResult
    {
        bool started = false;
        bool finished = false; // within the time-out
        int exitCode = -1;     // when finished normally
        QByteArray standardOutput;
    };

    // Starts the program detached; false when it could not be started.
    static bool startDetached(const QString &program, const QStringList &arguments,
                              const QString &workingDirectory = {});
    // Starts the program and returns at once whether it started; when it
    // ends, finished runs on the calling thread's event loop with the
    // outcome (finished set, exitCode the program's when it exited normally).
    static bool start(const QString &program, const QStringList &arguments,
                      std::function<void(const RunResult &)> finished);
    // Runs the program and waits at most timeoutMs for it to finish; a
    // program still running then is killed.
    static RunResult run(const QString &program, const QStringList &arguments, int timeoutMs);

    // ---- test hooks ----
    using Handler = std::function<RunResult(const Call &)>;
    // Replaces the real start (detached calls report RunResult::started; for
    // start() the whole result is handed to finished later).
    static void setHandler(Handler handler);
    static QList<Call> calls();
    static void reset();
};
