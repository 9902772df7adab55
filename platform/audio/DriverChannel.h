#pragma once

#include "AudioSystem.h"

#include <string>

namespace pal {

// The other end of one connection to the driver, as the connection proves
// it (peer credentials taken when it was accepted).
struct ChannelPeer
{
    long pid = 0;
    unsigned uid = 0;
    // What the peer announced on this connection (the prefix of its
    // regions); it goes with the connection.
    std::string announced;
};

// Carries the virtual driver's custom properties (prop::AppRouting,
// prop::AppLevels) between the application and the driver program, which
// runs as a separate process of the same user. The values are those of
// AudioSystem::getCustomProperty/setCustomProperty: a QVariantList of
// QVariantMaps, written whole. Statuses are the AudioSystem's: a driver
// that cannot be reached gives kErrNotRunning.
class DriverChannel
{
public:
    virtual ~DriverChannel() = default;
    virtual Status getProperty(const PropertyAddress &address, QVariant &value) = 0;
    virtual Status setProperty(const PropertyAddress &address, const QVariant &value) = 0;
    // AudioSystem::pollCustomProperty's read: never waits for the driver.
    virtual Status pollProperty(const PropertyAddress &address, QVariant &value) { return getProperty(address, value); }
};

} // namespace pal
