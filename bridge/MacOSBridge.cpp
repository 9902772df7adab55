/*
 * Gives the Qt side one object through which it reaches the macOS services: most methods fetch the
 * shared MacOSSystemManager, forward the call and convert the result to a small set of QVariant
 * types. Opening URLs and applications goes through Workspace, and simulated key presses go
 * through KeyEvents, either as posted events or as a generated AppleScript. Level and power
 * monitoring work the other way round, with the manager calling back into lambdas installed here.
 * The power callback and the flags that limit each settings page to one opening are file-level
 * state, shared by the whole process.
 */
#include "MacOSBridge.h"

#include "HotkeyParser.h"
#include "KeyEvents.h"
#include "MacOSSystemManager.h"
#include "Workspace.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include <thread>

namespace {

// Set by instance() alone; a bridge constructed directly is not registered here.
MacOSBridge *s_instance = nullptr;
// Kept at file level because the lambda given to the manager captures nothing and looks the
// callback up at each event.
MacOSBridge::PowerCallback g_powerCallback;
// These two flags keep repeated failures from opening the same settings page again and again;
// resetOnceFlags() clears them.
bool g_accessibilityPageOpened = false;
bool g_automationPageOpened = false;

// Gap between press and release. simulateKeyPress() sleeps for it, so its calling thread is
// blocked that long.
constexpr std::chrono::milliseconds kKeyUpDelay{10};

} // namespace

// ---- MacOSBridgeHelper ----

namespace {

// True when convertValue would give the value back unchanged: text, double
// and 64-bit integers, in maps and lists of the same.
bool isConverted(const QVariant &value)
{
    // Has to stay in step with convertValue(): a type accepted here must be one that
    // convertValue() returns unchanged. Int, Bool and Float are refused although their values fit,
    // because their type would change.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::LongLong:
        return true;
    case QMetaType::QVariantMap: {
        // One unconverted value at any depth makes the whole container count as unconverted; an
        // empty container counts as converted.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isConverted(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant &v : list)
            if (!isConverted(v))
                return false;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Reduces a value to text, double, qint64, or maps and lists of these, so receivers need to handle
// few types. Bool true becomes the integer 1, Float becomes Double, and every type not listed
// becomes its string form, which is empty for an invalid QVariant.
QVariant MacOSBridgeHelper::convertValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value;
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return qint64(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong:
        return qint64(value.toULongLong());
    case QMetaType::QVariantMap:
        // Recurses through the container functions, so nested maps and lists get the same early
        // return when they need no work.
        return nsDictionaryToQVariantMap(value.toMap());
    case QMetaType::QVariantList:
        return nsArrayToQVariantList(value.toList());
    default:
        return value.toString();
    }
}

QVariantMap MacOSBridgeHelper::nsDictionaryToQVariantMap(const QVariantMap &dictionary)
{
    // The level array comes every 50 ms already in this form: no copy then.
    if (isConverted(QVariant(dictionary)))
        return dictionary;
    // Reached as soon as a single value needs converting; the map is then rebuilt under the same
    // keys. For example {"a": Int 5, "b": "x"} becomes {"a": LongLong 5, "b": "x"}.
    QVariantMap map;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        map.insert(it.key(), convertValue(it.value()));
    return map;
}

QVariantList MacOSBridgeHelper::nsArrayToQVariantList(const QVariantList &array)
{
    // The wrapping QVariant carries the list type, which is what isConverted() switches on.
    if (isConverted(QVariant(array)))
        return array;
    QVariantList list;
    list.reserve(array.size());
    for (const QVariant &v : array)
        list.append(convertValue(v));
    return list;
}

namespace {

// The opposite direction of convertValue(), with one difference to remember: a Bool stays a Bool
// here instead of turning into 0 or 1. Integer types outside the listed four go to the default
// branch and become text.
QVariant toPlatformValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toPlatformValue(it.value()));
        return out;
    }
    case QMetaType::QVariantList:
        // Nested lists go back through the public function, which calls this one for each element,
        // so any depth is covered and the order is kept.
        return MacOSBridgeHelper::qVariantListToNSArray(v.toList());
    default:
        return v.toString();
    }
}

} // namespace

QVariantList MacOSBridgeHelper::qVariantListToNSArray(const QVariantList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out.append(toPlatformValue(v));
    return out;
}

