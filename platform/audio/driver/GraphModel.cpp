/*
 * Answers questions about the graph from the maps alone and changes none of them. Names are turned
 * into ids by a scan, and the loop search walks from node to node over links, link groups and the
 * default output. What it finds is only as fresh as the maps, which the caller keeps filled.
 */
#include "GraphModel.h"

#include <vector>

namespace veldrv {

bool isOurNodeName(const std::string &name)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    return name == kSinkName || name == kSourceName || name.rfind("velmora-driver", 0) == 0;
}

std::uint32_t GraphModel::nodeIdByName(const std::string &name) const
{
    // If two nodes share a name, the lowest id wins, as the map is ordered by id.
    for (const auto &[id, n] : nodes)
        if (n.nodeName == name)
            return id;
    return kNoNode;
}

bool GraphModel::identified(const NodeInfo &n) const
{
    // A client that is bound but has not told its properties yet is waited for.
    return n.propsKnown && !clientsWaiting.count(n.clientId);
}

void GraphModel::identify(NodeInfo &n) const
{
    // An unknown client counts as one without properties, so the node's own then decide alone.
    const auto c = clients.find(n.clientId);
    n.app = pal::streamApplication(n.props, c == clients.end() ? pal::PropertyMap {} : c->second);
}

bool GraphModel::leadsBackToSink(std::uint32_t start, std::string *path) const
{
    const std::uint32_t sink = nodeIdByName(kSinkName);
    const std::uint32_t byDefault = nodeIdByName(currentDefault);
    // Breadth first, so the path found has the fewest steps. Nodes enter `seen` when queued, which
    // keeps a cycle from running forever.
    std::set<std::uint32_t> seen {start};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queue {{start, kNoNode}};   // node, reached from
    std::map<std::uint32_t, std::uint32_t> from;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::uint32_t id = queue[i].first;
        from[id] = queue[i].second;
        if (id == sink) {
            if (path) {
                std::vector<std::string> names;
                // Walks back from the sink: with 40 -> 52 -> 30, `from` gives 30, 52, 40, and the
                // names are then joined in reverse.
                for (std::uint32_t k = id; k != kNoNode; k = from[k]) {
                    auto n = nodes.find(k);
                    names.push_back(n == nodes.end() ? std::to_string(k) : n->second.nodeName);
                }
                path->clear();
                for (auto it = names.rbegin(); it != names.rend(); ++it)
                    *path += (path->empty() ? "" : " -> ") + *it;
            }
            return true;
        }
        const auto n = nodes.find(id);
        // Our own nodes are not followed further, except the start. The sink is ours too, so it
        // has to be tested before this.
        if (n == nodes.end() || (n->second.ours && id != start))
            continue;
        auto visit = [&](std::uint32_t next) {
            if (next != kNoNode && seen.insert(next).second)
                queue.push_back({next, id});
        };
        for (const auto &[lid, l] : links)
            if (l.outNode == id)
                visit(l.inNode);
        // What enters a node of a link group leaves through the others.
        if (!n->second.linkGroup.empty())
            for (const auto &[oid, o] : nodes)
                if (o.linkGroup == n->second.linkGroup)
                    visit(oid);
        // A stream without a target of its own plays to the default output.
        if (n->second.mediaClass == "Stream/Output/Audio" && !n->second.pinned)
            visit(byDefault);
    }
    return false;
}

} // namespace veldrv
