/*
 * Records the desktop into a WebM file through the screen cast portal and GstRecording, or merely
 * tracks start and stop requests while no Recorder is installed. The ScreenRecorder functions find
 * the Recorder in a mutex-guarded State, and toggle() starts or stops it by its phase. A start
 * opens the portal session, takes its stream node and PipeWire descriptor, creates a hidden part
 * file and waits for the first encoded frame. Pipeline messages are queued to the main thread,
 * where handle() leads to complete(), which names or removes the file. The phase guards these
 * steps, because the event loop keeps running while start() and stop() wait.
 */
#include "ScreenRecorder.h"

#include "GstRecording.h"
#include "Notifications.h"
#include "PortalRequest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// Both constants are bits, tested against the masks the portal reports: a cursor mask of 3
// contains 2, so the embedded cursor can be asked for.
constexpr uint kSourceMonitor = 1;
constexpr uint kCursorEmbedded = 2;
// How long a source has to pass the end of a recording on.
constexpr int kBehindSourceMs = 2000;

// The field order matters: setTimeouts() fills this struct by position. Default values come back
// through reset().
struct Timeouts
{
    int callMs = 5000;
    // Used for the portal's Start request, which can wait for the user to choose a screen, so it
    // is far longer than callMs.
    int answerMs = 120000;
    int firstFrameMs = 10000;
    int finishMs = 15000;
};

// Runs the event loop until done() or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    // Each turn runs the event loop for about 10 ms and then tests again, so queued pipeline
    // messages and D-Bus signals get through. With ms at 0 no loop runs and the answer is simply
    // done().
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The desktop recorder: portal session, pipeline and files. Lives on the
// main thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // start() moves Idle to Starting and then Recording; an end request or a broken stream moves
    // Recording to Stopping; fail(), complete() and abandon() return to Idle.
    enum class Phase { Idle, Starting, Recording, Stopping };

    Recorder(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}
    ~Recorder() override { abandon(QStringLiteral("the application is closing")); }

    Timeouts timeouts;
    Phase phase() const { return m_phase; }
    QString lastFile() const { return m_lastFile; }

    bool start();
    bool stop();
    bool finishForQuit(int ms);

private slots:
    // Connected to the session's Closed signal by openCast(). While a start is under way just the
    // flag changes; in Recording the file is finished the same way as for stop().
    void sessionClosed(const QVariantMap &)
    {
        // Cleared first, so that closeSession() later sends no close request for a session the
        // desktop has already ended.
        m_sessionOpen = false;
        if (m_phase == Phase::Recording) {
            qInfo() << "Screen recording: the desktop ended the screen cast";
            beginFinish();
        }
    }

private:
    bool fail(const QString &reason);
    bool openCast(unsigned int *node, QDBusUnixFileDescriptor *fd);
    void beginFinish();
    void handle(quint64 generation, const GstRecording::Message &m);
    void complete(bool whole, const QString &reason);
    void closeSession();
    void abandon(const QString &reason);
    static QString giveItsName(const QString &partFile, const QString &finalName);
    static void finishStaleParts(const QDir &folder);

    QDBusConnection m_bus;
    Phase m_phase = Phase::Idle;
    QString m_session;
    bool m_sessionOpen = false;
    // Holds the PipeWire connection open for the recording; GstRecording::start() is handed the
    // plain number out of it. Assigning an empty descriptor gives up this reference.
    QDBusUnixFileDescriptor m_fd;
    std::unique_ptr<GstRecording> m_recording;
    // Number of the current recording. Queued messages and delayed timers carry the number they
    // were made with and are ignored once it has moved on.
    quint64 m_generation = 0;
    // Non-empty while this object is responsible for an unfinished file; fail() and abandon()
    // remove the file named here.
    QString m_partFile;
    QString m_finalName;
    QString m_lastFile;
    // Empty from start() until complete() sets it; stop() reads an empty value as false.
    std::optional<bool> m_result; // how the last recording ended
    QTimer m_finishTimer;
};

// Undoes a start from any step, since each resource is checked or may be empty. It returns false
// so that callers can write "return fail(...)". It also runs from handle(), inside the wait of
// start().
bool Recorder::fail(const QString &reason)
{
    qWarning().noquote() << "Screen recording: not started:" << reason;
    // discard() has to come before the reset, because it tells the recording to remove its file
    // once the pipeline has stopped.
    if (m_recording)
        m_recording->discard();
    m_recording.reset();
    // The portal's PipeWire connection is closed with the attempt.
    m_fd = QDBusUnixFileDescriptor();
    if (!m_partFile.isEmpty())
        QFile::remove(m_partFile);
    m_partFile.clear();
    closeSession();
    m_phase = Phase::Idle;
    return false;
}