// ---- MacOSBridge ----

MacOSBridge *MacOSBridge::instance()
{
    // Created on first use without a lock, so the first call must have returned before another
    // thread makes one.
    if (!s_instance)
        s_instance = new MacOSBridge;
    return s_instance;
}

MacOSBridge::MacOSBridge(QObject *parent)
    : QObject(parent)
{
    initializeNativeBridge();
}

// Stops nothing: level monitoring, power monitoring and the background activity each have to be
// ended through their own calls.
MacOSBridge::~MacOSBridge()
{
    qDebug() << "MacOSBridge::cleanupNativeBridge() - Cleaning up macOS bridge";
}

void MacOSBridge::initializeNativeBridge()
{
    qDebug() << "MacOSBridge::initializeNativeBridge() - Initializing macOS bridge";
    // Called for its effect alone. The pointer is not kept, since each method asks for the manager
    // again.
    MacOSSystemManager::sharedManager();
}

void MacOSBridge::setLevelMonitoring(bool on)
{
    MacOSSystemManager *manager = MacOSSystemManager::sharedManager();
    if (!on) {
        manager->stopAudioLevelMonitoring();
        return;
    }
    // The lambda holds a bare this pointer, so monitoring must be switched off before the bridge
    // is destroyed. The signal is emitted directly on whichever thread the manager uses for the
    // callback.
    manager->startAudioLevelMonitoring([this](const QVariantList &levels) {
        emit audioLevelsChanged(MacOSBridgeHelper::nsArrayToQVariantList(levels));
    });
}

void MacOSBridge::startPowerEventMonitoring(PowerCallback callback)
{
    // Stored before monitoring starts, so that an event arriving at once already finds it. A
    // second call replaces the callback of the first.
    g_powerCallback = std::move(callback);
    MacOSSystemManager::sharedManager()->startPowerEventMonitoring([](bool screenOn) {
        // Calling an empty std::function throws, and the callback may be null when none was given
        // or after monitoring was stopped.
        if (g_powerCallback)
            g_powerCallback(screenOn);
    });
}

void MacOSBridge::stopPowerEventMonitoring()
{
    // Monitoring ends first; clearing the callback afterwards also releases whatever it captured.
    MacOSSystemManager::sharedManager()->stopPowerEventMonitoring();
    g_powerCallback = nullptr;
}

void MacOSBridge::beginBackgroundActivity(const QString &reason)
{
    MacOSSystemManager::sharedManager()->beginBackgroundActivityWithReason(reason);
}

void MacOSBridge::endBackgroundActivity()
{
    MacOSSystemManager::sharedManager()->endBackgroundActivity();
}

// Builds a routing entry holding known keys alone, each forced to a fixed type. A key missing from
// the input stays missing instead of getting a default, so the receiver can tell "not given" from
// false or 0. For example {"solo": 1, "other": 2} becomes {"solo": true}.
QVariantMap MacOSBridge::routingDictionary(const QVariant &entry)
{
    // An entry that is not a map gives an empty map here and therefore an empty result.
    const QVariantMap map = entry.toMap();
    QVariantMap dict;
    auto copy = [&map, &dict](const char *key, auto convert) {
        const QString k = QString::fromLatin1(key);
        if (map.contains(k))
            dict.insert(k, convert(map.value(k)));
    };
    auto text = [](const QVariant &v) { return QVariant(v.toString()); };
    auto boolean = [](const QVariant &v) { return QVariant(v.toBool()); };
    copy("bundleID", text);
    copy("deviceName", text);
    copy("solo", boolean);
    // Kept as unsigned 64-bit, so the upper half of the range survives; going through a signed
    // type would make such IDs negative.
    copy("streamID", [](const QVariant &v) { return QVariant::fromValue<quint64>(v.toULongLong()); });
    // Both buses have the same three optional fields. A bus that is present but has none of them
    // is still inserted, as an empty map.
    for (const char *bus : {"input1", "input2"}) {
        const QString k = QString::fromLatin1(bus);
        if (!map.contains(k))
            continue;
        const QVariantMap in = map.value(k).toMap();
        QVariantMap out;
        if (in.contains(QStringLiteral("enabled")))
            out.insert(QStringLiteral("enabled"), in.value(QStringLiteral("enabled")).toBool());
        if (in.contains(QStringLiteral("volume")))
            out.insert(QStringLiteral("volume"), in.value(QStringLiteral("volume")).toDouble());
        if (in.contains(QStringLiteral("muted")))
            out.insert(QStringLiteral("muted"), in.value(QStringLiteral("muted")).toBool());
        dict.insert(k, out);
    }
    return dict;
}

