#pragma once

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace velmora {

struct QuitOptions
{
    // Ends the process with the given status; must not run exit handlers.
    std::function<void(int)> terminate;
    // How long the clean-up may take before the watchdog ends the process.
    std::chrono::milliseconds watchdogDelay{2000};
    // The share of it a running screen recording has to finish its file.
    int recordingFinishMs = 1000;
    // The share for the server to confirm a forced graph rate given back
    // (unconfirmed, the next start gives it back).
    int rateSettleMs = 400;
};

// The one quit clean-up. Copies share the once-flag, so whichever copy runs
// first does the work and every later call returns at once.
class QuitCleanup
{
public:
    explicit QuitCleanup(QLocalServer *server, QuitOptions options = {});

    void operator()() const;

private:
    QPointer<QLocalServer> m_server;
    std::shared_ptr<bool> m_done;
    QuitOptions m_options;
};

} // namespace velmora
