#pragma once

// The audio graph as the driver sees it: nodes, links, ports and clients,
// kept from the registry by the main loop. Free of PipeWire: the registry
// callbacks fill it, the driver asks it questions.

#include "AppIdentity.h"
#include "AudioSystem.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace veldrv {

constexpr const char *kSinkName = "fenro.output.audio";
constexpr const char *kSinkDescription = "FENRO Output";
constexpr const char *kSourceName = "fenro.streammix.audio";
constexpr const char *kSourceDescription = "FENRO Stream Mix";

// No node (PipeWire's invalid id).
constexpr std::uint32_t kNoNode = 0xffffffffu;

// Whether a node of that name is one of the driver's own.
bool isOurNodeName(const std::string &name);

struct NodeInfo
{
    std::string mediaClass;
    std::string nodeName;
    std::string serial;
    bool ours = false;
    bool propsKnown = false;
    int priority = 0;
    // The node's properties and its client's, read together.
    pal::PropertyMap props;
    std::uint32_t clientId = 0;
    std::string linkGroup;   // nodes of a group pass audio between them
    bool pinned = false;     // a stream with a target of its own
    bool passive = false;
    pal::StreamApplication app;
};

struct LinkInfo
{
    std::uint32_t outNode = 0, inNode = 0;
};

struct PortInfo
{
    std::uint32_t node = 0;
    std::uint32_t index = 0;
    bool output = false;
    bool monitor = false;
    std::string channel;
    std::string name;
};

struct GraphModel
{
    std::map<std::uint32_t, NodeInfo> nodes;
    std::map<std::uint32_t, LinkInfo> links;
    std::map<std::uint32_t, PortInfo> ports;
    // Clients' properties, by client id, once their info came.
    std::map<std::uint32_t, pal::PropertyMap> clients;
    std::set<std::uint32_t> clientsWaiting;
    std::string defaultSink;     // last default sink that was not ours
    std::string currentDefault;  // the default sink, ours or not

    std::uint32_t nodeIdByName(const std::string &name) const;
    // Whether the node's application is known (its client's properties too).
    bool identified(const NodeInfo &n) const;
    // Reads the node's application from its properties and its client's.
    void identify(NodeInfo &n) const;
    // Whether audio played to `start` comes back into FENRO Output through
    // links, link groups or streams that follow the default output; `path`
    // names the nodes on the way.
    bool leadsBackToSink(std::uint32_t start, std::string *path) const;
};

} // namespace veldrv
