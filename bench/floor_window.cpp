// Second reference of the start benchmark: the content window of
// bench_bare_window --content, started with the library work the
// application's start has to do before and right after its first frame, and
// none of the application's own logic:
//  - "log": a log file in the data folder, written by a message handler
//    that also hands every message on to the previous one;
//  - "settings": a settings file read (the log switch);
//  - "single": a connection tried to a single-instance server, then a local
//    server listening under that name;
//  - "controls": Qt Quick Controls in the Material style, dark theme and
//    palette, the window an ApplicationWindow with a Button and a Label;
//  - "svg": the Button's icon is an SVG picture;
//  - "translation": Qt's own catalogue for the locale installed;
//  - "pipewire": a PipeWire context on a thread of its own, connected, every
//    audio node and the default metadata bound and listed, the virtual
//    driver's output made the default output, and a passive silent stream
//    connected to it;
//  - "network": an HTTP client created before the window, and right after
//    the first frame a GET and a POST over HTTPS to --server=URL;
//  - "sql": right after the first frame, an SQLite file opened in the data
//    folder with a table and four indexes created (the application opens its
//    store when it first stores an event).
// "--without=a,b" leaves the named pieces out (what each costs).
// Prints "first-frame <ms>" (ms since the process started) once its first
// frame is on screen, as the content window does.
#include "process_clock.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using benchclock::processMs;

// Set by openLog() before the handler is installed, so logToFile() can use it without a null
// check.
QFile *logFile = nullptr;
// The handler that was active before openLog(); null until then, which is why logToFile() tests
// it.
QtMessageHandler previousHandler = nullptr;

void logToFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    // Indexed by the numeric value of QtMsgType, where info comes last: a qInfo() has type 4 and
    // picks "INFO ". The entries must keep this order, and the padding to five characters keeps
    // the columns aligned.
    static const char *const levels[] = {"DEBUG", "WARN ", "CRIT ", "FATAL", "INFO "};
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8()
        + " [" + levels[type] + "] " + message.toUtf8() + '\n';
    logFile->write(line);
    // Flushed after each line, so the text has left QFile's buffer even if the process ends
    // abruptly afterwards.
    logFile->flush();
}

bool openLog()
{
    // The location is built from the organization and application names, so main() has to set both
    // before calling this.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    logFile = new QFile(dir + QStringLiteral("/floor.log"));
    if (!QDir().mkpath(dir) || !logFile->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Installed last: once this call returns, any message from any thread may enter logToFile(),
    // which needs the file open. On the failure path above, the previous handler simply stays in
    // place.
    previousHandler = qInstallMessageHandler(logToFile);
    qInfo() << "log start";
    return true;
}

// Returns null only when another instance answered, which main() treats as a reason to exit. A
// failed listen() is logged and the server is still returned, so the start goes on. The caller
// owns the result.
QLocalServer *listenAlone()
{
    const QString name = QStringLiteral("velmora-floor-single-instance");
    {
        // Scoped so that the probing socket is closed before the server is created. A connection
        // within 300 ms means that another process is listening under the name.
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::ReadWrite);
        if (probe.waitForConnected(300)) {
            qWarning() << "another floor window runs";
            return nullptr;
        }
    }
    auto *server = new QLocalServer;
    // A process that crashed can leave its socket file behind, and listen() would then fail with
    // the address in use. This must come after the probe, or it would take the name away from a
    // running instance.
    QLocalServer::removeServer(name);
    if (!server->listen(name))
        qWarning() << "single instance: cannot listen:" << server->errorString();
    return server;
}

void applyDarkPalette(QGuiApplication &app)
{
    const QColor window(0x35, 0x35, 0x35);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x19, 0x19, 0x19));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    app.setPalette(p);
}

