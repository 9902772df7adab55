#include "KeyEvents.h"

#include <chrono>
#include <mutex>

namespace {

struct State
{
    std::mutex mutex;
    QList<KeyEvents::Event> posted;
    bool trusted = true;
    bool sourceFails = false;
    bool failDown = false;
    bool failUp = false;
    KeyEvents::ScriptResult scriptResult;
    QStringList scripts;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

bool KeyEvents::createSource()
{
    std::lock_guard lock(state().mutex);
    return !state().sourceFails;
}

std::optional<KeyEvents::Event> KeyEvents::createKeyboardEvent(std::uint16_t keyCode, bool keyDown)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    bool &fail = keyDown ? s.failDown : s.failUp;
    if (fail) {
        fail = false;
        return std::nullopt;
    }
    Event e;
    e.keyCode = keyCode;
    e.keyDown = keyDown;
    return e;
}

void KeyEvents::post(const Event &event)
{
    Event e = event;
    e.postedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    std::lock_guard lock(state().mutex);
    state().posted.append(e);
}

bool KeyEvents::isProcessTrusted()
{
    std::lock_guard lock(state().mutex);
    return state().trusted;
}

QList<KeyEvents::Event> KeyEvents::postedEvents()
{
    std::lock_guard lock(state().mutex);
    return state().posted;
}

void KeyEvents::clearPostedEvents()
{
    std::lock_guard lock(state().mutex);
    state().posted.clear();
}

void KeyEvents::setTrusted(bool trusted)
{
    std::lock_guard lock(state().mutex);
    state().trusted = trusted;
}

void KeyEvents::setSourceFails(bool fails)
{
    std::lock_guard lock(state().mutex);
    state().sourceFails = fails;
}

void KeyEvents::failNextEvent(bool keyDown)
{
    std::lock_guard lock(state().mutex);
    (keyDown ? state().failDown : state().failUp) = true;
}

void KeyEvents::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.posted.clear();
    s.trusted = true;
    s.sourceFails = false;
    s.failDown = false;
    s.failUp = false;
    s.scriptResult = {};
    s.scripts.clear();
}

KeyEvents::ScriptResult KeyEvents::runScript(const QString &script)
{
    std::lock_guard lock(state().mutex);
    state().scripts.append(script);
    return state().scriptResult;
}

void KeyEvents::setScriptResult(const ScriptResult &result)
{
    std::lock_guard lock(state().mutex);
    state().scriptResult = result;
}

QStringList KeyEvents::scripts()
{
    std::lock_guard lock(state().mutex);
    return state().scripts;
}
