#pragma once

#include <QString>

namespace pal {

// Whether OpenGL on the application's display would be drawn on the
// processor (Mesa's llvmpipe or softpipe), told from the environment and the
// display system alone: Mesa told to draw in software; on X11 a server that
// offers no direct rendering (DRI3 or DRI2), as Xvfb, Xvnc and remote
// displays do; on Wayland a machine without a graphics device this user may
// draw with in 3D. Loading the OpenGL driver to ask it would cost a context,
// the driver's memory and its threads for the life of the process.
// Call after the QGuiApplication exists. `reason` says why when true.
bool openGLDrawnOnProcessor(QString *reason = nullptr);

// The first render node under `devDri` (e.g. "/dev/dri") that this process
// may open for reading and writing and whose device draws in 3D, as its
// entry under `sysClassDrm` (e.g. "/sys/class/drm") tells: a virtual GPU
// without 3D (virtio without virgl) does not. Empty when there is none.
QString renderNodeWith3D(const QString &sysClassDrm, const QString &devDri);

} // namespace pal
