/*
 * Checks how a hotkey string becomes key events or a System Events script, and what happens when
 * the string, the event creation, the trust state or the script fails. Each test calls the shared
 * bridge instance and then reads what KeyEvents recorded, what was logged and which settings pages
 * were opened. These records and the once-per-run flags outlive a single test, so init() has to
 * reset them before each row.
 */
#include "HotkeyParser.h"
#include "KeyEvents.h"
#include "LogCapture.h"
#include "MacOSBridge.h"

#include <QDesktopServices>
#include <QtTest>

// Records the addresses opened through the desktop services.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Must stay a slot with this name and argument: QDesktopServices calls it by the string "open"
    // given in init().
    void open(const QUrl &url) { urls << url; }
};

class TestKeySimulation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void postsCodeAndFlagsOnBothEvents_data();
    void postsCodeAndFlagsOnBothEvents();
    void refusesStringsWithoutAUsableKey_data();
    void refusesStringsWithoutAUsableKey();
    void eventFailuresPostNothing_data();
    void eventFailuresPostNothing();
    void keyUpFollowsKeyDownAfterTheGap();
    void untrustedProcessOpensAccessibilityPageOnce();
    void scriptVariantBuildsCommandAndHandlesErrors_data();
    void scriptVariantBuildsCommandAndHandlesErrors();

private:
    UrlRecorder m_urls;
};

// Runs before each data row. Without the cleared flags, a page opened in one row would keep a
// later row from opening it, and the expected counts would depend on row order.
void TestKeySimulation::init()
{
    KeyEvents::reset();
    MacOSBridge::resetOnceFlags();
    m_urls.urls.clear();
    // Sends addresses of this scheme to the recorder instead of the system.
    QDesktopServices::setUrlHandler(QStringLiteral("x-apple.systempreferences"), &m_urls, "open");
}

// The flags are a sum of one bit per modifier: Shift 0x20000, Control 0x40000, Option 0x80000,
// Command 0x100000. Command with Shift gives 0x120000, all four give 0x1E0000.
void TestKeySimulation::postsCodeAndFlagsOnBothEvents_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint64>("flags");

    QTest::newRow("screenshot") << "Meta+Shift+3" << 20 << quint64(0x120000);
    QTest::newRow("screen recording") << "Meta+Shift+5" << 23 << quint64(0x120000);
    QTest::newRow("modifiers in any case") << "command+shift+4" << 21 << quint64(0x120000);
    // Modifiers match in any case, but a named key must be spelled exactly; "enter" is refused
    // further down.
    QTest::newRow("named key exact") << "Command+shift+Enter" << 36 << quint64(0x120000);
    QTest::newRow("blanks around parts") << " Command + a " << 0 << quint64(0x100000);
    // Code 0 is a real key, the letter A, so it cannot serve as a mark for "no key".
    QTest::newRow("letter alone, no flags") << "A" << 0 << quint64(0);
    QTest::newRow("last key wins") << "A+B" << 11 << quint64(0);
    // Two spellings of one modifier set the same bit, so the value stays 0x40000 and is not
    // doubled.
    QTest::newRow("repeated modifier once") << "Ctrl+Control+X" << 7 << quint64(0x40000);
    QTest::newRow("option and alt") << "Alt+Option+z" << 6 << quint64(0x80000);
    QTest::newRow("cmd and meta") << "Cmd+META+q" << 12 << quint64(0x100000);
    QTest::newRow("all four") << "Command+Option+Shift+Control+F5" << 96 << quint64(0x1E0000);
    QTest::newRow("digit zero") << "Shift+0" << 29 << quint64(0x20000);
    QTest::newRow("digit nine") << "9" << 25 << quint64(0);
    QTest::newRow("F12") << "F12" << 111 << quint64(0);
    QTest::newRow("PageDown") << "PageDown" << 121 << quint64(0);
    QTest::newRow("Delete shares Backspace") << "Delete" << 51 << quint64(0);
    QTest::newRow("Equal shares Plus") << "Equal" << 24 << quint64(0);
    QTest::newRow("punctuation minus") << "Command+-" << 27 << quint64(0x100000);
    QTest::newRow("punctuation slash") << "Shift+/" << 44 << quint64(0x20000);
    QTest::newRow("punctuation backslash") << "Command+\\" << 42 << quint64(0x100000);
    QTest::newRow("punctuation bracket") << "[" << 33 << quint64(0);
}

