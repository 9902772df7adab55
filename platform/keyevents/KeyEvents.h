#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Keyboard event stream of the system.
//
// On an X11 desktop (useDesktop) events are posted to the X server through
// the XTEST extension: the key code is turned into an X key symbol, found
// with its level in the server's keyboard map, and the modifier flags are
// pressed as their keys around it (Shift, Control, Alt, Super), with the
// keys the level needs (Shift, AltGr) that the flags do not already give;
// so "3" or "[" come out as such on AZERTY and QWERTZ layouts. On a Wayland
// session (usePortal) the same key symbols go to the desktop portal's
// remote desktop (RemoteDesktopSession), which asks the user once. Without
// either the source cannot be made and the log says why. By default (the simulated build and the tests) posted events
// are recorded so that callers can be checked, and fault hooks make the
// source or an event fail.
class KeyEvents
{
public:
    // Switches to the X server of the display name (empty: $DISPLAY).
    static void useDesktop(const QByteArray &display = {});
    // Switches to the desktop portal's remote desktop on the bus.
    static void usePortal(const QDBusConnection &bus);
    // The portal on a Wayland session, else the X server of $DISPLAY.
    static void useDesktopSession(const QDBusConnection &bus);
    static bool isWaylandSession();
    // True when events go to an X server.
    static bool postsToX11();
    // Where the portal's restore token is kept (default: the application's
    // configuration folder), and its time-outs (call, the user's answer).
    static void setRestoreTokenFile(const QString &path);
    static void setPortalTimeouts(int callMs, int answerMs);
    // Back to the recording stand-in (reset() does it too).
    static void useSimulation();
    // The X key symbol posted for a key code; 0 when the code has none.
    static unsigned long keysymForKeyCode(std::uint16_t keyCode);
    // The X key symbols pressed for the modifier flags, in pressing order.
    static QList<unsigned long> modifierKeysyms(std::uint64_t flags);

    // Event flag masks of the modifiers.
    static constexpr std::uint64_t kFlagShift = 0x20000;
    static constexpr std::uint64_t kFlagControl = 0x40000;
    static constexpr std::uint64_t kFlagOption = 0x80000;
    static constexpr std::uint64_t kFlagCommand = 0x100000;

    struct Event
    {
        std::uint16_t keyCode = 0;
        bool keyDown = false;
        std::uint64_t flags = 0;
        qint64 postedAtNs = 0; // steady clock, set when posted
    };

    // An event source with the combined session state; false when none can
    // be made. On the portal this opens the remote desktop session (the
    // desktop may ask the user, with the event loop running).
    static bool createSource();
    static std::optional<Event> createKeyboardEvent(std::uint16_t keyCode, bool keyDown);
    // Posts at the HID event tap; false when the event could not be posted.
    static bool post(const Event &event);
    // X11 only: presses and releases the key of an X key symbol.
    static bool postKeysym(unsigned long keysym);
    // Whether the process may post events; never prompts.
    static bool isProcessTrusted();

    // Runs a key-press script on the calling thread; errorNumber 0 means
    // success.
    struct ScriptResult
    {
        int errorNumber = 0;
        QString description;
    };
    static ScriptResult runScript(const QString &script);

    // ---- simulation and inspection ----
    // Whether a remote desktop session is open (portal only).
    static bool hasPortalSession();
    static void setScriptResult(const ScriptResult &result);
    static QStringList scripts();
    static QList<Event> postedEvents();
    static void clearPostedEvents();
    static void setTrusted(bool trusted);
    static void setSourceFails(bool fails);
    // The next creation of a key-down (key-up) event fails.
    static void failNextEvent(bool keyDown);
    // Back to: trusted, no faults, nothing recorded.
    static void reset();
};
