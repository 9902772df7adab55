#pragma once

#include <QString>

namespace pal {

// Whether OpenGL on the application's display would be drawn on the
// processor (Mesa's llvmpipe or softpipe), told from the environment and the
// display server alone: Mesa told to draw in software, or an X server that
// offers no direct rendering (DRI3 or DRI2), as Xvfb, Xvnc and remote
// displays do. Loading the OpenGL driver to ask it would cost a context, the
// driver's memory and its threads for the life of the process.
// Call after the QGuiApplication exists. `reason` says why when true.
bool openGLDrawnOnProcessor(QString *reason = nullptr);

} // namespace pal
