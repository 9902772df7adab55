/*
 * Watches for one output device and calls a launcher when it stays missing, on a single thread
 * that start() creates and stop() joins. The device listener only sets a flag and wakes that
 * thread; run() then reads the device list itself and chooses its next wait. m_mutex guards the
 * flags and the counter shared between threads, while the timing and back-off state lives in
 * run()'s locals. keepDriverRunning() ties this to the real audio system, launcher and
 * notification.
 */
#include "DriverSupervisor.h"
#include "DriverLauncher.h"
#include "Notifications.h"
#include "PipeWireAudioSystem.h"
#include "SocketDriverChannel.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <optional>

namespace pal {

namespace {
const char *const kTag = "[Driver]";
constexpr const char *kDriverOutputUid = "fenro.output.audio";
const PropertyAddress kDevices {prop::Devices, scope::Global, kElementMain};
// While waiting for the server, or without a device listener.
constexpr std::chrono::milliseconds kPollCheck {2000};
// With the listener, which wakes the thread at once.
constexpr std::chrono::milliseconds kIdleCheck {60000};
// A driver that ends sooner after coming up counts as a start that failed.
constexpr std::chrono::seconds kStableRun {10};
}

DriverSupervisor::DriverSupervisor(AudioSystem &system, Launch launch, Options options)
    : m_system(system), m_launch(std::move(launch)), m_options(std::move(options))
{
}

// Stopping here is required: destroying a joinable std::thread ends the process, and the listener
// holds a raw pointer to this object.
DriverSupervisor::~DriverSupervisor()
{
    stop();
}

void DriverSupervisor::start()
{
    std::lock_guard lk(m_mutex);
    if (m_thread.joinable())
        return;
    m_stop = false;
    // Registered before the thread exists; a change reported this early stays in m_poked until
    // run() reads it.
    m_listening = m_system.addPropertyListener(kSystemObject, kDevices, &DriverSupervisor::onDevices, this) == kNoError;
    if (!m_listening)
        qWarning() << kTag << "cannot follow the device list; checking for the driver every" << kPollCheck.count() << "ms";
    m_thread = std::thread([this] { run(); });
}

void DriverSupervisor::stop()
{
    {
        std::lock_guard lk(m_mutex);
        if (!m_thread.joinable())
            return;
        m_stop = true;
    }
    // The lock is released before the join because run() needs it to see m_stop and return. The
    // join also waits for a launch in progress, so the launcher and the option callbacks must not
    // call stop(): the thread would be joining itself.
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard lk(m_mutex);
    if (m_listening)
        m_system.removePropertyListener(kSystemObject, kDevices, &DriverSupervisor::onDevices, this);
    m_listening = false;
}

int DriverSupervisor::launches() const
{
    std::lock_guard lk(m_mutex);
    return m_launches;
}

Status DriverSupervisor::onDevices(ObjectID, std::uint32_t, const PropertyAddress *, void *self)
{
    auto *s = static_cast<DriverSupervisor *>(self);
    {
        // Setting the flag under the lock keeps the wake-up from being lost between run()'s test
        // of the flag and its sleep.
        std::lock_guard lk(s->m_mutex);
        s->m_poked = true;
    }
    s->m_wake.notify_all();
    return kNoError;
}

bool DriverSupervisor::driverPresent()
{
    // A device list that cannot be read counts as an absent driver, and a device whose UID cannot
    // be read is passed over.
    std::vector<ObjectID> devices;
    if (m_system.getDevices(devices) != kNoError)
        return false;
    return std::any_of(devices.begin(), devices.end(), [this](ObjectID id) {
        std::string uid;
        return m_system.getDeviceUID(id, uid) == kNoError && uid == kDriverOutputUid;
    });
}

void DriverSupervisor::run()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> absentSince;
    Clock::time_point notBefore = Clock::now();
    // Zero makes the first pass check at once.
    auto wait = std::chrono::milliseconds(0);
    std::chrono::milliseconds backoff = m_options.startWait;
    bool started = false;   // a start of ours that has not shown up yet
    std::optional<Clock::time_point> upSince;
    int shortRuns = 0;
    int attempts = 0; // starts since the driver last ran a while
    bool gaveUp = false;
    bool toldUser = false;
    for (;;) {
        {
            std::unique_lock lk(m_mutex);
            // A change that arrives while the loop is busy, for instance inside m_launch(), leaves
            // m_poked set, so this wait returns immediately.
            m_wake.wait_for(lk, wait, [this] { return m_stop || m_poked; });
            if (m_stop)
                return;
            m_poked = false;
        }
        wait = m_listening ? kIdleCheck : kPollCheck;
        if (m_options.systemReady && !m_options.systemReady()) {
            // Time spent without a ready audio system does not count as absence; the grace period
            // begins afresh afterwards.
            absentSince.reset();
            wait = kPollCheck;
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (driverPresent()) {
            if (started)
                qInfo() << kTag << "the virtual driver is up";
            // Coming up does not clear attempts or backoff by itself. Otherwise a driver that
            // appears briefly after each start would never reach maxFailedStarts.
            started = false;
            if (gaveUp) {
                // Brought back by other means (the user): looked after again.
                gaveUp = false;
                attempts = 0;
            }
            notBefore = now;
            absentSince.reset();
            // Only the first sighting is kept, so the run is measured from when the driver
            // appeared.
            if (!upSince)
                upSince = now;
            continue;
        }
        if (!absentSince) {
            absentSince = now;
            if (upSince) {
                qInfo() << kTag << "the virtual driver's output is gone";
                if (now - *upSince < kStableRun) {
                    // Ended soon after it came up, again: not at once.
                    if (++shortRuns > 1) {
                        // With the defaults, two starts raise backoff from 3 s to 12 s. If both
                        // runs end within 10 s, the first is followed by a new start after the 300
                        // ms grace, the second only after 12 s.
                        notBefore = now + backoff;
                        backoff = std::min(backoff * 2, m_options.maxBackoff);
                    }
                } else {
                    shortRuns = 0;
                    attempts = 0;
                    backoff = m_options.startWait;
                }
            }
            upSince.reset();
        }
        // Both limits must have passed: the grace since the driver vanished, and the pause set by
        // the last start or short run.
        const Clock::time_point due = std::max(*absentSince + m_options.absentGrace, notBefore);
        if (now < due) {
            // The cast drops fractions of a millisecond; the extra one keeps the loop from waking
            // just before due.
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now) + std::chrono::milliseconds(1);
            continue;
        }
        if (m_options.driverAnswers && m_options.driverAnswers()) {
            // Running, its devices not (yet) in the graph.
            notBefore = now + m_options.startWait;
            wait = m_options.startWait;
            continue;
        }
        // With the defaults, six starts that bring nothing are followed by waits of 3, 6, 12, 24,
        // 48 and 60 s, so this is reached about 153 s after the first, plus the time the launches
        // take.
        if (attempts >= m_options.maxFailedStarts) {
            if (!gaveUp) {
                gaveUp = true;
                qWarning() << kTag << "the virtual driver failed" << attempts
                           << "times in a row; it is not started again while the application runs";
                if (!toldUser && m_options.onGiveUp) {
                    toldUser = true;
                    m_options.onGiveUp();
                }
            }
            // Back when it comes up by other means.
            wait = m_listening ? kIdleCheck : kPollCheck;
            continue;
        }
        qInfo() << kTag << (started ? "the virtual driver did not come up; starting it again"
                                    : "the virtual driver is not running; starting it");
        // Called without m_mutex, so the listener and launches() are not held up. The result is
        // ignored: a refused launch counts as an attempt and backs off like one that brought
        // nothing.
        m_launch();
        ++attempts;
        {
            std::lock_guard lk(m_mutex);
            ++m_launches;
        }
        // Each start that brings nothing waits twice as long for the next.
        started = true;
        // The clock is read again because the launcher may block for seconds, which would
        // otherwise use up the driver's time to appear.
        notBefore = Clock::now() + backoff;
        wait = backoff;
        backoff = std::min(backoff * 2, m_options.maxBackoff);
    }
}

} // namespace pal

