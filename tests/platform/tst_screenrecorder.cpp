// Screen recordings from a stand-in of the desktop portal's screen cast on a
// private bus, whose stream is a video test source played into the private
// PipeWire server; the WebM files are read back with GStreamer.
#include <gst/gst.h>

#include "DBusTestBus.h"
#include "Notifications.h"
#include "PortalStandIn.h"
#include "ScreenRecorder.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The source is cast at this size, Start reports it as the stream's size, and checkRecording
// expects it of the decoded pictures, so the three agree through these two constants.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
const char kNodeName[] = "velmora.test.screen";

// One entry of the "streams" result that Start hands back: the PipeWire node to read and the
// properties the portal tells of it.
struct CastStream
{
    uint node = 0;
    QVariantMap properties;
};

// Writes the D-Bus structure (ua{sv}): the node as an unsigned integer, then the property map. The
// order of the fields is the wire format, so it must stay the same here and in the reading
// operator.
QDBusArgument &operator<<(QDBusArgument &a, const CastStream &s)
{
    a.beginStructure();
    a << s.node << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, CastStream &s)
{
    a.beginStructure();
    a >> s.node >> s.properties;
    a.endStructure();
    return a;
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and opened again after. It must also come before the first
// QVariant::fromValue of a CastStream.
Q_DECLARE_METATYPE(CastStream)

namespace {

// The id of a PipeWire node by name; 0 when it is not in the graph.
uint nodeId(const QString &name)
{
    // Asks the server by running pw-dump, so each call costs a process and may block for up to 20
    // seconds. A tool that cannot start, a timeout and output that is not JSON all end in 0, the
    // same answer as a node that is not there yet.
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(20000))
        return 0;
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject();
        // The dump lists other kinds of objects with ids of their own, such as ports and links;
        // just the nodes are compared by name.
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("PipeWire:Interface:Node"))
            continue;
        const QJsonObject props = o.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (props.value(QStringLiteral("node.name")).toString() == name)
            return uint(o.value(QStringLiteral("id")).toInt());
    }
    return 0;
}

// A screen as the desktop casts it: a live video test source played into
// PipeWire as a video source node of its own.
class CastSource
{
public:
    // Blocks the calling thread until the node shows up in the graph. If the pipeline cannot be
    // built or started, or the node has not appeared after about 20 seconds, node stays 0 and the
    // caller goes on with that.
    explicit CastSource(const QString &name)
    {
        // With mode=provide the sink offers a node that others connect to, instead of connecting
        // to one itself. The media class makes it look like a video source, and the name is what
        // nodeId searches for.
        m_pipeline = gst_parse_launch(
            QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGRx,width=%1,height=%2,"
                           "framerate=30/1 ! pipewiresink mode=provide "
                           "stream-properties=\"props,media.class=Video/Source,node.name=%3\"")
                .arg(kWidth)
                .arg(kHeight)
                .arg(name)
                .toUtf8()
                .constData(),
            nullptr);
        // Going to PLAYING may finish later in the background, so a state change that is still
        // under way is accepted here; the loop below waits for its result.
        if (!m_pipeline || gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return;
        QElapsedTimer t;
        t.start();
        while ((node = nodeId(name)) == 0 && t.elapsed() < 20000)
            QThread::msleep(100);
    }
    ~CastSource()
    {
        // GStreamer wants an element back in the NULL state before its last reference goes. This
        // also stops the streaming, so the node leaves the graph with the object.
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    uint node = 0;

private:
    GstElement *m_pipeline = nullptr;
};

class ScreenCastPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
public:
    explicit ScreenCastPortal(const QDBusConnection &c) : bus(c) {}
    uint version() const { return 4; }
    // Bit masks: 1 | 2 is 3, which takes in the source type 1 that the recording test expects to
    // be selected. The cursor modes below likewise take in the expected mode 2.
    uint sourceTypes() const { return 1 | 2; }
    uint cursorModes() const { return 1 | 2; }

