#pragma once

#include <QString>

class QLocalServer;
class QObject;

namespace velmora {

// The single-instance channel "VEXO_Velmora_SingleInstance", kept in the
// user's private runtime folder (XDG_RUNTIME_DIR, else a 0700 folder in the
// user's cache). A listener is told "SHOW" only when its peer credentials
// are this user's. A lock file makes check-and-listen atomic between
// instances started at the same moment.
class SingleInstance
{
public:
    static QString serverName();   // "VEXO_Velmora_SingleInstance"
    static QString serverPath();   // full path of the socket
    static QString lockPath();

    struct Result
    {
        bool otherRunning = false;       // "SHOW" was sent; this start ends
        bool notAnswering = false;       // another process kept the lock; this start ends
        QLocalServer *server = nullptr;  // our server (listening or not) when main
    };

    // Connects to a running instance (at most 300 ms) and tells it to show its
    // window; otherwise removes a stale socket and listens with user-only access.
    // The lock that makes check-and-listen atomic is waited for at most
    // lockWaitMs; one held longer is an instance that does not answer.
    static Result claim(QObject *serverParent = nullptr, int timeoutMs = 300, int lockWaitMs = 3000);
};

} // namespace velmora
