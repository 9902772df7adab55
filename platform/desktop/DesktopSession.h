#pragma once

// Puts the desktop's own facilities behind the platform layer for the real
// build: desktop entries and the icon theme, XTEST and the screenshot
// portal, org.freedesktop.Notifications, logind and the screen saver.
// Runs once the application object exists; the simulated build and the
// tests never call it and keep the recording stand-ins.
namespace DesktopSession {
void install();
}
