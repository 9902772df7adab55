// hidraw: a second descriptor on the same node. hidraw gives every open file
// its own copy of each input report, so this one turns readable whenever the
// handle's does; it is emptied after each wake and only serves to wait on.
#include "HidInputWatch.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

HidInputWatch::HidInputWatch(hid_device *handle, const QString &path) : m_handle(handle)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

HidInputWatch::~HidInputWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HidInputWatch::usable() const
{
    return m_fd >= 0;
}

HidInputWatch::Result HidInputWatch::wait(int stopFd)
{
    if (m_fd < 0)
        return Unusable;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r;
    do {
        r = ::poll(fds, 2, -1);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return Unusable;
    if (fds[1].revents)
        return Stopped;
    bool broken = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    unsigned char report[4096];
    while (!broken) {
        const ssize_t n = ::read(m_fd, report, sizeof report);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        // End of file: the descriptor stays readable with nothing to read.
        broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (broken) {
        // Unplugged or failing: the handle's own read reports it; time-outs
        // from here on, so a watch that stays readable cannot spin.
        ::close(m_fd);
        m_fd = -1;
        return Unusable;
    }
    return Input;
}
