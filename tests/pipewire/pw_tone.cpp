// A PipeWire source node that plays a sine: stands for a microphone in tests.
//   velmora-pw-tone --name N --description D [--rate 44100] [--channels 1]
//                   [--frequency 1000] [--amplitude 0.5] [--priority 2500] [--gate FILE]
// With --gate it plays silence while FILE does not exist. Runs until SIGTERM or SIGINT.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// State shared by main and onProcess through the listener's data pointer. Main fills in the
// options before the stream connects; afterwards the callback only reads them and advances the
// phase.
struct Tone
{
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    int rate = 44100;
    int channels = 1;
    double frequency = 1000;
    double amplitude = 0.5;
    // In radians, carried from one buffer to the next so that the sine has no jump at their
    // border.
    double phase = 0;
    // An empty path means no gate: the tone always plays.
    std::string gate;
};

void onProcess(void *data)
{
    auto *t = static_cast<Tone *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(t->stream);
    if (!b)
        return;
    spa_buffer *buf = b->buffer;
    auto *dst = static_cast<float *>(buf->datas[0].data);
    if (!dst)
        return;
    // Bytes of one interleaved frame: 4 for mono, 8 for stereo. A stereo buffer of 8192 bytes thus
    // has room for 1024 frames.
    const uint32_t stride = sizeof(float) * uint32_t(t->channels);
    uint32_t frames = buf->datas[0].maxsize / stride;
    // A request of 0 means no hint, so the whole buffer is filled; a larger request than fits is
    // held to the buffer's size.
    if (b->requested && b->requested < frames)
        frames = uint32_t(b->requested);
    // Phase advance per frame: 1000 Hz at 44100 gives about 0.1425 radians, so a period lasts 44.1
    // frames.
    const double step = 2 * M_PI * t->frequency / t->rate;
    // Looked up once per cycle, so the gate opens or closes at a buffer's start, never inside one.
    const bool open = t->gate.empty() || access(t->gate.c_str(), F_OK) == 0;
    if (!open)
        t->phase = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const float v = open ? float(t->amplitude * std::sin(t->phase)) : 0.0f;
        t->phase += step;
        // One subtraction is enough to stay below a full turn as long as the frequency is below
        // the rate.
        if (t->phase >= 2 * M_PI)
            t->phase -= 2 * M_PI;
        for (int c = 0; c < t->channels; ++c)
            *dst++ = v;
    }
    // The chunk tells the reader which bytes are valid; silence is sent as full-length zeros, so
    // the stream keeps running while the gate is closed.
    buf->datas[0].chunk->offset = 0;
    buf->datas[0].chunk->stride = int32_t(stride);
    buf->datas[0].chunk->size = frames * stride;
    pw_stream_queue_buffer(t->stream, b);
}

const pw_stream_events kEvents = {
    .version = PW_VERSION_STREAM_EVENTS,
    .process = onProcess,
};

// Set before the signal handlers are registered, since onSignal reaches the loop through it.
Tone *g_tone = nullptr;
// Called from the main loop rather than in signal context; quitting lets main go on to its
// cleanup.
void onSignal(void *, int) { pw_main_loop_quit(g_tone->loop); }

} // namespace

int main(int argc, char **argv)
{
    std::string name, description, priority = "2500";
    Tone t;
    // Options are read in pairs, so a last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--name") name = v;
        else if (k == "--description") description = v;
        else if (k == "--rate") t.rate = std::atoi(v.c_str());
        else if (k == "--channels") t.channels = std::atoi(v.c_str());
        else if (k == "--frequency") t.frequency = std::atof(v.c_str());
        else if (k == "--amplitude") t.amplitude = std::atof(v.c_str());
        else if (k == "--priority") priority = v;
        else if (k == "--gate") t.gate = v;
        else { std::fprintf(stderr, "unknown option %s\n", k.c_str()); return 2; }
    }
    // atoi gives 0 for text that is no number, so such a rate or channel count ends here too.
    if (name.empty() || t.rate <= 0 || t.channels < 1 || t.channels > 8) {
        std::fprintf(stderr, "usage: %s --name N --description D [--rate R] [--channels C] "
                             "[--frequency F] [--amplitude A] [--priority P]\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    t.loop = pw_main_loop_new(nullptr);
    g_tone = &t;
    pw_loop_add_signal(pw_main_loop_get_loop(t.loop), SIGINT, onSignal, &t);
    pw_loop_add_signal(pw_main_loop_get_loop(t.loop), SIGTERM, onSignal, &t);

    // As a sound card's source, it asks for no cycle of its own: its
    // readers choose the quantum.
    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, name.c_str(),
        PW_KEY_NODE_DESCRIPTION, description.empty() ? name.c_str() : description.c_str(),
        PW_KEY_PRIORITY_SESSION, priority.c_str(), PW_KEY_NODE_AUTOCONNECT, "false", nullptr);
    pw_properties_setf(props, "audio.rate", "%d", t.rate);
    pw_properties_setf(props, "audio.channels", "%d", t.channels);
    // Its data thread real-time, as a sound card's is in the server, so a
    // busy machine does not starve it (pw-play's configuration).
    pw_context *context = pw_context_new(pw_main_loop_get_loop(t.loop),
                                         pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    // A context that could not be made ends in the same error as a refused connection.
    pw_core *core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!core) {
        std::fprintf(stderr, "cannot connect to the server\n");
        return 1;
    }
    // The stream takes ownership of props, so they are not freed here.
    t.stream = pw_stream_new(core, name.c_str(), props);
    spa_hook listener {};
    pw_stream_add_listener(t.stream, &listener, &kEvents, &t);

    // The format is built inside this array and params points into it, so it must outlive the
    // connect call.
    uint8_t pod[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(t.rate);
    info.channels = uint32_t(t.channels);
    if (t.channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        // Three channels become AUX0, AUX1 and AUX2; for two, the names are then replaced by left
        // and right.
        for (int c = 0; c < t.channels; ++c)
            info.position[c] = SPA_AUDIO_CHANNEL_AUX0 + uint32_t(c);
        if (t.channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
    }
    const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    // Without the autoconnect flag the source waits to be linked by its readers. RT_PROCESS runs
    // onProcess directly on the data thread, not in the main loop.
    if (pw_stream_connect(t.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1) < 0) {
        std::fprintf(stderr, "cannot connect the stream\n");
        return 1;
    }
    pw_main_loop_run(t.loop);
    // Torn down in reverse order of creation, as each object still uses the one made before it.
    pw_stream_destroy(t.stream);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(t.loop);
    pw_deinit();
    return 0;
}
