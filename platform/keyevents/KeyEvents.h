#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Keyboard event stream of the system.
//
// On the desktop (useDesktop) events are posted to the X server through the
// XTEST extension: the key code is turned into an X key symbol, and the
// modifier flags are pressed as their keys around it (Shift, Control, Alt,
// Super). Without an X display or XTEST the source cannot be made and the
// log says why. By default (the simulated build and the tests) posted events
// are recorded so that callers can be checked, and fault hooks make the
// source or an event fail.
class KeyEvents
{
public:
    // Switches to the X server of the display name (empty: $DISPLAY).
    static void useDesktop(const QByteArray &display = {});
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
    // be made.
    static bool createSource();
    static std::optional<Event> createKeyboardEvent(std::uint16_t keyCode, bool keyDown);
    // Posts at the HID event tap; false when the event could not be posted.
    static bool post(const Event &event);
    // Desktop only: presses and releases the key of an X key symbol.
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