void TestKeySimulation::postsCodeAndFlagsOnBothEvents()
{
    QFETCH(QString, hotkey);
    QFETCH(int, code);
    QFETCH(quint64, flags);

    QVERIFY(MacOSBridge::instance()->simulateKeyPress(hotkey));
    const QList<KeyEvents::Event> events = KeyEvents::postedEvents();
    QCOMPARE(events.size(), 2);
    QVERIFY(events[0].keyDown);
    QVERIFY(!events[1].keyDown);
    // The release carries the same code and flags as the press.
    for (const auto &e : events) {
        QCOMPARE(int(e.keyCode), code);
        QCOMPARE(quint64(e.flags), flags);
    }
}

void TestKeySimulation::refusesStringsWithoutAUsableKey_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<QString>("warning");

    QTest::newRow("named key in wrong case") << "Command+enter" << "Unsupported key: \"enter\"";
    QTest::newRow("unknown F13") << "Shift+F13" << "Unsupported key: \"F13\"";
    QTest::newRow("non-ASCII letter") << "Command+é" << "Unsupported key:";
    QTest::newRow("modifier only") << "Option" << "No main key found in hotkey:";
    // Refused although "Command+A" would do: nothing follows the last plus, and the parser must
    // not fall back to the earlier A.
    QTest::newRow("trailing plus") << "Command+A+" << "No main key found in hotkey:";
    QTest::newRow("two pluses") << "Command++" << "No main key found in hotkey:";
    QTest::newRow("empty") << "" << "No main key found in hotkey:";
}

void TestKeySimulation::refusesStringsWithoutAUsableKey()
{
    QFETCH(QString, hotkey);
    QFETCH(QString, warning);
    LogCapture log;
    QVERIFY(!MacOSBridge::instance()->simulateKeyPress(hotkey));
    QVERIFY(KeyEvents::postedEvents().isEmpty());
    // Exactly one warning, so a refused string is not reported a second time further on.
    QCOMPARE(log.count(QtWarningMsg, warning), 1);
}

// The fault number selects the step that fails: 0 the event source, 1 the press event, 2 the
// release event.
void TestKeySimulation::eventFailuresPostNothing_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("warning");
    QTest::newRow("source") << 0 << "Failed to create event source";
    QTest::newRow("key down") << 1 << "Failed to create key down event";
    // The press event already exists when this step fails. Nothing may be posted even so, or the
    // key would stay down with no release; both events must be created before the first is sent.
    QTest::newRow("key up") << 2 << "Failed to create key up event";
}

void TestKeySimulation::eventFailuresPostNothing()
{
    QFETCH(int, fault);
    QFETCH(QString, warning);
    if (fault == 0)
        KeyEvents::setSourceFails(true);
    else
        KeyEvents::failNextEvent(fault == 1);
    LogCapture log;
    QVERIFY(!MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Command+C")));
    QVERIFY(KeyEvents::postedEvents().isEmpty());
    QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // The fault is gone: the next press goes through.
    KeyEvents::setSourceFails(false);
    // An event fault is not cleared by hand, so this also requires that failNextEvent lasts for
    // one event only.
    QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Command+C")));
}

void TestKeySimulation::keyUpFollowsKeyDownAfterTheGap()
{
    QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Space")));
    const auto events = KeyEvents::postedEvents();
    QCOMPARE(events.size(), 2);
    // At least 10 ms, given in nanoseconds. There is no upper bound, so a slow machine does not
    // fail the test.
    QVERIFY(events[1].postedAtNs - events[0].postedAtNs >= 10'000'000);
}

void TestKeySimulation::untrustedProcessOpensAccessibilityPageOnce()
{
    KeyEvents::setTrusted(false);
    LogCapture log;
    // Missing trust gives a hint but no refusal: both presses return true and post two events
    // each, four in all.
    QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Command+V")));
    QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Command+V")));
    QCOMPARE(KeyEvents::postedEvents().size(), 4);
    // The page opens for the first press only, while the warnings below are written for both.
    QCOMPARE(m_urls.urls.size(), 1);
    QCOMPARE(m_urls.urls.first().toString(), QString::fromLatin1(MacOSBridge::kAccessibilityPage));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("提示：辅助功能权限可能未授予")), 2);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("辅助功能 中授予 VEXO Velmora 权限")), 2);

    // A trusted process gets no hint.
    KeyEvents::setTrusted(true);
    // Drops the earlier hints, so the check for zero lines sees only the trusted press.
    log.clear();
    QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Command+V")));
    QCOMPARE(log.lines(QtWarningMsg).size(), 0);
}

