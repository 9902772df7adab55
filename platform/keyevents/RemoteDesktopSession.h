#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

// Keyboard input to a Wayland desktop through the desktop portal's
// RemoteDesktop interface (org.freedesktop.portal.RemoteDesktop).
//
// The first press opens a session for the keyboard alone, which the desktop
// confirms with the user in its own dialog; the session stays open for later
// presses. The portal hands back a restore token with the session; it is
// kept in a user-only file and given with the next session, so that a later
// run (or a session the desktop closed) is granted without asking again.
// Keys go as X key symbols; the desktop picks the key and the level (Shift,
// AltGr) its keyboard layout needs for each. Lives on the thread that
// presses (the main thread); every failure says why in the log.
class RemoteDesktopSession : public QObject
{
    Q_OBJECT
public:
    RemoteDesktopSession(const QDBusConnection &bus, const QString &tokenFile, QObject *parent = nullptr);
    ~RemoteDesktopSession() override;

    // True when a session is open or one was opened now.
    bool ensureSession();
    bool hasSession() const { return !m_session.isEmpty(); }
    // Presses (down) or releases the key symbols, in the order given; stops
    // at the first that the desktop does not take.
    bool notify(const QList<unsigned long> &keysyms, bool down);
    void close();

    // Milliseconds for a portal call and for the user's answer in the dialog.
    void setTimeouts(int callMs, int answerMs);

private slots:
    void sessionClosed(const QVariantMap &details);

private:
    QString readToken() const;
    void storeToken(const QString &token) const;
    bool openSession();

    QDBusConnection m_bus;
    QString m_tokenFile;
    QString m_session;
    bool m_opening = false;
    int m_callMs = 5000;
    int m_answerMs = 120000;
};
