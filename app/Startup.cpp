#include "Startup.h"

#include "AppLogger.h"
#include "AppQuitInterceptor.h"
#include "OpenGLDrawing.h"
#include "QuitSignals.h"
#include "SettingsManager.h"
#include "SingleInstance.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QOpenGLContext>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

// ---- start-up includes (one line per service) ----
#include "DataTrackerManager.h"
#include "NetworkManager.h"
#include "TranslationManager.h"
#include "HIDHotplugManager.h"
#include "SystemBridge.h"
// ---- end start-up includes ----

Q_IMPORT_QML_PLUGIN(VEXOVelmoraPlugin)
Q_IMPORT_QML_PLUGIN(MediaControlsPlugin) // ui: shared controls and managers (app/ui.cmake)

namespace velmora {
namespace {

constexpr auto kOrganizationDomain = "vexo.com";

template <typename T>
void registerService(const char *module, const char *type)
{
    qmlRegisterSingletonType<T>(module, 1, 0, type, [](QQmlEngine *, QJSEngine *) -> QObject * {
        QObject *service = T::instance();
        QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
        return service;
    });
}

void applyDarkPalette(QGuiApplication &app)
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor highlight(0x2a, 0x82, 0xda);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x19, 0x19, 0x19));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::black);
    app.setPalette(p);
}

// Without an OpenGL driver for the graphics hardware (Mesa's llvmpipe or
// softpipe, as in a virtual machine or a remote session) every frame of
// OpenGL is the whole window rasterised on the processor. Qt Quick's own
// software renderer then does better: it redraws and sends to the display
// only the parts that changed. The question is answered without loading the
// OpenGL driver. A backend chosen through the environment is kept.
// Otherwise, on OpenGL, the renderer's question of whether it may use a
// thread is answered here, while the interface's types load (on X11 the first
// context, which loads the driver).
void chooseSceneGraphBackend()
{
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL || qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
        || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    QString why;
    if (pal::openGLDrawnOnProcessor(&why)) {
        qInfo().noquote() << "OpenGL here (" + why + ") draws on the processor: using the software scene graph";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    } else {
        QOpenGLContext::supportsThreadedOpenGL();
    }
}

void raiseMainWindow(QLocalServer *server, QQmlApplicationEngine *engine)
{
    if (QLocalSocket *connection = server->nextPendingConnection())
        QObject::connect(connection, &QLocalSocket::disconnected, connection,
                         &QObject::deleteLater);
    const QList<QObject *> roots = engine->rootObjects();
    for (QObject *root : roots) {
        auto *window = qobject_cast<QWindow *>(root);
        if (!window)
            continue;
        window->setProperty("visible", true);
        window->show();
        window->raise();
        window->requestActivate();
        break;
    }
}

// Another instance keeps the single-instance lock without answering: the
// user is told in a window of its own, and this start ends when it closes.
int showNotAnswering(QGuiApplication &app, AppQuitInterceptor *interceptor)
{
    interceptor->quitCallback = [] { QCoreApplication::exit(1); };
    QQuickStyle::setStyle(QStringLiteral("Material"));
    applyDarkPalette(app);
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    auto *engine = new QQmlApplicationEngine;
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    TranslationManager::instance()->setQmlEngine(engine);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/VEXOVelmora/InstanceNotAnswering.qml")));
    if (engine->rootObjects().isEmpty())
        return 1;
    qInfo() << "单实例: 已提示用户另一个实例没有响应";
    QGuiApplication::exec();
    return 1;
}

} // namespace

