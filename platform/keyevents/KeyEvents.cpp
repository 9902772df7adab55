/*
 * Turns key codes and modifier flags into synthetic key presses and hands them to one of three
 * targets: an X server, a desktop portal session, or a list in memory. A use call picks the
 * target, createSource gets it ready, createKeyboardEvent builds an event and post delivers it.
 * For X11 the key symbol is looked up in the server's keyboard map at each press and release, and
 * the modifiers go down before the key and come up after it. The target, the recorded events and
 * the fault switches live in one State behind one mutex, which is released before the portal is
 * called to open a session or send keys.
 */
#include "KeyEvents.h"

#include "RemoteDesktopSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QStandardPaths>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <bit>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

// Everything the static methods share. With desktop false, events are recorded in posted; with
// desktop true, a non-null portal receives them, and otherwise the X display does.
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
    // Desktop mode: the X display name and its connection, opened on demand,
    // or the remote desktop portal of a Wayland session.
    bool desktop = false;
    // Empty means that $DISPLAY is read when the connection is opened.
    QByteArray displayName;
    Display *display = nullptr;
    // The session is a child of the application object, which may delete it first; the QPointer
    // then turns null instead of dangling.
    QPointer<RemoteDesktopSession> portal;
    QString tokenFile;
    int portalCallMs = 5000;
    int portalAnswerMs = 120000;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
State &state()
{
    static State s;
    return s;
}

void closeDisplay(State &s)
{
    if (s.display)
        XCloseDisplay(s.display);
    // Null marks the connection as closed, so the next openDisplay connects again and a second
    // close does nothing.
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
    // Stored only after the XTEST check, so a non-null display can take fake key events without
    // asking again.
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

// A key of the keyboard map and the modifiers that select the level of the
// wanted key symbol on it.
struct MappedKey
{
    KeyCode code = 0;
    unsigned int levelMods = 0; // real modifier mask of the level
};

// Finds the key and level of a key symbol in the server's keyboard map:
// the current group first, then any other; the lowest level wins.
std::optional<MappedKey> mapKeysym(Display *d, KeySym sym, XkbDescPtr xkb)
{
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    std::optional<MappedKey> best;
    int bestLevel = 1 << 30;
    // The second pass runs only when the current group has no match, so a symbol typed in the
    // active layout is preferred even if another group has it at a lower level.
    for (int pass = 0; pass < 2 && !best; ++pass) {
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            const int groups = XkbKeyNumGroups(xkb, kc);
            for (int g = 0; g < groups; ++g) {
                // Pass 0: the current group (or the one it wraps to); pass 1: the others.
                const bool current = g == (st.group < groups ? st.group : 0);
                if (current != (pass == 0))
                    continue;
                const XkbKeyTypePtr type = XkbKeyKeyType(xkb, kc, g);
                // The bound level < bestLevel accepts strict improvements only. If key code 10 has
                // the symbol at level 1 and key code 20 has it at level 0, the first match sets
                // bestLevel to 1 and key code 20 then replaces it. With bestLevel at 0 this loop
                // body no longer runs, so among equals the lowest key code stays.
                for (int level = 0; level < type->num_levels && level < bestLevel; ++level) {
                    if (XkbKeySymEntry(xkb, kc, level, g) != sym)
                        continue;
                    // Level 0 needs no modifier, so the type's map is searched for higher levels
                    // only.
                    unsigned int mods = 0;
                    if (level > 0) {
                        // The map entry with the fewest modifiers that selects the
                        // level; Lock (Caps Lock) is never pressed for it.
                        int fewest = 1 << 30;
                        bool found = false;
                        for (int i = 0; i < type->map_count; ++i) {
                            const XkbKTMapEntryRec &e = type->map[i];
                            if (!e.active || e.level != level || (e.mods.mask & LockMask))
                                continue;
                            const int n = std::popcount(e.mods.mask);
                            if (n < fewest) {
                                fewest = n;
                                mods = e.mods.mask;
                                found = true;
                            }
                        }
                        // A level that can be reached only through Lock, or through no active
                        // entry, is passed over, and the search goes on with other levels and
                        // keys.
                        if (!found)
                            continue;
                    }
                    bestLevel = level;
                    best = MappedKey{KeyCode(kc), mods};
                }
            }
        }
    }
    return best;
}

