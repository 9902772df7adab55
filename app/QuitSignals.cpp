/*
 * Moves quit signals out of signal context, where Qt calls are not allowed: the handler writes one
 * byte to a socket pair, and a notifier in the event loop reads it and posts the quit event.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

int g_signalFds[2] = {-1, -1};

void onQuitSignal(int)
{
    // write() may change errno under the code that was interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

} // namespace

void installQuitSignalHandlers(QCoreApplication *app)
{
    if (g_signalFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        qWarning() << "quit signals: socketpair failed";
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char buf[64];
        // Empties the non-blocking socket, so several signals waiting together post one quit
        // event.
        while (::read(g_signalFds[1], buf, sizeof buf) > 0) {
        }
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    });

    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace velmora
