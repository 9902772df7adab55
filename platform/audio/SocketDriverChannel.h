#pragma once

#include "DriverChannel.h"

#include "ShmRingReader.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace pal {

class AudioSystem;

// The real build's audio system: PipeWire, with the driver's custom
// properties carried over the process-wide SocketDriverChannel.
AudioSystem &pipeWireSystemWithDriverChannel();

// The driver channel's socket: "velmora-driver.sock" in XDG_RUNTIME_DIR (a
// folder only its user can enter). Empty when XDG_RUNTIME_DIR is not set or
// not absolute: there is no shared fallback.
std::string driverSocketPath();

// The application's end: one connection, opened on demand and again after
// the driver restarts. The peer must run as our own user (SO_PEERCRED).
// A driver that cannot be reached, answers late or with a malformed frame
// gives kErrNotRunning. Calls may come from any thread, one at a time.
// Each write is preceded by `regionPrefix` (the prefix of this process's
// regions, wire::kRegionPrefix) on the same connection unless it is empty:
// the driver reads the regions of whoever wrote its routing table, a
// restarted one as soon as the table is written again, and a peer that only
// reads the driver, or only announces a prefix, changes nothing.
class SocketDriverChannel : public DriverChannel
{
public:
    explicit SocketDriverChannel(std::string path = driverSocketPath(), int timeoutMs = 1000,
                                 std::string regionPrefix = pal::regionPrefix());
    ~SocketDriverChannel() override;

    Status getProperty(const PropertyAddress &address, QVariant &value) override;
    Status setProperty(const PropertyAddress &address, const QVariant &value) override;
    // On a connection of its own, so that it never waits behind a call:
    // takes the answer that has come to the last request without blocking,
    // then sends the next request. A request unanswered for the time-out
    // gives kErrNotRunning.
    Status pollProperty(const PropertyAddress &address, QVariant &value) override;

private:
    Status call(const QByteArray &body, QVariant *value, bool announce);
    Status exchange(const QByteArray &framed, QVariant *value, bool fresh, bool *retry);
    bool ensureConnected();
    void disconnect();

    const std::string m_path;
    const int m_timeoutMs;
    const std::string m_regionPrefix;
    std::mutex m_mutex;
    int m_fd = -1;

    // A full backlog is tried again until the time-out when `wait`.
    int connectSocket(bool wait);
    Status takePollReply(QVariant &value, bool &lost);
    void dropPoll();
    std::mutex m_pollMutex;
    int m_pollFd = -1;
    bool m_pollPending = false;
    bool m_pollFirst = false;   // the pending request is its connection's first
    std::chrono::steady_clock::time_point m_pollSent;
    QByteArray m_pollIn;
};

// The driver's end: listens on the socket (mode 0600) on its own thread and
// answers each request with the handler. Connections from another user are
// closed unanswered. A socket file left by a driver that is gone is
// replaced; one that a running driver answers on makes listen() fail.
// No client delays another: replies are sent without waiting (a client's
// next request is read once its last reply has gone out), a connection
// idle for `idle`, one that leaves a request half-sent or a reply untaken
// for `stalled`, is closed, and when all kMaxClients places are taken a new
// connection takes the place of the one idle longest.
class DriverChannelServer
{
public:
    using Handler = std::function<Status(const PropertyAddress &, bool set, QVariant &value)>;
    // Also told the connection's peer, whose `announced` it may keep.
    using PeerHandler = std::function<Status(ChannelPeer &, const PropertyAddress &, bool set, QVariant &value)>;
    struct Limits
    {
        std::chrono::milliseconds idle{10000};
        std::chrono::milliseconds stalled{5000};
    };
    static constexpr std::size_t kMaxClients = 16;

    explicit DriverChannelServer(Handler handler);
    DriverChannelServer(Handler handler, Limits limits);
    explicit DriverChannelServer(PeerHandler handler);
    DriverChannelServer(PeerHandler handler, Limits limits);
    ~DriverChannelServer();

    // False (with `error` set) when the socket cannot be set up.
    bool listen(const std::string &path, std::string *error = nullptr);
    void close();
    // Connections refused for their user since listen().
    int refusedPeers() const { return m_refused.load(); }
    // Connections closed for idling, stalling or to make room since listen().
    int droppedPeers() const { return m_dropped.load(); }

private:
    void run();

    PeerHandler m_handler;
    Limits m_limits;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_refused{0};
    std::atomic<int> m_dropped{0};
};

} // namespace pal