// A key that sets the real modifier bit; 0 when no key of the map does.
KeyCode modifierKey(XkbDescPtr xkb, unsigned int bit)
{
    KeyCode any = 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        // modmap holds the real modifier bits each key sets. A key without groups has no symbol to
        // read below, so it is skipped as well.
        if (!(xkb->map->modmap[kc] & bit) || XkbKeyNumGroups(xkb, kc) == 0)
            continue;
        const KeySym sym = XkbKeySymEntry(xkb, kc, 0, 0);
        // Locking keys would stay on.
        if (sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock || sym == XK_ISO_Level3_Lock
            || sym == XK_ISO_Level5_Lock)
            continue;
        if (sym == XK_Shift_L || sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch || sym == XK_Control_L
            || sym == XK_Alt_L || sym == XK_Super_L || sym == XK_ISO_Level5_Shift)
            return KeyCode(kc);
        // Remembers the first non-locking key as a fallback, while the loop goes on looking for
        // one of the usual modifier symbols. Zero can stand for "none" because X key codes start
        // at 8.
        if (!any)
            any = KeyCode(kc);
    }
    return any;
}

// The key codes pressed, in order, for a key symbol with modifier key
// symbols around it: the modifiers, the keys of the level the symbol needs
// that the modifiers do not already give, then the key itself.
std::optional<QList<KeyCode>> keySequence(Display *d, KeySym sym, const QList<unsigned long> &modifiers)
{
    // The map is fetched afresh for each sequence, so a layout change on the server is seen by the
    // next call. It is freed below on success and on failure alike, which is why errors set ok
    // instead of returning.
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) {
        qWarning() << "Key simulation: the X server gave no keyboard map";
        return std::nullopt;
    }
    QList<KeyCode> out;
    unsigned int held = 0;
    bool ok = true;
    for (unsigned long m : modifiers) {
        const auto key = mapKeysym(d, m, xkb);
        if (!key) {
            qWarning() << "Key simulation: the keyboard map has no key for" << XKeysymToString(m);
            ok = false;
            break;
        }
        out << key->code;
        // Collects the real modifiers these keys already set, so that the level step below does
        // not press a second key for the same one.
        held |= xkb->map->modmap[key->code];
    }
    std::optional<MappedKey> key;
    if (ok) {
        key = mapKeysym(d, sym, xkb);
        if (!key) {
            qWarning() << "Key simulation: the keyboard map has no key for" << XKeysymToString(sym);
            ok = false;
        }
    }
    if (ok) {
        // Walks the eight real modifier bits from Shift (1) to Mod5 (128). On a layout where "3"
        // is the shifted level of its key, levelMods is 1: without a Shift flag, held lacks that
        // bit and a Shift key is put before the key; with the flag, held already has it and
        // nothing is added.
        for (unsigned int bit = 1; bit <= Mod5Mask; bit <<= 1) {
            if (!(key->levelMods & bit) || (held & bit))
                continue;
            const KeyCode m = modifierKey(xkb, bit);
            if (!m) {
                qWarning() << "Key simulation: no key gives the level of" << XKeysymToString(sym)
                           << "on this keyboard map";
                ok = false;
                break;
            }
            out << m;
            held |= bit;
        }
        out << key->code;
    }
    XkbFreeKeyboard(xkb, 0, True);
    if (!ok)
        return std::nullopt;
    return out;
}

bool fakeCode(Display *d, KeyCode code, bool down)
{
    // CurrentTime is 0, which XTEST takes as no delay before the event.
    return XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime) != 0;
}

// Presses (or releases, in reverse) a key symbol with its modifiers.
bool fakeKeysym(Display *d, KeySym sym, const QList<unsigned long> &modifiers, bool down)
{
    const auto codes = keySequence(d, sym, modifiers);
    if (!codes)
        return false;
    // In both loops fakeCode stands before "&& ok", so it is still called after an earlier
    // failure. On release this matters: stopping early would leave the remaining modifiers held
    // down on the user's desktop.
    bool ok = true;
    if (down) {
        for (KeyCode c : *codes)
            ok = fakeCode(d, c, true) && ok;
    } else {
        for (auto it = codes->crbegin(); it != codes->crend(); ++it)
            ok = fakeCode(d, *it, false) && ok;
    }
    return ok;
}

