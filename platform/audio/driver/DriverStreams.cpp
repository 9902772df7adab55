/*
 * Feeds a mixer bus to a PipeWire stream and holds the small helpers for format, log and timers.
 * The listener data of kOutputEvents is a StreamCtx, which picks the bus and points at the stream
 * pointer. A process call dequeues one buffer, fills it in place and queues it again, so no
 * samples are held here between calls.
 */
#include "DriverStreams.h"
#include "Mixer.h"

#include <algorithm>
#include <cstdio>
#include <spa/param/audio/format-utils.h>

namespace veldrv {

void logLine(const char *fmt, const std::string &a, const std::string &b)
{
    std::fprintf(stderr, "velmora-driver: ");
    std::fprintf(stderr, fmt, a.c_str(), b.c_str());
    std::fputc('\n', stderr);
}

const spa_pod *formatParam(spa_pod_builder *b)
{
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    // The pod is built inside the builder's memory, so it can be used only as long as that memory
    // lasts.
    return spa_format_audio_raw_build(b, SPA_PARAM_EnumFormat, &info);
}

void armOnce(pw_loop *loop, spa_source *timer, long ns)
{
    // Nanoseconds must stay below one second, so 1'500'000'000 becomes 1 s and 500'000'000 ns. The
    // zero interval prevents a repeat.
    timespec first {ns / 1'000'000'000, ns % 1'000'000'000}, none {0, 0};
    pw_loop_update_timer(loop, timer, &first, &none, false);
}

namespace {
void onOutputProcess(void *data)
{
    auto *ctx = static_cast<StreamCtx *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(*ctx->stream);
    if (!b)
        return;
    spa_buffer *buf = b->buffer;
    // Even an unused buffer is queued again, or the stream would run out of buffers.
    if (ctx->bus < 0 || !buf->datas[0].data) {
        pw_stream_queue_buffer(*ctx->stream, b);
        return;
    }
    auto *dst = static_cast<float *>(buf->datas[0].data);
    // A frame is two 4-byte floats: 8192 bytes hold 1024 frames. A nonzero `requested` can only
    // lower that.
    std::uint32_t frames = buf->datas[0].maxsize / 8;
    if (b->requested)
        frames = std::min<std::uint32_t>(frames, std::uint32_t(b->requested));
    if (ctx->bus == 2)
        std::fill(dst, dst + 2 * std::size_t(frames), 0.0f);
    else
        ctx->mixer->pull(ctx->bus, dst, frames);
    buf->datas[0].chunk->offset = 0;
    buf->datas[0].chunk->stride = 8;
    buf->datas[0].chunk->size = frames * 8;
    pw_stream_queue_buffer(*ctx->stream, b);
}
}

const pw_stream_events kOutputEvents = [] {
    pw_stream_events e {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = onOutputProcess;
    // A buffer filled before a pause is not played after it.
    e.state_changed = [](void *data, pw_stream_state old, pw_stream_state state, const char *) {
        auto *ctx = static_cast<StreamCtx *>(data);
        if (old == PW_STREAM_STATE_STREAMING && state == PW_STREAM_STATE_PAUSED && *ctx->stream)
            pw_stream_flush(*ctx->stream, false);
    };
    return e;
}();

} // namespace veldrv
