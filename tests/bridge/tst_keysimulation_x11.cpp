// Key simulation on a real X server (Xvfb) through XTEST: a small window
// records the key events that reach it.
#include "../platform/DBusTestBus.h"
#include "KeyEvents.h"
#include "LogCapture.h"
#include "MacOSBridge.h"
#include "ScreenCapture.h"
#include "SystemBridge.h"
#include "XvfbServer.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

#include <QElapsedTimer>

#include <atomic>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// On the German layout, the slash typed as Shift+7 has "7" as keysym and "slash" as produced. The
// X server reports the state just before the event, so a Shift press does not yet show Shift in
// its own record.
struct KeyRecord
{
    bool press;
    QString keysym;     // of the key's first level
    unsigned int state; // modifier state when the event happened
    QString produced;   // what the key gives with that state
};

// A mapped, focused window on its own connection.
class RecorderWindow
{
public:
    explicit RecorderWindow(const QByteArray &display)
    {
        m_display = XOpenDisplay(display.constData());
        // Without a connection the window is not made; check isOpen() before calling take().
        if (!m_display)
            return;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 200, 100, 0,
                                       BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent e;
        // The focus can be set only on a viewable window; on one not yet mapped the X server
        // answers with an error. StructureNotifyMask above is what makes MapNotify arrive.
        do {
            XNextEvent(m_display, &e);
        } while (e.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request. Keys are posted over another
        // connection, so without this they could overtake it and be lost to the window.
        XSync(m_display, False);
    }
    ~RecorderWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    // Key events received until count of them arrived or the time ran out.
    QList<KeyRecord> take(int count, int timeoutMs = 20000)
    {
        QList<KeyRecord> out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < count && timer.elapsed() < timeoutMs) {
            // XNextEvent would block with no limit on an empty queue. Asking first keeps the
            // timeout working, and qWait lets Qt events run meanwhile.
            if (!XPending(m_display)) {
                QTest::qWait(5);
                continue;
            }
            XEvent e;
            XNextEvent(m_display, &e);
            // Other events, such as those about the window's structure, are dropped and do not
            // count.
            if (e.type != KeyPress && e.type != KeyRelease)
                continue;
            // Index 0 ignores the modifiers, so Shift+3 is still recorded as "3".
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            KeySym withState = NoSymbol;
            char text[16];
            // Called for the keysym that the current modifiers select; the text is not used.
            XLookupString(&e.xkey, text, sizeof text, &withState, nullptr);
            out.append({e.type == KeyPress, QString::fromLatin1(XKeysymToString(sym)), e.xkey.state,
                        QString::fromLatin1(XKeysymToString(withState))});
        }
        // Shorter than count after a timeout, which the callers notice by comparing size or
        // content.
        return out;
    }

private:
    Display *m_display = nullptr;
    Window m_window = 0;
};

// Stand-in of the desktop portal's Screenshot interface: records the
// options and answers the request with a saved file.
class ScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    QDBusConnection bus;
    // Atomic because the slot runs in the portal's thread while the test reads the count from its
    // own.
    std::atomic<int> calls{0};
    QVariantMap lastOptions;
    explicit ScreenshotPortal(const QDBusConnection &c) : bus(c) {}

public slots:
    // Qt exports the slot under its C++ name, so the capital letter and the argument types are
    // part of the D-Bus interface.
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options)
    {
        lastOptions = options;
        // The request path contains the caller's unique name without its colon and with dots
        // replaced: ":1.42" becomes "1_42". With its own token at the end, the caller can work out
        // the path and subscribe before the answer comes.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        // Response code 0 means success; the results carry the file's address.
        response.setArguments({0u, QVariantMap{{QStringLiteral("uri"), QStringLiteral("file:///tmp/shot.png")}}});
        // After the reply, as the portal does once the user is done.
        QMetaObject::invokeMethod(this, [this, response] { bus.send(response); }, Qt::QueuedConnection);
        // Counted after the options are stored, so a test that has read the new count may also
        // read lastOptions.
        ++calls;
        return QDBusObjectPath(path);
    }
};

