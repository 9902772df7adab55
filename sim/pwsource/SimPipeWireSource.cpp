/*
 * Offers a mono 48 kHz sine tone as a PipeWire audio source and brings it back after the server
 * restarts. start builds loop, context and timer and leaves connecting to the timer's callback on
 * the loop's thread; a stream that fails or loses its connection arms the same timer again. The
 * samples are written on the real-time data thread. Connection state is touched on the loop's
 * thread or under its lock, and stop takes down whatever start got done.
 */
#include "SimPipeWireSource.h"
#include "PwContext.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace {
constexpr std::uint32_t kRate = 48000;
// A server that went away is looked for again this often, as a sound card
// comes back with the server that restarted.
constexpr long kRetryNs = 200'000'000;
std::once_flag g_pwInit;
}

struct SimPipeWireSource::Impl
{
    // Null while stopped, which is how stop knows there is nothing to undo.
    pw_thread_loop *loop = nullptr;
    // Real-time data thread, as a sound card's node has in the server: a
    // source scheduled like any thread misses cycles on a busy machine.
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook streamListener {};
    spa_source *retry = nullptr;
    // A copy, since every reconnection builds the stream from it again, long after start has
    // returned.
    Options options;
    double step = 0;
    double phase = 0;
    float amplitude = 0;

    // On the loop (locked): a new stream on a new connection; false when no server answers.
    bool connect(std::string *error)
    {
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_CLASS, "Audio/Source",
            PW_KEY_NODE_NAME, options.nodeName.c_str(), PW_KEY_NODE_DESCRIPTION, options.description.c_str(),
            PW_KEY_PRIORITY_SESSION, "100", PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_LATENCY, "512/48000",
            nullptr);
        // Static because the listener keeps pointing at the table after connect returns.
        static const pw_stream_events events = {
            .version = PW_VERSION_STREAM_EVENTS,
            .state_changed = &Impl::onState,
            .process = &Impl::onProcess,
        };
        core = pw_context_connect(context, nullptr, 0);
        if (!core) {
            if (error)
                *error = std::string("no PipeWire server: ") + std::strerror(errno);
            // Freed by hand only here: pw_stream_new takes the properties over.
            pw_properties_free(props);
            return false;
        }
        stream = pw_stream_new(core, options.nodeName.c_str(), props);
        if (!stream) {
            if (error)
                *error = std::string("cannot make the source: ") + std::strerror(errno);
            disconnect();
            return false;
        }
        pw_stream_add_listener(stream, &streamListener, &events, this);
        std::uint8_t pod[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
        spa_audio_info_raw info {};
        // One fixed format is offered, so onProcess can write plain floats without looking at what
        // was negotiated.
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = kRate;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        const int rc = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                         pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                                         params, 1);
        // This call returns a negative error code, so the text comes from -rc and not from errno.
        if (rc < 0) {
            if (error)
                *error = std::string("cannot connect the source: ") + std::strerror(-rc);
            disconnect();
            return false;
        }
        return true;
    }

    // On the loop (locked): the stream and its connection go.
    void disconnect()
    {
        if (stream) {
            // The listener goes first: destroying the stream changes its state, and onState would
            // otherwise arm a retry for a stream taken down on purpose.
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (core)
            pw_core_disconnect(core);
        core = nullptr;
    }

    // Fires once, ns from now. The value must be above 0, since a zero time disarms the timer, and
    // below one second, since it fills only the nanosecond field.
    void armRetry(long ns = kRetryNs)
    {
        timespec value {0, ns};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), retry, &value, nullptr, false);
    }

    // The server went away: the node is made again once one answers.
    static void onState(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *self = static_cast<Impl *>(data);
        // Only arms the timer: reconnecting here would destroy the stream from within its own
        // callback.
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->armRetry();
    }

    static void onRetry(void *data, uint64_t)
    {
        auto *self = static_cast<Impl *>(data);
        if (self->stream) {
            const pw_stream_state state = pw_stream_get_state(self->stream, nullptr);
            // A stream that works is left alone. After a success the timer stays unarmed until
            // onState needs it.
            if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED)
                return;
        }
        // The old stream and core must go before connect overwrites their pointers.
        self->disconnect();
        if (!self->connect(nullptr))
            self->armRetry();
    }

    static void onProcess(void *data)
    {
        auto *self = static_cast<Impl *>(data);
        pw_buffer *b = pw_stream_dequeue_buffer(self->stream);
        // No free buffer: this cycle is skipped and the phase stays where it was.
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        auto *dst = static_cast<float *>(d.data);
        if (!dst)
            return;
        // Bounded by the buffer; a request of 0 means no preference and fills it. With 8192 bytes
        // there is room for 2048 frames, and a request for 512 writes 512 frames, 2048 bytes.
        std::uint32_t frames = d.maxsize / sizeof(float);
        if (b->requested && b->requested < frames)
            frames = std::uint32_t(b->requested);
        for (std::uint32_t i = 0; i < frames; ++i) {
            dst[i] = self->amplitude * float(std::sin(self->phase));
            self->phase += self->step;
            // Keeps the phase small so that it loses no precision over a long run. One subtraction
            // is enough while the frequency stays below the sample rate.
            if (self->phase >= 2 * std::numbers::pi)
                self->phase -= 2 * std::numbers::pi;
        }
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(float);
        d.chunk->size = frames * sizeof(float);
        pw_stream_queue_buffer(self->stream, b);
    }
};

