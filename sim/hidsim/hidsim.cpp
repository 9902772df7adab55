/*
 * Puts hidapi's C functions on top of an in-process registry of simulated devices and handles,
 * with control functions to add devices, inject input and switch on faults. The registry mutex
 * guards all shared state, handle fields included. Input goes from pushInputAt into the queue of
 * each open handle of the path and leaves through hid_read_timeout; output goes from hid_write
 * into the device's written list and then to its handler. Handles name their device by path and
 * look it up again on each call, so a device can be replaced or removed under an open handle.
 * Changes a waiter must see end in wake().
 */
#include "hidsim.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Lies outside the namespace because hidapi.h declares hid_device as this incomplete global
// struct.
struct hid_device_ {
    // Non-blocking, so neither the write in wake() nor the read in waitForInput can stall. If
    // eventfd fails, wakeFd is negative: waitForInput then returns -1, while reads still work
    // through cv.
    hid_device_() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~hid_device_()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    // A copy would close the same descriptor a second time.
    hid_device_(const hid_device_ &) = delete;
    hid_device_ &operator=(const hid_device_ &) = delete;

    std::string path;
    bool nonblocking = false;
    bool closed = false;
    // Never cleared again: after an unplug the handle stays dead even if the path is added anew,
    // and the caller must open a new one.
    bool gone = false;
    // Threads now inside hid_read_timeout or waitForInput; while it is above zero, reset() must
    // not free the handle.
    int readers = 0;
    using Clock = std::chrono::steady_clock;
    struct Input {
        hidsim::Bytes report;
        Clock::time_point due;
    };
    // Only the front is tested for being due, so order beats time: with a first report due in 50
    // ms and a second due in 10 ms, both become readable at 50 ms.
    std::deque<Input> queue;
    std::condition_variable cv;
    // Counts changes for waitForInput (a descriptor a waiter can poll).
    int wakeFd = -1;
    std::wstring error;

    // Whether the first report may be read.
    bool inputDue() const { return !queue.empty() && queue.front().due <= Clock::now(); }