void MacOSBridge::setAudioConfigs(const QVariantList &configs)
{
    qDebug() << "MacOSBridge::setAudioConfigs() called with" << configs.size() << "configs";
    QVariantList table;
    table.reserve(configs.size());
    // One row is added for each config, even if it comes out empty, so positions in the table
    // match those in configs.
    for (const QVariant &entry : configs)
        table.append(routingDictionary(entry));
    MacOSSystemManager::sharedManager()->setAudioConfigs(table);
}

void MacOSBridge::muteAllShmMicsSync()
{
    MacOSSystemManager::sharedManager()->muteAllShmMicsSync();
}

void MacOSBridge::restoreShmMics()
{
    MacOSSystemManager::sharedManager()->restoreShmMics();
}

QVariantMap MacOSBridge::getSystemInfo()
{
    qDebug() << "MacOSBridge::getSystemInfo() called";
    return MacOSBridgeHelper::nsDictionaryToQVariantMap(MacOSSystemManager::sharedManager()->getSystemInfo());
}

QVariantMap MacOSBridge::getAudioDeviceInfo()
{
    qDebug() << "MacOSBridge::getAudioDeviceInfo() called";
    return MacOSBridgeHelper::nsDictionaryToQVariantMap(MacOSSystemManager::sharedManager()->getAudioDeviceInfo());
}

void MacOSBridge::showNotification(const QString &title, const QString &message)
{
    qDebug() << "MacOSBridge::showNotification() called with title:" << title;
    MacOSSystemManager::sharedManager()->showNotification(title, message);
}

QVariantMap MacOSBridge::checkSystemPermissions()
{
    qDebug() << "MacOSBridge::checkSystemPermissions() called";
    // After conversion, a permission reported as a boolean arrives as the integer 0 or 1, so
    // callers should not test for the Bool type.
    return MacOSBridgeHelper::nsDictionaryToQVariantMap(
        MacOSSystemManager::sharedManager()->checkSystemPermissions());
}

QVariantList MacOSBridge::getNetworkInterfaces()
{
    qDebug() << "MacOSBridge::getNetworkInterfaces() called";
    return MacOSBridgeHelper::nsArrayToQVariantList(MacOSSystemManager::sharedManager()->getNetworkInterfaces());
}

QVariantMap MacOSBridge::getStorageInfo()
{
    qDebug() << "MacOSBridge::getStorageInfo() called";
    return MacOSBridgeHelper::nsDictionaryToQVariantMap(MacOSSystemManager::sharedManager()->getStorageInfo());
}

QVariantMap MacOSBridge::getCurrentUserInfo()
{
    qDebug() << "MacOSBridge::getCurrentUserInfo() called";
    return MacOSBridgeHelper::nsDictionaryToQVariantMap(MacOSSystemManager::sharedManager()->getCurrentUserInfo());
}

bool MacOSBridge::isAppInForeground()
{
    return MacOSSystemManager::sharedManager()->isAppInForeground();
}

void MacOSBridge::bringAppToFront()
{
    qDebug() << "MacOSBridge::bringAppToFront() called";
    MacOSSystemManager::sharedManager()->bringAppToFront();
}

void MacOSBridge::openSystemPreferences()
{
    qDebug() << "MacOSBridge::openSystemPreferences() called";
    MacOSSystemManager::sharedManager()->openSystemPreferences();
}

void MacOSBridge::openUrl(const QString &url)
{
    qDebug() << "MacOSBridge::openUrl() called with URL:" << url;
    // Empty text selects the default local address. StrictMode then refuses malformed text instead
    // of repairing it.
    const QString text = url.isEmpty() ? QString::fromLatin1(kDefaultLocalUrl) : url;
    const QUrl parsed(text, QUrl::StrictMode);
    // "example.com/page" is a valid URL to QUrl, but a relative one; the scheme test is what
    // rejects it.
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        qWarning() << "Invalid URL format:" << text;
        return;
    }
    Workspace::openUrl(parsed);
}

