#pragma once

namespace pal {

// The running applications that the mixer's pickers offer, on the PipeWire
// build: those playing through PipeWire as the virtual driver sees them,
// named and drawn from their desktop entries and the icon theme (a generic
// application icon where there is none), this application's own streams
// left out. Read every
// `intervalMs` off the GUI thread (a slow driver never blocks it) and handed
// to the workspace. Call once on the main thread with the event loop about to run.
void followPlayingApplications(int intervalMs = 2000);

} // namespace pal