// Returns true once a first frame has reached the encoder. The phase leaves Idle at once, so a
// toggle() arriving while this method waits is refused instead of starting a second recording.
bool Recorder::start()
{
    m_phase = Phase::Starting;
    m_result.reset();
    QString gstError;
    const QStringList missing = GstRecording::missingElements(&gstError);
    if (!missing.isEmpty()) {
        return fail(gstError.isEmpty()
                        ? QStringLiteral("GStreamer lacks %1 (packages gstreamer1.0-pipewire, "
                                         "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good)")
                              .arg(missing.join(QStringLiteral(", ")))
                        : gstError);
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return fail(QStringLiteral("no videos folder (%1)").arg(folder));
    // Done before the new part file exists, so the cleanup cannot mistake it for a leftover.
    finishStaleParts(QDir(folder));

    // openCast() has already called fail() when it returns false, and it writes node and m_fd for
    // use below.
    unsigned int node = 0;
    if (!openCast(&node, &m_fd))
        return false;

    // Written under a hidden name; it takes its own name once whole.
    m_finalName = QStringLiteral("Screen recording %1.webm")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    QFile part(QDir(folder).filePath(QLatin1Char('.') + m_finalName + QStringLiteral(".part")));
    // NewOnly makes the open fail if the name exists, so an earlier file is not truncated. The
    // pipeline gets the path of an existing, closed file.
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(part.fileName(), part.errorString()));
    part.close();
    // Set only after the file was created here; a failed open leaves it empty, so fail() does not
    // delete a file that belongs to something else.
    m_partFile = part.fileName();

    // Raised before the pipeline exists, so its first message already carries the new number.
    const quint64 generation = ++m_generation;
    QPointer<Recorder> self(this);
    m_recording = std::make_unique<GstRecording>([self, generation](const GstRecording::Message &m) {
        // The callback runs on a GStreamer thread. Queueing to the application object moves the
        // work to the main thread, where self is tested before use, and keeps handle() from
        // destroying the pipeline inside its own callback.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, m] {
                if (self)
                    self->handle(generation, m);
            },
            Qt::QueuedConnection);
    });
    QString error;
    if (!m_recording->start(m_fd.fileDescriptor(), node, m_partFile, &error))
        return fail(error);
    // The recording has begun once the stream's first picture is encoded.
    waitFor([this] { return m_phase != Phase::Starting || m_recording->frames() > 0; }, timeouts.firstFrameMs);
    // This test has to precede the next use of m_recording: when handle() called fail() during the
    // wait, the pointer is already null. The wait's condition tests the phase first for the same
    // reason.
    if (m_phase != Phase::Starting)
        return false; // failed meanwhile, with its reason
    if (m_recording->frames() == 0)
        return fail(QStringLiteral("the screen cast sent no picture within %1 s").arg(timeouts.firstFrameMs / 1000.0));
    m_phase = Phase::Recording;
    qInfo().noquote() << "Screen recording: started, writing" << QDir(folder).filePath(m_finalName);
    return true;
}