bool MacOSBridge::openApplication(const QString &appPath)
{
    qDebug() << "MacOSBridge::openApplication() called with path:" << appPath;
    QString path = appPath;
    if (path.startsWith(QLatin1String("file://")))
        path.remove(0, 7);
    if (path.isEmpty()) {
        qWarning() << "Invalid application path:" << path;
        return false;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning() << "Application path does not exist:" << path;
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (!url.isValid()) {
        qWarning() << "Failed to create NSURL from path:" << path;
        return false;
    }
    // Suffix and kind must both match: an .app bundle is a directory, a .desktop entry a regular
    // file that counts only while Workspace::isDesktop() holds. A regular file named X.app is
    // opened through its URL further down.
    const bool desktopEntry = Workspace::isDesktop() && info.isFile() && path.endsWith(QLatin1String(".desktop"));
    if (desktopEntry || (info.isDir() && path.endsWith(QLatin1String(".app")))) {
        // The path is captured by value so that the handler does not depend on this function's
        // locals.
        Workspace::openApplication(path, true, [path](const QString &error) {
            if (!error.isEmpty())
                qWarning() << "Failed to open application:" << error;
            else
                qDebug() << "Successfully opened application:" << path;
        });
        // True means that the request was handed over; a launch error reaches the log through the
        // handler and does not change this result.
        return true;
    }
    // Documents and ordinary folders end up here, where the outcome is known at once and is
    // returned.
    if (Workspace::openUrl(url)) {
        qDebug() << "Successfully opened path:" << path;
        return true;
    }
    qWarning() << "Failed to open path:" << path;
    return false;
}

// Posts one press and one release for the main key. Modifiers get no events of their own but
// travel as flags on both: "Cmd+V" sends key code 9 twice, each time with 0x100000. True means
// that both events were posted, not that an application reacted.
bool MacOSBridge::simulateKeyPress(const QString &hotkey)
{
    qDebug() << "MacOSBridge::simulateKeyPress() called with hotkey:" << hotkey;
    const Hotkey key = Hotkey::parse(hotkey);
    if (key.error == Hotkey::Error::NoKey) {
        qWarning() << "No main key found in hotkey:" << hotkey;
        return false;
    }
    if (key.error == Hotkey::Error::UnsupportedKey) {
        qWarning() << "Unsupported key:" << key.keyName;
        return false;
    }
    // The result is used as a test only; the events below are created without it.
    if (!KeyEvents::createSource()) {
        qWarning() << "Failed to create event source";
        return false;
    }
    auto down = KeyEvents::createKeyboardEvent(key.keyCode, true);
    if (!down) {
        qWarning() << "Failed to create key down event";
        return false;
    }
    down->flags = key.flags;
    // Both events exist before either is posted. If this one cannot be made, the function leaves
    // without having pressed anything.
    auto up = KeyEvents::createKeyboardEvent(key.keyCode, false);
    if (!up) {
        qWarning() << "Failed to create key up event";
        return false;
    }
    up->flags = key.flags;

    const bool downPosted = KeyEvents::post(*down);
    std::this_thread::sleep_for(kKeyUpDelay);
    // Released even when the press failed half-way: no key stays down.
    const bool upPosted = KeyEvents::post(*up);
    if (!downPosted || !upPosted) {
        qWarning() << "Failed to post key events for hotkey:" << hotkey;
        return false;
    }

    // Looked at after posting, and without effect on the return value: a missing permission leads
    // to a warning and, the first time, to the settings page.
    if (!KeyEvents::isProcessTrusted()) {
        qWarning() << "提示：辅助功能权限可能未授予";
        qWarning() << "如果键盘模拟不工作，请在 系统偏好设置 > 安全性与隐私 > 隐私 > 辅助功能 中授予 VEXO Velmora 权限";
        if (!g_accessibilityPageOpened) {
            // Set before the page is opened, so there is one attempt even if opening it fails.
            g_accessibilityPageOpened = true;
            Workspace::openUrl(QUrl(QString::fromLatin1(kAccessibilityPage)));
        }
    }
    qDebug() << "Successfully simulated key press:" << hotkey;
    return true;
}

// Returns the script text for a hotkey, or an empty string if no script can be built. Named keys
// and digits become "key code", other single characters mostly "keystroke": "Ctrl+Shift+F5" gives
// key code 96 using {control down, shift down}, while a plain "c" gives keystroke "c".
QString MacOSBridge::keyPressScript(const QString &hotkey)
{
    QStringList phrases;
    QString keyName;
    const QStringList parts = hotkey.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        // The case values repeat the modifier constants of HotkeyParser.cpp and must change
        // together with them. The phrases keep the order in which the modifiers were written.
        switch (Hotkey::modifierFlag(part)) {
        case 0x40000:
            phrases << QStringLiteral("control down");
            break;
        case 0x80000:
            phrases << QStringLiteral("option down");
            break;
        case 0x20000:
            phrases << QStringLiteral("shift down");
            break;
        case 0x100000:
            phrases << QStringLiteral("command down");
            break;
        default:
            // The last part that is no modifier wins, as in Hotkey::parse(), and an empty last
            // part clears the name.
            keyName = part;
        }
    }
    if (keyName.isEmpty()) {
        qWarning() << "No main key found in hotkey:" << hotkey;
        return {};
    }

    // Named keys without Insert, Minus, Plus and Equal, and the digits.
    static const QHash<QString, int> scriptCodes = {
        {QStringLiteral("F1"), 122}, {QStringLiteral("F2"), 120},        {QStringLiteral("F3"), 99},
        {QStringLiteral("F4"), 118}, {QStringLiteral("F5"), 96},         {QStringLiteral("F6"), 97},
        {QStringLiteral("F7"), 98},  {QStringLiteral("F8"), 100},        {QStringLiteral("F9"), 101},
        {QStringLiteral("F10"), 109}, {QStringLiteral("F11"), 103},      {QStringLiteral("F12"), 111},
        {QStringLiteral("Space"), 49}, {QStringLiteral("Enter"), 36},    {QStringLiteral("Return"), 36},
        {QStringLiteral("Tab"), 48}, {QStringLiteral("Esc"), 53},        {QStringLiteral("Escape"), 53},
        {QStringLiteral("Backspace"), 51}, {QStringLiteral("Delete"), 51}, {QStringLiteral("Home"), 115},
        {QStringLiteral("End"), 119}, {QStringLiteral("PageUp"), 116},   {QStringLiteral("PageDown"), 121},
        {QStringLiteral("Left"), 123}, {QStringLiteral("Right"), 124},   {QStringLiteral("Up"), 126},
        {QStringLiteral("Down"), 125}, {QStringLiteral("0"), 29},        {QStringLiteral("1"), 18},
        {QStringLiteral("2"), 19},   {QStringLiteral("3"), 20},          {QStringLiteral("4"), 21},
        {QStringLiteral("5"), 23},   {QStringLiteral("6"), 22},          {QStringLiteral("7"), 26},
        {QStringLiteral("8"), 28},   {QStringLiteral("9"), 25},
    };

    // Marks "no code"; 0 would not do, since it is a real key code.
    int code = -1;
    // Tried first and case-sensitive, so a digit is sent by code even without modifiers.
    if (scriptCodes.contains(keyName)) {
        code = scriptCodes.value(keyName);
    } else if (keyName.size() == 1 && !phrases.isEmpty()) {
        // Letters get a code only in combination with a modifier: "Cmd+c" gives key code 8. Alone
        // they stay a keystroke, which keeps the case as written.
        const QChar c = keyName.at(0).toUpper();
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            const Hotkey letter = Hotkey::parse(QString(c));
            // The letter A has code 0 and is passed over here, so "Cmd+a" becomes keystroke "a"
            // using {command down}.
            if (letter.keyCode != 0)
                code = letter.keyCode;
        }
    }

    const QString using_ = phrases.isEmpty()
                               ? QString()
                               : QStringLiteral(" using {") + phrases.join(QStringLiteral(", ")) + QLatin1Char('}');
    QString command;
    if (code >= 0) {
        command = QStringLiteral("key code %1").arg(code) + using_;
    } else if (keyName.size() == 1) {
        QString literal = keyName;
        literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        command = QStringLiteral("keystroke \"") + literal + QLatin1Char('"') + using_;
    } else {
        // Longer names without a table entry end here. Insert, Minus, Plus and Equal are among
        // them, although simulateKeyPress() accepts all four.
        qWarning() << "Unsupported key in AppleScript:" << keyName;
        return {};
    }
    return QStringLiteral("tell application \"System Events\"\n    ") + command + QStringLiteral("\nend tell");
}