    QDBusConnection bus;
    // Held by the slots, which run in the portal's thread, and by the tests when they read the
    // notes below or set the answers. QMutex is not recursive, so a test must let go of it before
    // a blocking call to a method that takes it, such as endCast.
    mutable QMutex mutex;
    // Entries stay here after their session has ended, so that allSessionsClosed can still ask
    // them.
    QList<PortalStandIn::Session *> sessions;
    QList<QVariantMap> selections;
    // Each started session casts a source of its own, which ends with it.
    std::map<QString, std::unique_ptr<CastSource>> sources;
    // Makes Start name a node that no source was started for, so the request succeeds but no
    // pictures follow.
    bool noStream = false;
    int casts = 0;
    // The response codes of SelectSources and Start: 0 grants the request, anything else turns it
    // down. The failure test uses 2 here and 1 for Start.
    uint selectAnswer = 0;
    uint startAnswer = 0;
    int remotes = 0;
    QSet<quint64> remoteInodes; // sockets handed out

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        // The path of the request is returned at once, and the outcome follows as a response on
        // that path. The session's own path travels in that response as "session_handle".
        const QString request = PortalStandIn::requestPath(message(), options);
        const QString path = PortalStandIn::sessionPath(message(), options);
        sessions << new PortalStandIn::Session(bus, path, this);
        PortalStandIn::respondLater(this, bus, request, 0, {{QStringLiteral("session_handle"), path}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &, const QVariantMap &options)
    {
        QMutexLocker lock(&mutex);
        QVariantMap noted = options;
        // The token belongs to this one request and says nothing about what was selected, so it is
        // left out of the notes the tests compare.
        noted.remove(QStringLiteral("handle_token"));
        selections << noted;
        const QString request = PortalStandIn::requestPath(message(), options);
        PortalStandIn::respondLater(this, bus, request, selectAnswer, {});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &, const QVariantMap &options)
    {
        const QString request = PortalStandIn::requestPath(message(), options);
        // As the desktop's portal does, the call is answered at once and the
        // stream comes in the request's response, here once its node is in
        // the graph (which a busy server may take seconds for).
        QMetaObject::invokeMethod(
            this,
            [this, request, path = session.path()] {
                // The lock is held while CastSource waits for its node, which can take many
                // seconds; a test that wants the mutex in that time waits as long. When
                // startAnswer is not 0, no source is made and the results stay empty.
                QMutexLocker lock(&mutex);
                QVariantMap results;
                if (startAnswer == 0) {
                    // Stays the answer when noStream is set. Otherwise it is replaced by the node
                    // of the new source, or by 0 if that source did not come up.
                    uint node = 999999;
                    if (!noStream) {
                        // The counter gives the nodes different names, velmora.test.screen1, then
                        // velmora.test.screen2, so a second recording in the same test cannot find
                        // the node of the first one while that is still leaving the graph.
                        auto source =
                            std::make_unique<CastSource>(QStringLiteral("velmora.test.screen%1").arg(++casts));
                        node = source->node;
                        sources[path] = std::move(source);
                    }
                    const QList<CastStream> streams{
                        {node, {{QStringLiteral("size"), QVariant::fromValue(QSize(kWidth, kHeight))},
                                {QStringLiteral("source_type"), 1u}}}};
                    results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
                }
                PortalStandIn::respondLater(this, bus, request, startAnswer, results);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(request);
    }
    // The desktop ends a cast: the session says so and its stream goes away.
    void endCast(PortalStandIn::Session *session)
    {
        session->closeByDesktop();
        QMutexLocker lock(&mutex);
        // Erasing destroys the CastSource, whose destructor stops the pipeline before this
        // returns. A session that has no source is no error here.
        sources.erase(session->path());
    }
    // Used by cleanup, in the portal's thread, to stop the sources that are still playing before
    // the portal is deleted.
    void endAll()
    {
        QMutexLocker lock(&mutex);
        sources.clear();
    }

    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        QMutexLocker lock(&mutex);
        // Counted before the connection is tried, so a failed attempt counts too.
        ++remotes;
        // A connection of our own to the PipeWire server, as the portal hands out.
        const QByteArray path = qgetenv("PIPEWIRE_RUNTIME_DIR") + '/'
                                + (qEnvironmentVariableIsEmpty("PIPEWIRE_REMOTE") ? QByteArray("pipewire-0")
                                                                                 : qgetenv("PIPEWIRE_REMOTE"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        // Once the error reply is sent, Qt ignores the slot's return value, so the empty
        // descriptor does not reach the caller.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            sendErrorReply(QDBusError::Failed, QStringLiteral("no PipeWire server at ") + QString::fromLocal8Bit(path));
            return {};
        }
        // The inode names the socket itself: it stays the same when the descriptor is duplicated
        // or passed over the bus, while the descriptor's number may change. remotesHeld finds the
        // connections again by it.
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            remoteInodes << quint64(st.st_ino);
        // QDBusUnixFileDescriptor keeps a duplicate, so the original is closed here. The portal
        // runs in the test's own process, and a descriptor left open would be counted by
        // remotesHeld as one the recorder still holds.
        QDBusUnixFileDescriptor out(fd);
        ::close(fd);
        return out;
    }
};

// What a WebM file holds, read back with GStreamer.
struct WebmContents
{
    int frames = 0;
    int width = 0;
    int height = 0;
    double seconds = 0; // first to last frame
    QString error;
};

// Decodes the whole file and counts the pictures on the way. A failure sets error but keeps what
// was counted until then, which is what lets framesSoFar look into a file still being written, and
// the test of a killed application into one that was cut off.
WebmContents readWebm(const QString &file)
{
    WebmContents out;
    GError *err = nullptr;
    // The handoff signal reports each buffer that reaches the sink, and sync=false lets the file
    // run through as fast as it decodes instead of at playing speed. With vp8dec in the chain, a
    // file in another video format ends in an error.
    GstElement *pipeline = gst_parse_launch(
        "filesrc name=src ! matroskademux ! vp8dec ! fakesink name=sink signal-handoffs=true sync=false", &err);
    if (!pipeline) {
        out.error = QString::fromUtf8(err ? err->message : "no pipeline");
        g_clear_error(&err);
        return out;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", QFile::encodeName(file).constData(), nullptr);
    gst_object_unref(src);
    struct Seen
    {
        WebmContents *out;
        GstClockTime first = GST_CLOCK_TIME_NONE;
        GstClockTime last = GST_CLOCK_TIME_NONE;
    } seen{&out};
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data) {
                         auto *s = static_cast<Seen *>(data);
                         ++s->out->frames;
                         // The size is taken anew with each picture, so the last one decides. The
                         // caps come with a reference of their own that has to be given back, and
                         // may be null.
                         if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
                             const GstStructure *st = gst_caps_get_structure(caps, 0);
                             gst_structure_get_int(st, "width", &s->out->width);
                             gst_structure_get_int(st, "height", &s->out->height);
                             gst_caps_unref(caps);
                         }
                         const GstClockTime pts = GST_BUFFER_PTS(buffer);
                         if (GST_CLOCK_TIME_IS_VALID(pts)) {
                             if (!GST_CLOCK_TIME_IS_VALID(s->first))
                                 s->first = pts;
                             s->last = pts;
                         }
                     }),
                     &seen);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Waits on the bus directly, so no main loop is needed. Other messages are dropped, and after
    // 60 seconds the result is null.
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!msg) {
        out.error = QStringLiteral("the file was not read to its end");
    } else {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(msg, &err, nullptr);
            out.error = QString::fromUtf8(err ? err->message : "error");
            g_clear_error(&err);
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    // Stops the streaming thread, which the handoff runs in. The times in seen are read after
    // this, when nothing writes them any more.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // This is the distance between time stamps, without the length of the last picture: 31
    // pictures at 30 per second give 1.0 s. A single picture gives 0, as does a file without valid
    // time stamps.
    if (GST_CLOCK_TIME_IS_VALID(seen.first))
        out.seconds = double(seen.last - seen.first) / GST_SECOND;
    return out;
}

} // namespace

