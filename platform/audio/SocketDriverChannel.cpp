/*
 * Carries property reads and writes between a client and a driver over a Unix stream socket, as
 * frames with a four-byte length in front. The client keeps two connections under separate
 * mutexes: call() sends a request and waits for its reply on one, while pollProperty() collects an
 * earlier reply from the other and sends the next request without waiting. The server works on one
 * thread, whose poll loop accepts peers, gathers requests, runs the handler and sends replies.
 * Both sides close a connection whose framing has broken down, since the next frame could not be
 * found.
 */
#include "SocketDriverChannel.h"
#include "DriverWire.h"
#include "PipeWireAudioSystem.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pal {

namespace {
using Clock = std::chrono::steady_clock;

// The zeroed struct supplies the terminating 0, so a path must be shorter than sun_path: 107 bytes
// at most on Linux. An empty path, as driverSocketPath() may return, is refused.
bool fillAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

bool peerCredentials(int fd, ucred &cred)
{
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
}

bool peerIsOwnUser(int fd)
{
    ucred cred {};
    return peerCredentials(fd, cred) && cred.uid == geteuid();
}

// Held at 0 from below, because a negative time-out would make poll() wait without limit.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Reads exactly n bytes before the deadline.
bool readFully(int fd, char *p, std::size_t n, Clock::time_point deadline)
{
    // One deadline covers the whole read, so a peer sending byte by byte cannot stretch it. The
    // sockets are non-blocking, hence EAGAIN may still follow a successful poll; a return of 0
    // means the peer has closed.
    while (n > 0) {
        pollfd pfd {fd, POLLIN, 0};
        const int r = poll(&pfd, 1, remainingMs(deadline));
        if (r <= 0)
            return false;
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

bool writeFully(int fd, const char *p, std::size_t n, Clock::time_point deadline)
{
    while (n > 0) {
        pollfd pfd {fd, POLLOUT, 0};
        const int r = poll(&pfd, 1, remainingMs(deadline));
        if (r <= 0)
            return false;
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which ends the
        // process by default. After a short send the loop waits for room again.
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0) {
            if (put < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        p += put;
        n -= std::size_t(put);
    }
    return true;
}
}

std::string driverSocketPath()
{
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/')
        return {};
    return std::string(dir) + "/velmora-driver.sock";
}

AudioSystem &pipeWireSystemWithDriverChannel()
{
    // The lambda runs once, on the first call, even with several threads calling. The channel is
    // static because the system is handed its address.
    static PipeWireAudioSystem &system = []() -> PipeWireAudioSystem & {
        static SocketDriverChannel channel;
        PipeWireAudioSystem &s = PipeWireAudioSystem::instance();
        s.setDriverChannel(&channel);
        return s;
    }();
    return system;
}

// ---- client ----

SocketDriverChannel::SocketDriverChannel(std::string path, int timeoutMs, std::string regionPrefix)
    : m_path(std::move(path)), m_timeoutMs(timeoutMs), m_regionPrefix(std::move(regionPrefix))
{
}

SocketDriverChannel::~SocketDriverChannel()
{
    disconnect();
    dropPoll();
}

void SocketDriverChannel::disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SocketDriverChannel::ensureConnected()
{
    if (m_fd >= 0)
        return true;
    m_fd = connectSocket(true);
    return m_fd >= 0;
}

// Returns a connected descriptor that the caller owns, or -1. With `wait` false a full backlog
// fails at once, which keeps pollProperty() from blocking.
int SocketDriverChannel::connectSocket(bool wait)
{
    sockaddr_un addr;
    if (!fillAddress(m_path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A full backlog (a burst of other clients) answers EAGAIN: try again
    // until the call's time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    int rc;
    while ((rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) != 0 && errno == EAGAIN && wait
           && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rc != 0 || !peerIsOwnUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Call with m_mutex held and m_fd open. The failure paths here close the connection, so a late or
// half-read reply cannot be taken for the answer to the next request. `value` is written only when
// the reply's status is kNoError.
Status SocketDriverChannel::exchange(const QByteArray &out, QVariant *value, bool fresh, bool *retry)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    unsigned char prefix[4];
    if (!writeFully(m_fd, out.constData(), std::size_t(out.size()), deadline)
        || !readFully(m_fd, reinterpret_cast<char *>(prefix), 4, deadline)) {
        // On an older connection the driver may have hung up in the meantime, so the request may
        // go out again; on a fresh one the failure is final. Once a length has arrived the driver
        // has answered, and later failures ask for no second try.
        disconnect();
        *retry = !fresh;
        return kErrNotRunning;
    }
    const auto n = wire::bodyLength(prefix);
    if (!n) {
        disconnect();
        return kErrNotRunning;
    }
    QByteArray in(qsizetype(*n), Qt::Uninitialized);
    if (!readFully(m_fd, in.data(), *n, deadline)) {
        disconnect();
        return kErrNotRunning;
    }
    const auto reply = wire::decodeReply(in.constData(), std::size_t(in.size()));
    if (!reply) {
        disconnect();
        return kErrNotRunning;
    }
    if (value && reply->status == kNoError)
        *value = reply->value;
    return reply->status;
}

// The lock spans both attempts, so calls from several threads go out one after another and replies
// cannot be mixed up. Each exchange has its own time-out, so a call can last longer than
// m_timeoutMs.
Status SocketDriverChannel::call(const QByteArray &body, QVariant *value, bool announce)
{
    if (body.isEmpty())
        return kErrBadPropertySize;   // the value cannot be carried
    const QByteArray out = wire::frame(body);
    QByteArray prefix;
    if (announce && !m_regionPrefix.empty()) {
        wire::Request r;
        r.op = wire::Op::Set;
        r.address = {wire::kRegionPrefix, scope::Global, kElementMain};
        r.value = QString::fromStdString(m_regionPrefix);
        prefix = wire::frame(wire::encodeRequest(r));
    }
    std::lock_guard lock(m_mutex);
    // A connection to a driver that has since restarted (or closed it as
    // idle) fails on first use: try once more on a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken before connecting, since afterwards an old and a new connection look the same. The
        // second attempt is fresh, as the failed exchange has closed the first connection.
        const bool fresh = m_fd < 0;
        if (!ensureConnected())
            return kErrNotRunning;
        bool retry = false;
        if (!prefix.isEmpty()) {
            // Whatever the driver answers, the write goes on; only a
            // connection that fails is given up.
            exchange(prefix, nullptr, fresh, &retry);
            if (retry)
                continue;
            if (m_fd < 0)
                return kErrNotRunning;
        }
        const Status st = exchange(out, value, fresh, &retry);
        if (!retry)
            return st;
    }
    return kErrNotRunning;
}

Status SocketDriverChannel::getProperty(const PropertyAddress &address, QVariant &value)
{
    wire::Request r;
    r.op = wire::Op::Get;
    r.address = address;
    return call(wire::encodeRequest(r), &value, false);
}

Status SocketDriverChannel::setProperty(const PropertyAddress &address, const QVariant &value)
{
    wire::Request r;
    r.op = wire::Op::Set;
    r.address = address;
    r.value = value;
    return call(wire::encodeRequest(r), nullptr, true);
}

// The bytes received so far go with the connection; kept, they would upset the framing of the next
// one.
void SocketDriverChannel::dropPoll()
{
    if (m_pollFd >= 0)
        ::close(m_pollFd);
    m_pollFd = -1;
    m_pollPending = false;
    m_pollIn.clear();
}

// What has come of the pending reply: kStillReading until it is whole;
// `lost` tells a connection the driver closed from one that timed out.
Status SocketDriverChannel::takePollReply(QVariant &value, bool &lost)
{
    lost = false;
    char buf[16384];
    for (;;) {
        const ssize_t got = ::recv(m_pollFd, buf, sizeof buf, MSG_DONTWAIT);
        if (got > 0) {
            m_pollIn.append(buf, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            dropPoll();
            lost = true;
            return kErrNotRunning;
        }
        break;
    }
    std::optional<std::uint32_t> n;
    if (m_pollIn.size() >= 4) {
        n = wire::bodyLength(reinterpret_cast<const unsigned char *>(m_pollIn.constData()));
        if (!n) {
            dropPoll();
            return kErrNotRunning;
        }
    }
    // With a body length of 20, 24 bytes are needed; until then the answer is kStillReading, or a
    // failure once m_timeoutMs has passed since the request was sent.
    if (!n || std::size_t(m_pollIn.size()) < 4 + *n) {
        if (Clock::now() - m_pollSent > std::chrono::milliseconds(m_timeoutMs)) {
            dropPoll();
            return kErrNotRunning;
        }
        return kStillReading;
    }
    const auto reply = wire::decodeReply(m_pollIn.constData() + 4, *n);
    // One request is in flight at a time, so bytes beyond its reply mean the stream is out of
    // step.
    if (!reply || std::size_t(m_pollIn.size()) != 4 + *n) {
        dropPoll();
        return kErrNotRunning;
    }
    m_pollIn.clear();
    m_pollPending = false;
    if (reply->status == kNoError)
        value = reply->value;
    return reply->status;
}

// Returns the outcome of the request sent by an earlier call and leaves a new one in flight; a
// first call has nothing to collect and gives kStillReading once its request is sent. The reply is
// not matched against `address`, so a call that changes the property receives the earlier
// property's value. `value` is untouched without a successful reply.
Status SocketDriverChannel::pollProperty(const PropertyAddress &address, QVariant &value)
{
    std::lock_guard lock(m_pollMutex);
    Status result = kStillReading;
    if (m_pollPending) {
        const bool firstOnConnection = m_pollFirst;
        bool lost = false;
        result = takePollReply(value, lost);
        if (result == kStillReading)
            return result;
        // A connection the driver closed (idle, or to make room) after
        // answering on it: asked again on a fresh one.
        if (lost && !firstOnConnection)
            result = kStillReading;
    }
    wire::Request r;
    r.op = wire::Op::Get;
    r.address = address;
    const QByteArray out = wire::frame(wire::encodeRequest(r));
    // A connection the driver closed (idle, or a restart) fails on the
    // first send: once more on a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = m_pollFd < 0;
        // When no connection can be had, a result already collected is still returned.
        if (fresh && (m_pollFd = connectSocket(false)) < 0)
            return result == kStillReading ? kErrNotRunning : result;
        const ssize_t put = ::send(m_pollFd, out.constData(), std::size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A request sent in part counts as failed, since nothing would send the rest; the
        // connection is dropped with it.
        if (put == out.size()) {
            m_pollPending = true;
            m_pollFirst = fresh;
            m_pollSent = Clock::now();
            return result;
        }
        dropPoll();
        if (fresh)
            break;
    }
    return result == kStillReading ? kErrNotRunning : result;
}

// ---- server ----

DriverChannelServer::DriverChannelServer(Handler handler) : DriverChannelServer(std::move(handler), Limits {}) {}

// Wraps a handler that takes no peer, so the rest of the server deals with one handler type.
DriverChannelServer::DriverChannelServer(Handler handler, Limits limits)
    : m_handler([h = std::move(handler)](ChannelPeer &, const PropertyAddress &a, bool set, QVariant &v) {
          return h(a, set, v);
      }),
      m_limits(limits)
{
}

DriverChannelServer::DriverChannelServer(PeerHandler handler) : DriverChannelServer(std::move(handler), Limits {})
{
}

DriverChannelServer::DriverChannelServer(PeerHandler handler, Limits limits)
    : m_handler(std::move(handler)), m_limits(limits)
{
}

DriverChannelServer::~DriverChannelServer()
{
    close();
}

// Closes an earlier run first. On false there is no thread, and `error`, when given, holds the
// reason. m_listenFd is -1 again after a failure, so close() does not unlink a socket that belongs
// to another driver.
bool DriverChannelServer::listen(const std::string &path, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    close();
    sockaddr_un addr;
    if (!fillAddress(path, addr))
        return fail("no usable socket path (XDG_RUNTIME_DIR not set?)");
    // A driver already answering keeps its socket.
    {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live)
            return fail("another driver is listening on " + path);
    }
    struct stat st {};
    // No driver answered on this name, and bind() would fail while it exists. lstat() does not
    // follow a symbolic link, so a link is refused like a plain file.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(path + " exists and is not a socket");
        ::unlink(path.c_str());
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail(std::string("bind: ") + std::strerror(errno));
    ::chmod(path.c_str(), 0600);
    // The file mode is already set by now; clients cannot connect until the socket listens.
    if (::listen(m_listenFd, SOMAXCONN) != 0) {
        ::unlink(path.c_str());
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    if (::pipe2(m_wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::unlink(path.c_str());
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    m_path = path;
    m_refused = 0;
    m_dropped = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

void DriverChannelServer::close()
{
    // The thread is joined before its descriptors are closed, or it could poll a number that has
    // been reused. The handler runs on that thread and so must not call close(), which would wait
    // for itself.
    if (m_thread.joinable()) {
        const char c = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_wakeFd[1], &c, 1);
        m_thread.join();
    }
    for (int &fd : m_wakeFd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

// A round drops late peers, polls, serves the ready ones, removes the dead and then accepts. The
// handler runs on this thread, so a slow one holds up the other clients.
void DriverChannelServer::run()
{
    struct Client
    {
        int fd;
        QByteArray in;    // the request being received
        QByteArray out;   // the reply being sent
        qsizetype sent = 0;
        Clock::time_point lastActive;
        // Further bytes do not move it on, so a peer that trickles a request still meets the stall
        // limit.
        Clock::time_point since;   // start of the half-sent request or untaken reply
        // Handed to the handler by reference with each request, so what it stores there lasts as
        // long as the connection. The address does not: the vector moves its elements.
        ChannelPeer peer;
    };
    std::vector<Client> clients;
    // For time-outs and for making room; peers that hang up or send broken requests go through
    // `dead` and are not counted.
    auto drop = [&](std::size_t i) {
        ++m_dropped;
        ::close(clients[i].fd);
        clients.erase(clients.begin() + std::ptrdiff_t(i));
    };
    // Answers the complete requests in `c.in`, one at a time: the next waits
    // until the reply before it has gone out. False when the peer must go.
    auto serve = [&](Client &c, Clock::time_point now) {
        while (c.out.isEmpty() && c.in.size() >= 4) {
            const auto n = wire::bodyLength(reinterpret_cast<const unsigned char *>(c.in.constData()));
            if (!n)
                return false;
            if (std::size_t(c.in.size()) < 4 + *n)
                return true;
            const auto req = wire::decodeRequest(c.in.constData() + 4, *n);
            c.in.remove(0, qsizetype(4 + *n));
            if (!req)
                return false;
            c.since = now;   // of the reply, then of the next request begun
            wire::Reply reply;
            // In for Set, out for Get; the reply carries it back only for a Get that succeeded.
            QVariant value = req->value;
            reply.status = m_handler(c.peer, req->address, req->op == wire::Op::Set, value);
            if (req->op == wire::Op::Get && reply.status == kNoError)
                reply.value = value;
            c.out = wire::frame(wire::encodeReply(reply));
            c.sent = 0;
            c.since = now;
            // What the socket buffer will not take stays in c.out, and a non-empty c.out switches
            // the next poll to POLLOUT.
            while (c.sent < c.out.size()) {
                const ssize_t put = ::send(c.fd, c.out.constData() + c.sent, std::size_t(c.out.size() - c.sent),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0 && errno == EAGAIN)
                    break;   // the rest when the peer reads
                if (put <= 0)
                    return false;
                c.sent += put;
            }
            if (c.sent == c.out.size())
                c.out.clear();
        }
        return true;
    };
    for (;;) {
        const auto now = Clock::now();
        // Idle and stalled peers go; the poll wakes for the next deadline.
        Clock::time_point next = Clock::time_point::max();
        // Backwards, so that erasing a client does not shift those still to be checked.
        for (std::size_t i = clients.size(); i-- > 0;) {
            const Client &c = clients[i];
            const bool pending = !c.out.isEmpty() || !c.in.isEmpty();
            const auto deadline = pending ? c.since + m_limits.stalled : c.lastActive + m_limits.idle;
            if (deadline <= now)
                drop(i);
            else
                next = std::min(next, deadline);
        }
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        // A peer with an unsent reply is not read from, so its further requests wait in the
        // socket.
        for (const Client &c : clients)
            fds.push_back({c.fd, short(c.out.isEmpty() ? POLLIN : POLLOUT), 0});
        // The cast cuts the fraction off: with 2.7 ms left it gives 2, and the added 1 makes the
        // wait 3 rather than ending it too soon.
        const int timeout = next == Clock::time_point::max()
            ? -1
            : int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        const auto woke = Clock::now();
        std::vector<int> dead;
        // fds[i] belongs to clients[i - 2], so the vector must keep its order and size in this
        // loop; peers to remove are noted in `dead`.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Client &c = clients[i - 2];
            if (!c.out.isEmpty()) {
                // The rest of a reply.
                const ssize_t put = ::send(c.fd, c.out.constData() + c.sent, std::size_t(c.out.size() - c.sent),
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (put <= 0) {
                    dead.push_back(c.fd);
                    continue;
                }
                c.sent += put;
                c.lastActive = woke;
                if (c.sent < c.out.size())
                    continue;
                c.out.clear();
                c.since = woke;
                // Requests that came in behind the last one are already in c.in, and poll() would
                // not report them again.
                if (!serve(c, woke))
                    dead.push_back(c.fd);
                continue;
            }
            char buf[65536];
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got <= 0) {
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                dead.push_back(c.fd);
                continue;
            }
            if (c.in.isEmpty())
                c.since = woke;
            c.in.append(buf, got);
            c.lastActive = woke;
            if (!serve(c, woke))
                dead.push_back(c.fd);
        }
        // Comes before accepting, because accept4() may hand out a number closed here, and erasing
        // by number would then hit the newcomer.
        for (int fd : dead) {
            ::close(fd);
            std::erase_if(clients, [fd](const Client &c) { return c.fd == fd; });
        }
        // The cap on accepts per round lets the loop get back to the connected peers during a
        // burst.
        for (int accepted = 0; (fds[1].revents & POLLIN) && accepted < int(kMaxClients); ++accepted) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            ucred cred {};
            if (!peerCredentials(fd, cred) || cred.uid != geteuid()) {
                ++m_refused;
                ::close(fd);
                continue;
            }
            if (clients.size() >= kMaxClients) {
                // Room for the newcomer: the peer idle the longest goes.
                std::size_t oldest = 0;
                for (std::size_t i = 1; i < clients.size(); ++i)
                    if (clients[i].lastActive < clients[oldest].lastActive)
                        oldest = i;
                drop(oldest);
            }
            const auto t = Clock::now();
            clients.push_back({fd, {}, {}, 0, t, t, {long(cred.pid), unsigned(cred.uid), {}}});
        }
    }
    for (const Client &c : clients)
        ::close(c.fd);
}

} // namespace pal
