#pragma once

#include "DriverChannel.h"

#include <atomic>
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
class SocketDriverChannel : public DriverChannel
{
public:
    explicit SocketDriverChannel(std::string path = driverSocketPath(), int timeoutMs = 1000);
    ~SocketDriverChannel() override;

    Status getProperty(const PropertyAddress &address, QVariant &value) override;
    Status setProperty(const PropertyAddress &address, const QVariant &value) override;

private:
    Status call(const QByteArray &body, QVariant *value);
    bool ensureConnected();
    void disconnect();

    const std::string m_path;
    const int m_timeoutMs;
    std::mutex m_mutex;
    int m_fd = -1;
};

// The driver's end: listens on the socket (mode 0600) on its own thread and
// answers each request with the handler. Connections from another user are
// closed unanswered. A socket file left by a driver that is gone is
// replaced; one that a running driver answers on makes listen() fail.
class DriverChannelServer
{
public:
    using Handler = std::function<Status(const PropertyAddress &, bool set, QVariant &value)>;

    explicit DriverChannelServer(Handler handler);
    ~DriverChannelServer();

    // False (with `error` set) when the socket cannot be set up.
    bool listen(const std::string &path, std::string *error = nullptr);
    void close();
    // Connections refused for their user since listen().
    int refusedPeers() const { return m_refused.load(); }

private:
    void run();

    Handler m_handler;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_refused{0};
};

} // namespace pal
