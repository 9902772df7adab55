/*
 * Changes how the calling thread is scheduled, either with a shorter run slice under its present
 * policy or with real-time priority. The real-time request tries the kernel directly and turns to
 * RealtimeKit over D-Bus only when that is refused. Each function acts on its caller, so it has to
 * run on the thread that is to change. Outside Linux every request reports failure.
 */
#include "ThreadLatency.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {
// The kernel's struct sched_attr (first version, 48 bytes).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // the fair scheduler's requested slice, in ns
    std::uint64_t deadline;
    std::uint64_t period;
};
} // namespace

// Reads the thread's attributes and writes them back with only the slice changed, which keeps its
// policy and nice value.
bool threadlatency::setSlice(int microseconds)
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) != 0)
        return false;
    // Only the fair policies take a slice; real-time and idle threads are left alone.
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)
        return false;
    // Tells the kernel which version of the struct it is given.
    attr.size = sizeof attr;
    attr.flags &= 0x01; // SCHED_FLAG_RESET_ON_FORK stays as it was
    // Nanoseconds: 100 us becomes 100,000. Zero or less asks for the default slice.
    attr.runtime = microseconds > 0 ? std::uint64_t(microseconds) * 1000 : 0;
    return syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
#else
    (void)microseconds;
    return false;
#endif
}

namespace {
const QString kRtkitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kRtkitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
// Limits each blocking call; a real-time request makes up to three, so a silent service can hold
// the thread for about 900 ms.
constexpr int kRtkitTimeoutMs = 300;

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// A property of the RealtimeKit service, or `fallback` when it has none.
qlonglong rtkitProperty(const QDBusConnection &bus, const QString &name, qlonglong fallback)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kRtkitService, kRtkitPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kRtkitService << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kRtkitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fallback;
    bool ok = false;
    // Properties.Get wraps the value in a variant; one that is not a number leaves ok false and
    // gives the fallback.
    const qlonglong v = reply.arguments().constFirst().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok ? v : fallback;
}
} // namespace

bool threadlatency::setRealtimeThroughRtkit(const QDBusConnection &bus, int priority, QString *why)
{
    if (!bus.isConnected()) {
        setWhy(why, QStringLiteral("no system bus"));
        return false;
    }
    // Without this property the limit equals the requested priority, so the request goes out
    // unchanged.
    const qlonglong maxPriority = rtkitProperty(bus, QStringLiteral("MaxRealtimePriority"), priority);
    const qlonglong maxRtTimeUs = rtkitProperty(bus, QStringLiteral("RTTimeUSecMax"), 200000);
    if (maxPriority < 1) {
        setWhy(why, QStringLiteral("RealtimeKit grants no real-time priority"));
        return false;
    }
    // RealtimeKit serves only a process whose real-time threads are bounded
    // in the processor time they may take without blocking.
    rlimit limit{};
    // An unreadable limit counts as unlimited, so that the bound below is still set.
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        limit.rlim_max = RLIM_INFINITY;
    // Only ever lowered: a hard limit already within the bound stays, as an unprivileged process
    // could not raise it again.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(maxRtTimeUs)) {
        limit.rlim_cur = limit.rlim_max = rlim_t(maxRtTimeUs);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            setWhy(why, QStringLiteral("RLIMIT_RTTIME cannot be set: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kRtkitService, kRtkitPath, kRtkitService,
                                                       QStringLiteral("MakeThreadRealtime"));
    // The service wants the kernel's thread id, not a pthread handle. The priority is capped: 10
    // with a maximum of 5 asks for 5.
    call << quint64(syscall(SYS_gettid)) << quint32(std::min<qlonglong>(priority, maxPriority));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kRtkitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        setWhy(why, QStringLiteral("RealtimeKit: %1").arg(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                                          : reply.errorMessage()));
        return false;
    }
    return true;
}

bool threadlatency::setRealtime(int priority, QString *why)
{
    sched_param param{};
    param.sched_priority = priority;
    // Pid 0 means the calling thread. The reset flag is part of the policy argument and keeps
    // children from inheriting real-time scheduling.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return true;
    return setRealtimeThroughRtkit(QDBusConnection::systemBus(), priority, why);
}

#else

bool threadlatency::setRealtime(int, QString *why)
{
    if (why)
        *why = QStringLiteral("no real-time scheduling on this system");
    return false;
}

bool threadlatency::setRealtimeThroughRtkit(const QDBusConnection &, int, QString *why)
{
    // Shares the stub above, so that both give the same reason.
    return setRealtime(0, why);
}

bool threadlatency::setSlice(int)
{
    return false;
}

#endif
