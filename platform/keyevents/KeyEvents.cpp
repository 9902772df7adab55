#include "KeyEvents.h"

#include <QDebug>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
    // Desktop mode: the display name and its connection, opened on demand.
    bool desktop = false;
    QByteArray displayName;
    Display *display = nullptr;
};

State &state()
{
    static State s;
    return s;
}

void closeDisplay(State &s)
{
    if (s.display)
        XCloseDisplay(s.display);
    s.display = nullptr;
}

// Opens the X connection with XTEST; logs why when it cannot. Caller holds the lock.
bool openDisplay(State &s)
{
    if (s.display)
        return true;
    const QByteArray name = s.displayName.isEmpty() ? qgetenv("DISPLAY") : s.displayName;
    if (name.isEmpty()) {
        qWarning() << "Key simulation: no X11 display ($DISPLAY is not set; a Wayland session "
                      "without Xwayland cannot take synthetic keys)";
        return false;
    }
    Display *d = XOpenDisplay(name.constData());
    if (!d) {
        qWarning() << "Key simulation: cannot open the X11 display" << name;
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor)) {
        qWarning() << "Key simulation: the X server of" << name << "has no XTEST extension";
        XCloseDisplay(d);
        return false;
    }
    s.display = d;
    return true;
}

struct CodeSym
{
    std::uint16_t code;
    KeySym sym;
};

// The key codes of the hotkey tables (and the punctuation keys) and the X
// key symbols of the same keys on a US layout.
constexpr CodeSym kKeys[] = {
    {0, XK_a},          {11, XK_b},          {8, XK_c},          {2, XK_d},          {14, XK_e},
    {3, XK_f},          {5, XK_g},           {4, XK_h},          {34, XK_i},         {38, XK_j},
    {40, XK_k},         {37, XK_l},          {46, XK_m},         {45, XK_n},         {31, XK_o},
    {35, XK_p},         {12, XK_q},          {15, XK_r},         {1, XK_s},          {17, XK_t},
    {32, XK_u},         {9, XK_v},           {13, XK_w},         {7, XK_x},          {16, XK_y},
    {6, XK_z},          {29, XK_0},          {18, XK_1},         {19, XK_2},         {20, XK_3},
    {21, XK_4},         {23, XK_5},          {22, XK_6},         {26, XK_7},         {28, XK_8},
    {25, XK_9},         {122, XK_F1},        {120, XK_F2},       {99, XK_F3},        {118, XK_F4},
    {96, XK_F5},        {97, XK_F6},         {98, XK_F7},        {100, XK_F8},       {101, XK_F9},
    {109, XK_F10},      {103, XK_F11},       {111, XK_F12},      {49, XK_space},     {36, XK_Return},
    {48, XK_Tab},       {53, XK_Escape},     {51, XK_BackSpace}, {114, XK_Insert},   {115, XK_Home},
    {119, XK_End},      {116, XK_Page_Up},   {121, XK_Page_Down}, {123, XK_Left},    {124, XK_Right},
    {126, XK_Up},       {125, XK_Down},      {27, XK_minus},     {24, XK_equal},     {33, XK_bracketleft},
    {30, XK_bracketright}, {41, XK_semicolon}, {39, XK_apostrophe}, {43, XK_comma},  {47, XK_period},
    {44, XK_slash},     {42, XK_backslash},  {50, XK_grave},
};

bool fake(Display *d, KeySym sym, bool down)
{
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) {
        qWarning() << "Key simulation: the keyboard map has no key for" << XKeysymToString(sym);
        return false;
    }
    return XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime) != 0;
}

bool postToDesktop(State &s, const KeyEvents::Event &e)
{
    if (!openDisplay(s))
        return false;
    const KeySym sym = KeyEvents::keysymForKeyCode(e.keyCode);
    if (sym == 0) {
        qWarning() << "Key simulation: no X key symbol for key code" << e.keyCode;
        return false;
    }
    const QList<unsigned long> mods = KeyEvents::modifierKeysyms(e.flags);
    bool ok = true;
    if (e.keyDown) {
        for (unsigned long m : mods)
            ok = fake(s.display, m, true) && ok;
        ok = fake(s.display, sym, true) && ok;
    } else {
        // Released in reverse order, also after a failed press.
        ok = fake(s.display, sym, false) && ok;
        for (auto it = mods.crbegin(); it != mods.crend(); ++it)
            ok = fake(s.display, *it, false) && ok;
    }
    XSync(s.display, False);
    return ok;
}

} // namespace

void KeyEvents::useDesktop(const QByteArray &display)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    closeDisplay(s);
    s.desktop = true;
    s.displayName = display;
}

void KeyEvents::useSimulation()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    closeDisplay(s);
    s.desktop = false;
    s.displayName.clear();
}

unsigned long KeyEvents::keysymForKeyCode(std::uint16_t keyCode)
{
    for (const CodeSym &k : kKeys) {
        if (k.code == keyCode)
            return k.sym;
    }
    return 0;
}

QList<unsigned long> KeyEvents::modifierKeysyms(std::uint64_t flags)
{
    QList<unsigned long> out;
    if (flags & kFlagControl)
        out << XK_Control_L;
    if (flags & kFlagOption)
        out << XK_Alt_L;
    if (flags & kFlagShift)
        out << XK_Shift_L;
    if (flags & kFlagCommand)
        out << XK_Super_L;
    return out;
}

bool KeyEvents::createSource()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.sourceFails)
        return false;
    return !s.desktop || openDisplay(s);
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

bool KeyEvents::post(const Event &event)
{
    Event e = event;
    e.postedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.desktop)
        return postToDesktop(s, e);
    s.posted.append(e);
    return true;
}

bool KeyEvents::postKeysym(unsigned long keysym)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.desktop || !openDisplay(s))
        return false;
    const bool down = fake(s.display, keysym, true);
    const bool up = fake(s.display, keysym, false);
    XSync(s.display, False);
    return down && up;
}

bool KeyEvents::isProcessTrusted()
{
    std::lock_guard lock(state().mutex);
    // X11 asks no permission for XTEST.
    return state().desktop || state().trusted;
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
    closeDisplay(s);
    s.desktop = false;
    s.displayName.clear();
}

KeyEvents::ScriptResult KeyEvents::runScript(const QString &script)
{
    std::lock_guard lock(state().mutex);
    if (state().desktop)
        return {-1, QStringLiteral("this desktop runs no key-press scripts")};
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
