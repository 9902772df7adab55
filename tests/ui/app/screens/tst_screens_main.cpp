// Qt Quick Test runner for the screens in every interface language, on an X
// server of its own (Xvfb at 1920x1080, or VELMORA_XVFB_SCREEN): the real
// settings and usage-event stores on the test's private folders, stand-ins
// for the device link, system bridge, HTTP client and language service, and
// the interface catalogues.
// Screenshots go to VELMORA_SCREENSHOT_DIR (default: the build's
// "test-screens" folder) for review by eye; they are not compared.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml>
#include <QtQuickTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "ControlpageFakes.h"
#include "DataTrackerManager.h"
#include "SettingsManager.h"

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)
Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)

#ifndef VELMORA_XVFB_SCREEN
#define VELMORA_XVFB_SCREEN "1920x1080x24"
#endif

namespace {

// Xvfb on a free display that it writes to our pipe (-displayfd).
class XServer
{
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                dup2(devnull, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", VELMORA_XVFB_SCREEN, "-nolisten",
                   "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ':' + number;
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

class ScreensHelper : public MarkingHelper
{
    Q_OBJECT
public:
    using MarkingHelper::MarkingHelper;
    Q_INVOKABLE QString screenshotPath(const QString &name) const
    {
        QString dir = QString::fromLocal8Bit(qgetenv("VELMORA_SCREENSHOT_DIR"));
        if (dir.isEmpty())
            dir = QStringLiteral(VELMORA_BINARY_DIR "/test-screens");
        QDir().mkpath(dir);
        return QDir(dir).filePath(name + QStringLiteral(".png"));
    }

    // What the X server holds for a window: its id, the window it is
    // transient for (WM_TRANSIENT_FOR, 0 when none) and its place on the root.
    Q_INVOKABLE QVariantMap xWindow(QObject *object) const
    {
        auto *window = qobject_cast<QWindow *>(object);
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!window || !x11 || !window->handle())
            return {};
        xcb_connection_t *c = x11->connection();
        const auto id = xcb_window_t(window->winId());
        QVariantMap out{{QStringLiteral("id"), double(id)}, {QStringLiteral("transientFor"), 0.0}};
        auto *prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (prop) {
            if (xcb_get_property_value_length(prop) >= 4)
                out[QStringLiteral("transientFor")] = double(*static_cast<xcb_window_t *>(xcb_get_property_value(prop)));
            free(prop);
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto *place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, screen->root, 0, 0), nullptr);
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (place && geometry) {
            out[QStringLiteral("x")] = place->dst_x;
            out[QStringLiteral("y")] = place->dst_y;
            out[QStringLiteral("width")] = geometry->width;
            out[QStringLiteral("height")] = geometry->height;
        }
        free(place);
        free(geometry);
        return out;
    }

    // Sets the desktop's free area on the root window (_NET_WORKAREA) as a
    // window manager with panels does; an empty one removes it.
    Q_INVOKABLE bool setWorkArea(int x, int y, int width, int height) const
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return false;
        xcb_connection_t *c = x11->connection();
        auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WORKAREA"), nullptr);
        if (!reply)
            return false;
        const xcb_atom_t atom = reply->atom;
        free(reply);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (width <= 0 || height <= 0) {
            xcb_delete_property(c, root, atom);
        } else {
            const uint32_t area[4] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_CARDINAL, 32, 4, area);
        }
        xcb_flush(c);
        return true;
    }

    // The free area Qt reads for the screen.
    Q_INVOKABLE QRect availableGeometry() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

} // namespace

class ScreensSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
        QCoreApplication::setApplicationName(QStringLiteral("VEXO Velmora"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerSingleton<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
        registerSingleton<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
        registerSingleton<FakeNetwork>("VEXOVelmoraNetwork", "NetworkManager");
        registerSingleton<FakeTranslation>("VEXOVelmoraTranslation", "TranslationManager");
        registerSingleton<FakeBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
        registerSingleton<ControlpageHotplug>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
        auto *helper = new ScreensHelper(engine);
        helper->setParent(engine);
        qmlRegisterSingletonInstance("ScreensTest", 1, 0, "TestHelper", helper);
    }
};

int main(int argc, char **argv)
{
    XServer server;
    if (server.display().empty()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    ScreensSetup setup;
    return quick_test_main_with_setup(argc, argv, "screens", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_screens_main.moc"
