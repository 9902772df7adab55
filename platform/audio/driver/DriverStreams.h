#pragma once

// What the driver's PipeWire streams share: the format, the log, the
// process callback of the streams that play a bus.

#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>

#include <cstdint>
#include <string>

namespace veldrv {

class Mixer;

constexpr std::uint32_t kRate = 48000;

void logLine(const char *fmt, const std::string &a = {}, const std::string &b = {});

// Stereo 32-bit float at kRate.
const spa_pod *formatParam(spa_pod_builder *b);

// Arms a one-shot timer of `loop`.
void armOnce(pw_loop *loop, spa_source *timer, long ns);

struct StreamCtx
{
    Mixer *mixer;
    pw_stream **stream;
    int bus;   // -1 sink (drained), 0 monitor, 1 stream mix, 2 silence (keeper)
    spa_hook hook;
};

// Fills each buffer from `StreamCtx::bus`.
extern const pw_stream_events kOutputEvents;

} // namespace veldrv
