/*
 * Turns queries to the platform audio system into plain values, folding each failure into an empty
 * or zero result so that callers handle no status codes. The name search builds on the other
 * queries and compares lower-cased names. No state is kept here, so each call asks the system
 * again.
 */
#include "AudioDevices.h"

#include <algorithm>

namespace {
std::string lower(std::string s)
{
    // Only A to Z change; the bytes of multi-byte UTF-8 characters pass through untouched.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}
}

std::vector<pal::ObjectID> enumerateDevices()
{
    std::vector<pal::ObjectID> ids;
    if (pal::audioSystem().getDevices(ids) != pal::kNoError)
        ids.clear();
    return ids;
}

std::string getDeviceName(pal::ObjectID device)
{
    std::string name;
    if (pal::audioSystem().getName(device, name) != pal::kNoError)
        return {};
    if (name.size() > 511)
        name.resize(511);
    return name;
}

int getDeviceChannelCount(pal::ObjectID device, bool input)
{
    std::vector<std::uint32_t> buffers;
    if (pal::audioSystem().getStreamConfiguration(device, input ? pal::scope::Input : pal::scope::Output,
                                                  buffers) != pal::kNoError)
        return 0;
    int total = 0;
    for (std::uint32_t c : buffers)
        total += int(c);
    return total;
}

double getDeviceNominalSampleRate(pal::ObjectID device)
{
    double rate = 0;
    if (pal::audioSystem().getNominalSampleRate(device, rate) != pal::kNoError)
        return 0;
    return rate;
}

pal::ObjectID findDeviceByName(const std::string &query, bool input)
{
    const std::string q = lower(query);
    if (q.empty())
        return 0;
    for (pal::ObjectID id : enumerateDevices()) {
        if (getDeviceChannelCount(id, input) <= 0)
            continue;
        const std::string n = lower(getDeviceName(id));
        // An empty name would be found inside every query and win the search.
        if (n.empty())
            continue;
        // Query "mic" finds "USB Mic", and query "USB Mic (2)" finds it too.
        if (n.find(q) != std::string::npos || q.find(n) != std::string::npos)
            return id;
    }
    return 0;
}