// The key symbol of an event, with the reason logged when it has none.
KeySym eventKeysym(const KeyEvents::Event &e)
{
    const KeySym sym = KeyEvents::keysymForKeyCode(e.keyCode);
    if (sym == 0)
        qWarning() << "Key simulation: no X key symbol for key code" << e.keyCode;
    return sym;
}

// Delivers one event over X11, connecting first if needed. The caller holds the lock, which also
// keeps two threads from using the Display at once.
bool postToDesktop(State &s, const KeyEvents::Event &e)
{
    if (!openDisplay(s))
        return false;
    const KeySym sym = eventKeysym(e);
    if (sym == 0)
        return false;
    // Released in reverse order, also after a failed press.
    const bool ok = fakeKeysym(s.display, sym, KeyEvents::modifierKeysyms(e.flags), e.keyDown);
    // XSync sends the buffered requests and waits until the server has handled them. Without it
    // the key events could sit in Xlib's buffer after post has returned. False keeps events
    // already queued on the connection.
    XSync(s.display, False);
    return ok;
}

// Modifiers first, then the key; released the other way round. The desktop
// picks the level each symbol needs on its layout.
bool postToPortal(RemoteDesktopSession &portal, const KeyEvents::Event &e)
{
    const KeySym sym = eventKeysym(e);
    if (sym == 0)
        return false;
    // With the Control and Shift flags and the C key, this gives Control_L, Shift_L, c for the
    // press; the release sends c, Shift_L, Control_L.
    QList<unsigned long> order = KeyEvents::modifierKeysyms(e.flags);
    order << sym;
    if (e.keyDown)
        return portal.notify(order, true);
    std::reverse(order.begin(), order.end());
    return portal.notify(order, false);
}

} // namespace

namespace {

// Drops the X connection and the portal session. Caller holds the lock.
void leaveDesktop(State &s)
{
    closeDisplay(s);
    // Deleting a null pointer does nothing, so this holds for the X11 and recording modes too. The
    // token file and the time-outs are left as they are, so that they apply to the next portal
    // session.
    delete s.portal.data();
    s.portal.clear();
    s.desktop = false;
    s.displayName.clear();
}

QString defaultTokenFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
           + QStringLiteral("/remote-desktop-token");
}

} // namespace

// Only records the choice. The connection is made by the first createSource, post or postKeysym,
// so a missing display shows up there and not here.
void KeyEvents::useDesktop(const QByteArray &display)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    leaveDesktop(s);
    s.desktop = true;
    s.displayName = display;
}

void KeyEvents::usePortal(const QDBusConnection &bus)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    leaveDesktop(s);
    s.desktop = true;
    // The token file is read from State at this point, and the application object becomes the
    // parent, so it must exist before this call if it is to own the session.
    s.portal = new RemoteDesktopSession(bus, s.tokenFile.isEmpty() ? defaultTokenFile() : s.tokenFile,
                                        QCoreApplication::instance());
    s.portal->setTimeouts(s.portalCallMs, s.portalAnswerMs);
}

void KeyEvents::useDesktopSession(const QDBusConnection &bus)
{
    if (isWaylandSession()) {
        qInfo() << "Key simulation: Wayland session, keys go through the desktop portal's remote desktop";
        usePortal(bus);
    } else {
        useDesktop();
    }
}

// Either variable is enough. A Wayland session that also sets $DISPLAY for Xwayland therefore
// still counts as Wayland, and useDesktopSession picks the portal.
bool KeyEvents::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool KeyEvents::postsToX11()
{
    std::lock_guard lock(state().mutex);
    return state().desktop && !state().portal;
}

// Takes effect at the next usePortal; a session object that already exists keeps the path it was
// built with.
void KeyEvents::setRestoreTokenFile(const QString &path)
{
    std::lock_guard lock(state().mutex);
    state().tokenFile = path;
}

