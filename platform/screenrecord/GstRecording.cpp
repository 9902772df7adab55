// GStreamer's headers first: Qt's keyword macros would clash with GLib's.
#include <gst/gst.h>

#include "GstRecording.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace {

const char *const kElements[] = {"pipewiresrc", "videoconvert", "queue", "vp8enc", "webmmux", "filesink"};

bool initGst(QString *error)
{
    static GError *initError = nullptr;
    static const bool ok = gst_init_check(nullptr, nullptr, &initError);
    if (!ok && error)
        *error = initError ? QString::fromUtf8(initError->message) : QStringLiteral("GStreamer did not start");
    return ok;
}

void setIfExists(GstElement *e, const char *name, auto value)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), name))
        g_object_set(e, name, value, nullptr);
}

} // namespace

QStringList GstRecording::missingElements(QString *error)
{
    if (!initGst(error))
        return {QStringLiteral("gstreamer")};
    QStringList missing;
    for (const char *name : kElements) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (!f)
            missing << QString::fromLatin1(name);
        else
            gst_object_unref(f);
    }
    return missing;
}

GstRecording::GstRecording(std::function<void(const Message &)> onMessage) : m_onMessage(std::move(onMessage)) {}

GstRecording::~GstRecording()
{
    teardown();
}

bool GstRecording::start(int pipewireFd, unsigned int node, const QString &file, QString *error)
{
    if (!initGst(error))
        return false;
    m_pipeline = gst_pipeline_new("velmora-screen-recording");
    m_source = gst_element_factory_make("pipewiresrc", "source");
    GstElement *convert = gst_element_factory_make("videoconvert", "convert");
    GstElement *queue = gst_element_factory_make("queue", "queue");
    GstElement *encoder = gst_element_factory_make("vp8enc", "encoder");
    GstElement *muxer = gst_element_factory_make("webmmux", "muxer");
    GstElement *sink = gst_element_factory_make("filesink", "sink");
    if (!m_pipeline || !m_source || !convert || !queue || !encoder || !muxer || !sink) {
        *error = QStringLiteral("a GStreamer element could not be made");
        for (GstElement *e : {m_source, convert, queue, encoder, muxer, sink}) {
            if (e)
                gst_object_unref(e);
        }
        m_source = nullptr;
        teardown();
        return false;
    }
    const QByteArray path = QByteArray::number(node);
    g_object_set(m_source, "fd", pipewireFd, "path", path.constData(), "do-timestamp", TRUE, nullptr);
    // A still screen sends no frames; the last one is repeated meanwhile.
    setIfExists(m_source, "keepalive-time", 1000);
    const int threads = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    // Real time: the encoder keeps up with the screen rather than compressing best.
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "threads", threads, "target-bitrate", 8000000,
                 nullptr);
    const QByteArray location = QFile::encodeName(file);
    g_object_set(sink, "location", location.constData(), nullptr);
    gst_bin_add_many(GST_BIN(m_pipeline), m_source, convert, queue, encoder, muxer, sink, nullptr);
    if (!gst_element_link_many(m_source, convert, queue, encoder, muxer, sink, nullptr)) {
        *error = QStringLiteral("the GStreamer elements do not link");
        teardown();
        return false;
    }
    m_convertSink = gst_element_get_static_pad(convert, "sink");
    GstPad *encoderSink = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(
        encoderSink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer self) {
            static_cast<GstRecording *>(self)->m_frames.fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(encoderSink);

    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer data) -> GstBusSyncReply {
            auto *self = static_cast<GstRecording *>(data);
            Message m;
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
                m.eos = true;
            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError *err = nullptr;
                gchar *debug = nullptr;
                gst_message_parse_error(msg, &err, &debug);
                m.error = QString::fromUtf8(err ? err->message : "unknown error");
                m.fromSource = GST_MESSAGE_SRC(msg) == GST_OBJECT(self->m_source);
                g_clear_error(&err);
                g_free(debug);
            } else {
                return GST_BUS_DROP;
            }
            self->m_onMessage(m);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("the recording pipeline did not start (no PipeWire stream %1)").arg(node);
        teardown();
        return false;
    }
    return true;
}

void GstRecording::finish()
{
    // Behind the source: a source whose stream went away passes nothing on.
    // The pad's stream lock orders it after the frame being pushed.
    if (m_convertSink && !m_ending.exchange(true))
        gst_pad_send_event(m_convertSink, gst_event_new_eos());
}

void GstRecording::teardown()
{
    if (m_convertSink) {
        gst_object_unref(m_convertSink);
        m_convertSink = nullptr;
    }
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    m_source = nullptr;
}