// The audio devices of the PipeWire server, read on a loop thread of its
// own, and a passive silent stream to the driver's output.
class PipeWireClient
{
public:
    // Also cleans up after a start() that failed halfway or was never called, hence the test of
    // each pointer. The order matters: the loop thread is stopped first so that no callback runs
    // during the teardown, then the objects go before the core they belong to, the core before the
    // context, and the context before its loop.
    ~PipeWireClient()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        if (stream)
            pw_stream_destroy(stream);
        // The metadata object is destroyed here too, since its proxy is in the same map; the
        // metadata pointer is just a typed view of it.
        for (auto &[id, proxy] : proxies)
            pw_proxy_destroy(proxy);
        if (registry)
            pw_proxy_destroy(reinterpret_cast<pw_proxy *>(registry));
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    // False, with the reason logged, when no server answers or it lists
    // nothing within 10 s.
    bool start()
    {
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("floor-pw", nullptr);
        // Created while the loop's thread is not yet running, so no lock is needed up to this
        // point.
        context = loop ? pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0) : nullptr;
        if (!context || pw_thread_loop_start(loop) < 0) {
            qWarning() << "PipeWire: no loop";
            return false;
        }
        // From here on the loop thread runs, and calls on the core, registry, metadata and stream
        // need this lock. The callbacks run with it held, so they cannot interleave with the code
        // below until the wait releases it.
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, pw_properties_new(PW_KEY_APP_NAME, "velmora-floor", nullptr), 0);
        if (!core) {
            pw_thread_loop_unlock(loop);
            qWarning() << "PipeWire: no server:" << strerror(errno);
            return false;
        }
        // Static because the listener keeps a pointer to the table rather than a copy; the same
        // holds for the other event tables in this class.
        static const pw_core_events coreEvents = {
            .version = PW_VERSION_CORE_EVENTS,
            .done = [](void *data, std::uint32_t id, int seq) { static_cast<PipeWireClient *>(data)->onDone(id, seq); },
        };
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = {
            .version = PW_VERSION_REGISTRY_EVENTS,
            .global = [](void *data, std::uint32_t id, std::uint32_t, const char *type, std::uint32_t,
                         const spa_dict *props) { static_cast<PipeWireClient *>(data)->onGlobal(id, type, props); },
        };
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        // One round trip lists the globals; a second one brings the info of
        // the objects bound meanwhile.
        pendingSeq = pw_core_sync(core, PW_ID_CORE, 0);
        // The timed wait gives up the lock while it sleeps, which is what lets onGlobal() and
        // onDone() run. onDone() signals after each round, so the first wake-up normally finds
        // rounds at 1 and waits again; a nonzero result is a timeout or an error and ends the
        // loop.
        while (rounds < 2)
            if (pw_thread_loop_timed_wait(loop, 10) != 0)
                break;
        const bool listed = rounds == 2;
        // Still under the lock: the nodes are filled by callbacks on the loop thread, and both
        // calls below talk to the server.
        if (listed) {
            for (const auto &[id, node] : nodes)
                qInfo() << "PipeWire: device" << id << node.description.c_str() << node.name.c_str();
            makeDriverOutputDefault();
            connectSilentStream();
        }
        pw_thread_loop_unlock(loop);
        if (!listed)
            qWarning() << "PipeWire: the server listed nothing within 10 s";
        return listed;
    }