// Stores the values for later sessions and passes them on to the current one, if there is one.
void KeyEvents::setPortalTimeouts(int callMs, int answerMs)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.portalCallMs = callMs;
    s.portalAnswerMs = answerMs;
    if (s.portal)
        s.portal->setTimeouts(callMs, answerMs);
}

void KeyEvents::useSimulation()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    leaveDesktop(s);
}

// Key code 0 is a real key here (XK_a), so callers must test the returned symbol for 0 and not the
// code.
unsigned long KeyEvents::keysymForKeyCode(std::uint16_t keyCode)
{
    for (const CodeSym &k : kKeys) {
        if (k.code == keyCode)
            return k.sym;
    }
    return 0;
}

// Flags of 0x60000 (Shift and Control) give Control_L, then Shift_L: the order is that of the
// tests below, not of the bits. Bits other than these four masks are ignored.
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

// Checks the fault switch first, so it also applies in desktop mode. Recording mode then succeeds
// at once, X11 succeeds when the connection with XTEST is open, and the portal is asked for a
// session after the lock is released.
bool KeyEvents::createSource()
{
    State &s = state();
    QPointer<RemoteDesktopSession> portal;
    {
        std::lock_guard lock(s.mutex);
        if (s.sourceFails)
            return false;
        if (!s.desktop)
            return true;
        if (!s.portal)
            return openDisplay(s);
        // Copied so that it can be used without the lock. The mutex is not recursive: if code run
        // by the event loop called back into this class on the same thread while the lock was
        // held, it would deadlock. The copy turns null if the session is deleted before the test
        // below.
        portal = s.portal;
    }
    // Unlocked: the desktop may ask the user first, with the event loop running.
    return portal && portal->ensureSession();
}

std::optional<KeyEvents::Event> KeyEvents::createKeyboardEvent(std::uint16_t keyCode, bool keyDown)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // A reference, so that clearing it resets the switch in State: the fault hits one creation of
    // that direction, and the next one succeeds.
    bool &fail = keyDown ? s.failDown : s.failUp;
    if (fail) {
        fail = false;
        return std::nullopt;
    }
    Event e;
    e.keyCode = keyCode;
    e.keyDown = keyDown;
    // The flags are left at 0; a caller that wants modifiers sets them before post.
    return e;
}

bool KeyEvents::post(const Event &event)
{
    Event e = event;
    // The time is stamped on the copy before the lock is taken, so waiting for another thread is
    // not counted and the caller's event stays unchanged.
    e.postedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    State &s = state();
    QPointer<RemoteDesktopSession> portal;
    {
        std::lock_guard lock(s.mutex);
        if (!s.desktop) {
            s.posted.append(e);
            return true;
        }
        if (!s.portal)
            return postToDesktop(s, e);
        // As in createSource, the portal is used outside the lock, while the X11 and recording
        // paths above finish under it.
        portal = s.portal;
    }
    return portal && postToPortal(*portal, e);
}

bool KeyEvents::postKeysym(unsigned long keysym)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.desktop || s.portal || !openDisplay(s))
        return false;
    const bool down = fakeKeysym(s.display, keysym, {}, true);
    // The release is sent even when the press failed, so that a partly pressed sequence does not
    // stay down.
    const bool up = fakeKeysym(s.display, keysym, {}, false);
    XSync(s.display, False);
    return down && up;
}

bool KeyEvents::hasPortalSession()
{
    std::lock_guard lock(state().mutex);
    return state().portal && state().portal->hasSession();
}

bool KeyEvents::isProcessTrusted()
{
    std::lock_guard lock(state().mutex);
    // X11 asks no permission for XTEST; the portal asks the user itself.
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

// Arms the switch that createKeyboardEvent clears when it fails. Calling this twice for one
// direction still makes only one creation fail.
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
    leaveDesktop(s);
    // leaveDesktop keeps the token file and the time-outs, so they are put back here. The two
    // numbers must match the defaults in State, or a reset would differ from a fresh start.
    s.tokenFile.clear();
    s.portalCallMs = 5000;
    s.portalAnswerMs = 120000;
}

// No script is executed: outside desktop mode the text is recorded and the result given to
// setScriptResult is returned. In desktop mode it fails with -1 and records nothing.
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
