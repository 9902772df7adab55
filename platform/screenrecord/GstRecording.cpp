// GStreamer's headers first: Qt's keyword macros would clash with GLib's.
#include <gst/gst.h>

#include "GstRecording.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <sys/socket.h>

namespace {

const char *const kElements[] = {"pipewiresrc", "videoconvert", "queue", "vp8enc", "webmmux", "filesink"};

// GStreamer and the GLib object system are loaded with the first recording,
// not with the application: most runs never record.
#define VELMORA_GST_FUNCTIONS(F)                                                                                       \
    F(gst_init_check) F(gst_element_factory_find) F(gst_element_factory_make) F(gst_pipeline_new)                      \
    F(gst_object_unref) F(gst_bin_add_many) F(gst_element_link_many) F(gst_element_get_static_pad)                    \
    F(gst_pad_get_peer) F(gst_pad_add_probe) F(gst_pipeline_get_bus) F(gst_bus_set_sync_handler)                      \
    F(gst_message_parse_error) F(gst_element_set_state) F(gst_element_send_event) F(gst_pad_send_event)               \
    F(gst_event_new_eos) F(g_object_set) F(g_object_class_find_property) F(g_free) F(g_clear_error)

struct Gst
{
#define VELMORA_GST_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_GST_FUNCTIONS(VELMORA_GST_POINTER)
#undef VELMORA_GST_POINTER
    QString error; // why it cannot be used; empty when it can

    Gst()
    {
        // Never unloaded: GStreamer keeps threads and types of its own. The
        // GLib functions are found through it, in the libraries it needs.
        void *library = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = QStringLiteral("GStreamer cannot be loaded: ") + QString::fromLocal8Bit(dlerror());
            return;
        }
#define VELMORA_GST_RESOLVE(name) resolve(library, #name, name);
        VELMORA_GST_FUNCTIONS(VELMORA_GST_RESOLVE)
#undef VELMORA_GST_RESOLVE
    }

    template <typename Function>
    void resolve(void *library, const char *name, Function &function)
    {
        function = reinterpret_cast<Function>(dlsym(library, name));
        if (!function && error.isEmpty())
            error = QStringLiteral("GStreamer lacks %1").arg(QLatin1String(name));
    }
};

// Loaded on first use; its functions are there when error is empty, as
// initGst() checks.
const Gst &gst()
{
    static const Gst loaded;
    return loaded;
}

bool initGst(QString *error)
{
    if (!gst().error.isEmpty()) {
        if (error)
            *error = gst().error;
        return false;
    }
    static GError *initError = nullptr;
    static const bool ok = gst().gst_init_check(nullptr, nullptr, &initError);
    if (!ok && error)
        *error = initError ? QString::fromUtf8(initError->message) : QStringLiteral("GStreamer did not start");
    return ok;
}

void setIfExists(GstElement *e, const char *name, auto value)
{
    if (gst().g_object_class_find_property(G_OBJECT_GET_CLASS(e), name))
        gst().g_object_set(e, name, value, nullptr);
}

} // namespace

QStringList GstRecording::missingElements(QString *error)
{
    if (!initGst(error))
        return {QStringLiteral("gstreamer")};
    QStringList missing;
    for (const char *name : kElements) {
        GstElementFactory *f = gst().gst_element_factory_find(name);
        if (!f)
            missing << QString::fromLatin1(name);
        else
            gst().gst_object_unref(f);
    }
    return missing;
}

struct GstRecording::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void(const Message &)> onMessage; // cleared when the recording goes
    bool released = false;
    bool eos = false;
    bool discard = false;
    bool stopped = false;
    QString file;
    std::atomic<quint64> frames{0};
    std::atomic<bool> ending{false};
    std::atomic<bool> endingBehind{false};
    std::atomic<bool> endingAtMuxer{false};
    GstElement *source = nullptr; // compared with, never used

    void post(const Message &m)
    {
        std::lock_guard lock(mutex);
        if (m.eos) {
            eos = true;
            changed.notify_all();
        }
        if (onMessage)
            onMessage(m);
    }
};

namespace {

using SharedRef = std::shared_ptr<GstRecording::Shared>;

gpointer newRef(const SharedRef &shared)
{
    return new SharedRef(shared);
}

void deleteRef(gpointer ref)
{
    delete static_cast<SharedRef *>(ref);
}

GstRecording::Shared &fromRef(gpointer ref)
{
    return **static_cast<SharedRef *>(ref);
}

} // namespace

GstRecording::GstRecording(std::function<void(const Message &)> onMessage)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->onMessage = std::move(onMessage);
}

GstRecording::~GstRecording()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->onMessage = nullptr;
    m_shared->released = true;
    m_shared->changed.notify_all();
    if (m_pipewireFd >= 0) {
        // The source waits for its stream inside its state change; with its
        // connection ended it gives up at once.
        ::shutdown(m_pipewireFd, SHUT_RDWR);
        m_shared->changed.wait_for(lock, std::chrono::seconds(3), [this] { return m_shared->stopped; });
    }
    lock.unlock();
    if (m_convertSink)
        gst().gst_object_unref(m_convertSink);
    if (m_muxerSink)
        gst().gst_object_unref(m_muxerSink);
}

quint64 GstRecording::frames() const
{
    return m_shared->frames.load();
}