private:
    struct Node {
        std::string name, description, mediaClass;
        spa_hook listener{};
    };
    static constexpr const char *kDriverOutput = "fenro.output.audio";

    // Called on the loop thread for each global the server announces. Binding an object makes the
    // server send its details, which arrive in the node and metadata callbacks below before the
    // second round trip completes.
    void onGlobal(std::uint32_t id, const char *type, const spa_dict *props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            const char *mediaClass = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
            // Keeps devices such as "Audio/Sink" and "Audio/Source". An application's stream,
            // "Stream/Output/Audio", does not start with the prefix and is skipped.
            if (!mediaClass || std::strncmp(mediaClass, "Audio/", 6) != 0)
                return;
            auto *proxy = static_cast<pw_proxy *>(pw_registry_bind(registry, id, type, PW_VERSION_NODE, 0));
            proxies[id] = proxy;
            // The listener below keeps the addresses of this entry and of its hook. References
            // into a std::map stay valid when further entries are inserted; a vector would move
            // them.
            Node &node = nodes[id];
            static const pw_node_events nodeEvents = {
                .version = PW_VERSION_NODE_EVENTS,
                .info = [](void *data, const pw_node_info *info) {
                    auto *n = static_cast<Node *>(data);
                    const spa_dict *p = info->props;
                    const char *name = p ? spa_dict_lookup(p, PW_KEY_NODE_NAME) : nullptr;
                    const char *description = p ? spa_dict_lookup(p, PW_KEY_NODE_DESCRIPTION) : nullptr;
                    const char *mediaClass = p ? spa_dict_lookup(p, PW_KEY_MEDIA_CLASS) : nullptr;
                    n->name = name ? name : "";
                    n->description = description ? description : "";
                    n->mediaClass = mediaClass ? mediaClass : "";
                },
            };
            pw_node_add_listener(reinterpret_cast<pw_node *>(proxy), &node.listener, &nodeEvents, &node);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            const char *name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
            // A server can have several metadata objects; the default devices are kept in the one
            // named "default".
            if (!name || std::strcmp(name, "default") != 0)
                return;
            auto *proxy = static_cast<pw_proxy *>(pw_registry_bind(registry, id, type, PW_VERSION_METADATA, 0));
            proxies[id] = proxy;
            metadata = reinterpret_cast<pw_metadata *>(proxy);
            static const pw_metadata_events metadataEvents = {
                .version = PW_VERSION_METADATA_EVENTS,
                .property = [](void *data, std::uint32_t subject, const char *key, const char *, const char *value) {
                    auto *self = static_cast<PipeWireClient *>(data);
                    // The value is kept as the raw JSON text, not parsed, and a null value,
                    // meaning the property was removed, clears it. Subject PW_ID_CORE marks
                    // properties that concern the whole server rather than one node.
                    if (subject == PW_ID_CORE && key && std::strcmp(key, "default.audio.sink") == 0)
                        self->defaultSink = value ? value : "";
                    return 0;
                },
            };
            pw_metadata_add_listener(metadata, &metadataListener, &metadataEvents, this);
        }
    }

    void onDone(std::uint32_t id, int seq)
    {
        // Ignores replies other than the one to the latest sync. The sequence number is stored
        // while the lock is held, so the reply cannot be handled before it is known.
        if (id != PW_ID_CORE || seq != pendingSeq)
            return;
        // The first reply raises rounds to 1 and sends the second sync; the second raises it to 2
        // and sends nothing more, which ends the wait in start().
        if (++rounds < 2)
            pendingSeq = pw_core_sync(core, PW_ID_CORE, 0);
        pw_thread_loop_signal(loop, false);
    }

    // As the router's start does: the driver's output becomes the default
    // output unless it is already.
    void makeDriverOutputDefault()
    {
        // A substring search is enough because defaultSink holds JSON text with the name inside
        // it. Without a "default" metadata object there is nothing to write to.
        if (!metadata || defaultSink.find(kDriverOutput) != std::string::npos)
            return;
        // Writes the configured default, the user's choice, whereas defaultSink was read from
        // "default.audio.sink", the one in effect. The session manager derives the second from the
        // first.
        pw_metadata_set_property(metadata, PW_ID_CORE, "default.configured.audio.sink", "Spa:String:JSON",
                                 "{ \"name\": \"fenro.output.audio\" }");
    }

    void connectSilentStream()
    {
        // The stream takes ownership of these properties, so they are not freed here. A passive
        // node does not keep the device running by itself, and "don't reconnect" keeps the stream
        // from being moved to another device if its target goes away.
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_TARGET_OBJECT, kDriverOutput,
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_NAME, "velmora-floor.playback",
            nullptr);
        stream = pw_stream_new(core, "velmora-floor playback", props);
        // Failures in this function do not fail start(), which has already got its listing.
        if (!stream)
            return;
        static const pw_stream_events streamEvents = {
            .version = PW_VERSION_STREAM_EVENTS,
            .process = [](void *data) {
                auto *s = static_cast<PipeWireClient *>(data)->stream;
                // With PW_STREAM_FLAG_RT_PROCESS this callback runs on PipeWire's realtime data
                // thread, so it must not block, allocate or log. No free buffer means nothing to
                // fill in this cycle.
                pw_buffer *b = pw_stream_dequeue_buffer(s);
                if (!b)
                    return;
                spa_data &d = b->buffer->datas[0];
                if (d.data) {
                    std::memset(d.data, 0, d.maxsize);
                    d.chunk->offset = 0;
                    // One frame is two channels of 4-byte floats, 8 bytes. The size is rounded
                    // down to whole frames: a maxsize of 4100 gives 512 frames, 4096 bytes.
                    d.chunk->stride = 8;
                    d.chunk->size = d.maxsize / 8 * 8;
                }
                pw_stream_queue_buffer(s, b);
            },
        };
        pw_stream_add_listener(stream, &streamListener, &streamEvents, this);
        // The format is built inside this buffer and params points into it, so it has to live
        // until pw_stream_connect() has returned.
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = 48000;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // Connected inactive: the stream is set up on the server, but the process callback is not
        // called until the stream is activated.
        if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                              | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE),
                              params, 1)
            < 0)
            qWarning() << "PipeWire: the silent stream does not connect";
    }

    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_registry *registry = nullptr;
    pw_metadata *metadata = nullptr;
    pw_stream *stream = nullptr;
    // PipeWire links these hooks into its own lists and the callbacks receive this object's
    // address, so the object must not be copied or moved once start() has run.
    spa_hook coreListener{}, registryListener{}, metadataListener{}, streamListener{};
    // Bound proxies by global id, nodes and metadata alike, owned by this class and destroyed in
    // the destructor.
    std::map<std::uint32_t, pw_proxy *> proxies;
    std::map<std::uint32_t, Node> nodes;
    std::string defaultSink;
    // The sequence number of the sync being waited for, and the round trips completed. Both change
    // on the loop thread once the wait has begun.
    int pendingSeq = 0, rounds = 0;
};

