#pragma once

class QCoreApplication;

namespace velmora {

// Turns SIGTERM, SIGINT and SIGHUP into a QEvent::Quit posted to the
// application object (self-pipe read by a socket notifier).
void installQuitSignalHandlers(QCoreApplication *app);

} // namespace velmora
