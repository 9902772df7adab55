#pragma once

#include <QVariant>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The audio system as the engine sees it: audio objects (the system object
// and devices) with properties and property listeners, and HAL-style I/O
// units that capture from an input device or play to an output device.
//
// Every call returns a Status: 0 on success, otherwise an error code. Calls
// may be made from any thread. The process-wide instance is audioSystem():
// the PipeWire system in the real build (PipeWireAudioSystem.h), the
// simulated one of SimAudioSystem.h otherwise.
namespace pal {

using ObjectID = std::uint32_t;
using Status = std::int32_t;

constexpr std::uint32_t fourCC(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16)
        | (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

constexpr ObjectID kObjectUnknown = 0;
constexpr ObjectID kSystemObject = 1;

// Status codes of the object (hardware) side.
constexpr Status kNoError = 0;
constexpr Status kErrBadPropertySize = Status(fourCC("!siz"));
constexpr Status kErrNotRunning = Status(fourCC("stop"));
constexpr Status kErrIllegalOperation = Status(fourCC("nope"));
constexpr Status kErrUnknownProperty = Status(fourCC("who?"));
constexpr Status kErrBadObject = Status(fourCC("!obj"));
constexpr Status kErrBadDevice = Status(fourCC("!dev"));
constexpr Status kErrUnsupportedFormat = Status(fourCC("!dat"));
constexpr Status kErrUnspecified = Status(fourCC("what"));
// An asynchronous read whose answer has not come back yet.
constexpr Status kStillReading = Status(fourCC("wait"));
// Status codes of the unit side.
constexpr Status kUnitErrInvalidProperty = -10879;
constexpr Status kUnitErrInvalidElement = -10877;
constexpr Status kUnitErrNoConnection = -10876;
constexpr Status kUnitErrTooManyFrames = -10874;
constexpr Status kUnitErrFormatNotSupported = -10868;
constexpr Status kUnitErrUninitialized = -10867;
constexpr Status kUnitErrCannotDoInCurrentContext = -10863;
constexpr Status kUnitErrInvalidHandle = -50;

// Property scopes of audio objects.
namespace scope {
constexpr std::uint32_t Global = fourCC("glob");
constexpr std::uint32_t Input = fourCC("inpt");
constexpr std::uint32_t Output = fourCC("outp");
constexpr std::uint32_t Wildcard = fourCC("****");
}

// Property selectors of audio objects.
namespace prop {
constexpr std::uint32_t Devices = fourCC("dev#");                 // system: device list
constexpr std::uint32_t DefaultOutputDevice = fourCC("dOut");     // system
constexpr std::uint32_t DefaultInputDevice = fourCC("dIn ");      // system
constexpr std::uint32_t Name = fourCC("lnam");                    // device name
constexpr std::uint32_t DeviceUID = fourCC("uid ");
constexpr std::uint32_t StreamConfiguration = fourCC("slay");     // per scope
constexpr std::uint32_t NominalSampleRate = fourCC("nsrt");
constexpr std::uint32_t AvailableNominalSampleRates = fourCC("nsr#");
constexpr std::uint32_t Streams = fourCC("stm#");                 // per scope
constexpr std::uint32_t AppRouting = fourCC("aprt");              // driver: routing table
constexpr std::uint32_t AppLevels = fourCC("aplv");               // driver: level array
constexpr std::uint32_t Wildcard = fourCC("****");
}

constexpr std::uint32_t kElementMain = 0;
constexpr std::uint32_t kElementWildcard = 0xFFFFFFFFu;

struct PropertyAddress
{
    std::uint32_t selector = 0;
    std::uint32_t scope = scope::Global;
    std::uint32_t element = kElementMain;
    bool operator==(const PropertyAddress &) const = default;
};

struct RateRange
{
    double minimum = 0;
    double maximum = 0;
};

// Called on the audio system's notification thread (never on the thread that
// changed the property). Once removePropertyListener() returns, the listener
// is never called again. The result is ignored.
using PropertyListenerProc = Status (*)(ObjectID object, std::uint32_t count,
                                        const PropertyAddress *addresses, void *clientData);

// ---- I/O units --------------------------------------------------------

struct Unit;
using UnitHandle = Unit *;

// Unit scopes and elements (buses). Element 1 of an input-mode unit is the
// input bus: its Output scope carries the format delivered to the client.
// Element 0 is the output bus: its Input scope carries the format the client
// renders for the device.
enum class UnitScope : std::uint32_t { Global = 0, Input = 1, Output = 2 };
constexpr std::uint32_t kOutputBus = 0;
constexpr std::uint32_t kInputBus = 1;

constexpr std::uint32_t kFormatLinearPCM = fourCC("lpcm");
constexpr std::uint32_t kFormatFlagIsFloat = 0x1;
constexpr std::uint32_t kFormatFlagIsPacked = 0x8;
constexpr std::uint32_t kFormatFlagIsNonInterleaved = 0x20;

struct StreamFormat
{
    double sampleRate = 0;
    std::uint32_t formatID = kFormatLinearPCM;
    std::uint32_t formatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked;
    std::uint32_t bytesPerPacket = 8;
    std::uint32_t framesPerPacket = 1;
    std::uint32_t bytesPerFrame = 8;
    std::uint32_t channelsPerFrame = 2;
    std::uint32_t bitsPerChannel = 32;

    // Interleaved 32-bit float with the given rate and channel count.
    static StreamFormat floatInterleaved(double rate, std::uint32_t channels)
    {
        StreamFormat f;
        f.sampleRate = rate;
        f.channelsPerFrame = channels;
        f.bytesPerFrame = f.bytesPerPacket = 4 * channels;
        return f;
    }
};

struct Buffer
{
    std::uint32_t channels = 0;   // interleaved channels in this buffer
    std::uint32_t byteSize = 0;
    void *data = nullptr;
};

struct BufferList
{
    std::uint32_t count = 0;
    Buffer buffers[2];
};

struct TimeStamp
{
    double sampleTime = 0;        // frames since the unit started
    std::uint64_t hostTime = 0;   // steady clock, nanoseconds, of the cycle
};

constexpr std::uint32_t kRenderOutputIsSilence = 0x10;

// Input callback (input mode): called on the unit's I/O thread once per
// device cycle with data == nullptr; the client fetches the captured frames
// with unitRender(). Render callback (output mode): fills `data` with
// `frames` frames in the format set on the Input scope of element 0.
// The result is ignored.
using RenderProc = Status (*)(void *context, std::uint32_t *actionFlags, const TimeStamp *timeStamp,
                              std::uint32_t bus, std::uint32_t frames, BufferList *data);

class AudioSystem
{
public:
    virtual ~AudioSystem() = default;

    // ---- objects ----
    // Devices in the system's order (the system object's 'dev#').
    virtual Status getDevices(std::vector<ObjectID> &devices) = 0;
    virtual bool hasProperty(ObjectID object, const PropertyAddress &address) = 0;
    // 'lnam', UTF-8. A device may have an empty name.
    virtual Status getName(ObjectID object, std::string &name) = 0;
    virtual Status getDeviceUID(ObjectID device, std::string &uid) = 0;
    // 'slay' in scope::Input or scope::Output: channels per buffer (one entry
    // per buffer; empty when the device has no channels in that scope).
    virtual Status getStreamConfiguration(ObjectID device, std::uint32_t scope,
                                          std::vector<std::uint32_t> &channelsPerBuffer) = 0;
    // 'stm#' in scope::Input or scope::Output.
    virtual Status getStreams(ObjectID device, std::uint32_t scope, std::vector<ObjectID> &streams) = 0;
    virtual Status getNominalSampleRate(ObjectID device, double &rate) = 0;
    // Fails with kErrIllegalOperation when the rate lies in none of the
    // device's available ranges (a device without ranges takes any rate > 0).
    virtual Status setNominalSampleRate(ObjectID device, double rate) = 0;
    virtual Status getAvailableNominalSampleRates(ObjectID device, std::vector<RateRange> &ranges) = 0;
    // The system's default output (output true) or input device; 0 when none.
    virtual Status getDefaultDevice(bool output, ObjectID &device) = 0;
    virtual Status setDefaultDevice(bool output, ObjectID device) = 0;
    // Custom properties ('aprt', 'aplv' of the driver's output device). The
    // value is a QVariantList of QVariantMaps. A write replaces the value
    // whole; a refused write returns kErrBadPropertySize, kErrNotRunning,
    // kErrIllegalOperation or another status.
    virtual Status getCustomProperty(ObjectID device, const PropertyAddress &address, QVariant &value) = 0;
    virtual Status setCustomProperty(ObjectID device, const PropertyAddress &address, const QVariant &value) = 0;
    // For a caller that reads a custom property periodically on its event
    // loop: never waits. Asks for the value and returns the answer to the
    // previous call's request, or kStillReading while none has come back.
    // Without a way to read asynchronously it is a plain read.
    virtual Status pollCustomProperty(ObjectID device, const PropertyAddress &address, QVariant &value)
    {
        return getCustomProperty(device, address, value);
    }
    // Listeners on the system object's 'dev#', 'dOut', 'dIn ' and a device's
    // 'nsrt'. The same (address, proc, clientData) registered twice is one
    // listener. Removal is by the same triple.
    virtual Status addPropertyListener(ObjectID object, const PropertyAddress &address,
                                       PropertyListenerProc proc, void *clientData) = 0;
    virtual Status removePropertyListener(ObjectID object, const PropertyAddress &address,
                                          PropertyListenerProc proc, void *clientData) = 0;

    // ---- I/O units (HAL output units) ----
    // Whether the HAL output component can be found.
    virtual bool halOutputComponentAvailable() = 0;
    // A new unit: output enabled on element 0, input disabled on element 1,
    // no device (the default device of its direction is used at initialise).
    virtual Status newUnit(UnitHandle &unit) = 0;
    // Enable or disable I/O: (Input scope, element 1) for capture,
    // (Output scope, element 0) for playback. Only while uninitialised.
    virtual Status unitEnableIO(UnitHandle unit, UnitScope scope, std::uint32_t element, bool enable) = 0;
    virtual Status unitSetCurrentDevice(UnitHandle unit, ObjectID device) = 0;
    // Capture: (Output scope, element 1), the rate must equal the device's
    // nominal rate. Playback: (Input scope, element 0), any rate. Linear PCM
    // float, interleaved, 1 to 8 channels of 32 bits.
    virtual Status unitSetStreamFormat(UnitHandle unit, UnitScope scope, std::uint32_t element,
                                       const StreamFormat &format) = 0;
    virtual Status unitSetInputCallback(UnitHandle unit, RenderProc proc, void *context) = 0;
    virtual Status unitSetRenderCallback(UnitHandle unit, RenderProc proc, void *context) = 0;
    virtual Status unitInitialize(UnitHandle unit) = 0;
    virtual Status unitUninitialize(UnitHandle unit) = 0;
    // Starts the unit's I/O thread. Stop returns only when no callback of the
    // unit is running or can start any more (called from the unit's own
    // callback it only asks the thread to end).
    virtual Status unitStart(UnitHandle unit) = 0;
    virtual Status unitStop(UnitHandle unit) = 0;
    // Stops, uninitialises and frees the unit; the handle is invalid after.
    // Not from the unit's own callback.
    virtual Status unitDispose(UnitHandle unit) = 0;
    // Capture (bus 1): copies `frames` captured frames into data->buffers[0]
    // (interleaved, the client format's channels). Call only from the
    // unit's input callback. A buffer shorter than frames × bytesPerFrame
    // gives kUnitErrTooManyFrames.
    virtual Status unitRender(UnitHandle unit, std::uint32_t *actionFlags, const TimeStamp *timeStamp,
                              std::uint32_t bus, std::uint32_t frames, BufferList *data) = 0;

    // Gives back a rate that setNominalSampleRate imposed on more than this
    // process (a forced graph rate), when it is still the one in force.
    // Called when the application quits; returns once the system took it,
    // or after settleMs (negative: the system's own settle time).
    virtual void releaseForcedRate(int settleMs = -1) { (void)settleMs; }

    // False while a question to the audio server has gone unanswered for
    // `patience` (the server is stopped or stalled, and no unit's callbacks
    // can run); asks again once the last question was answered. Never blocks.
    virtual bool serverAnswering(std::chrono::milliseconds patience)
    {
        (void)patience;
        return true;
    }
};

// The process-wide audio system.
AudioSystem &audioSystem();
// Makes `system` the process-wide audio system (the simulated one until
// then); nullptr goes back to the simulated one. Call at start, before the
// engine uses it.
void setAudioSystem(AudioSystem *system);
// The same with an instance made on first use (after the log is set up).
void setAudioSystemProvider(AudioSystem &(*provider)());

} // namespace pal