// Walks the portal through CreateSession, SelectSources, Start and OpenPipeWireRemote, in that
// order, as each step needs the session of the first. Every failure goes through fail(), which
// also closes a session already made.
bool Recorder::openCast(unsigned int *node, QDBusUnixFileDescriptor *fd)
{
    QString error;
    const QVariant version = Portal::property(m_bus, kScreenCast, QStringLiteral("version"), timeouts.callMs, &error);
    if (!version.isValid())
        return fail(QStringLiteral("the desktop portal offers no screen cast (%1)").arg(error));
    const uint sources =
        Portal::property(m_bus, kScreenCast, QStringLiteral("AvailableSourceTypes"), timeouts.callMs, &error).toUInt();
    if (!(sources & kSourceMonitor))
        return fail(QStringLiteral("the desktop's screen cast offers no screens"));
    const uint cursors =
        Portal::property(m_bus, kScreenCast, QStringLiteral("AvailableCursorModes"), timeouts.callMs, &error).toUInt();

    const Portal::Response created =
        Portal::request(m_bus, kScreenCast, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), Portal::newToken()}}, timeouts.callMs,
                        timeouts.callMs);
    m_session = Portal::sessionHandle(created.results);
    if (!created.ok() || m_session.isEmpty()) {
        // An unusable session is forgotten before fail(), so closeSession() finds nothing to
        // disconnect or close.
        m_session.clear();
        return fail(QStringLiteral("the desktop portal made no screen cast session: %1")
                        .arg(created.ok() ? QStringLiteral("no session handle") : created.reason()));
    }
    // From here on the session counts as open, and any later failure asks the portal to close it.
    m_sessionOpen = true;
    m_bus.connect(Portal::kService, m_session, kSession, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed(QVariantMap)));

    QVariantMap select{{QStringLiteral("types"), kSourceMonitor}, {QStringLiteral("multiple"), false}};
    // The cursor mode is requested only if the portal lists it; otherwise the option is left out
    // and the portal uses its own default.
    if (cursors & kCursorEmbedded)
        select.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
    const Portal::Response selected =
        Portal::request(m_bus, kScreenCast, QStringLiteral("SelectSources"), {QDBusObjectPath(m_session)}, select,
                        timeouts.callMs, timeouts.callMs);
    if (!selected.ok())
        return fail(QStringLiteral("screen selection: %1").arg(selected.reason()));
    const Portal::Response started =
        Portal::request(m_bus, kScreenCast, QStringLiteral("Start"), {QDBusObjectPath(m_session), QString()}, {},
                        timeouts.callMs, timeouts.answerMs);
    if (!started.ok())
        return fail(QStringLiteral("screen cast start: %1").arg(started.reason()));

    bool found = false;
    const QVariant streams = started.results.value(QStringLiteral("streams"));
    if (streams.canConvert<QDBusArgument>()) {
        // The const matters: on a const QDBusArgument, beginArray() and beginStructure() read,
        // while the non-const overloads write.
        const QDBusArgument arg = streams.value<QDBusArgument>();
        // The signature is checked before reading, because the extraction below expects exactly an
        // array of id and property map. Another shape leaves found false and ends in fail().
        if (arg.currentSignature() == QLatin1String("a(ua{sv})")) {
            arg.beginArray();
            while (!arg.atEnd()) {
                uint id = 0;
                QVariantMap props;
                arg.beginStructure();
                arg >> id >> props;
                arg.endStructure();
                // The first stream is used. Later entries are still read, so that the array is
                // consumed up to its end before endArray().
                if (!found) {
                    *node = id;
                    found = true;
                }
            }
            arg.endArray();
        }
    }
    if (!found)
        return fail(QStringLiteral("the screen cast named no stream"));

    QDBusMessage m = QDBusMessage::createMethodCall(Portal::kService, Portal::kPath, kScreenCast,
                                                    QStringLiteral("OpenPipeWireRemote"));
    m.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()});
    // Unlike the steps before, this is a plain blocking call whose reply carries the descriptor
    // itself. Both the reply and the descriptor in it are checked, and fd is written only on
    // success.
    const QDBusReply<QDBusUnixFileDescriptor> remote = m_bus.call(m, QDBus::Block, timeouts.callMs);
    if (!remote.isValid() || !remote.value().isValid())
        return fail(QStringLiteral("no PipeWire connection for the screen cast: %1")
                        .arg(remote.isValid() ? QStringLiteral("invalid descriptor") : remote.error().message()));
    *fd = remote.value();
    return true;
}

// Returns true when complete() has given the file its final name.
bool Recorder::stop()
{
    beginFinish();
    // The extra second lets the finish timer fire first: with 15000 ms the timer calls complete()
    // and this wait, running to 16000 ms, still sees Idle.
    waitFor([this] { return m_phase == Phase::Idle; }, timeouts.finishMs + 1000);
    return m_result.value_or(false);
}