int runApplication(int argc, char *argv[], const StartupOptions &options)
{
    // 1. Application object.
    QGuiApplication app(argc, argv);

    // 2. Quit interceptor; quit signals of the system become QEvent::Quit.
    auto *interceptor = new AppQuitInterceptor;
    app.installEventFilter(interceptor);
    installQuitSignalHandlers(&app);

    // 3. Identity.
    QGuiApplication::setApplicationName(QStringLiteral("VEXO Velmora"));
    QGuiApplication::setOrganizationName(QStringLiteral("VEXO"));
    QGuiApplication::setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));

    // 4. Log handler.
    AppLogger::install();

    // 5. Single instance.
    const SingleInstance::Result claim = SingleInstance::claim();
    if (claim.otherRunning) {
        delete interceptor; // nothing owns it on this path
        return 0;
    }
    if (claim.notAnswering)
        return showNotAnswering(app, interceptor);
    QLocalServer *server = claim.server;

    // 6. Controls style.
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // 7. Dark palette and dark controls theme.
    applyDarkPalette(app);
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");

    // The scene graph's texture atlas for small images is sized to the window
    // by default (2048x1024, 8 MiB, for the main window); the interface's
    // icons fit in 512x512 and larger pictures get textures of their own.
    for (const char *var : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(var))
            qputenv(var, "512");

    // 8. Declarative engine, never destroyed. The interface's modules live
    // under the resource prefix /qt/qml, which Qt 6.4 does not search itself.
    auto *engine = new QQmlApplicationEngine;
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    // 9. ---- slot 4a: TranslationManager::instance()->setQmlEngine(engine) ----
    TranslationManager::instance()->setQmlEngine(engine);
    // ---- end slot 4a ----

    // 10. Registrations 1 to 4.
    // ---- slot 1: SettingsManager ("VEXOVelmoraSettings") ----
    registerService<SettingsManager>("VEXOVelmoraSettings", "SettingsManager");
    // ---- end slot 1 ----
    // ---- slot 2: DataTrackerManager ("VEXOVelmoraTracker") ----
    registerService<DataTrackerManager>("VEXOVelmoraTracker", "DataTrackerManager");
    // ---- end slot 2 ----
    // ---- slot 3: NetworkManager ("VEXOVelmoraNetwork") ----
    // The access key and token go to the configured server's origin only.
    NetworkManager::setServerUrl(QStringLiteral(VELMORA_SERVER_URL));
    registerService<NetworkManager>("VEXOVelmoraNetwork", "NetworkManager");
    // ---- end slot 3 ----
    // ---- slot 4: TranslationManager ("VEXOVelmoraTranslation") ----
    registerService<TranslationManager>("VEXOVelmoraTranslation", "TranslationManager");
    // ---- end slot 4 ----

    // 11. ---- slot 5: SystemBridge::instance()->initializeMonitorDevice(), then
    //     register SystemBridge ("VEXOVelmoraSystemBridge") ----
    SystemBridge::instance()->initializeMonitorDevice();
    registerService<SystemBridge>("VEXOVelmoraSystemBridge", "SystemBridge");
    // ---- end slot 5 ----

    // 12. ---- slot 6: HIDHotplugManager::instance(), then register
    //     HIDHotplugManager ("VEXOVelmoraHIDHotplug") ----
    HIDHotplugManager::instance();
    registerService<HIDHotplugManager>("VEXOVelmoraHIDHotplug", "HIDHotplugManager");
    // ---- end slot 6 ----

    // 13. A root object that cannot be created ends the event loop.
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);

    // 14. Main window. Its types load on the engine's loader thread while this
    // thread looks at the OpenGL driver.
    {
        const QQmlComponent preload(engine, options.mainUrl, QQmlComponent::Asynchronous);
        chooseSceneGraphBackend();
        engine->load(options.mainUrl);
    }

    // 15. Any connection to the single-instance server raises the main window.
    QObject::connect(server, &QLocalServer::newConnection, &app,
                     [server, engine] { raiseMainWindow(server, engine); });

    // 16. One clean-up, reached by QEvent::Quit or by leaving the event loop.
    const QuitCleanup cleanup(server, options.quit);
    interceptor->quitCallback = cleanup;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, cleanup, Qt::DirectConnection);

    // 17. Event loop; its end runs the clean-up, which ends the process.
    QGuiApplication::exec();
    cleanup();
    return 0;
}

} // namespace velmora
