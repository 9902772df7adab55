#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Keyboard event stream of the system. On this platform nothing reaches a
// real keyboard: posted events are recorded so that callers can be checked,
// and fault hooks make the source or an event fail.
class KeyEvents
{
public:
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
    // Posts at the HID event tap.
    static void post(const Event &event);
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
