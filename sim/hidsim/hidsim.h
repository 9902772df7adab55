#pragma once
// Simulated HID devices behind hidapi's C API. Tests and the simulated build
// link this library in place of hidapi; the code above calls hidapi unchanged.

#include <hidapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hidsim {

using Bytes = std::vector<std::uint8_t>;

struct DeviceSpec {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    int interfaceNumber = 0;
    std::uint16_t releaseNumber = 0;
    std::wstring serial;
    std::wstring manufacturer;
    std::wstring product;
};

// Called on the writing thread with each output report, report id first.
using WriteHandler = std::function<void(const std::string &path, const Bytes &report)>;

// Adds a device at the end of the enumeration order. An entry with the same path,
// usage page and usage is replaced; another usage of a known path is a second
// collection of the same interface (listed again, opened as one).
void addDevice(const DeviceSpec &spec, WriteHandler onWrite = {});
// Unplugs a device (every entry of the path): it leaves the enumeration, waiting and later reads of its
// open handles fail, writes fail. Returns false for an unknown path.
bool removeDevice(const std::string &path);
bool hasDevice(const std::string &path);
// Removes every device and clears faults and the call record.
void reset();

// Waits until hid_read_timeout(dev, .., 0) would not return 0 (a report,
// unplugged, closed, a failing read) or stopFd turns readable: 1, 0, or -1
// on error. Counts as a read in progress.
int waitForInput(hid_device *dev, int stopFd);

// Queues an input report for every open handle of the path.
bool pushInput(const std::string &path, const Bytes &report);
// The same, readable from the given time of the steady clock on, however
// late the pushing thread runs. Reports are read in the order pushed.
bool pushInputAt(const std::string &path, const Bytes &report, std::chrono::steady_clock::time_point due);

// Faults.
void setOpenFails(const std::string &path, bool fail);
void setWriteFails(const std::string &path, bool fail);
void setNonblockingFails(const std::string &path, bool fail);
// The next `count` reads of the path's handles return -1 (the device stays).
void failReads(const std::string &path, int count);

struct Record {
    int opens = 0;
    int closes = 0;
    int openHandles = 0;
    int readsInProgress = 0;
    int reads = 0;             // hid_read / hid_read_timeout calls
    int closeDuringRead = 0;   // hid_close while a read of the same handle ran
    int useAfterClose = 0;     // a call on a handle that was already closed
    int writes = 0;
};
Record record();
int openHandleCount(const std::string &path);
// Every output report written to the path since it was added.
std::vector<Bytes> writtenReports(const std::string &path);

} // namespace hidsim
