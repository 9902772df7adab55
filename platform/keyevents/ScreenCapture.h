#pragma once

#include <QDBusConnection>
#include <QString>

// Screenshots of the desktop, for the knob hotkey.
//
// On the desktop (useDesktop) a screenshot is asked of the desktop portal
// (org.freedesktop.portal.Screenshot, interactive); where the portal does not
// answer and key events go to an X11 display, the Print key is pressed,
// which the desktop's screenshot tool takes (a Wayland session takes no
// such key from an application). Every failure says why in the log. By default (the simulated build and the tests) nothing is
// desktop-backed and isDesktop() is false.
class ScreenCapture
{
public:
    static void useDesktop(const QDBusConnection &bus);
    static void useSimulation();
    static bool isDesktop();

    // True when the portal took the request or the key was pressed.
    static bool takeScreenshot();

    // Milliseconds the portal has to answer a request.
    static void setPortalTimeout(int ms);
};
