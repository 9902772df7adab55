#pragma once

#include "AudioSystem.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pal {

// Keeps the virtual driver running while the application runs. The driver is
// taken as running while its output device ("fenro.output.audio") is in the
// audio system's device list, or while its channel answers (a driver that
// has not published its devices yet). When it is neither for `absentGrace`,
// the launcher is called on the supervisor's own thread; after a start the
// driver gets `startWait` to appear before the next start, and twice as long
// after each start that brought nothing, up to `maxBackoff`. A driver that
// ends after running a while is started again at once; one that keeps ending
// soon after it came up waits as a start that brought nothing. After
// `maxFailedStarts` starts without a run of a while, it is not started again
// (`onGiveUp` is called, once) until it comes back by other means.
class DriverSupervisor
{
public:
    struct Options
    {
        std::chrono::milliseconds absentGrace {300};
        std::chrono::milliseconds startWait {3000};
        std::chrono::milliseconds maxBackoff {60000};
        // The audio system has seen its server's devices (no start before).
        std::function<bool()> systemReady;
        // The driver answers on its channel.
        std::function<bool()> driverAnswers;
        int maxFailedStarts = 6;
        // On the supervisor's thread, the first time it stops starting the driver.
        std::function<void()> onGiveUp;
    };
    using Launch = std::function<bool()>;

    DriverSupervisor(AudioSystem &system, Launch launch, Options options);
    ~DriverSupervisor();
    DriverSupervisor(const DriverSupervisor &) = delete;
    DriverSupervisor &operator=(const DriverSupervisor &) = delete;

    void start();
    void stop();
    // Launcher calls so far.
    int launches() const;

private:
    static Status onDevices(ObjectID, std::uint32_t, const PropertyAddress *, void *self);
    bool driverPresent();
    void run();

    AudioSystem &m_system;
    const Launch m_launch;
    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_poked = false;
    int m_launches = 0;
    bool m_listening = false;
    std::thread m_thread;
};

} // namespace pal

namespace pal {

// The application's supervisor on the PipeWire audio system with the driver
// channel (process-wide, started by the first call): the launcher's
// defaults, the program's output appended to `driverLogFile`.
void keepDriverRunning(const QString &driverLogFile);

// The notification that the supervisor has given up, in the interface's language.
void notifyDriverOff();

} // namespace pal