// An errorNumber of 0 means that the script ran well; the other values make it fail. The modifiers
// appear in the command in the order in which the string names them.
void TestKeySimulation::scriptVariantBuildsCommandAndHandlesErrors_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("command"); // empty: no script runs
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("pagesOpened");

    QTest::newRow("named key with modifiers") << "Command+Shift+Space" << 0
                                              << "key code 49 using {command down, shift down}" << true << 0;
    QTest::newRow("digit without modifiers") << "3" << 0 << "key code 20" << true << 0;
    QTest::newRow("letter with modifier") << "Ctrl+b" << 0 << "key code 11 using {control down}" << true << 0;
    // Unlike b in the row above, this letter is sent as text even with a modifier.
    QTest::newRow("A goes to keystroke") << "Command+a" << 0 << "keystroke \"a\" using {command down}" << true << 0;
    QTest::newRow("letter alone is a keystroke") << "x" << 0 << "keystroke \"x\"" << true << 0;
    // Without the C++ escapes, the command is keystroke "\"" using {shift down}: the backslash
    // keeps the quote from ending the script's string early.
    QTest::newRow("quote escaped") << "Shift+\"" << 0 << "keystroke \"\\\"\" using {shift down}" << true << 0;
    // The script lists each modifier as written, whereas in the event flags a repeated one has no
    // effect.
    QTest::newRow("repeats kept") << "Shift+Shift+Tab" << 0 << "key code 48 using {shift down, shift down}" << true
                                  << 0;
    QTest::newRow("Insert not in its table") << "Insert" << 0 << "" << false << 0;
    // Only this error number opens the automation page; the row with -1 fails as well but opens
    // nothing. The command is the same in both, since the error comes from running it.
    QTest::newRow("automation missing") << "Command+Space" << 1002 << "key code 49 using {command down}" << false
                                        << 1;
    QTest::newRow("other error") << "Command+Space" << -1 << "key code 49 using {command down}" << false << 0;
}

void TestKeySimulation::scriptVariantBuildsCommandAndHandlesErrors()
{
    QFETCH(QString, hotkey);
    QFETCH(int, errorNumber);
    QFETCH(QString, command);
    QFETCH(bool, result);
    QFETCH(int, pagesOpened);

    // The result also holds for the second call below, which must fail in the same way.
    KeyEvents::setScriptResult({errorNumber, QStringLiteral("boom")});
    QCOMPARE(MacOSBridge::instance()->simulateKeyPressWithAppleScript(hotkey), result);
    const QStringList scripts = KeyEvents::scripts();
    // A key the script variant does not know must be refused before a script runs.
    if (command.isEmpty()) {
        QVERIFY(scripts.isEmpty());
    } else {
        QCOMPARE(scripts.size(), 1);
        QCOMPARE(scripts.first(),
                 QStringLiteral("tell application \"System Events\"\n    ") + command + QStringLiteral("\nend tell"));
    }
    QCOMPARE(m_urls.urls.size(), pagesOpened);
    if (pagesOpened) {
        // Once per run.
        QVERIFY(!MacOSBridge::instance()->simulateKeyPressWithAppleScript(hotkey));
        QCOMPARE(m_urls.urls.size(), 1);
        QCOMPARE(m_urls.urls.first().toString(), QString::fromLatin1(MacOSBridge::kAutomationPage));
    }
}

QTEST_GUILESS_MAIN(TestKeySimulation)
#include "tst_keysimulation.moc"
