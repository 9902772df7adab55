#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// A GStreamer pipeline that records a PipeWire video stream to a WebM file:
// pipewiresrc ! videoconvert ! queue ! vp8enc ! webmmux ! filesink.
class GstRecording
{
public:
    // What the pipeline reports: the end of the stream (the file is whole),
    // or an error (fromSource: the stream itself failed, downstream still runs).
    struct Message
    {
        bool eos = false;
        bool fromSource = false;
        QString error;
    };

    // The GStreamer elements missing for a recording; empty when all are there.
    // error is set when GStreamer itself cannot start.
    static QStringList missingElements(QString *error);

    // Called on a GStreamer thread for each message; set before start().
    explicit GstRecording(std::function<void(const Message &)> onMessage);
    ~GstRecording();
    GstRecording(const GstRecording &) = delete;
    GstRecording &operator=(const GstRecording &) = delete;

    // Records node of the PipeWire remote fd into file (which exists).
    bool start(int pipewireFd, unsigned int node, const QString &file, QString *error);
    // Ends the stream behind the source: the muxer writes the file out, then
    // the pipeline reports the end (EOS).
    void finish();
    // Frames that reached the encoder so far.
    quint64 frames() const { return m_frames.load(); }

private:
    void teardown();

    std::function<void(const Message &)> m_onMessage;
    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr;
    GstPad *m_convertSink = nullptr;
    std::atomic<quint64> m_frames{0};
    std::atomic<bool> m_ending{false};
};