// Runs on the main thread after the first frame. It can be repeated on an existing file: the table
// is looked up first and the indexes are created only if absent.
bool openStore()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
    db.setDatabaseName(dir + QStringLiteral("/floor.db"));
    // SQLite creates the file but not its folder, so the path is made before opening.
    if (!QDir().mkpath(dir) || !db.open()) {
        qWarning() << "SQLite: cannot open:" << db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    bool ok = q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='events'"));
    // A row from the lookup means the table exists, and the creation is skipped by the short
    // circuit.
    ok = ok && (q.next() || q.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, module TEXT NOT NULL, "
        "item TEXT NOT NULL, type TEXT NOT NULL, value TEXT, time TEXT NOT NULL, source TEXT, serial TEXT)")));
    // Once a statement fails, ok stops the remaining ones from running, so lastError() below still
    // describes the failure. The column "module", for instance, gets the index idx_events_module.
    for (const char *column : {"module", "item", "type", "serial"})
        ok = ok && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_events_%1 ON events (%1)").arg(column));
    if (!ok)
        qWarning() << "SQLite:" << q.lastError().text();
    return ok;
}

void request(QNetworkAccessManager &http, const QString &server, const char *path, const QByteArray &body)
{
    QNetworkRequest r(QUrl(server + QLatin1String(path)));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("velmora-floor"));
    r.setTransferTimeout(10000);
    // The choice depends on null, not on empty: QByteArray() sends a GET, while an empty but
    // non-null body would send a POST.
    QNetworkReply *reply = body.isNull() ? http.get(r) : http.post(r, body);
    // Success and failure are both just logged. The reply belongs to the caller of get() or
    // post(), so it is released here, deferred because its own signal is still being delivered.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        qInfo() << reply->url().toString() << reply->error() << reply->errorString();
        reply->deleteLater();
    });
}

