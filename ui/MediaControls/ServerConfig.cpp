/*
 * Makes two singletons reachable from QML under a second module name and hands out strings
 * compiled in as macros. The getters are static and share no state, so a QML instance and a direct
 * C++ call give the same answers.
 */
#include "ServerConfig.h"

#include "UpdateFiles.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace {
// The module's own documents reach these through a module of their own:
// importing their own module would make its singletons depend on each other.
void registerUpdateSupport()
{
    // The factory returns a new object because the QML engine takes ownership of it.
    qmlRegisterSingletonType<ServerConfig>("VEXOVelmoraUpdateSupport", 1, 0, "ServerConfig",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new ServerConfig; });
    qmlRegisterSingletonType<UpdateFiles>("VEXOVelmoraUpdateSupport", 1, 0, "UpdateFiles",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * { return new UpdateFiles; });
}
// Runs during static initialisation, so the types are registered before main() can load a document
// that imports them.
Q_CONSTRUCTOR_FUNCTION(registerUpdateSupport)
} // namespace

QString ServerConfig::serverUrl() { return QStringLiteral(VELMORA_SERVER_URL); }
QString ServerConfig::webUrl() { return QStringLiteral(VELMORA_WEB_URL); }
QString ServerConfig::webCnUrl() { return QStringLiteral(VELMORA_WEB_CN_URL); }
QString ServerConfig::releaseUrl() { return QStringLiteral(VELMORA_RELEASE_URL); }
QString ServerConfig::chatUrl() { return QStringLiteral(VELMORA_CHAT_URL); }
QString ServerConfig::chatInviteKey() { return QStringLiteral(VELMORA_CHAT_INVITE_KEY); }
QString ServerConfig::webTitle() { return QStringLiteral(VELMORA_WEB_TITLE); }

QString ServerConfig::appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    // A version set on the application wins over the built-in one. The property is CONSTANT, so
    // set it before QML reads it.
    return v.isEmpty() ? QStringLiteral(VELMORA_APP_VERSION) : v;
}
