#include "OpenGLDrawing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// A virtio GPU draws in 3D only with its virgl feature: bit 0 of the
// device's feature bits, which sysfs lists one character a bit.
bool virtioWith3D(const QString &device)
{
    QFile features(device + QStringLiteral("/features"));
    return features.open(QIODevice::ReadOnly) && features.read(1) == "1";
}

} // namespace

QString renderNodeWith3D(const QString &sysClassDrm, const QString &devDri)
{
    const QStringList nodes = QDir(sysClassDrm).entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System,
                                                          QDir::Name);
    for (const QString &node : nodes) {
        const int fd = ::open(QFile::encodeName(devDri + u'/' + node).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::close(fd);
        const QString device = sysClassDrm + u'/' + node + QStringLiteral("/device");
        const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
        if (driver == QLatin1String("virtio_gpu") && !virtioWith3D(device))
            continue;
        return node;
    }
    return {};
}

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
    // Mesa on Wayland draws with a render node of the graphics device; with
    // none that draws in 3D it falls back to its software rasteriser.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (renderNodeWith3D(QStringLiteral("/sys/class/drm"), QStringLiteral("/dev/dri")).isEmpty())
            return say(QStringLiteral("no graphics device this user may draw with in 3D"));
        return false;
    }
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return false;
    if (!hasExtension(c, "DRI3") && !hasExtension(c, "DRI2"))
        return say(QStringLiteral("the X server offers no direct rendering"));
    return false;
}

} // namespace pal
