#pragma once

#include <QString>

struct hid_device_;
typedef struct hid_device_ hid_device;

// Lets a read thread sleep until an open HID handle has input, or until a
// stop descriptor becomes readable, instead of waking on a read time-out.
// One implementation per HID backend.
class HidInputWatch
{
public:
    enum Result {
        Input,    // input (or an error) may be waiting: read without blocking
        Stopped,  // the stop descriptor is readable
        Unusable, // no watch: read with a time-out instead
    };

    HidInputWatch(hid_device *handle, const QString &path);
    ~HidInputWatch();
    HidInputWatch(const HidInputWatch &) = delete;
    HidInputWatch &operator=(const HidInputWatch &) = delete;

    bool usable() const;
    // Blocks until input may be waiting on the handle or stopFd is readable.
    Result wait(int stopFd);

private:
    hid_device *m_handle = nullptr;
    int m_fd = -1;
};
