/*
 * Opens a keyboard-only portal session on demand and sends key symbols through it, one blocking
 * D-Bus call per symbol. ensureSession() has to succeed before notify(), which opens nothing
 * itself. The shared state is m_session: empty means no session, and it is filled only after
 * CreateSession, SelectDevices and Start have all succeeded. The restore token is read before the
 * devices are selected, and its replacement is stored after Start. close(), the Closed signal and
 * most failed sends empty m_session again, so the next ensureSession() starts over.
 */
#include "RemoteDesktopSession.h"

#include "PortalRequest.h"
#include "PrivateFiles.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// A bit in a mask, tested with & against what the desktop offers and what it grants.
constexpr uint kDeviceKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;

} // namespace

RemoteDesktopSession::RemoteDesktopSession(const QDBusConnection &bus, const QString &tokenFile, QObject *parent)
    : QObject(parent), m_bus(bus), m_tokenFile(tokenFile)
{
}

RemoteDesktopSession::~RemoteDesktopSession()
{
    // Without an open session this returns at once, so destroying an unused object makes no D-Bus
    // call.
    close();
}

void RemoteDesktopSession::setTimeouts(int callMs, int answerMs)
{
    m_callMs = callMs;
    m_answerMs = answerMs;
}

bool RemoteDesktopSession::ensureSession()
{
    if (!m_session.isEmpty())
        return true;
    // Portal::request() runs the event loop while it waits, so another press can enter here before
    // openSession() has returned. The flag keeps that press from starting a second session and a
    // second dialog.
    if (m_opening) {
        // A press while the desktop still asks the user for the first one.
        qWarning() << "Key simulation: the desktop is still asking the user for keyboard access";
        return false;
    }
    m_opening = true;
    const bool ok = openSession();
    m_opening = false;
    return ok;
}

bool RemoteDesktopSession::openSession()
{
    QString error;
    // The version serves twice: an invalid value shows that the interface is missing, and the
    // number decides below whether persistence can be asked for.
    const QVariant version = Portal::property(m_bus, kRemoteDesktop, QStringLiteral("version"), m_callMs, &error);
    if (!version.isValid()) {
        qWarning() << "Key simulation: the desktop portal offers no remote desktop (" << error
                   << "); a Wayland session takes no synthetic keys without it";
        return false;
    }
    const QVariant types = Portal::property(m_bus, kRemoteDesktop, QStringLiteral("AvailableDeviceTypes"), m_callMs,
                                            &error);
    // An unreadable property does not stop the opening, since the devices granted by Start are
    // checked anyway. A mask of 3 passes (3 & 1 = 1), while 2 is refused (2 & 1 = 0).
    if (types.isValid() && !(types.toUInt() & kDeviceKeyboard)) {
        qWarning() << "Key simulation: the desktop's remote desktop offers no keyboard";
        return false;
    }

    const Portal::Response created =
        Portal::request(m_bus, kRemoteDesktop, QStringLiteral("CreateSession"), {},
                        {{QStringLiteral("session_handle_token"), Portal::newToken()}}, m_callMs, m_callMs);
    const QString session = Portal::sessionHandle(created.results);
    // A successful answer without a handle counts as a failure too, because the later calls need
    // the session's path.
    if (!created.ok() || session.isEmpty()) {
        qWarning() << "Key simulation: the desktop portal made no remote desktop session:"
                   << (created.ok() ? QStringLiteral("no session handle") : created.reason());
        return false;
    }
    // Bound to this session's path. QtDBus drops the connection only when disconnect() names the
    // same service, path, interface, signal and slot, so the ways out repeat these arguments.
    m_bus.connect(Portal::kService, session, kSession, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed(QVariantMap)));
    // Undoes a half-opened session. close() cannot do this here, because m_session is still empty
    // and it would return early. The result is always false, so a step can end with "return
    // fail(...)".
    auto fail = [&](const QString &step, const QString &reason) {
        qWarning() << "Key simulation: remote desktop" << step << "failed:" << reason;
        m_bus.disconnect(Portal::kService, session, kSession, QStringLiteral("Closed"), this,
                         SLOT(sessionClosed(QVariantMap)));
        Portal::closeSession(m_bus, session, m_callMs);
        return false;
    };

    QVariantMap select{{QStringLiteral("types"), kDeviceKeyboard}};
    const QString token = readToken();
    // Persistence came with version 2 of the interface.
    if (version.toUInt() >= 2) {
        select.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        // Without a token the request still asks for persistence, so that Start can hand back a
        // first one.
        if (!token.isEmpty())
            select.insert(QStringLiteral("restore_token"), token);
    }
    const Portal::Response selected =
        Portal::request(m_bus, kRemoteDesktop, QStringLiteral("SelectDevices"), {QDBusObjectPath(session)}, select,
                        m_callMs, m_callMs);
    if (!selected.ok())
        return fail(QStringLiteral("device selection"), selected.reason());

    // This step may wait for the user in the desktop's dialog, so the answer gets m_answerMs; the
    // earlier steps use m_callMs for both waits.
    const Portal::Response started =
        Portal::request(m_bus, kRemoteDesktop, QStringLiteral("Start"), {QDBusObjectPath(session), QString()}, {},
                        m_callMs, m_answerMs);
    if (!started.ok())
        return fail(QStringLiteral("start"), started.reason());
    // A missing entry converts to 0 and so counts as no keyboard.
    const uint devices = started.results.value(QStringLiteral("devices")).toUInt();
    if (!(devices & kDeviceKeyboard))
        return fail(QStringLiteral("start"), QStringLiteral("the keyboard was not granted"));
    // Each token is good for one session; the next one comes with it.
    const QString next = started.results.value(QStringLiteral("restore_token")).toString();
    // When no new token comes, the file is left as it is.
    if (!next.isEmpty())
        storeToken(next);
    // Set last, so hasSession() stays false until the keyboard has been granted.
    m_session = session;
    qInfo() << (token.isEmpty() ? "Key simulation: remote desktop session opened"
                                : "Key simulation: remote desktop session opened with the kept token");
    return true;
}

