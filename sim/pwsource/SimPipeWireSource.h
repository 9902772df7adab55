#pragma once

#include <memory>
#include <string>

// A PipeWire source node standing for a simulated microphone's audio input:
// mono 48 kHz, a steady sine, on a loop thread of its own. It runs only while
// something captures it (it never drives the graph) and keeps a low session
// priority, so that it does not become the default input.
class SimPipeWireSource
{
public:
    struct Options
    {
        std::string nodeName;       // node.name
        std::string description;    // node.description: the microphone's name
        double frequency = 440;
        float amplitude = 0.1f;     // -20 dBFS
    };

    SimPipeWireSource();
    ~SimPipeWireSource();
    SimPipeWireSource(const SimPipeWireSource &) = delete;
    SimPipeWireSource &operator=(const SimPipeWireSource &) = delete;

    // Returns at once: the node is made on the loop's thread, and again while
    // no server answers. False (with `error` set) when the loop cannot run.
    bool start(const Options &options, std::string *error = nullptr);
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
