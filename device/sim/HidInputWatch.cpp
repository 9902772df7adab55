// Simulated HID: the simulated layer waits on the handle itself.
#include "HidInputWatch.h"

#include "hidsim.h"

HidInputWatch::HidInputWatch(hid_device *handle, const QString &) : m_handle(handle) {}

HidInputWatch::~HidInputWatch() = default;

bool HidInputWatch::usable() const
{
    return m_handle != nullptr;
}

HidInputWatch::Result HidInputWatch::wait(int stopFd)
{
    switch (hidsim::waitForInput(m_handle, stopFd)) {
    case 1:
        return Input;
    case 0:
        return Stopped;
    default:
        return Unusable;
    }
}