bool RemoteDesktopSession::notify(const QList<unsigned long> &keysyms, bool down)
{
    if (m_session.isEmpty()) {
        qWarning() << "Key simulation: no remote desktop session to send keys to";
        return false;
    }
    for (unsigned long sym : keysyms) {
        QDBusMessage m = QDBusMessage::createMethodCall(Portal::kService, Portal::kPath, kRemoteDesktop,
                                                        QStringLiteral("NotifyKeyboardKeysym"));
        // The D-Bus signature follows from the C++ types, hence the casts: the key symbol goes as
        // a signed and the state as an unsigned 32-bit integer, with 1 for pressed and 0 for
        // released.
        m.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), int(sym), uint(down ? 1 : 0)});
        const QDBusMessage reply = m_bus.call(m, QDBus::Block, m_callMs);
        // A call that times out comes back as the error NoReply. That does not prove the session
        // is gone, so it is kept; another error closes it. The press fails in both cases.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "Key simulation: the desktop did not take key symbol" << Qt::hex << sym << Qt::dec << ":"
                       << reply.errorMessage();
            // A session the desktop dropped is made anew at the next press.
            if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply"))
                close();
            return false;
        }
    }
    return true;
}

void RemoteDesktopSession::close()
{
    if (m_session.isEmpty())
        return;
    // The path is copied because m_session is emptied first, while the two calls below still need
    // it. Disconnecting before the Close call keeps our own closing from being logged as the
    // desktop's.
    const QString session = m_session;
    m_session.clear();
    m_bus.disconnect(Portal::kService, session, kSession, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QVariantMap)));
    Portal::closeSession(m_bus, session, m_callMs);
}

void RemoteDesktopSession::sessionClosed(const QVariantMap &)
{
    qInfo() << "Key simulation: the desktop closed the remote desktop session";
    // Needs the path, so it comes before the clearing. No Close call is sent, since the desktop
    // has already ended the session.
    m_bus.disconnect(Portal::kService, m_session, kSession, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QVariantMap)));
    m_session.clear();
}

// Gives an empty string whenever no usable token is found; openSession() then goes on without one.
QString RemoteDesktopSession::readToken() const
{
    if (m_tokenFile.isEmpty())
        return {};
    // Never blocks on a FIFO in the token's place; only a regular file is read.
    const int fd = velmora::openRegularRead(m_tokenFile);
    if (fd < 0)
        return {};
    // Only a token the user alone can read is believed.
    struct stat st {};
    // fstat() looks at the opened file itself, so swapping the path afterwards changes nothing.
    // The mask covers read and write for group and others: 0600 & 066 is 0 and passes, 0644 & 066
    // is 044 and is rejected.
    if (::fstat(fd, &st) != 0 || (st.st_mode & 066) != 0) {
        ::close(fd);
        return {};
    }
    QFile f;
    // From a successful open on, the QFile owns the descriptor and closes it when it goes out of
    // scope.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // Reads at most 4096 bytes; trimming removes the newline that storeToken() appends.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

void RemoteDesktopSession::storeToken(const QString &token) const
{
    if (m_tokenFile.isEmpty())
        return;
    const QFileInfo info(m_tokenFile);
    // The application's own folder is the user's alone.
    if (!info.absoluteDir().exists() && QDir().mkpath(info.absolutePath()))
        QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner);
    // The new file lies beside the old one, so the rename stays on one file system and replaces it
    // in a single step. A leftover from an earlier run is removed first, because O_EXCL refuses an
    // existing name.
    const QByteArray tmp = QFile::encodeName(m_tokenFile + QStringLiteral(".new"));
    ::unlink(tmp.constData());
    // Mode 0600 from the start keeps the token private and meets the check in readToken().
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning() << "Key simulation: cannot keep the remote desktop token in" << m_tokenFile << ":"
                   << std::strerror(errno);
        return;
    }
    const QByteArray data = token.toUtf8() + '\n';
    const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    // A short write counts as a failure and skips the rename, so the previous token file stays
    // untouched.
    if (!written || ::rename(tmp.constData(), QFile::encodeName(m_tokenFile).constData()) != 0) {
        qWarning() << "Key simulation: cannot keep the remote desktop token in" << m_tokenFile;
        ::unlink(tmp.constData());
    }
}