// Ends a recording in stages: the end is sent at the source at once, behind the source after 2 s,
// and with the default timeouts the file is given up after 15 s. Outside Recording it does
// nothing, so a second call does not restart the timers.
void Recorder::beginFinish()
{
    if (m_phase != Phase::Recording || !m_recording)
        return;
    m_phase = Phase::Stopping;
    m_recording->finish();
    // A source that no longer runs (its stream went away meanwhile) never
    // passes the end on: then it is ended behind it.
    QTimer::singleShot(kBehindSourceMs, this, [this, generation = m_generation] {
        // Without the generation test, a timer left from a recording that ended quickly could cut
        // into the next one if that is already stopping.
        if (generation == m_generation && m_phase == Phase::Stopping && m_recording)
            m_recording->finishBehindSource();
    });
    m_finishTimer.setSingleShot(true);
    // The timer is reused, so the handler of an earlier recording is removed first; otherwise
    // handlers would pile up and each would run on a timeout.
    m_finishTimer.disconnect(this);
    connect(&m_finishTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Stopping)
            complete(false, QStringLiteral("the file was not finished within %1 s").arg(timeouts.finishMs / 1000.0));
    });
    m_finishTimer.start(timeouts.finishMs);
}

// Runs on the main thread for each queued pipeline message. The phase and the origin of an error
// decide whether the attempt fails, the file is finished, or the recording is dropped.
void Recorder::handle(quint64 generation, const GstRecording::Message &m)
{
    // A message can still be queued when its recording has ended; the number or the null pointer
    // shows that.
    if (generation != m_generation || !m_recording)
        return;
    if (m.eos) {
        if (m_phase == Phase::Stopping || m_phase == Phase::Recording)
            complete(true, {});
        return;
    }
    if (m_phase == Phase::Starting) {
        // start() sees the phase change and returns false.
        fail(m.error);
        return;
    }
    if (m.fromSource) {
        // The stream broke off (the cast ended): what was recorded is kept.
        qWarning().noquote() << "Screen recording: the screen cast stopped:" << m.error;
        if (m_phase == Phase::Recording) {
            // Set directly instead of through beginFinish(), since a failed source would not pass
            // an end on. If stop() had already begun, its timer keeps running and only the end
            // behind the source is sent.
            m_phase = Phase::Stopping;
            m_finishTimer.setSingleShot(true);
            m_finishTimer.disconnect(this);
            connect(&m_finishTimer, &QTimer::timeout, this, [this] {
                if (m_phase == Phase::Stopping)
                    complete(false, QStringLiteral("the file was not finished"));
            });
            m_finishTimer.start(timeouts.finishMs);
        }
        m_recording->finishBehindSource();
        return;
    }
    // Any other error comes from behind the source, where the file is written, so nothing is kept.
    complete(false, m.error);
}

// The single way out of a recording that had begun, short of abandon() or quitting. An empty final
// reason means the file is kept; a pipeline that reports a whole file is still overruled if no
// frame was counted or the file is empty.
void Recorder::complete(bool whole, const QString &reason)
{
    m_finishTimer.stop();
    // Frames are read before m_recording is reset further down, which would take the count with
    // it.
    const quint64 frames = m_recording ? m_recording->frames() : 0;
    QString why = reason;
    if (whole && frames == 0)
        why = QStringLiteral("the screen cast sent no picture");
    if (whole && QFileInfo(m_partFile).size() <= 0)
        why = QStringLiteral("nothing was written");
    if (!why.isEmpty() && m_recording)
        m_recording->discard();
    // The pipeline is taken down before the file is renamed or removed below, and the session and
    // descriptor are released after it.
    m_recording.reset();
    closeSession();
    m_fd = QDBusUnixFileDescriptor();
    m_phase = Phase::Idle;
    if (!why.isEmpty()) {
        QFile::remove(m_partFile);
        m_partFile.clear();
        qWarning().noquote() << "Screen recording: not saved:" << why;
        m_result = false;
        return;
    }
    const QString target = giveItsName(m_partFile, m_finalName);
    if (target.isEmpty()) {
        // The recording is complete but keeps its hidden name. The path is reported by lastFile(),
        // and the next start() tries to name the file again through finishStaleParts().
        m_lastFile = m_partFile;
        m_partFile.clear();
        m_result = false;
        return;
    }
    m_partFile.clear();
    m_lastFile = target;
    m_result = true;
    qInfo().noquote() << "Screen recording saved:" << target;
    Notifications::add({QStringLiteral("velmora.screen-recording"),
                        QCoreApplication::translate("ScreenRecorder", "Screen recording saved"),
                        QFileInfo(target).fileName(), false},
                       [](const QString &error) {
                           if (!error.isEmpty())
                               qWarning() << "Screen recording: notification not shown:" << error;
                       });
}