// The name includes the equals sign: "--without=" on "--without=svg,sql" gives "svg,sql". The
// first match wins, and a missing option gives a null string.
QString argumentValue(const QStringList &args, QLatin1String name)
{
    for (const QString &arg : args)
        if (arg.startsWith(name))
            return arg.mid(name.size());
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Set before anything is opened, since the log and database folders are derived from these
    // names.
    QGuiApplication::setApplicationName(QStringLiteral("velmora-floor"));
    QGuiApplication::setOrganizationName(QStringLiteral("VEXO"));
    // Without the option the list holds a single empty string, which matches no piece, so all of
    // them are on.
    const QStringList without = argumentValue(app.arguments(), QLatin1String("--without=")).split(',');
    const auto with = [&](const char *piece) { return !without.contains(QLatin1String(piece)); };
    const QString server = argumentValue(app.arguments(), QLatin1String("--server="));

    // Comes before the other pieces so that their messages reach the file.
    if (with("log") && !openLog())
        return 1;
    if (with("settings")) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VEXO"),
                           QStringLiteral("velmora-floor"));
        qInfo() << "logging on:" << settings.value(QStringLiteral("log_enabled"), true).toBool();
    }
    QLocalServer *alone = nullptr;
    if (with("single") && !(alone = listenAlone()))
        return 1;
    const bool controls = with("controls");
    if (controls) {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, and
        // the theme variable must be set before the Material style reads it.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        applyDarkPalette(app);
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    }
    QQmlApplicationEngine engine;
    // installTranslator() does not take ownership, so the translator lives in main() until the
    // end. When no exact match such as "qt_de_DE" exists, load() also tries shorter names such as
    // "qt_de"; if none is found, nothing is installed.
    QTranslator qtCatalogue;
    if (with("translation")
        && qtCatalogue.load(QStringLiteral("qt_") + QLocale::system().name(),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtCatalogue);
    // Declared even when the piece is off: all its pointers are then null and the destructor does
    // nothing. When on, start() blocks the main thread until the devices are listed, so that time
    // is part of the printed figure.
    PipeWireClient pipewire;
    if (with("pipewire") && !pipewire.start())
        return 1;
    // Null stands for "network is off" in the code below. The application object owns the client.
    QNetworkAccessManager *http = with("network") ? new QNetworkAccessManager(&app) : nullptr;
    if (http && !server.startsWith(QLatin1String("https://")))
        return 1;

    // Lives until main() returns, because the window refers to the files in it by URL.
    QTemporaryDir pictureDir;
    QImage picture(240, 160, QImage::Format_ARGB32);
    picture.fill(QColor(0x00, 0xe2, 0x7e));
    const QString picturePath = pictureDir.filePath(QStringLiteral("picture.png"));
    const QString iconPath = pictureDir.filePath(QStringLiteral("icon.svg"));
    QFile icon(iconPath);
    if (!pictureDir.isValid() || !picture.save(picturePath) || !icon.open(QIODevice::WriteOnly))
        return 1;
    // Written whether or not "svg" is on; without it, the Button just gets an empty icon source.
    icon.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6" fill="#ffffff"/></svg>)");
    icon.close();
    // The content window's items, in an ApplicationWindow with a Button and
    // a Label when the controls are on.
    const QString content = QStringLiteral(R"(
    width: 1300; height: 800; visible: true; color: "#181818"
    Rectangle { x: 20; y: 20; width: 300; height: 200; radius: 12; color: "#333333"; border.color: "#555555" }
    Rectangle { x: 400; y: 20; width: 100; height: 100; color: "#00e27e" }
    Text { x: 40; y: 300; text: "Microphone Gain 0 dB"; color: "white"; font.pixelSize: 16 }
    Image { x: 600; y: 20; source: "%1"; Component.onCompleted: if (status !== Image.Ready) Qt.exit(1) }
)").arg(QUrl::fromLocalFile(picturePath).toString());
    // Both values go through one arg() call, which replaces %1 and %2 in a single pass, so a
    // percent sign inside the inserted content is not taken for a placeholder.
    const QString qml = controls
        ? QStringLiteral(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {%1
    Button { x: 40; y: 360; text: "Settings"; icon.source: "%2" }
    Label { x: 40; y: 420; text: "Sample rate 48 kHz" }
})").arg(content, with("svg") ? QUrl::fromLocalFile(iconPath).toString() : QString())
        : QStringLiteral("import QtQuick\nWindow {%1}").arg(content);
    engine.loadData(qml.toUtf8());
    // Loading from memory is synchronous, so the root object is there already; an error in the QML
    // leaves the list empty and ends the run with status 1.
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    // Emitted on the render thread; the requests go out from the event loop.
    const bool store = with("sql");
    // The direct connection takes the time on the emitting thread, at the moment of the swap,
    // without waiting for the main event loop to become free.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, http, server, store] {
        static std::atomic_bool printed{false};
        // The signal comes with each frame; the exchange lets just the first one through.
        if (printed.exchange(true))
            return;
        std::printf("first-frame %.1f\n", processMs());
        // Standard output is buffered when it goes to a pipe, and the window stays open, so a
        // reader would otherwise not see the line until exit.
        std::fflush(stdout);
        // Queued to the window's thread, the main one, because the HTTP client lives there and
        // must not be used from the render thread.
        QMetaObject::invokeMethod(window, [http, server, store] {
            if (http) {
                // The null body makes this one the GET.
                request(*http, server, "/vexo/pc/get/trackId", QByteArray());
                request(*http, server, "/vexo/pc/update/software",
                        R"({"clientType":"2","currentVersion":"1.0.0","softwareName":"VEXOVelmora"})");
            }
            // A store that fails ends the run with status 1, unlike a failed request, which is
            // only logged.
            if (store && !openStore())
                QCoreApplication::exit(1);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    const int status = QGuiApplication::exec();
    // Deleted while the application object still exists, which closes the server and frees its
    // name; the pointer is null when "single" is off, and deleting null does nothing.
    delete alone;
    return status;
}
