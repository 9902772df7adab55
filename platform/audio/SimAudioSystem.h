#pragma once

#include "AudioSystem.h"

#include <QString>
#include <QVariantList>
#include <memory>

// The simulated audio system that stands in for the real one on Linux.
//
// Devices get ids that are never reused. Property listeners run on a
// notification thread of the system's own. A running unit has a real thread
// paced by a steady clock at the device's actual rate (which may differ from
// its nominal rate); each cycle calls the input callback (capture) or the
// render callback (playback) with the device's cycle frame count.
//
// The virtual driver is part of it: the output device "FENRO Output" (UID
// "fenro.output.audio", stereo out, 48 kHz, with the routing-table 'aprt' and
// level 'aplv' properties) and the input device "FENRO Stream Mix". See
// SimVirtualDriver.h.
namespace pal {

class SimVirtualDriver;

enum class SimSignal { Sine, Impulse, Silence };

struct SimDeviceSpec
{
    std::string name;
    std::string uid;                      // made up from the id when empty
    std::uint32_t inputChannels = 2;
    std::uint32_t outputChannels = 0;
    double nominalRate = 48000;
    double actualRate = 0;                // 0: runs exactly at the nominal rate
    std::vector<RateRange> rateRanges;    // empty: any rate is accepted
    SimSignal signal = SimSignal::Sine;   // what capture renders (channel 1 of a mono device only)
    double signalFrequency = 1000;        // sine frequency in Hz
    float signalAmplitude = 0.5f;
    std::uint32_t impulsePeriodFrames = 48000;
    std::uint32_t cycleFrames = 512;      // frames per I/O cycle
};

// Unit calls that a fault hook can make fail once.
enum class SimUnitCall { New, Initialize, Start };

class SimAudioSystem : public AudioSystem
{
public:
    static SimAudioSystem &instance();

    // Back to the initial state: every running unit is stopped, every device
    // other than the driver's is removed, the driver is installed with an
    // empty routing table, hooks are cleared. Ids keep counting.
    void reset();

    ObjectID addDevice(const SimDeviceSpec &spec);
    bool removeDevice(ObjectID device);
    // Exact name; 0 when none.
    ObjectID deviceByName(const std::string &name) const;
    // An outside change of the device's rate (as if set in the system's
    // settings): fires the device's 'nsrt' listeners. actual 0 = nominal.
    void changeNominalRate(ObjectID device, double nominal, double actual = 0);
    void setSignal(ObjectID device, SimSignal signal, double frequency = 1000, float amplitude = 0.5f);

    // ---- fault hooks ----
    // A stalled device's units stop calling their callbacks until un-stalled.
    void setStalled(ObjectID device, bool stalled);
    // The next `cycles` renders of units on the device fail with `status`.
    void failRenders(ObjectID device, std::uint64_t cycles, Status status = kUnitErrCannotDoInCurrentContext);
    void setCycleFrames(ObjectID device, std::uint32_t frames);
    // Stream formats for units on this device are refused.
    void refuseFormats(ObjectID device, bool refuse);
    // Writes of the property `selector` on `object` fail with `status`
    // (0 clears). Covers 'nsrt', 'aprt', and 'dOut'/'dIn ' on the system object.
    void refusePropertyWrite(ObjectID object, std::uint32_t selector, Status status);
    // setDefaultDevice() reports success but the default stays as it was.
    void ignoreDefaultDeviceChanges(bool ignore);
    void setHalComponentAvailable(bool available);
    void failNextUnitCall(SimUnitCall call, Status status);
    // Removes or re-adds the driver's two devices (new ids when re-added).
    void installDriver(bool installed);

    // ---- observation ----
    ObjectID driverOutputDevice() const;   // 0 when the driver is not installed
    ObjectID driverStreamMixDevice() const;
    SimVirtualDriver &driver();
    int runningUnits(ObjectID device) const;
    // Cycles delivered so far by units on the device (capture: input
    // callbacks; playback: render callbacks, and of those the ones that set
    // kRenderOutputIsSilence and left every byte 0).
    std::uint64_t inputCycles(ObjectID device) const;
    std::uint64_t outputCycles(ObjectID device) const;
    std::uint64_t silentOutputCycles(ObjectID device) const;
    int listenerCount() const;
    // Returns once every property change made so far has been delivered to
    // the listeners (none queued, none running).
    void waitForNotifications();

    // ---- AudioSystem ----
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

    ~SimAudioSystem() override;

    struct Impl;

private:
    SimAudioSystem();
    std::unique_ptr<Impl> d;
};

} // namespace pal
