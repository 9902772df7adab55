#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

// Screen recordings for the knob hotkey.
//
// On the desktop (useDesktop) a recording asks the desktop portal for a
// screen cast (org.freedesktop.portal.ScreenCast: the user picks the screen
// in the desktop's own dialog) and records its PipeWire stream with
// GStreamer, VP8 in WebM, into the user's videos folder (XDG) as
// "Screen recording <date> <time>.webm". The file is written under a hidden
// name and takes its own name only once it is whole; a notification names
// it. Calling toggle() again, the desktop ending the cast, or the
// application quitting (finishForQuit) ends the recording; the hidden files
// of a recording that was never ended are kept or removed at the next
// start. Every failure (no portal, refused, no encoder, no picture) gives
// false, says why in the log and leaves no file behind. Starting waits for
// the first picture with the event loop running.
//
// By default (the simulated build and the tests) a stand-in records the
// requests and toggles a recording that writes nothing.
class ScreenRecorder
{
public:
    static void useDesktop(const QDBusConnection &bus);
    static void useSimulation();
    static bool isDesktop();

    // Starts a recording, or ends the running one. True when it started, or
    // when it ended with the file written.
    static bool toggle();
    static bool isRecording();
    // At quit: ends a running recording and waits at most ms for its file,
    // on the calling thread without an event loop. False when a file was
    // left unfinished.
    static bool finishForQuit(int ms);
    // The file the last recording was saved to; empty when none.
    static QString lastFile();

    // Milliseconds for a portal call, the user's answer in the dialog, the
    // first picture of the stream and the end of the file.
    static void setTimeouts(int callMs, int answerMs, int firstFrameMs, int finishMs);

    // ---- simulation and inspection ----
    // "start" and "stop", in order.
    static QStringList requests();
    // Non-empty: the next start fails with this reason.
    static void setSimulatedFailure(const QString &reason);
    static void reset();
};