bool MacOSBridge::simulateKeyPressWithAppleScript(const QString &hotkey)
{
    qDebug() << "MacOSBridge::simulateKeyPressWithAppleScript() called with hotkey:" << hotkey;
    const QString script = keyPressScript(hotkey);
    // keyPressScript() has already logged the reason.
    if (script.isEmpty())
        return false;
    qDebug() << "Generated AppleScript:" << script;
    const KeyEvents::ScriptResult result = KeyEvents::runScript(script);
    if (result.errorNumber == 0) {
        qDebug() << "Successfully simulated key press with AppleScript:" << hotkey;
        return true;
    }
    // The one error that is treated as a missing automation permission. It returns false each
    // time, but opens the settings page only while the flag is clear; other errors are just
    // logged.
    if (result.errorNumber == 1002) {
        qWarning() << "AppleScript 错误：缺少自动化权限";
        qWarning() << "请在 系统偏好设置 > 安全性与隐私 > 隐私 > 自动化 中授予 VEXO Velmora 控制 System Events 的权限";
        if (!g_automationPageOpened) {
            g_automationPageOpened = true;
            Workspace::openUrl(QUrl(QString::fromLatin1(kAutomationPage)));
        }
        return false;
    }
    qWarning() << "AppleScript error:" << result.description;
    return false;
}

