#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

// Process-wide source of the system's power and screen events. On this
// platform nothing produces them by itself: the simulated system (and the
// tests) fire them with post().
class PowerEvents
{
public:
    enum class Event { WillSleep, DidWake, ScreensDidSleep, ScreensDidWake };
    using Handler = std::function<void()>;
    using Token = std::uint64_t;

    // The handler runs on the thread that posts the event.
    static Token addObserver(Event event, Handler handler);
    // The handler runs on the context object's thread in a later turn of its
    // event loop (the main operation queue when the context lives there).
    // Remove the observer before the context is destroyed.
    static Token addObserver(Event event, QObject *context, Handler handler);
    // After this returns the handler never runs again; a handler may remove
    // itself. Unknown or zero tokens are ignored.
    static void removeObserver(Token token);

    // Delivers the event to every observer registered for it.
    static void post(Event event);

    static int observerCount(Event event);
};
