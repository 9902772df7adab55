#pragma once

// Puts the desktop's own facilities behind the platform layer for the real
// build: desktop entries and the icon theme, XTEST (X11) or the remote
// desktop portal (Wayland), the screenshot and screen cast portals,
// org.freedesktop.Notifications, logind and the screen saver.
// Runs once the application object exists; the simulated build and the
// tests never call it and keep the recording stand-ins.
namespace DesktopSession {
void install();
}