// Renames within the part file's own folder and returns the new path, or an empty string when no
// name could be given.
QString Recorder::giveItsName(const QString &partFile, const QString &finalName)
{
    // Never over another file: a taken name gets a number.
    const QFileInfo part(partFile);
    QString target = part.dir().filePath(finalName);
    // QFile::rename() refuses an existing target, so trying it is also the test for a taken name.
    // "X.webm" is followed by "X (2).webm", and so on up to "X (99).webm".
    for (int n = 2; !QFile::rename(partFile, target); ++n) {
        // If the target does not exist, the rename failed for another reason and a further number
        // would not help.
        if (!QFile::exists(target) || n > 99) {
            qWarning().noquote() << "Screen recording: cannot name the file" << target << "; it stays as"
                                 << partFile;
            return {};
        }
        QString base = finalName;
        // Five characters are the length of ".webm", which is put back after the number.
        base.chop(5);
        target = part.dir().filePath(QStringLiteral("%1 (%2).webm").arg(base).arg(n));
    }
    return target;
}

void Recorder::finishStaleParts(const QDir &folder)
{
    // Files of a recording that was never ended (the application killed, the
    // machine gone down): a WebM file plays without its end, so what was
    // recorded is kept under its own name; a file without a picture goes.
    static const QRegularExpression ours(
        QStringLiteral("^\\.(Screen recording \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.webm)\\.part$"));
    // The Hidden flag is needed because the names begin with a dot. The wildcard is loose; the
    // expression above then admits only names with digits in the exact places.
    const QFileInfoList parts = folder.entryInfoList({QStringLiteral(".Screen recording *.webm.part")},
                                                     QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &info : parts) {
        // Capture 1 is the file name without the leading dot and the ".part" ending, which is the
        // name the recording would have received.
        const QRegularExpressionMatch m = ours.match(info.fileName());
        if (!m.hasMatch())
            continue;
        QFile file(info.filePath());
        QByteArray head;
        // The first 64 KiB are enough for the test, so a long recording is not read into memory.
        if (file.open(QIODevice::ReadOnly))
            head = file.read(64 * 1024);
        file.close();
        // An EBML header and at least one cluster of pictures.
        if (head.startsWith("\x1a\x45\xdf\xa3") && head.contains("\x1f\x43\xb6\x75")) {
            const QString kept = giveItsName(info.filePath(), m.captured(1));
            if (!kept.isEmpty()) {
                qInfo().noquote() << "Screen recording: kept the unfinished recording" << kept;
                continue;
            }
        }
        if (QFile::remove(info.filePath()))
            qInfo().noquote() << "Screen recording: removed the unfinished recording without pictures"
                              << info.filePath();
    }
}

// Ends the file while the application quits, blocking for at most ms without an event loop. Queued
// messages are therefore not handled here, and the naming that complete() would do happens in this
// method. With no recording running it returns true.
bool Recorder::finishForQuit(int ms)
{
    if ((m_phase != Phase::Recording && m_phase != Phase::Stopping) || !m_recording)
        return true;
    qInfo() << "Screen recording: the application quits, ending the recording";
    // Stopped so that a later timeout cannot call complete(false), which would discard the file.
    m_finishTimer.stop();
    if (!m_recording->finishAndWait(ms)) {
        // The next recording's start keeps it.
        qWarning().noquote() << "Screen recording: the file was not finished within" << ms << "ms; it stays as"
                             << m_partFile;
        return false;
    }
    const QString target = m_recording->frames() > 0 ? giveItsName(m_partFile, m_finalName) : QString();
    if (target.isEmpty())
        return false;
    m_partFile.clear();
    m_lastFile = target;
    qInfo().noquote() << "Screen recording saved:" << target;
    return true;
}

// May be called repeatedly: an empty m_session ends it at once. The signal is disconnected before
// the close request, so the session's own closing does not come back to sessionClosed().
void Recorder::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(Portal::kService, m_session, kSession, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QVariantMap)));
    if (m_sessionOpen)
        Portal::closeSession(m_bus, m_session, timeouts.callMs);
    m_session.clear();
    m_sessionOpen = false;
}

