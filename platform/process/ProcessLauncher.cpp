/*
 * Runs programs through QProcess in three ways: detached, in the background with a callback, or
 * blocking with a time limit. Each way first passes its call to record, which logs it and returns
 * the handler, if one is set, to answer in place of a real process. The log and the handler share
 * one mutex. The callback of start needs a running event loop.
 */
#include "ProcessLauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <mutex>

namespace {

struct State
{
    std::mutex mutex;
    ProcessLauncher::Handler handler;
    QList<ProcessLauncher::Call> calls;
};

State &state()
{
    static State s;
    return s;
}

// Returns a copy of the handler, so it runs after the lock is released and may itself call calls()
// or setHandler().
ProcessLauncher::Handler record(const ProcessLauncher::Call &call)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.append(call);
    return s.handler;
}

} // namespace

bool ProcessLauncher::startDetached(const QString &program, const QStringList &arguments,
                                    const QString &workingDirectory)
{
    Call call{program, arguments, workingDirectory, true, -1};
    if (Handler handler = record(call))
        return handler(call).started;
    return QProcess::startDetached(program, arguments, workingDirectory);
}

bool ProcessLauncher::start(const QString &program, const QStringList &arguments,
                            std::function<void(const RunResult &)> finished)
{
    Call call{program, arguments, {}, false, -1};
    if (Handler handler = record(call)) {
        const RunResult result = handler(call);
        // The callback is queued so that it runs after start has returned, as with a real process.
        // A result that did not start gets no callback.
        if (result.started && finished)
            QTimer::singleShot(0, QCoreApplication::instance(), [finished, result] { finished(result); });
        return result.started;
    }
    // Has no parent: it is deleted by its own finished signal, or below when the start fails.
    auto *process = new QProcess;
    // The output goes to the application's own output channels, so standardOutput stays empty in
    // the result.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, finished](int exitCode, QProcess::ExitStatus status) {
                         RunResult r;
                         r.started = true;
                         r.finished = true;
                         // A crashed program has no meaningful exit code, so -1 stands for it.
                         r.exitCode = status == QProcess::NormalExit ? exitCode : -1;
                         // Deleting it directly would destroy the object while it is still
                         // emitting this signal.
                         process->deleteLater();
                         if (finished)
                             finished(r);
                     });
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

ProcessLauncher::RunResult ProcessLauncher::run(const QString &program, const QStringList &arguments,
                                                int timeoutMs)
{
    Call call{program, arguments, {}, false, timeoutMs};
    if (Handler handler = record(call))
        return handler(call);

    RunResult result;
    QProcess process;
    process.start(program, arguments);
    // The limit applies to starting and finishing separately: with 2000, the two waits can take
    // nearly 4 seconds together.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        // The second wait lets the killed process be collected. The result keeps finished false
        // and exitCode -1, and output read up to then is still returned.
        process.kill();
        process.waitForFinished(1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    return result;
}

void ProcessLauncher::setHandler(Handler handler)
{
    std::lock_guard lock(state().mutex);
    state().handler = std::move(handler);
}

QList<ProcessLauncher::Call> ProcessLauncher::calls()
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void ProcessLauncher::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.handler = nullptr;
    s.calls.clear();
}