namespace pal {

void notifyDriverOff()
{
    Notifications::add({QStringLiteral("velmora.driver"),
                        QCoreApplication::translate("DriverSupervisor", "Virtual audio devices are off"),
                        QCoreApplication::translate("DriverSupervisor",
                                                    "The virtual driver failed repeatedly, so FENRO Output and "
                                                    "FENRO Stream Mix are gone. Quit VEXO Velmora and start it "
                                                    "again to turn them back on."),
                        false},
                       [](const QString &error) {
                           if (!error.isEmpty())
                               qWarning() << kTag << "notification not shown:" << error;
                       });
}

void keepDriverRunning(const QString &driverLogFile)
{
    static std::once_flag once;
    // Only the first call's driverLogFile takes effect.
    std::call_once(once, [&] {
        DriverLauncher::Options launchOptions;
        launchOptions.logFile = driverLogFile;
        // Never destroyed: it runs until the process ends.
        auto *launcher = new DriverLauncher(launchOptions);
        DriverSupervisor::Options options;
        AudioSystem &system = pipeWireSystemWithDriverChannel();
        options.systemReady = [] { return PipeWireAudioSystem::instance().waitUntilReady(0); };
        // Any successful read proves that the driver runs; the table itself is dropped.
        options.driverAnswers = [] {
            SocketDriverChannel channel(driverSocketPath(), 500);
            QVariant table;
            return channel.getProperty({prop::AppRouting, scope::Global, kElementMain}, table) == kNoError;
        };
        options.onGiveUp = notifyDriverOff;
        auto *supervisor = new DriverSupervisor(system, [launcher] { return launcher->launch(); }, options);
        supervisor->start();
    });
}

} // namespace pal