// Drops a start or recording without finishing it: the partial file is removed and m_result stays
// unset. The destructor uses it, and in Idle it does nothing.
void Recorder::abandon(const QString &reason)
{
    if (m_phase == Phase::Idle)
        return;
    if (m_recording)
        m_recording->discard();
    m_recording.reset();
    m_fd = QDBusUnixFileDescriptor();
    if (!m_partFile.isEmpty())
        QFile::remove(m_partFile);
    m_partFile.clear();
    closeSession();
    m_phase = Phase::Idle;
    qWarning().noquote() << "Screen recording: dropped:" << reason;
}

// Shared by all ScreenRecorder functions under mutex. A null recorder selects the simulation,
// which uses the fields after timeouts.
struct State
{
    std::mutex mutex;
    // The recorder is owned by the application object as its parent; this pointer turns null by
    // itself when the recorder is deleted.
    QPointer<Recorder> recorder;
    Timeouts timeouts;
    // Stand-in.
    QStringList requests;
    QString failure;
    bool recording = false;
    QString lastFile;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

// Replaces any earlier recorder, whose destructor drops a running recording. That happens with the
// mutex held, so Recorder code must not call back into functions that lock it, as std::mutex is
// not recursive.
void ScreenRecorder::useDesktop(const QDBusConnection &bus)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    delete s.recorder.data();
    s.recorder = new Recorder(bus, QCoreApplication::instance());
    // Carries over timeouts that were set before a recorder existed.
    s.recorder->timeouts = s.timeouts;
}

void ScreenRecorder::useSimulation()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    delete s.recorder.data();
    s.recorder.clear();
}

bool ScreenRecorder::isDesktop()
{
    std::lock_guard lock(state().mutex);
    return !state().recorder.isNull();
}

// Returns whether the request succeeded: for a start that recording began, for a stop that the
// file was saved.
bool ScreenRecorder::toggle()
{
    State &s = state();
    QPointer<Recorder> recorder;
    {
        std::lock_guard lock(s.mutex);
        recorder = s.recorder;
        if (!recorder) {
            // Noted before the failure is looked at, so a refused start is listed too. Two
            // successful toggles from rest give "start" and "stop".
            s.requests << (s.recording ? QStringLiteral("stop") : QStringLiteral("start"));
            if (s.recording) {
                s.recording = false;
                return true;
            }
            if (!s.failure.isEmpty()) {
                qWarning().noquote() << "Screen recording: not started:" << s.failure;
                return false;
            }
            s.recording = true;
            return true;
        }
    }
    // Unlocked: the desktop asks the user, with the event loop running.
    switch (recorder->phase()) {
    case Recorder::Phase::Idle:
        return recorder->start();
    case Recorder::Phase::Recording:
        return recorder->stop();
    // Reached when toggle() is called again from the event loop of a running start() or stop().
    default:
        qWarning() << "Screen recording: a recording is still starting or ending";
        return false;
    }
}

bool ScreenRecorder::finishForQuit(int ms)
{
    QPointer<Recorder> recorder;
    {
        std::lock_guard lock(state().mutex);
        // The pointer is copied and the lock released first, so other callers are not held up
        // while the file is finished.
        recorder = state().recorder;
    }
    return recorder ? recorder->finishForQuit(ms) : true;
}

bool ScreenRecorder::isRecording()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Starting and Stopping both count as not recording, so a false answer does not mean that
    // toggle() would be accepted.
    if (s.recorder)
        return s.recorder->phase() == Recorder::Phase::Recording;
    return s.recording;
}

QString ScreenRecorder::lastFile()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.recorder ? s.recorder->lastFile() : s.lastFile;
}

void ScreenRecorder::setTimeouts(int callMs, int answerMs, int firstFrameMs, int finishMs)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.timeouts = {callMs, answerMs, firstFrameMs, finishMs};
    // Applies to a live recorder as well; a timer already running keeps the duration it was
    // started with.
    if (s.recorder)
        s.recorder->timeouts = s.timeouts;
}

QStringList ScreenRecorder::requests()
{
    std::lock_guard lock(state().mutex);
    return state().requests;
}

void ScreenRecorder::setSimulatedFailure(const QString &reason)
{
    std::lock_guard lock(state().mutex);
    state().failure = reason;
}

// Returns to the simulation with default timeouts and an empty request list. A recording in
// progress is dropped by the recorder's destructor, its partial file included.
void ScreenRecorder::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    delete s.recorder.data();
    s.recorder.clear();
    s.timeouts = {};
    s.requests.clear();
    s.failure.clear();
    s.recording = false;
    s.lastFile.clear();
}

#include "ScreenRecorder.moc"