// One string per event, "+" for a press and "-" for a release, so a whole sequence compares as a
// list. The flag chooses the name with modifiers applied instead of the first-level one.
QStringList describe(const QList<KeyRecord> &records, bool produced = false)
{
    QStringList out;
    for (const KeyRecord &r : records)
        out << (r.press ? QStringLiteral("+") : QStringLiteral("-")) + (produced ? r.produced : r.keysym);
    return out;
}

// Changes the keyboard map of the whole server, and the change lasts until the next call. Returns
// false if setxkbmap is missing, hangs or reports an error.
bool setLayout(const QByteArray &display, const QString &layout)
{
    QProcess p;
    p.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), QString::fromLatin1(display), layout});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// The tests share one X server and one window. They run in the order written: the earlier ones
// count on the server's starting layout, and the ones that change it come last.
class TestKeySimulationX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_xvfb.isRunning(), "Xvfb did not start");
        m_window = std::make_unique<RecorderWindow>(m_xvfb.display());
        QVERIFY(m_window->isOpen());
    }
    void init()
    {
        // Set again before each test, because some of them point KeyEvents at another display or
        // at none.
        KeyEvents::reset();
        KeyEvents::useDesktop(m_xvfb.display());
    }
    void cleanupTestCase()
    {
        setLayout(m_xvfb.display(), QStringLiteral("us"));
        KeyEvents::reset();
    }

    void postsKeysWithModifiers_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QStringList>("events");
        // Modifiers go down in a fixed order, Shift before Super, although the string names Meta
        // first. They come up in reverse, after the key itself.
        QTest::newRow("screenshot")
            << "Meta+Shift+3" << QStringList{"+Shift_L", "+Super_L", "+3", "-3", "-Super_L", "-Shift_L"};
        QTest::newRow("control once")
            << "Ctrl+Control+X" << QStringList{"+Control_L", "+x", "-x", "-Control_L"};
        QTest::newRow("option and function key") << "Alt+F5" << QStringList{"+Alt_L", "+F5", "-F5", "-Alt_L"};
        QTest::newRow("named key") << "Command+shift+Enter"
                                   << QStringList{"+Shift_L", "+Super_L", "+Return", "-Return", "-Super_L",
                                                  "-Shift_L"};
        QTest::newRow("letter alone") << "A" << QStringList{"+a", "-a"};
        QTest::newRow("arrow") << "Left" << QStringList{"+Left", "-Left"};
        QTest::newRow("backspace") << "Backspace" << QStringList{"+BackSpace", "-BackSpace"};
        QTest::newRow("punctuation") << "Control+/" << QStringList{"+Control_L", "+slash", "-slash", "-Control_L"};
        // The event shows the key's first level, "equal", and no Shift is added for the name
        // "Plus".
        QTest::newRow("equal and plus") << "Plus" << QStringList{"+equal", "-equal"};
    }
    void postsKeysWithModifiers()
    {
        QFETCH(QString, hotkey);
        QFETCH(QStringList, events);
        QVERIFY(MacOSBridge::instance()->simulateKeyPress(hotkey));
        const QList<KeyRecord> got = m_window->take(int(events.size()));
        QCOMPARE(describe(got), events);
        // Nothing recorded instead of being posted.
        QVERIFY(KeyEvents::postedEvents().isEmpty());
    }

    void keyCarriesTheModifierState()
    {
        // Six events: two modifiers down, K down, K up, two modifiers up. Index 2 is therefore the
        // press of K, and its state shows whether both modifiers were down in time.
        QVERIFY(MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Shift+Ctrl+K")));
        const QList<KeyRecord> got = m_window->take(6);
        QCOMPARE(got.size(), 6);
        QCOMPARE(got[2].keysym, QStringLiteral("k"));
        QVERIFY(got[2].state & ShiftMask);
        QVERIFY(got[2].state & ControlMask);
    }

    // Checks two steps for each listed code: that it translates to a keysym, and that the server's
    // keyboard has a key for this keysym. A code that passes only the first could not be pressed.
    void everyTableCodeHasAKeyOnTheKeyboard()
    {
        Display *d = XOpenDisplay(m_xvfb.display().constData());
        QVERIFY(d);
        const std::uint16_t codes[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   11,  12,  13,  14,  15,
                                       16, 17, 18, 19, 20, 21, 22,  23,  24,  25,  26,  27,  28,  29,  30,
                                       31, 32, 33, 34, 35, 36, 37,  38,  39,  40,  41,  42,  43,  44,  45,
                                       46, 47, 48, 49, 50, 51, 53,  96,  97,  98,  99,  100, 101, 103, 109,
                                       111, 114, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126};
        for (std::uint16_t code : codes) {
            const unsigned long sym = KeyEvents::keysymForKeyCode(code);
            QVERIFY2(sym != 0, qPrintable(QString::number(code)));
            QVERIFY2(XKeysymToKeycode(d, sym) != 0, qPrintable(QString::number(code)));
        }
        // A code without an entry gives 0, which is what the check in the loop relies on.
        QCOMPARE(KeyEvents::keysymForKeyCode(52), 0ul);
        XCloseDisplay(d);
    }

    void noDisplayIsAFailureWithItsReason()
    {
        // A display that cannot be opened must leave two warnings, the cause and the failed step,
        // and no line claiming success.
        KeyEvents::useDesktop(QByteArray(":0.no-such-display"));
        LogCapture log;
        QVERIFY(!MacOSBridge::instance()->simulateKeyPress(QStringLiteral("Meta+Shift+3")));
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("cannot open the X11 display")), 1);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Failed to create event source")), 1);
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Successfully simulated key press")), 0);

        KeyEvents::useDesktop();
        // With no name given, the display is taken from this variable, so removing it leads to a
        // different message. Later tests are not affected, as init() passes the display by name.
        qunsetenv("DISPLAY");
        QVERIFY(!MacOSBridge::instance()->simulateKeyPress(QStringLiteral("A")));
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("no X11 display")), 1);
    }

    void screenshotThroughThePortal()
    {
        DBusTestBus session;
        QVERIFY(session.isRunning());
        QThread portalThread;
        ScreenshotPortal portal(session.connect());
        // The portal answers from its own thread. The call count is checked right after
        // takeScreenshot() returns, so the slot must be able to run while the test thread is still
        // inside that call.
        portal.moveToThread(&portalThread);
        portalThread.start();
        // The object is registered before the name, so a client that sees the service also finds
        // the object.
        QVERIFY(portal.bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(portal.bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ScreenCapture::useDesktop(session.connect());
        LogCapture log;
        QVERIFY(SystemBridge::instance()->takeScreenshot());
        QCOMPARE(portal.calls.load(), 1);
        QCOMPARE(portal.lastOptions.value(QStringLiteral("interactive")).toBool(), true);
        // The address comes with the later Response signal and not with the reply to the call,
        // hence the wait.
        QTRY_COMPARE(log.count(QtInfoMsg, QStringLiteral("Screenshot saved: \"file:///tmp/shot.png\"")), 1);
        // No key was pressed for it.
        QCOMPARE(m_window->take(1, 200).size(), 0);
        ScreenCapture::useSimulation();
        // The thread must have ended before the locals are destroyed: the portal lives in it, and
        // destroying a running QThread aborts the program.
        portalThread.quit();
        portalThread.wait();
    }

    // The bus runs but nobody owns the portal's name, so the screenshot falls back to pressing the
    // Print key.
    void screenshotWithoutPortalPressesPrint()
    {
        DBusTestBus session;
        ScreenCapture::useDesktop(session.connect());
        ScreenCapture::setPortalTimeout(1000);
        QVERIFY(SystemBridge::instance()->takeScreenshot());
        QCOMPARE(describe(m_window->take(2)), (QStringList{"+Print", "-Print"}));

        // Neither the portal nor an X display: false, and the log says why.
        KeyEvents::useDesktop();
        // The variable belongs to the whole process, so its value is kept and put back below; an
        // empty one is left unset.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        LogCapture log;
        QVERIFY(!SystemBridge::instance()->takeScreenshot());
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("neither the screenshot portal nor synthetic keys")), 1);
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        ScreenCapture::useSimulation();
    }

    // Keys are found with their level in the keyboard map: a digit or a
    // bracket that needs Shift or AltGr on the layout comes out as itself.
    void layoutLevelsComeOutRight_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QStringList>("events");
        // The slash needs Shift on this layout. The added Shift goes down after the modifier that
        // was asked for and comes up before it, close around the key.
        QTest::newRow("de slash is shift 7")
            << "de" << "Control+/" << QStringList{"+Control_L", "+Shift_L", "+slash", "-slash", "-Shift_L", "-Control_L"};
        QTest::newRow("de bracket is altgr 8")
            << "de" << "Control+["
            << QStringList{"+Control_L", "+ISO_Level3_Shift", "+bracketleft", "-bracketleft", "-ISO_Level3_Shift",
                           "-Control_L"};
        QTest::newRow("de y where us has z") << "de" << "Command+Y" << QStringList{"+Super_L", "+y", "-y", "-Super_L"};
        QTest::newRow("fr digit is shifted")
            << "fr" << "Control+3" << QStringList{"+Control_L", "+Shift_L", "+3", "-3", "-Shift_L", "-Control_L"};
        // The Shift in the hotkey also reaches the digit's level, so no second Shift is pressed.
        QTest::newRow("fr shift asked once")
            << "fr" << "Meta+Shift+3" << QStringList{"+Shift_L", "+Super_L", "+3", "-3", "-Super_L", "-Shift_L"};
        QTest::newRow("fr a where us has q") << "fr" << "A" << QStringList{"+a", "-a"};
        QTest::newRow("fr bracket with alt")
            << "fr" << "Alt+]"
            << QStringList{"+Alt_L", "+ISO_Level3_Shift", "+bracketright", "-bracketright", "-ISO_Level3_Shift",
                           "-Alt_L"};
        // As the last row, it also brings the server back to the us layout.
        QTest::newRow("us unchanged") << "us" << "Control+[" << QStringList{"+Control_L", "+bracketleft",
                                                                            "-bracketleft", "-Control_L"};
    }
    void layoutLevelsComeOutRight()
    {
        QFETCH(QString, layout);
        QFETCH(QString, hotkey);
        QFETCH(QStringList, events);
        QVERIFY(setLayout(m_xvfb.display(), layout));
        // A fresh connection reads the new map.
        RecorderWindow window(m_xvfb.display());
        // The new window has taken the focus from m_window, and closing it does not give the focus
        // back. Tests that read m_window therefore stand above this one.
        QVERIFY(window.isOpen());
        QVERIFY(MacOSBridge::instance()->simulateKeyPress(hotkey));
        // Compares what the keys produce, since the first-level name of the slash key would be "7"
        // on the German layout.
        QCOMPARE(describe(window.take(int(events.size())), true), events);
        // Waits briefly for surplus events, such as a modifier released twice.
        QCOMPARE(window.take(1, 200).size(), 0);
    }

private:
    XvfbServer m_xvfb;
    // Declared after the server, so it is destroyed first and closes its connection while the
    // server still exists.
    std::unique_ptr<RecorderWindow> m_window;
};

QTEST_MAIN(TestKeySimulationX11)
#include "tst_keysimulation_x11.moc"