void MacOSBridge::requestNotificationPermission()
{
    qDebug() << "MacOSBridge::requestNotificationPermission() called";
    MacOSSystemManager::sharedManager()->requestNotificationPermission();
}

// Rebuilds each application record with fixed types, leaving absent keys absent. For the
// applications in the table the identifier is replaced by that of their helper process, so
// com.apple.Safari is listed as com.apple.WebKit.GPU and a comparison with the application's own
// identifier will not match.
QVariantList MacOSBridge::getRunningApplications()
{
    static const QHash<QString, QString> substitutions = {
        {QStringLiteral("com.google.Chrome"), QStringLiteral("com.google.Chrome.helper")},
        {QStringLiteral("com.apple.Safari"), QStringLiteral("com.apple.WebKit.GPU")},
        {QStringLiteral("com.soda.music"), QStringLiteral("com.soda.music.helper")},
    };
    const QVariantList records = MacOSSystemManager::sharedManager()->getRunningApplications();
    QVariantList list;
    list.reserve(records.size());
    for (const QVariant &r : records) {
        const QVariantMap record = r.toMap();
        QVariantMap entry;
        for (const char *key : {"name", "bundlePath", "iconFilePath"}) {
            const QString k = QString::fromLatin1(key);
            if (record.contains(k))
                entry.insert(k, record.value(k).toString());
        }
        if (record.contains(QStringLiteral("bundleIdentifier"))) {
            const QString id = record.value(QStringLiteral("bundleIdentifier")).toString();
            // The second argument is the fallback: an identifier without a substitute is passed on
            // unchanged.
            entry.insert(QStringLiteral("bundleIdentifier"), substitutions.value(id, id));
        }
        for (const char *key : {"processIdentifier", "isActive", "isHidden", "iconWidth", "iconHeight"}) {
            const QString k = QString::fromLatin1(key);
            // Going through double accepts booleans and fractional numbers alike: true becomes 1,
            // and an icon width of 31.5 is cut to 31.
            if (record.contains(k))
                entry.insert(k, int(record.value(k).toDouble()));
        }
        if (record.contains(QStringLiteral("launchDate"))) {
            // Seconds since the epoch; the fraction is dropped before the conversion to QDateTime.
            const qint64 secs = qint64(record.value(QStringLiteral("launchDate")).toDouble());
            entry.insert(QStringLiteral("launchDate"), QDateTime::fromSecsSinceEpoch(secs));
        }
        list.append(entry);
    }
    return list;
}

QVariantList MacOSBridge::getOutputStreamIDs() const
{
    // Handed on as received, without convertValue(), so the IDs keep the type the manager gave
    // them.
    return MacOSSystemManager::sharedManager()->outputStreamIDs();
}

bool MacOSBridge::accessibilityPageOpened()
{
    return g_accessibilityPageOpened;
}

void MacOSBridge::resetOnceFlags()
{
    // Both settings pages can be opened once more after this.
    g_accessibilityPageOpened = false;
    g_automationPageOpened = false;
}
