/*
 * Opens the hidapi interfaces that match a vendor, product and usage page, and moves reports in
 * both directions. Each opening gets an entry in a map keyed by device path and a read thread that
 * emits incoming reports as signals; output reports are written on the caller's thread. The map is
 * guarded by one mutex, which is released before any device I/O or signal. Stopping takes the
 * entry out of the map first, then wakes the reader, and leaves the closing of the handle to a
 * pool task that waits until neither reader nor writer uses it.
 */
#include "HIDDevice.h"
#include "HidInputWatch.h"
#include "ThreadLatency.h"

#include <QDebug>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <hidapi.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// Used only when there is nothing to wait on; it then bounds how late a reader notices its stop.
constexpr int kReadTimeoutMs = 50;
constexpr int kReportSize = 65;
// A read thread does a few microseconds of work per report: short slices let
// its wake-up run at once on a busy machine.
constexpr int kReadSliceUs = 100;

void waitFor(const std::shared_ptr<std::atomic_bool> &done)
{
    // The acquire pairs with the release store at the end of readLoop, so all the reader did is
    // finished when this returns.
    while (!done->load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace

// Non-blocking, so signal() cannot hang its caller.
ReadStop::ReadStop() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReadStop::~ReadStop()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ReadStop::signal()
{
    if (m_fd < 0)
        return;
    // An eventfd takes an 8-byte integer and adds it to its counter; any count above zero makes
    // the descriptor readable.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

HIDDevice::HIDDevice(QObject *parent) : QObject(parent) {}

HIDDevice::~HIDDevice()
{
    stopAllDevices();
    // Read threads touch this object until their last act; let them finish.
    for (const auto &done : std::as_const(m_readers))
        waitFor(done);
}

void HIDDevice::connect(unsigned short vendorId, unsigned short productId, int usagePage)
{
    m_vendorId = vendorId;
    m_productId = productId;
    m_usagePage = usagePage;

    hid_device_info *list = hid_enumerate(vendorId, productId);
    for (hid_device_info *cur = list; cur; cur = cur->next) {
        if (cur->usage_page != usagePage)
            continue;
        const QString path = QString::fromUtf8(cur->path);
        {
            // Held for the lookup only: opening a device can take time, and senders need the same
            // lock.
            QMutexLocker locker(&m_lock);
            if (m_devices.contains(path))
                continue;
        }
        qDebug() << " hid_open_path " << path;
        hid_device *handle = hid_open_path(cur->path);
        if (!handle) {
            // The scan retries every few seconds: say it once per path.
            if (!m_openFailuresLogged.contains(path)) {
                m_openFailuresLogged.insert(path);
                // There is no handle to ask after a failed open, so hidapi's global error is read.
                const wchar_t *err = hid_error(nullptr);
                const int accessError =
                    ::access(cur->path, R_OK | W_OK) == 0 ? 0 : errno;
                qWarning().noquote()
                    << "hid_open_path failed:" << path
                    << (err ? QString::fromWCharArray(err) : QString()) << "-"
                    << openFailureReason(path, accessError);
            }
            continue;
        }
        // A later failure on this path is logged again.
        m_openFailuresLogged.remove(path);
        const int res = hid_set_nonblocking(handle, 1);
        if (res < 0) {
            qWarning() << "hid_set_nonblocking failed:" << res;
            // The handle is not in the map yet, so nobody else would close it.
            hid_close(handle);
            continue;
        }
        {
            QMutexLocker locker(&m_lock);
            DeviceInfo info;
            info.handle = handle;
            info.running = true;
            // Unique per opening: if a path is opened as 1, stopped and reopened as 2, the late
            // cleanup of reader 1 sees the 2 and leaves the new entry alone.
            info.generation = ++m_generation;
            info.writeGate = std::make_shared<DeviceInfo::WriteGate>();
            m_devices.insert(path, info);
        }
        // Called after the entry is inserted, which it looks up, and with the lock released,
        // because it takes the non-recursive mutex itself.
        startDataReadThread(path);
        emit deviceConnected(path);
    }
    // Frees the path strings too, so cur->path is not to be kept beyond this point.
    hid_free_enumeration(list);
}

QString HIDDevice::openFailureReason(const QString &path, int accessError)
{
    switch (accessError) {
    case 0:
        return QStringLiteral("the device node is accessible; another program may hold it");
    case EACCES:
    case EPERM:
        return QStringLiteral("no read and write access to %1: install the udev rule "
                              "70-velmora-microphones.rules (installed with the package in "
                              "/usr/lib/udev/rules.d), then unplug and replug the microphone")
            .arg(path);
    case ENOENT:
        return QStringLiteral("the device node %1 does not exist (unplugged?)").arg(path);
    default:
        return QStringLiteral("cannot access %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(accessError)));
    }
}

void HIDDevice::startDataReadThread(const QString &path)
{
    auto done = std::make_shared<std::atomic_bool>(false);
    auto stop = std::make_shared<ReadStop>();
    QThread *thread = nullptr;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_devices.find(path);
        if (it == m_devices.end() || it->readThread)
            return;
        const quint64 generation = it->generation;
        // The flag and the stop event are captured as shared pointers, because stopDevice may
        // erase the entry while the thread still uses them.
        thread = QThread::create([this, path, generation, done, stop] { readLoop(path, generation, done, stop); });
        it->readThread = thread;
        it->readDone = done;
        it->stop = stop;
    }
    m_readers.append(done);
    // Drops the flags of finished readers, so reconnects do not make the list grow.
    m_readers.removeIf([&](const auto &d) { return d != done && d->load(); });
    // Qualified because this class's own connect() hides QObject's.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void HIDDevice::readLoop(const QString &path, quint64 generation, const std::shared_ptr<std::atomic_bool> &done,
                         const std::shared_ptr<ReadStop> &stop)
{
    // Declared first and so destroyed last: the flag is set on every return path, and only after
    // the watch on the handle is gone. The closing task may then free the handle.
    struct DoneGuard {
        std::shared_ptr<std::atomic_bool> flag;
        ~DoneGuard() { flag->store(true, std::memory_order_release); }
    } guard{done};
    threadlatency::setSlice(kReadSliceUs);

    hid_device *handle = nullptr;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_devices.constFind(path);
        if (it == m_devices.constEnd() || !it->running)
            return;
        handle = it->handle;
    }
    // A path reopened after this thread's stop belongs to a newer handle and
    // its own thread; this thread must leave it alone.
    auto stillMine = [&] {
        // The caller must hold m_lock.
        auto it = m_devices.constFind(path);
        return it != m_devices.constEnd() && it->running && it->generation == generation;
    };
    if (handle) {
        // Sleeps until a report comes or the stop is signalled; reads with a
        // time-out only where the backend offers nothing to wait on.
        HidInputWatch watch(handle, path);
        bool watching = watch.usable() && stop->fd() >= 0;
        unsigned char buf[kReportSize];
        while (!QThread::currentThread()->isInterruptionRequested()) {
            {
                QMutexLocker locker(&m_lock);
                if (!stillMine())
                    break;
            }
            // While watching, the read returns at once, so queued reports are emitted one after
            // another and the thread sleeps only after a read gives 0. Otherwise the read itself
            // waits, up to 50 ms.
            const int n = hid_read_timeout(handle, buf, sizeof buf, watching ? 0 : kReadTimeoutMs);
            if (n > 0) {
                // Emitted on the read thread, so directly connected receivers run here; the bytes
                // are copied because buf is reused.
                emit dataReceived(path, QByteArray(reinterpret_cast<const char *>(buf), n));
            } else if (n < 0) {
                qWarning() << "HIDDevice: 读取错误，设备可能已断开:" << path;
                break;
            } else if (watching) {
                const HidInputWatch::Result woke = watch.wait(stop->fd());
                if (woke == HidInputWatch::Stopped)
                    break;
                // Any result other than input or a stop switches this reader to timed reads for
                // the rest of its life.
                watching = woke == HidInputWatch::Input;
            }
        }
    }
    qDebug() << "HIDDevice: 读线程退出，调度主线程清理:" << path;
    // After a read error this is what removes the device; after a requested stop the entry is
    // already gone and nothing happens. It is posted before the completion flag is set, while the
    // destructor still waits for this thread.
    QMetaObject::invokeMethod(this, [this, path, generation] {
        {
            QMutexLocker locker(&m_lock);
            auto it = m_devices.constFind(path);
            if (it == m_devices.constEnd() || it->generation != generation)
                return;
        }
        stopDevice(path);
    }, Qt::QueuedConnection);
}

void HIDDevice::stopDevice(const QString &path)
{
    DeviceInfo info;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_devices.find(path);
        if (it == m_devices.end())
            return;
        it->running = false;
        info = *it;
        // Erasing under the lock makes one caller the owner of the handle: a second stop finds
        // nothing, so the handle is closed once and the disconnect is announced once.
        m_devices.erase(it);
    }
    if (info.readThread && info.readThread->isRunning())
        info.readThread->requestInterruption();
    // Wakes a reader asleep in its wait, which the interruption request alone would not do.
    if (info.stop)
        info.stop->signal();
    if (info.handle) {
        hid_device *handle = info.handle;
        std::shared_ptr<std::atomic_bool> done = info.readDone;
        std::shared_ptr<DeviceInfo::WriteGate> gate = info.writeGate;
        // Captures no this, so the task may outlive the object. It waits for the reader before
        // closing, since hid_close frees the handle, and does so in the pool to keep the caller
        // from blocking.
        QThreadPool::globalInstance()->start([handle, done, gate] {
            if (done)
                waitFor(done);
            std::lock_guard lock(gate->mutex);
            // A sender that copied the handle before the entry was erased finds this set and gives
            // up instead of writing to a freed handle.
            gate->closed = true;
            hid_close(handle);
        });
    }
    // Does not wait for the close. The lock is free and the entry gone, so a receiver can call
    // isConnected() and gets the state after the removal.
    emit deviceDisconnected(path);
}

void HIDDevice::stopAllDevices()
{
    // Works on a copy of the keys, because stopDevice locks the map and erases from it.
    QStringList paths;
    {
        QMutexLocker locker(&m_lock);
        paths = m_devices.keys();
    }
    for (const QString &path : std::as_const(paths))
        stopDevice(path);
    QMutexLocker locker(&m_lock);
    m_devices.clear();
}

bool HIDDevice::sendData(const QByteArray &data)
{
    QStringList paths;
    {
        QMutexLocker locker(&m_lock);
        for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
            if (it->running)
                paths.append(it.key());
    }
    bool any = false;
    // The call stands before the "or", so a success on one device does not skip the others; one
    // success is enough for true.
    for (const QString &path : std::as_const(paths))
        any = sendData(path, data) || any;
    return any;
}

bool HIDDevice::sendData(const QString &path, const QByteArray &data)
{
    hid_device *handle = nullptr;
    std::shared_ptr<DeviceInfo::WriteGate> gate;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_devices.constFind(path);
        if (it == m_devices.constEnd()) {
            qDebug() << "Device not found";
            return false;
        }
        if (!it->running) {
            qDebug() << "Device not connected";
            return false;
        }
        handle = it->handle;
        gate = it->writeGate;
    }
    // Taken after m_lock is released, so a slow write holds up only this device's other writers
    // and its close.
    std::lock_guard lock(gate->mutex);
    if (gate->closed)
        return false;
    // hidapi expects the report number as the first byte, so the caller has to put it into data.
    const int res = hid_write(handle, reinterpret_cast<const unsigned char *>(data.constData()),
                              size_t(data.size()));
    if (res == -1) {
        qDebug() << "Failed to write to device:" << path << "data: " << data.toHex();
        return false;
    }
    return true;
}

bool HIDDevice::isConnected()
{
    QMutexLocker locker(&m_lock);
    // Counts entries, so a device whose read failed still counts until its queued cleanup has run.
    return !m_devices.isEmpty();
}

QStringList HIDDevice::getConnectedDevices() const
{
    QMutexLocker locker(&m_lock);
    return m_devices.keys();
}
