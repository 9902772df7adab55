#include "SettingsFormat.h"

#include <QDataStream>
#include <QIODevice>

namespace velmora {
namespace {

constexpr quint32 kMagic = 0x56585354; // "VXST"
constexpr quint32 kVersion = 1;

bool readTyped(QIODevice &device, QSettings::SettingsMap &map)
{
    if (device.atEnd())
        return true; // an empty file holds no keys
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return false;
    QSettings::SettingsMap read;
    in >> read;
    if (in.status() != QDataStream::Ok)
        return false;
    map = read;
    return true;
}

bool writeTyped(QIODevice &device, const QSettings::SettingsMap &map)
{
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << map;
    return out.status() == QDataStream::Ok;
}

} // namespace

QSettings::Format typedSettingsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("vconf"), readTyped, writeTyped);
    return format;
}

QSettings *openTypedSettings(const QString &organization, const QString &application,
                             QObject *parent)
{
    return new QSettings(typedSettingsFormat(), QSettings::UserScope, organization,
                         application, parent);
}

} // namespace velmora
