#pragma once

// Shared pieces of the BridgeAudio tests: a log capture, per-process device
// names and a bridge with short intervals on the simulated audio system.

#include "BridgeAudio.h"
#include "SettingsManager.h"
#include "SimAudioSystem.h"

#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace fixture {

using namespace std::chrono_literals;

// Shared-memory region names are system-wide: every device name carries the
// process id so that test programs running in parallel stay apart.
inline const std::string &tag()
{
    static const std::string t = "p" + std::to_string(::getpid() % 100000) + " ";
    return t;
}
inline std::string N(const std::string &name)
{
    return tag() + name;
}
inline QString QN(const std::string &name)
{
    return QString::fromStdString(N(name));
}

inline std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}
inline QStringList &logLines()
{
    static QStringList l;
    return l;
}
inline void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines() << msg;
}
inline void installLog()
{
    qInstallMessageHandler(captureLog);
}
inline void clearLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().clear();
}
inline int logCount(const QString &needle)
{
    std::lock_guard<std::mutex> lock(logMutex());
    int n = 0;
    for (const QString &l : logLines())
        n += l.contains(needle) ? 1 : 0;
    return n;
}
inline QStringList logMatching(const QString &needle)
{
    std::lock_guard<std::mutex> lock(logMutex());
    QStringList out;
    for (const QString &l : logLines())
        if (l.contains(needle))
            out << l;
    return out;
}

// A clock the test moves by hand.
struct FakeClock
{
    std::shared_ptr<std::atomic<qint64>> ms = std::make_shared<std::atomic<qint64>>(1'700'000'000'000);
    std::function<qint64()> fn() const
    {
        return [m = ms] { return m->load(); };
    }
    void advance(qint64 d) { *ms += d; }
};

inline BridgeAudio::Timing fastTiming()
{
    BridgeAudio::Timing t;
    t.deviceCacheInterval = 100ms;
    t.deviceCacheSettle = 20ms;
    t.endpointPollInterval = 10ms;
    t.engine.watchInterval = 200ms;
    t.engine.wakeDelay = 300ms;
    return t;
}

inline pal::ObjectID addInput(const std::string &name, double rate = 48000, std::uint32_t channels = 2)
{
    return pal::SimAudioSystem::instance().addDevice({.name = N(name), .inputChannels = channels, .nominalRate = rate});
}

} // namespace fixture
