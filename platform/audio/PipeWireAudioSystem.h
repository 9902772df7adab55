#pragma once

#include "AudioSystem.h"

#include <memory>

// The audio system over a PipeWire server (libpipewire 0.3).
//
// Audio device nodes are the devices: sources in the input scope, sinks in
// the output scope, duplex nodes in both; the node's description is the
// name, its node.name the UID, its format's channels the stream layout. The
// defaults come from the "default" metadata; rates from the node's formats
// and the graph's allowed and forced rates (the "settings" metadata), and a
// rate is set by forcing the graph to it. Units are pw_streams whose process
// callbacks run on PipeWire's data thread without allocating or locking.
//
// Without a server the system has no devices and retries the connection;
// it connects when a server appears and survives its restart (devices get
// new ids: ids are never reused).
namespace pal {

class DriverChannel;

class PipeWireAudioSystem : public AudioSystem
{
public:
    struct Options
    {
        int retryIntervalMs = 1000;       // connection attempts without a server
        int settleTimeoutMs = 2000;       // wait for the server to confirm a change
        // Notes which process forced the graph rate, so that a later start
        // gives back a rate whose process ended without doing so. Empty:
        // "velmora-forced-rate" in XDG_RUNTIME_DIR (none without it).
        QString forcedRateNote;
    };

    explicit PipeWireAudioSystem(const Options &options);
    PipeWireAudioSystem();
    ~PipeWireAudioSystem() override;

    // The process-wide instance of the real build.
    static PipeWireAudioSystem &instance();

    bool connected() const;
    // Waits until the system is connected and has seen the server's objects.
    bool waitUntilReady(int timeoutMs);
    // Returns once every change seen so far has been delivered to the listeners.
    void waitForNotifications();

    // The channel to the virtual driver behind the "fenro.output.audio"
    // node's custom properties; nullptr detaches it.
    void setDriverChannel(DriverChannel *channel);

    Status getDevices(std::vector<ObjectID> &devices) override;
    bool hasProperty(ObjectID object, const PropertyAddress &address) override;
    Status getName(ObjectID object, std::string &name) override;
    Status getDeviceUID(ObjectID device, std::string &uid) override;
    Status getStreamConfiguration(ObjectID device, std::uint32_t scope,
                                  std::vector<std::uint32_t> &channelsPerBuffer) override;
    Status getStreams(ObjectID device, std::uint32_t scope, std::vector<ObjectID> &streams) override;
    Status getNominalSampleRate(ObjectID device, double &rate) override;
    Status setNominalSampleRate(ObjectID device, double rate) override;
    Status getAvailableNominalSampleRates(ObjectID device, std::vector<RateRange> &ranges) override;
    Status getDefaultDevice(bool output, ObjectID &device) override;
    Status setDefaultDevice(bool output, ObjectID device) override;
    Status getCustomProperty(ObjectID device, const PropertyAddress &address, QVariant &value) override;
    Status setCustomProperty(ObjectID device, const PropertyAddress &address, const QVariant &value) override;
    Status pollCustomProperty(ObjectID device, const PropertyAddress &address, QVariant &value) override;
    Status addPropertyListener(ObjectID object, const PropertyAddress &address,
                               PropertyListenerProc proc, void *clientData) override;
    Status removePropertyListener(ObjectID object, const PropertyAddress &address,
                                  PropertyListenerProc proc, void *clientData) override;
    bool halOutputComponentAvailable() override;
    Status newUnit(UnitHandle &unit) override;
    Status unitEnableIO(UnitHandle unit, UnitScope scope, std::uint32_t element, bool enable) override;
    Status unitSetCurrentDevice(UnitHandle unit, ObjectID device) override;
    Status unitSetStreamFormat(UnitHandle unit, UnitScope scope, std::uint32_t element,
                               const StreamFormat &format) override;
    Status unitSetInputCallback(UnitHandle unit, RenderProc proc, void *context) override;
    Status unitSetRenderCallback(UnitHandle unit, RenderProc proc, void *context) override;
    Status unitInitialize(UnitHandle unit) override;
    Status unitUninitialize(UnitHandle unit) override;
    Status unitStart(UnitHandle unit) override;
    Status unitStop(UnitHandle unit) override;
    Status unitDispose(UnitHandle unit) override;
    Status unitRender(UnitHandle unit, std::uint32_t *actionFlags, const TimeStamp *timeStamp,
                      std::uint32_t bus, std::uint32_t frames, BufferList *data) override;
    // Clears the graph's forced rate when this system forced it and nobody
    // changed it since (also done on destruction).
    void releaseForcedRate(int settleMs = -1) override;
    bool serverAnswering(std::chrono::milliseconds patience) override;
    // A rate an earlier process forced and never gave back (it ended
    // without its quit) is given back; run at construction.
    void releaseAbandonedForcedRate();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace pal
