#pragma once

#include "AudioSystem.h"

#include <string>
#include <vector>

// Device queries on the platform audio system. Every error reads as
// "nothing" (empty, 0).

std::vector<pal::ObjectID> enumerateDevices();
// UTF-8, at most 511 bytes; empty on error.
std::string getDeviceName(pal::ObjectID device);
// Sum of the channels of all buffers in the input (true) or output scope.
int getDeviceChannelCount(pal::ObjectID device, bool input);
// 0 on error.
double getDeviceNominalSampleRate(pal::ObjectID device);
// The first device (system order) with channels in the asked direction
// whose name, ASCII lower-cased, contains the lower-cased query or is
// contained in it. An empty query finds nothing; devices with empty names
// are skipped. 0 when none.
pal::ObjectID findDeviceByName(const std::string &query, bool input);
