#include "OpenGLDrawing.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstring>

namespace pal {

namespace {

// Mesa's reading of a boolean variable.
bool mesaTrue(const char *name)
{
    const QByteArray v = qgetenv(name).trimmed().toLower();
    return v == "1" || v == "true" || v == "yes" || v == "y";
}

bool hasExtension(xcb_connection_t *c, const char *name)
{
    const xcb_query_extension_cookie_t cookie = xcb_query_extension(c, std::uint16_t(std::strlen(name)), name);
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, cookie, nullptr);
    const bool present = reply && reply->present;
    free(reply);
    return present;
}

} // namespace

bool openGLDrawnOnProcessor(QString *reason)
{
    auto say = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return true;
    };
    if (mesaTrue("LIBGL_ALWAYS_SOFTWARE"))
        return say(QStringLiteral("LIBGL_ALWAYS_SOFTWARE is set"));
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER");
    if (gallium == "llvmpipe" || gallium == "softpipe")
        return say(QStringLiteral("GALLIUM_DRIVER is %1").arg(QString::fromLatin1(gallium)));
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return false;
    if (!hasExtension(c, "DRI3") && !hasExtension(c, "DRI2"))
        return say(QStringLiteral("the X server offers no direct rendering"));
    return false;
}

} // namespace pal