class TestScreenRecorder : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;
    std::unique_ptr<DBusTestBus> m_bus;
    std::unique_ptr<PortalStandIn::Thread> m_thread;
    // Deleted in cleanup, in the thread it was moved to, so no smart pointer of the test's thread
    // owns it.
    ScreenCastPortal *m_portal = nullptr;

    QString videos() const { return m_home.filePath(QStringLiteral("Videos")); }
    // Hidden files are listed too, because a running recording has a name that starts with a dot.
    // A folder that does not exist gives an empty list.
    QStringList filesInVideos() const
    {
        return QDir(videos()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Pictures already in the file being recorded.
    int framesSoFar() const
    {
        // Gives 0 unless the folder holds exactly one file, so a test that polls this must not put
        // other files there first.
        const QStringList files = filesInVideos();
        return files.size() == 1 ? readWebm(QDir(videos()).filePath(files.first())).frames : 0;
    }
    // How many of the PipeWire connections the portal handed out this
    // process still holds open.
    int remotesHeld()
    {
        QSet<quint64> handed;
        {
            QMutexLocker lock(&m_portal->mutex);
            handed = m_portal->remoteInodes;
        }
        int held = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // The links in /proc/self/fd that stand for sockets point to no real file, and QDir lists
        // such broken links only with the System filter.
        for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            // Qt makes the target absolute, for example /proc/self/fd/socket:[4711], so the match
            // below is done on the last part alone. Two descriptors of the same socket count as
            // two.
            const QString target = QFile::symLinkTarget(fds.filePath(name));
            static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
            const auto m = socket.match(QFileInfo(target).fileName());
            if (m.hasMatch() && handed.contains(m.captured(1).toULongLong()))
                ++held;
        }
        return held;
    }
    // Also true when no session was ever created, as in the failure test without a portal.
    bool allSessionsClosed()
    {
        QMutexLocker lock(&m_portal->mutex);
        for (PortalStandIn::Session *s : m_portal->sessions) {
            if (!s->closed)
                return false;
        }
        return true;
    }
    // The length allows for a slow start and a late stop: for 2.5 s recorded, a file of 1.25 s to
    // 5.5 s passes. A failed check returns from this helper only; the calling test runs on,
    // already marked as failed.
    void checkRecording(const QString &file, double recordedSeconds)
    {
        const WebmContents webm = readWebm(QDir(videos()).filePath(file));
        QVERIFY2(webm.error.isEmpty(), qPrintable(webm.error));
        QCOMPARE(webm.width, kWidth);
        QCOMPARE(webm.height, kHeight);
        QVERIFY2(webm.frames >= 10, qPrintable(QString::number(webm.frames)));
        // About the time recorded (the stream starts a little before the first call returns).
        QVERIFY2(webm.seconds >= recordedSeconds * 0.5 && webm.seconds <= recordedSeconds + 3.0,
                 qPrintable(QStringLiteral("%1 s in the file, %2 s recorded").arg(webm.seconds).arg(recordedSeconds)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The portal's OpenPipeWireRemote connects to the server in this folder. If a check fails
        // here in initTestCase, Qt Test runs none of the tests.
        QVERIFY(!qEnvironmentVariableIsEmpty("PIPEWIRE_RUNTIME_DIR"));
        // The user's videos folder, as xdg-user-dirs names it.
        const QString config = m_home.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_VIDEOS_DIR=\"" + QFile::encodeName(videos()) + "\"\n");
        dirs.close();
        // Set for the whole process, so an application started by the tests inherits it and uses
        // the same videos folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

        // Qt can only put types it knows onto the bus, and the list needs the type of its elements
        // as well. Both must be registered before Start sends its first result.
        qDBusRegisterMetaType<CastStream>();
        qDBusRegisterMetaType<QList<CastStream>>();
        QVERIFY(gst_init_check(nullptr, nullptr, nullptr));
    }
    void init()
    {
        // Tests count the files in this folder, so each one begins without it.
        QDir(videos()).removeRecursively();
        m_bus = std::make_unique<DBusTestBus>();
        QVERIFY(m_bus->isRunning());
        m_thread = std::make_unique<PortalStandIn::Thread>();
        m_portal = new ScreenCastPortal(m_bus->connect());
        // An object with a parent cannot be moved, so the portal is made without one. It is moved
        // before it is registered, so that the calls from the bus are delivered in the new thread
        // from the first one on.
        m_portal->moveToThread(m_thread->get());
        QVERIFY(m_portal->bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(m_portal->bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        Notifications::reset();
        ScreenRecorder::reset();
        // Bounds for a busy machine: a recording that works never meets them.
        ScreenRecorder::setTimeouts(30000, 30000, 30000, 60000);
        ScreenRecorder::useDesktop(m_bus->connect());
    }
    void cleanup()
    {
        // Taken down in the reverse order: the recorder goes while the portal and the bus can
        // still answer it, then the portal is deleted in its own thread, and the blocking call
        // makes sure that is done before the thread and the bus end.
        ScreenRecorder::reset();
        QMetaObject::invokeMethod(m_portal, [p = m_portal] { p->endAll(); delete p; }, Qt::BlockingQueuedConnection);
        m_thread.reset();
        m_bus.reset();
    }

    void pressingAgainWritesTheWholeFile()
    {
        QVERIFY(ScreenRecorder::toggle());
        QVERIFY(ScreenRecorder::isRecording());
        QElapsedTimer recorded;
        recorded.start();
        {
            QMutexLocker lock(&m_portal->mutex);
            QCOMPARE(m_portal->selections.size(), 1);
            QCOMPARE(m_portal->selections.first().value(QStringLiteral("types")).toUInt(), 1u);
            QCOMPARE(m_portal->selections.first().value(QStringLiteral("cursor_mode")).toUInt(), 2u);
            QCOMPARE(m_portal->remotes, 1);
        }
        // Only the hidden file while recording.
        QCOMPARE(filesInVideos().size(), 1);
        QVERIFY(filesInVideos().first().startsWith(QLatin1Char('.')));
        // Two and a half seconds of recording, with its pictures in the file.
        QTRY_VERIFY_WITH_TIMEOUT(recorded.elapsed() >= 2500 && framesSoFar() >= 10, 90000);
        // Taken before the second press, so the file may run somewhat longer than this;
        // checkRecording leaves 3 s for that.
        const double seconds = recorded.elapsed() / 1000.0;
        // The notice comes in the interface's language.
        QTranslator catalogue;
        QVERIFY(catalogue.load(QStringLiteral(":/translations/VEXOVelmora_de_DE.qm")));
        QVERIFY(QCoreApplication::installTranslator(&catalogue));
        const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&catalogue); });
        QVERIFY(ScreenRecorder::toggle());
        QVERIFY(!ScreenRecorder::isRecording());

        const QStringList files = filesInVideos();
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Screen recording \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.webm$"))
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        QCOMPARE(ScreenRecorder::lastFile(), QDir(videos()).filePath(files.first()));
        checkRecording(files.first(), seconds);
        QVERIFY(allSessionsClosed());
        Notifications::waitForCompletions();
        const auto notes = Notifications::requests();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().body, files.first());
        QCOMPARE(notes.first().title, catalogue.translate("ScreenRecorder", "Screen recording saved"));
        // If the catalogue held the English text, the comparison above would pass for a notice
        // that was not translated at all.
        QVERIFY2(notes.first().title != QLatin1String("Screen recording saved"), qPrintable(notes.first().title));
    }

    void desktopEndingTheCastWritesTheWholeFile()
    {
        QVERIFY(ScreenRecorder::toggle());
        QElapsedTimer recorded;
        recorded.start();
        QTRY_VERIFY_WITH_TIMEOUT(recorded.elapsed() >= 2000 && framesSoFar() >= 10, 90000);
        PortalStandIn::Session *session = nullptr;
        {
            QMutexLocker lock(&m_portal->mutex);
            session = m_portal->sessions.first();
        }
        const double seconds = recorded.elapsed() / 1000.0;
        // The mutex was released above because endCast takes it in the portal's thread while this
        // thread waits for it; holding it here would lock both up.
        QMetaObject::invokeMethod(m_portal, [p = m_portal, session] { p->endCast(session); },
                                  Qt::BlockingQueuedConnection);
        // Nobody calls toggle() here, so the recorder finishes on its own, and the wait has to
        // keep serving events until the file has its final name.
        QTRY_VERIFY_WITH_TIMEOUT(!ScreenRecorder::isRecording() && !ScreenRecorder::lastFile().isEmpty(), 25000);
        const QStringList files = filesInVideos();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String(".webm")) && !files.first().startsWith(QLatin1Char('.')));
        checkRecording(files.first(), seconds);
        Notifications::waitForCompletions();
        QTRY_COMPARE(Notifications::requests().size(), 1);
        // The next press starts a new recording.
        QVERIFY(ScreenRecorder::toggle());
        QVERIFY(ScreenRecorder::toggle());
        QTRY_COMPARE(filesInVideos().size(), 2);
    }

