// A playback client that PipeWire takes for a sandboxed application: it
// connects from a root of its own holding a ".flatpak-info" that names
// APP_ID, so the server's access module gives its client the portal's app id.
//   velmora-pw-sandboxed-play --app-id APP_ID [--prop KEY=VALUE]... [--amplitude 0.5]
// Plays a 1 kHz stereo sine to the default output until SIGTERM or SIGINT.
// Needs to be allowed to change its root (root, or a user namespace).
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/names.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Player
{
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    double amplitude = 0.5;
    double phase = 0;
};

void onProcess(void *data)
{
    auto *p = static_cast<Player *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(p->stream);
    if (!b)
        return;
    spa_data &d = b->buffer->datas[0];
    if (auto *dst = static_cast<float *>(d.data)) {
        std::uint32_t frames = d.maxsize / 8;
        if (b->requested && b->requested < frames)
            frames = std::uint32_t(b->requested);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float v = float(p->amplitude * std::sin(p->phase));
            p->phase = std::fmod(p->phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
            dst[2 * i] = dst[2 * i + 1] = v;
        }
        d.chunk->offset = 0;
        d.chunk->stride = 8;
        d.chunk->size = frames * 8;
    }
    pw_stream_queue_buffer(p->stream, b);
}

const pw_stream_events kEvents = {
    .version = PW_VERSION_STREAM_EVENTS,
    .process = onProcess,
};

Player *g_player = nullptr;
void onSignal(void *, int)
{
    pw_main_loop_quit(g_player->loop);
}

int fail(const char *what)
{
    std::fprintf(stderr, "velmora-pw-sandboxed-play: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string appId;
    std::vector<std::pair<std::string, std::string>> props;
    Player p;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--app-id") {
            appId = v;
        } else if (k == "--prop" && v.find('=') != std::string::npos) {
            props.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (k == "--amplitude") {
            p.amplitude = std::atof(v.c_str());
        } else {
            std::fprintf(stderr, "usage: %s --app-id ID [--prop KEY=VALUE]... [--amplitude A]\n", argv[0]);
            return 2;
        }
    }
    const char *runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (appId.empty() || !runtime)
        return 2;

    pw_init(&argc, &argv);
    p.loop = pw_main_loop_new(nullptr);
    g_player = &p;
    pw_loop_add_signal(pw_main_loop_get_loop(p.loop), SIGINT, onSignal, &p);
    pw_loop_add_signal(pw_main_loop_get_loop(p.loop), SIGTERM, onSignal, &p);
    // Real-time processing as the desktop's players get it (pw-play's
    // configuration), so a busy machine does not starve the stream.
    pw_context *context = pw_context_new(pw_main_loop_get_loop(p.loop),
                                         pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context)
        return fail("context");
    // The stream's converter, loaded while the plugins can still be found;
    // later loads of the library reuse it.
    spa_handle *converter = pw_context_load_spa_handle(context, SPA_NAME_AUDIO_CONVERT, nullptr);
    if (!converter)
        return fail("audio converter");

    // The new root: the sandbox's application file and nothing else. The
    // server's socket stays reachable from the working folder.
    const char *tmp = std::getenv("TMPDIR");
    std::string rootName = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/velmora-sandbox.XXXXXX";
    char *root = rootName.data();
    if (!mkdtemp(root))
        return fail("mkdtemp");
    {
        std::ofstream info(std::string(root) + "/.flatpak-info");
        info << "[Application]\nname=" << appId << "\n";
    }
    if (chdir(runtime) != 0)
        return fail("chdir");
    if (chroot(root) != 0) {
        // Without the right to, a user namespace of our own gives it.
        if (unshare(CLONE_NEWUSER) != 0 || chroot(root) != 0)
            return fail("chroot");
    }
    setenv("PIPEWIRE_RUNTIME_DIR", ".", 1);

    pw_core *core = pw_context_connect(context, nullptr, 0);
    if (!core)
        return fail("connect");
    pw_properties *nodeProps = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                 PW_KEY_MEDIA_ROLE, "Music", nullptr);
    for (const auto &[k, v] : props)
        pw_properties_set(nodeProps, k.c_str(), v.c_str());
    p.stream = pw_stream_new(core, "velmora-sandboxed-play", nodeProps);
    spa_hook listener {};
    pw_stream_add_listener(p.stream, &listener, &kEvents, &p);
    std::uint8_t pod[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = 48000;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    if (pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_RT_PROCESS),
                          params, 1)
        != 0)
        return fail("stream");
    pw_main_loop_run(p.loop);
    pw_stream_destroy(p.stream);
    pw_core_disconnect(core);
    pw_unload_spa_handle(converter);
    pw_context_destroy(context);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