bool GstRecording::start(int pipewireFd, unsigned int node, const QString &file, QString *error)
{
    if (!initGst(error))
        return false;
    GstElement *pipeline = gst().gst_pipeline_new("velmora-screen-recording");
    GstElement *source = gst().gst_element_factory_make("pipewiresrc", "source");
    GstElement *convert = gst().gst_element_factory_make("videoconvert", "convert");
    GstElement *queue = gst().gst_element_factory_make("queue", "queue");
    GstElement *encoder = gst().gst_element_factory_make("vp8enc", "encoder");
    GstElement *muxer = gst().gst_element_factory_make("webmmux", "muxer");
    GstElement *sink = gst().gst_element_factory_make("filesink", "sink");
    if (!pipeline || !source || !convert || !queue || !encoder || !muxer || !sink) {
        *error = QStringLiteral("a GStreamer element could not be made");
        for (GstElement *e : {pipeline, source, convert, queue, encoder, muxer, sink}) {
            if (e)
                gst().gst_object_unref(e);
        }
        return false;
    }
    const QByteArray path = QByteArray::number(node);
    gst().g_object_set(source, "fd", pipewireFd, "path", path.constData(), "do-timestamp", TRUE, nullptr);
    // A still screen sends no frames; the last one is repeated meanwhile.
    setIfExists(source, "keepalive-time", 1000);
    const int threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    // Real time: the encoder keeps up with the screen rather than compressing best.
    gst().g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "threads", threads, "target-bitrate", 8000000,
                 nullptr);
    const QByteArray location = QFile::encodeName(file);
    // Each piece reaches the file as it is made: a recording cut off keeps
    // what was recorded up to then.
    gst().g_object_set(sink, "location", location.constData(), "buffer-mode", 2, nullptr);
    gst().gst_bin_add_many(reinterpret_cast<GstBin *>(pipeline), source, convert, queue, encoder, muxer, sink, nullptr);
    if (!gst().gst_element_link_many(source, convert, queue, encoder, muxer, sink, nullptr)) {
        *error = QStringLiteral("the GStreamer elements do not link");
        gst().gst_object_unref(pipeline);
        return false;
    }
    m_shared->source = source;
    m_shared->file = file;
    m_pipewireFd = pipewireFd;
    m_convertSink = gst().gst_element_get_static_pad(convert, "sink");
    GstPad *encoderSrc = gst().gst_element_get_static_pad(encoder, "src");
    m_muxerSink = gst().gst_pad_get_peer(encoderSrc);
    gst().gst_object_unref(encoderSrc);
    GstPad *encoderSink = gst().gst_element_get_static_pad(encoder, "sink");
    gst().gst_pad_add_probe(
        encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer ref) {
            fromRef(ref).frames.fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        newRef(m_shared), deleteRef);
    gst().gst_object_unref(encoderSink);

    GstBus *bus = gst().gst_pipeline_get_bus(reinterpret_cast<GstPipeline *>(pipeline));
    gst().gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer ref) -> GstBusSyncReply {
            Shared &shared = fromRef(ref);
            Message m;
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
                m.eos = true;
            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError *err = nullptr;
                gchar *debug = nullptr;
                gst().gst_message_parse_error(msg, &err, &debug);
                m.error = QString::fromUtf8(err ? err->message : "unknown error");
                m.fromSource = GST_MESSAGE_SRC(msg) == reinterpret_cast<GstObject *>(shared.source);
                gst().g_clear_error(&err);
                gst().g_free(debug);
            } else {
                return GST_BUS_DROP;
            }
            shared.post(m);
            return GST_BUS_DROP;
        },
        newRef(m_shared), deleteRef);
    gst().gst_object_unref(bus);

    // pipewiresrc waits in the state change for the stream to start (up to
    // half a minute): the pipeline's own thread waits for it, and later for
    // the recording to be released before it stops the pipeline.
    std::thread([pipeline, shared = m_shared, node] {
        if (gst().gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            Message m;
            m.error = QStringLiteral("the recording pipeline did not start (no PipeWire stream %1)").arg(node);
            shared->post(m);
        }
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->released; });
        }
        gst().gst_element_set_state(pipeline, GST_STATE_NULL);
        {
            std::lock_guard lock(shared->mutex);
            if (shared->discard)
                QFile::remove(shared->file);
        }
        GstBus *bus = gst().gst_pipeline_get_bus(reinterpret_cast<GstPipeline *>(pipeline));
        gst().gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst().gst_object_unref(bus);
        gst().gst_object_unref(pipeline);
        std::lock_guard lock(shared->mutex);
        shared->stopped = true;
        shared->changed.notify_all();
    }).detach();
    return true;
}

void GstRecording::finish()
{
    // At the source: it stops before its next picture, however far the
    // encoder lags behind.
    if (m_shared->source && !m_shared->ending.exchange(true))
        gst().gst_element_send_event(m_shared->source, gst().gst_event_new_eos());
}

void GstRecording::finishBehindSource()
{
    // A source whose stream went away passes nothing on. The pad's stream
    // lock orders it after the frame being pushed.
    if (m_convertSink && !m_shared->endingBehind.exchange(true))
        gst().gst_pad_send_event(m_convertSink, gst().gst_event_new_eos());
}

void GstRecording::discard()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->discard = true;
}

bool GstRecording::finishAndWait(int ms)
{
    // At the muxer: what still waits for the encoder is left out, and the
    // file is written out at once.
    if (m_muxerSink && !m_shared->endingAtMuxer.exchange(true))
        gst().gst_pad_send_event(m_muxerSink, gst().gst_event_new_eos());
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_shared->eos; });
}
