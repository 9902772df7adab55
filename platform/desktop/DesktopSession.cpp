/*
 * Connects the platform layer to the running desktop, once per process. It names the desktop
 * entry, logs the session it finds, then passes one session bus connection to key events, screen
 * capture, recording and notifications. A missing bus only logs a warning; the later steps still
 * run.
 */
#include "DesktopSession.h"

#include "DesktopPowerSource.h"
#include "KeyEvents.h"
#include "Notifications.h"
#include "ScreenCapture.h"
#include "ScreenRecorder.h"
#include "Workspace.h"

#include <QDBusConnection>
#include <QDebug>
#include <QGuiApplication>

void DesktopSession::install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A plain QCoreApplication has no windows to match to a desktop entry, so the name is set only
    // for a GUI application.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setDesktopFileName(QStringLiteral("com.vexo.Velmora"));
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        qWarning() << "Desktop session: no session bus; notifications, the screenshot portal and display "
                      "events are unavailable";
    // The shell matches the window to the desktop entry by this name on
    // Wayland and by the application name (WM_CLASS) on X11.
    qInfo() << "Desktop session:" << qEnvironmentVariable("XDG_SESSION_TYPE", QStringLiteral("unknown"))
            << qEnvironmentVariable("XDG_CURRENT_DESKTOP") << "app id" << QGuiApplication::desktopFileName();
    Workspace::useDesktop();
    KeyEvents::useDesktopSession(session);
    ScreenCapture::useDesktop(session);
    ScreenRecorder::useDesktop(session);
    Notifications::useDesktop(session);
    DesktopPowerSource::installForSession();
}
