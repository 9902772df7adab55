#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One configured input: a device name (or part of one); index 0 or less
// marks the first device (the maker's microphone).
struct InputConfig
{
    std::string name;
    int requestedChannels = 0;
    int index = -1;
};

struct RouterConfig
{
    double sampleRate = 48000; // 0 or less means 48000
    int bufferFrames = 256;
    std::string outputDevice = "FENRO Output"; // empty means "FENRO Output"
    std::vector<InputConfig> inputs;
};

struct DeviceInfo
{
    int index = 0;
    std::string name;
    std::string hostApi;
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    double defaultSampleRate = 0;
    bool isInput = false;
    bool isOutput = false;
};

// Called on the audio I/O thread with the first device's converted block
// (interleaved stereo at 48 kHz), which it may change in place.
using FirstDeviceCallback = void (*)(float *samples, int channels, unsigned long frames, double sampleRate);

// Watch-timer period and the delay of the rebuild after a wake.
struct AudioRouterTiming
{
    std::chrono::milliseconds watchInterval{1500};
    std::chrono::milliseconds wakeDelay{2000};
};

// The audio routing engine: captures every configured input into its
// shared-memory region, keeps a silent output running on the driver's output
// device, and repairs itself after device, rate, stall and wake events.
class AudioRouterService
{
public:
    using Timing = AudioRouterTiming;

    AudioRouterService();
    explicit AudioRouterService(Timing timing);
    ~AudioRouterService();

    AudioRouterService(const AudioRouterService &) = delete;
    AudioRouterService &operator=(const AudioRouterService &) = delete;

    bool Start(const RouterConfig &config);
    void Stop();
    bool Restart();
    bool IsRunning() const;

    bool SetSampleRate(double rate);
    double GetSampleRate() const;

    bool AddInputDevice(const std::string &name, int requestedChannels, int index);
    bool AddInputDevice(const std::string &name, int requestedChannels);
    bool RemoveInputDevice(const std::string &name);
    std::vector<InputConfig> GetInputDevices() const;

    bool SetOutputDevice(const std::string &name);
    std::string GetOutputDevice() const;

    // filter 1: devices with inputs, 2: devices with outputs, else all.
    static std::vector<DeviceInfo> GetDeviceList(int filter);
    bool RefreshDevices();

    void SetFirstDeviceCallback(FirstDeviceCallback callback);
    std::uint64_t GetMicCaptureTicks() const;
    // True while the microphone (an input of index 0 or below) is captured
    // but its region could not be made: the driver cannot hear it.
    bool MicHandoverFailed() const;

    struct Impl;

private:
    Impl *d;
};

// Logs one line per device: name, channel counts and nominal rate.
void PrintDeviceList();
