#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// A GStreamer pipeline that records a PipeWire video stream to a WebM file:
// pipewiresrc ! videoconvert ! queue ! vp8enc ! webmmux ! filesink.
//
// The pipeline starts and stops on a thread of its own: a stream that never
// starts holds that thread, never the caller's.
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
    // Never called once the recording is destroyed. Destroying it ends the
    // PipeWire connection (a start still waiting for the stream gives up)
    // and waits a little for the pipeline to stop.
    explicit GstRecording(std::function<void(const Message &)> onMessage);
    ~GstRecording();
    GstRecording(const GstRecording &) = delete;
    GstRecording &operator=(const GstRecording &) = delete;

    // Builds the pipeline recording node of the PipeWire remote fd into file
    // (which exists) and sets it going without waiting for the stream; false
    // when it cannot be built. A start that fails later is reported as an error.
    bool start(int pipewireFd, unsigned int node, const QString &file, QString *error);
    // Ends the stream at the source: the muxer writes the file out, then
    // the pipeline reports the end (EOS).
    void finish();
    // The same behind the source, for a source that passes nothing on (its
    // stream went away).
    void finishBehindSource();
    // Ends the stream at the muxer (pictures still waiting for the encoder
    // are left out), then waits at most ms for the end on the calling
    // thread, without an event loop. True when the file is whole.
    bool finishAndWait(int ms);
    // Frames that reached the encoder so far.
    quint64 frames() const;
    // The file is removed once the pipeline has stopped (it may still open
    // it meanwhile); called before the recording is destroyed.
    void discard();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    GstPad *m_convertSink = nullptr;
    GstPad *m_muxerSink = nullptr;
    int m_pipewireFd = -1;
};