    // Wakes every waiter of the handle; called with the registry locked.
    void wake()
    {
        // cv serves hid_read_timeout, the descriptor serves waitForInput.
        cv.notify_all();
        if (wakeFd >= 0) {
            // The eventfd adds up what is written: three wakes before the waiter runs leave a
            // count of 3, which one read takes and sets back to 0.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }
};

namespace hidsim {
namespace {

struct Device {
    DeviceSpec spec;
    WriteHandler onWrite;
    bool openFails = false;
    bool writeFails = false;
    bool nonblockingFails = false;
    // Shared by all handles of the path; each read that fails because of it takes one off.
    int failingReads = 0;
    std::vector<Bytes> written;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Device>> devices;   // enumeration order
    std::vector<std::unique_ptr<hid_device_>> handles; // kept until reset() so late calls stay safe
    Record record;
    std::wstring globalError;
};

Registry &reg()
{
    // Built on first use, so calls made during static initialisation find a complete registry.
    static Registry r;
    return r;
}

// Needs the registry mutex held. When several collections share a path the first entry is
// returned, so the faults set by path and the written reports live on that one.
std::shared_ptr<Device> findLocked(const std::string &path)
{
    for (auto &d : reg().devices)
        if (d->spec.path == path)
            return d;
    return nullptr;
}

// Uses malloc because hid_free_enumeration releases the strings with free. The extra element
// carries the terminator.
wchar_t *wdup(const std::wstring &s)
{
    auto *p = static_cast<wchar_t *>(std::malloc((s.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Each open makes a handle with its own empty queue, so two handles of one path each get their own
// copy of a pushed report, and reports pushed before the open are not seen.
hid_device_ *openLocked(const std::shared_ptr<Device> &dev)
{
    Registry &r = reg();
    if (dev->openFails) {
        r.globalError = L"simulated open failure";
        return nullptr;
    }
    auto h = std::make_unique<hid_device_>();
    h->path = dev->spec.path;
    hid_device_ *raw = h.get();
    r.handles.push_back(std::move(h));
    r.record.opens++;
    r.record.openHandles++;
    r.globalError.clear();
    return raw;
}

// Gate for calls on a handle, with the mutex held. Null is refused without a trace; a closed
// handle is also counted in useAfterClose, which works because hid_close leaves the object
// allocated.
bool checkHandleLocked(hid_device_ *dev)
{
    if (!dev)
        return false;
    if (dev->closed) {
        reg().record.useAfterClose++;
        return false;
    }
    return true;
}

} // namespace

void addDevice(const DeviceSpec &spec, WriteHandler onWrite)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    auto dev = std::make_shared<Device>();
    dev->spec = spec;
    dev->onWrite = std::move(onWrite);
    for (auto &d : r.devices) {
        if (d->spec.path == spec.path && d->spec.usagePage == spec.usagePage && d->spec.usage == spec.usage) {
            // The replacement keeps its place in the enumeration but starts with no faults and no
            // written reports. Open handles of the path use it from their next lookup on.
            d = dev;
            return;
        }
    }
    r.devices.push_back(dev);
}

bool removeDevice(const std::string &path)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    const bool found = std::erase_if(r.devices, [&](const std::shared_ptr<Device> &d) { return d->spec.path == path; }) > 0;
    for (auto &h : r.handles) {
        if (h->path == path && !h->closed) {
            // Reads test gone before the queue, so reports still queued here are no longer
            // delivered.
            h->gone = true;
            h->wake();
        }
    }
    return found;
}

bool hasDevice(const std::string &path)
{
    std::lock_guard lock(reg().mutex);
    return findLocked(path) != nullptr;
}

void reset()
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    r.devices.clear();
    // Handles still open stay allocated; only closed ones nobody reads are dropped.
    std::erase_if(r.handles, [](const std::unique_ptr<hid_device_> &h) { return h->closed && h->readers == 0; });
    // Ends blocked reads and waits on the surviving handles; their threads still use these objects
    // after waking.
    for (auto &h : r.handles) {
        h->gone = true;
        h->wake();
    }
    // The surviving open handles are counted again so that closing them later brings openHandles
    // back to 0 instead of below it.
    r.record = Record{};
    for (auto &h : r.handles)
        if (!h->closed)
            r.record.openHandles++;
}

bool pushInput(const std::string &path, const Bytes &report)
{
    // The earliest time point is always in the past, so the report is due at once, though it still
    // queues behind earlier ones.
    return pushInputAt(path, report, std::chrono::steady_clock::time_point::min());
}

bool pushInputAt(const std::string &path, const Bytes &report, std::chrono::steady_clock::time_point due)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    // The result tells only whether the path is known: with no open handle the report is dropped
    // and the call still returns true.
    if (!findLocked(path))
        return false;
    for (auto &h : r.handles) {
        if (h->path == path && !h->closed && !h->gone) {
            h->queue.push_back({report, due});
            h->wake();
        }
    }
    return true;
}

void setOpenFails(const std::string &path, bool fail)
{
    std::lock_guard lock(reg().mutex);
    if (auto d = findLocked(path))
        d->openFails = fail;
}

void setWriteFails(const std::string &path, bool fail)
{
    std::lock_guard lock(reg().mutex);
    if (auto d = findLocked(path))
        d->writeFails = fail;
}

void setNonblockingFails(const std::string &path, bool fail)
{
    std::lock_guard lock(reg().mutex);
    if (auto d = findLocked(path))
        d->nonblockingFails = fail;
}

void failReads(const std::string &path, int count)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    if (auto d = findLocked(path))
        d->failingReads = count;
    // Wakes readers that are already blocked, so the fault hits them at once. With a count of 2
    // the next two reads return -1 and the third behaves normally; queued reports stay queued
    // meanwhile.
    for (auto &h : r.handles)
        if (h->path == path)
            h->wake();
}

Record record()
{
    std::lock_guard lock(reg().mutex);
    return reg().record;
}

int openHandleCount(const std::string &path)
{
    std::lock_guard lock(reg().mutex);
    int n = 0;
    for (auto &h : reg().handles)
        if (h->path == path && !h->closed)
            n++;
    return n;
}

std::vector<Bytes> writtenReports(const std::string &path)
{
    std::lock_guard lock(reg().mutex);
    if (auto d = findLocked(path))
        return d->written;
    return {};
}

int waitForInput(hid_device *dev, int stopFd)
{
    Registry &r = reg();
    std::unique_lock lock(r.mutex);
    if (!checkHandleLocked(dev) || dev->wakeFd < 0)
        return -1;
    // Keeps the handle allocated across the unlocked poll below, even if another thread closes it
    // and calls reset().
    dev->readers++;
    r.record.readsInProgress++;
    int result = 1;
    // A wake only says that something changed, so the state is tested again under the lock on each
    // round.
    for (;;) {
        auto d = findLocked(dev->path);
        if (dev->gone || dev->closed || dev->inputDue() || (d && d->failingReads > 0))
            break;
        // A report not yet due ends the wait when it is.
        int timeoutMs = -1;
        // Rounded up: with 2.3 ms left the poll lasts 3 ms. Rounding down would wake too early and
        // then spin with a time-out of 0. The lower bound covers a report that fell due since the
        // test above, as a negative value would mean waiting without end.
        if (!dev->queue.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(dev->queue.front().due
                                                                            - std::chrono::steady_clock::now());
            timeoutMs = int(std::max<std::int64_t>(0, left.count()));
        }
        // The lock must be free during the poll or nobody could push or close. A wake that lands
        // between here and the poll is not lost, because the eventfd stays readable until it is
        // read.
        lock.unlock();
        pollfd fds[2] = {{dev->wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeoutMs);
        // Empties the counter; left as it is, it would make each following poll return at once.
        if (n > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(dev->wakeFd, &count, sizeof count);
        }
        lock.lock();
        if (n < 0 && errno != EINTR) {
            result = -1;
            break;
        }
        // Takes hang-up and error on stopFd as a stop too. If a stop and a report arrive together
        // the stop wins and the report stays queued, but a report already due on entry returns 1
        // without a look at stopFd.
        if (n > 0 && fds[1].revents) {
            result = 0;
            break;
        }
    }
    dev->readers--;
    r.record.readsInProgress--;
    return result;
}

} // namespace hidsim

using namespace hidsim;

extern "C" {

int hid_init(void) { return 0; }
int hid_exit(void) { return 0; }

// An id of 0 matches any device. The list is allocated for the caller, who hands it to
// hid_free_enumeration.
struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    hid_device_info *head = nullptr;
    // Points at the link to fill next, so entries are appended in registry order without a special
    // case for the first.
    hid_device_info **tail = &head;
    for (auto &d : r.devices) {
        const DeviceSpec &s = d->spec;
        if (vendor_id && s.vendorId != vendor_id)
            continue;
        if (product_id && s.productId != product_id)
            continue;
        // Zeroed memory leaves next null, which ends the list at the last entry.
        auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(s.path.c_str());
        info->vendor_id = s.vendorId;
        info->product_id = s.productId;
        info->serial_number = wdup(s.serial);
        info->release_number = s.releaseNumber;
        info->manufacturer_string = wdup(s.manufacturer);
        info->product_string = wdup(s.product);
        info->usage_page = s.usagePage;
        info->usage = s.usage;
        info->interface_number = s.interfaceNumber;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(struct hid_device_info *devs)
{
    while (devs) {
        // Read before the node is freed.
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

// Takes the first match in enumeration order, and a null serial accepts any. Unlike in
// hid_enumerate, an id of 0 is no wildcard here. If the match has its open fault set the call
// fails without trying further devices.
hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    for (auto &d : r.devices) {
        if (d->spec.vendorId != vendor_id || d->spec.productId != product_id)
            continue;
        if (serial_number && d->spec.serial != serial_number)
            continue;
        return openLocked(d);
    }
    r.globalError = L"no such device";
    return nullptr;
}

hid_device *hid_open_path(const char *path)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    auto d = path ? findLocked(path) : nullptr;
    if (!d) {
        r.globalError = L"no such device";
        return nullptr;
    }
    return openLocked(d);
}

int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    std::lock_guard lock(reg().mutex);
    if (!checkHandleLocked(dev))
        return -1;
    auto d = findLocked(dev->path);
    if (!d || d->nonblockingFails) {
        dev->error = L"simulated set_nonblocking failure";
        return -1;
    }
    // Only stored here; hid_read turns it into a time-out, and hid_read_timeout ignores it.
    dev->nonblocking = nonblock != 0;
    return 0;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    // The handler and its arguments are copied under the lock and used after it is released. A
    // handler that answers with pushInput takes the same non-recursive mutex and would otherwise
    // deadlock.
    WriteHandler handler;
    std::string path;
    Bytes report(data, data + length);
    {
        Registry &r = reg();
        std::lock_guard lock(r.mutex);
        if (!checkHandleLocked(dev))
            return -1;
        auto d = findLocked(dev->path);
        // Both tests are needed: after an unplug and a new addDevice the lookup succeeds again,
        // but the old handle is still gone.
        if (!d || dev->gone || d->writeFails || length == 0) {
            dev->error = L"simulated write failure";
            return -1;
        }
        r.record.writes++;
        // Recorded before the handler runs, so writtenReports called from the handler already
        // includes this report.
        d->written.push_back(report);
        handler = d->onWrite;
        path = dev->path;
    }
    if (handler)
        handler(path, report);
    return static_cast<int>(length);
}

// A negative time waits without limit, 0 only polls, and a positive one sets a fixed deadline that
// wake-ups do not extend. Returns the bytes copied, 0 on time-out, or -1.
int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    Registry &r = reg();
    std::unique_lock lock(r.mutex);
    if (!checkHandleLocked(dev))
        return -1;
    dev->readers++;
    r.record.readsInProgress++;
    r.record.reads++;
    // Looks the device up each time because it may be replaced or removed while the wait has
    // released the lock.
    auto ready = [&] {
        auto d = findLocked(dev->path);
        return dev->gone || dev->closed || dev->inputDue() || (d && d->failingReads > 0);
    };
    // Until ready or the time-out; a report not yet due wakes the wait when it is.
    const auto deadline = milliseconds < 0 ? std::chrono::steady_clock::time_point::max()
                                           : std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (milliseconds != 0 && !ready() && std::chrono::steady_clock::now() < deadline) {
        // With 100 ms to the deadline and the first report due in 30 ms, the wait ends at 30 ms
        // and the loop condition finds the report.
        const auto until = dev->queue.empty() ? deadline : std::min(deadline, dev->queue.front().due);
        // A wait without limit never hands the maximum time point to wait_until, where converting
        // it could overflow.
        if (until == std::chrono::steady_clock::time_point::max())
            dev->cv.wait(lock);
        else
            dev->cv.wait_until(lock, until);
    }
    int result = 0;
    auto d = findLocked(dev->path);
    // The order sets the priority: a lost or closed handle first, then an injected failure, then
    // data. If none applies the time ran out and the result stays 0.
    if (dev->gone || dev->closed) {
        dev->error = L"device disconnected";
        result = -1;
    } else if (d && d->failingReads > 0) {
        d->failingReads--;
        dev->error = L"simulated read failure";
        result = -1;
    } else if (dev->inputDue()) {
        Bytes report = std::move(dev->queue.front().report);
        dev->queue.pop_front();
        // A report is consumed whole: reading 64 bytes into a buffer of 8 returns 8 and the other
        // 56 are lost.
        size_t n = std::min(length, report.size());
        std::memcpy(data, report.data(), n);
        result = static_cast<int>(n);
    }
    dev->readers--;
    r.record.readsInProgress--;
    return result;
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    // The flag is fetched in its own scope because hid_read_timeout locks the same mutex. A null
    // handle passes through and gets its -1 there.
    bool nonblocking;
    {
        std::lock_guard lock(reg().mutex);
        nonblocking = dev && dev->nonblocking;
    }
    return hid_read_timeout(dev, data, length, nonblocking ? 0 : -1);
}

void hid_close(hid_device *dev)
{
    Registry &r = reg();
    std::lock_guard lock(r.mutex);
    // A second close counts as use after close and leaves closes and openHandles alone.
    if (!checkHandleLocked(dev))
        return;
    // Threads in waitForInput count as readers too.
    if (dev->readers > 0)
        r.record.closeDuringRead++;
    // The object is only marked, not freed, so a blocked reader can wake, see the flag and return
    // -1.
    dev->closed = true;
    dev->queue.clear();
    dev->wake();
    r.record.closes++;
    r.record.openHandles--;
}

// A null handle asks for the last open error. The pointer leads into the stored string, so copy
// the text before a later call changes it. A handle's text is not cleared by later successes.
const wchar_t *hid_error(hid_device *dev)
{
    std::lock_guard lock(reg().mutex);
    if (!dev)
        return reg().globalError.empty() ? nullptr : reg().globalError.c_str();
    return dev->error.empty() ? nullptr : dev->error.c_str();
}

// These requests are not simulated: they fail without setting an error text or touching the
// record.
int hid_send_feature_report(hid_device *, const unsigned char *, size_t) { return -1; }
int hid_get_feature_report(hid_device *, unsigned char *, size_t) { return -1; }
int hid_get_input_report(hid_device *, unsigned char *, size_t) { return -1; }

// Shared by the three string getters; the member pointer selects the field. The text comes from
// the first entry of the path, and the call fails once the path is removed.
static int copyString(hid_device *dev, wchar_t *string, size_t maxlen, std::wstring DeviceSpec::*field)
{
    std::lock_guard lock(reg().mutex);
    if (!checkHandleLocked(dev) || !string || maxlen == 0)
        return -1;
    auto d = findLocked(dev->path);
    if (!d)
        return -1;
    const std::wstring &s = d->spec.*field;
    // wcsncpy adds no terminator when the text fills the buffer, so the last element is set by
    // hand: with maxlen 4, "ABCDE" becomes "ABC", and the result is still 0.
    std::wcsncpy(string, s.c_str(), maxlen);
    string[maxlen - 1] = L'\0';
    return 0;
}

int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return copyString(dev, string, maxlen, &DeviceSpec::manufacturer);
}

int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return copyString(dev, string, maxlen, &DeviceSpec::product);
}

int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return copyString(dev, string, maxlen, &DeviceSpec::serial);
}

int hid_get_indexed_string(hid_device *, int, wchar_t *, size_t) { return -1; }

struct hid_device_info *hid_get_device_info(hid_device *) { return nullptr; }

const struct hid_api_version *hid_version(void)
{
    // Reports the version of the hidapi header this was built against.
    static const hid_api_version v{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &v;
}

const char *hid_version_str(void) { return HID_API_VERSION_STR; }

} // extern "C"