#ifdef VELMORA_DESKTOP_TEST_HOST
private:
    // The application with a recording running, in a sandbox of its own
    // except for the videos folder, the bus and PipeWire.
    struct Application
    {
        QTemporaryDir dir;
        QProcess process;
        QString logPath() const { return dir.filePath(QStringLiteral("data/VEXO/VEXO Velmora/vexo_velmora.log")); }
        QString log() const
        {
            // A log that does not exist yet reads as empty, so callers can simply poll for a text.
            QFile f(logPath());
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
        ~Application()
        {
            // An application left over by a failed check is killed here, before the members go and
            // the folder it works in is removed.
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    };
    // The checks in here return from this function alone, so callers must look at
    // QTest::currentTestFailed() before they go on.
    void startRecordingApplication(Application &app)
    {
        QVERIFY(app.dir.isValid());
        QVERIFY(QDir(app.dir.path()).mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(app.dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Starts from the test's own environment, so PIPEWIRE_RUNTIME_DIR still leads to the
        // test's server although XDG_RUNTIME_DIR is replaced below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        env.insert(QStringLiteral("XDG_DATA_HOME"), app.dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), app.dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VEXO_LOG"));
        app.process.setProcessEnvironment(env);
        app.process.setProcessChannelMode(QProcess::ForwardedChannels);
        app.process.start(QStringLiteral(VELMORA_DESKTOP_TEST_HOST),
                          {QStringLiteral("--main"),
                           QStringLiteral(VELMORA_SOURCE_DIR "/tests/platform/qml/RecordingMain.qml")});
        // Waits for the line whatever its result, so a recording that failed to start is reported
        // by the next check at once instead of after 90 seconds.
        QVERIFY2(QTest::qWaitFor([&] { return app.log().contains(QLatin1String("recording started")); }, 90000),
                 qPrintable(app.log()));
        QVERIFY2(app.log().contains(QLatin1String("recording started true")), qPrintable(app.log()));
        // Pictures are in the file.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QFileInfoList parts = QDir(videos()).entryInfoList(QDir::Files | QDir::Hidden);
                return parts.size() == 1 && readWebm(parts.first().filePath()).frames >= 10;
            },
            30000));
    }

private slots:
    // Every way the application quits finishes the file within the quit's
    // watchdog.
    void realQuitKeepsTheRecording_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("close button") << true;
        QTest::newRow("SIGTERM") << false;
    }
    void realQuitKeepsTheRecording()
    {
        QFETCH(bool, closeButton);
        Application app;
        startRecordingApplication(app);
        if (QTest::currentTestFailed())
            return;
        if (closeButton) {
            // A second start raises the window, whose script then quits.
            QLocalSocket raise;
            raise.connectToServer(app.dir.filePath(QStringLiteral("runtime/VEXO_Velmora_SingleInstance")));
            QVERIFY(raise.waitForConnected(10000));
        } else {
            ::kill(app.process.processId(), SIGTERM);
        }
        QVERIFY(app.process.waitForFinished(20000));
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process.exitCode(), 0);
        const QString log = app.log();
        // This is the application's message that cleaning up its resources timed out, so finding
        // it means the quit took too long.
        QVERIFY2(!log.contains(QString::fromUtf8("资源清理超时")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("Screen recording saved:")), qPrintable(log));
        // Checked in both directions: the text must be there for the close button and must be
        // missing for SIGTERM, which shows that each row quit in its own way.
        QCOMPARE(log.contains(QLatin1String("close button")), closeButton);
        const QStringList files = filesInVideos();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String(".webm")) && !files.first().startsWith(QLatin1Char('.')));
        const WebmContents webm = readWebm(QDir(videos()).filePath(files.first()));
        QVERIFY2(webm.error.isEmpty(), qPrintable(webm.error));
        QVERIFY2(webm.frames >= 5, qPrintable(QString::number(webm.frames)));
    }

    // A recording whose application was killed is kept by the next start.
    void recordingCutOffIsKeptAtTheNextStart()
    {
        {
            Application app;
            startRecordingApplication(app);
            if (QTest::currentTestFailed())
                return;
            // A killed process cannot finish its file, so the hidden one stays behind as it was.
            app.process.kill();
            QVERIFY(app.process.waitForFinished(20000));
        }
        // A stale file without pictures goes.
        QFile empty(QDir(videos()).filePath(QStringLiteral(".Screen recording 2020-01-01 10-00-00.webm.part")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // Not ours: left alone.
        QFile other(QDir(videos()).filePath(QStringLiteral(".notes.part")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        const QStringList before = filesInVideos();
        // The recording that was cut off, the empty one and the foreign file.
        QCOMPARE(before.size(), 3);

        QVERIFY(ScreenRecorder::toggle());
        // Still three files afterwards, but different ones: the rescued recording, the new one
        // from these two presses and .notes.part. The empty one is gone.
        QVERIFY(ScreenRecorder::toggle());
        QStringList whole = filesInVideos().filter(QRegularExpression(QStringLiteral("^Screen recording .*\\.webm$")));
        QCOMPARE(whole.size(), 2);
        QCOMPARE(filesInVideos().size(), 3);
        QVERIFY(filesInVideos().contains(QStringLiteral(".notes.part")));
        // The one cut off holds what was on disk when it was killed.
        whole.removeAll(QFileInfo(ScreenRecorder::lastFile()).fileName());
        QCOMPARE(whole.size(), 1);
        const WebmContents webm = readWebm(QDir(videos()).filePath(whole.first()));
        // Only the number of pictures is required. The file stopped at an arbitrary point, so an
        // error while reading it is shown in the message but does not fail the test.
        QVERIFY2(webm.frames >= 10, qPrintable(whole.first() + QStringLiteral(": ") + QString::number(webm.frames) + webm.error));
    }
#endif

    void failureGivesFalseAndNoFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("user cancels the dialog") << "cancel";
        QTest::newRow("desktop refuses the sources") << "refuse";
        QTest::newRow("no portal") << "no portal";
        QTest::newRow("stream that sends nothing") << "no stream";
    }
    void failureGivesFalseAndNoFile()
    {
        QFETCH(QString, fault);
        {
            // Set before the recording starts and under the lock, because the portal reads these
            // values in its own thread.
            QMutexLocker lock(&m_portal->mutex);
            if (fault == QLatin1String("cancel"))
                m_portal->startAnswer = 1;
            else if (fault == QLatin1String("refuse"))
                m_portal->selectAnswer = 2;
            else if (fault == QLatin1String("no stream"))
                m_portal->noStream = true;
        }
        if (fault == QLatin1String("no portal"))
            QVERIFY(m_portal->bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // Shorter limits than in init, so that the failures come soon. The row without a stream
        // has to last at least the 3000 ms given here.
        ScreenRecorder::setTimeouts(5000, 10000, 3000, 20000);
        // The calling thread goes on serving its events meanwhile.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(50);
        QElapsedTimer took;
        took.start();
        QVERIFY(!ScreenRecorder::toggle());
        const qint64 elapsed = took.elapsed();
        tick.stop();
        if (fault == QLatin1String("no stream")) {
            // Ended by the first-picture limit, not by the stream's own wait
            // of half a minute.
            QVERIFY2(elapsed >= 3000 && elapsed < 15000, qPrintable(QString::number(elapsed)));
            // Three seconds hold up to 60 ticks of 50 ms. Asking for 10 leaves room for a busy
            // machine and still fails if toggle() blocks the event loop.
            QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        }
        QVERIFY(!ScreenRecorder::isRecording());
        QCOMPARE(filesInVideos(), QStringList());
        QVERIFY(ScreenRecorder::lastFile().isEmpty());
        QVERIFY(allSessionsClosed());
        QVERIFY(Notifications::requests().isEmpty());
        // Every PipeWire connection handed out during the failed start must be closed again; one
        // the recorder kept open would be counted here.
        QCOMPARE(remotesHeld(), 0);
    }
};

QTEST_MAIN(TestScreenRecorder)
#include "tst_screenrecorder.moc"