SimPipeWireSource::SimPipeWireSource()
    : d(std::make_unique<Impl>())
{
}

SimPipeWireSource::~SimPipeWireSource()
{
    // The callbacks hold a pointer to Impl, so the loop has to end before it is freed.
    stop();
}

// True means that the loop runs, not that a server answered; error tells only of failures in the
// local setup. Called while running, it starts over with the new options.
bool SimPipeWireSource::start(const Options &options, std::string *error)
{
    stop();
    std::call_once(g_pwInit, [] { pw_init(nullptr, nullptr); });
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    d->loop = pw_thread_loop_new("velmora-sim-mic", nullptr);
    if (!d->loop)
        return fail("no PipeWire loop");
    d->context = pal::newAudioClientContext(pw_thread_loop_get_loop(d->loop));
    if (!d->context)
        return fail("no PipeWire context");
    // Radians per sample: 480 Hz gives about 0.0628, a period of 100 samples.
    d->step = 2 * std::numbers::pi * options.frequency / kRate;
    d->amplitude = options.amplitude;
    d->phase = 0;
    d->options = options;

    // Held across the start of the thread, so no callback runs before the setup is complete.
    pw_thread_loop_lock(d->loop);
    d->retry = pw_loop_add_timer(pw_thread_loop_get_loop(d->loop), &Impl::onRetry, d.get());
    if (!d->retry) {
        // Released before fail, because stop waits for the loop's thread, which may need the lock
        // to finish.
        pw_thread_loop_unlock(d->loop);
        return fail("no PipeWire timer");
    }
    if (pw_thread_loop_start(d->loop) < 0) {
        pw_thread_loop_unlock(d->loop);
        return fail("cannot start the PipeWire loop");
    }
    // Connected on the loop's thread: the caller does not wait for the
    // server; a connection that fails is tried again.
    d->armRetry(1);
    pw_thread_loop_unlock(d->loop);
    return true;
}

void SimPipeWireSource::stop()
{
    if (!d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    // Stream and timer go under one lock, so no retry can connect again in between.
    d->disconnect();
    if (d->retry) {
        pw_loop_destroy_source(pw_thread_loop_get_loop(d->loop), d->retry);
        d->retry = nullptr;
    }
    pw_thread_loop_unlock(d->loop);
    // Joins the thread, so the lock must be free by now. The context goes next and the loop last,
    // as the context was made on it.
    pw_thread_loop_stop(d->loop);
    if (d->context)
        pw_context_destroy(d->context);
    d->context = nullptr;
    pw_thread_loop_destroy(d->loop);
    d->loop = nullptr;
}
