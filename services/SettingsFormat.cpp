#include "SettingsFormat.h"

#include "PrivateFiles.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

constexpr quint32 kMagic = 0x56585354; // "VXST"
constexpr quint32 kVersion = 1;
constexpr int kMaxDepth = 32;
// Smallest encodings: a QVariant is its type id and null flag, a QString or
// QByteArray its length.
constexpr qint64 kMinVariant = 5;
constexpr qint64 kMinString = 4;

// Value types whose stream form holds no count of elements (strings and
// byte arrays are read by QDataStream in bounded steps).
bool isPlainLeaf(int type)
{
    switch (type) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double:
    case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::QChar:
    case QMetaType::QString: case QMetaType::QByteArray:
    case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime:
    case QMetaType::QUrl: case QMetaType::QUuid: case QMetaType::QLocale:
    case QMetaType::QRect: case QMetaType::QRectF: case QMetaType::QSize:
    case QMetaType::QSizeF: case QMetaType::QPoint: case QMetaType::QPointF:
    case QMetaType::QLine: case QMetaType::QLineF: case QMetaType::Nullptr:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes)
    {
        m_buffer.setData(m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_in.setDevice(&m_buffer);
        m_in.setVersion(QDataStream::Qt_6_4);
    }

    bool ok() const { return m_in.status() == QDataStream::Ok; }
    qint64 left() const { return m_bytes.size() - m_buffer.pos(); }

    bool header()
    {
        quint32 magic = 0, version = 0;
        m_in >> magic >> version;
        return ok() && magic == kMagic && version == kVersion;
    }

    // A count of elements of at least minSize bytes each, checked against
    // what is left.
    bool count(quint32 &n, qint64 minSize)
    {
        m_in >> n;
        return ok() && qint64(n) <= left() / minSize;
    }

    // The length field of a string or byte array must not exceed what is
    // left (0xFFFFFFFF is the null value).
    bool lengthFits()
    {
        const QByteArray field = m_buffer.peek(4);
        if (field.size() < 4)
            return false;
        const quint32 n = quint32(uchar(field[0])) << 24 | quint32(uchar(field[1])) << 16
                        | quint32(uchar(field[2])) << 8 | quint32(uchar(field[3]));
        return n == 0xFFFFFFFFu || qint64(n) <= left() - 4;
    }

    bool string(QString &s)
    {
        if (!lengthFits())
            return false;
        m_in >> s;
        return ok();
    }

    bool bytes(QByteArray &b)
    {
        if (!lengthFits())
            return false;
        m_in >> b;
        return ok();
    }

    bool map(QVariantMap &out, int depth)
    {
        quint32 n = 0;
        if (!count(n, kMinString + kMinVariant))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant value;
            if (!string(key) || !variant(value, depth))
                return false;
            out.insert(key, value);
        }
        return true;
    }

    bool variant(QVariant &out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        const qint64 start = m_buffer.pos();
        quint32 type = 0;
        qint8 isNull = 0;
        m_in >> type >> isNull;
        if (!ok())
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            out = QVariant();
            return true;
        case QMetaType::QVariantMap: {
            QVariantMap m;
            if (!map(m, depth + 1))
                return false;
            out = m;
            return true;
        }
        case QMetaType::QVariantHash: {
            QVariantMap m;
            if (!map(m, depth + 1))
                return false;
            QVariantHash h;
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                h.insert(it.key(), it.value());
            out = h;
            return true;
        }
        case QMetaType::QVariantList: {
            quint32 n = 0;
            if (!count(n, kMinVariant))
                return false;
            QVariantList l;
            for (quint32 i = 0; i < n; ++i) {
                QVariant v;
                if (!variant(v, depth + 1))
                    return false;
                l.append(v);
            }
            out = l;
            return true;
        }
        case QMetaType::QStringList: {
            quint32 n = 0;
            if (!count(n, kMinString))
                return false;
            QStringList l;
            for (quint32 i = 0; i < n; ++i) {
                QString s;
                if (!string(s))
                    return false;
                l.append(s);
            }
            out = l;
            return true;
        }
        case QMetaType::QBitArray: {
            // QDataStream takes the bit count on trust and writes past its
            // buffer: the bytes for it must be there.
            quint32 bits = 0;
            m_in >> bits;
            if (!ok() || (qint64(bits) + 7) / 8 > left())
                return false;
            if (!m_buffer.seek(start))
                return false;
            m_in >> out;
            return ok() && out.metaType().id() == QMetaType::QBitArray;
        }
        case QMetaType::QByteArrayList: {
            quint32 n = 0;
            if (!count(n, kMinString))
                return false;
            QByteArrayList l;
            for (quint32 i = 0; i < n; ++i) {
                QByteArray b;
                if (!bytes(b))
                    return false;
                l.append(b);
            }
            out = QVariant::fromValue(l);
            return true;
        }
        default:
            break;
        }
        if (!isPlainLeaf(int(type)) || !QMetaType(int(type)).isValid())
            return false;
        // Read again from the type id, the way QVariant stores itself.
        if ((type == QMetaType::QString || type == QMetaType::QByteArray) && !lengthFits())
            return false;
        if (!m_buffer.seek(start))
            return false;
        m_in >> out;
        return ok() && out.metaType().id() == int(type);
    }

private:
    const QByteArray m_bytes;
    QBuffer m_buffer;
    QDataStream m_in;
};

QString damagedName(const QString &fileName)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = fileName + QStringLiteral(".damaged-") + stamp;
    for (int i = 1; QFile::exists(name); ++i)
        name = fileName + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(i);
    return name;
}

void setDamagedAside(const QString &fileName)
{
    const QString aside = damagedName(fileName);
    if (QFile::rename(fileName, aside))
        qWarning().noquote() << QStringLiteral("Settings: %1 is damaged; kept as %2, using the defaults")
                                    .arg(fileName, aside);
    else
        qWarning().noquote() << QStringLiteral("Settings: %1 is damaged and could not be kept aside; using the defaults")
                                    .arg(fileName);
}

bool readTyped(QIODevice &device, QSettings::SettingsMap &map)
{
    if (readTypedSettings(device.readAll(), map))
        return true;
    // Keep the damaged file for the user; the store starts empty and the next
    // write creates a new file.
    auto *file = qobject_cast<QFile *>(&device);
    const QString fileName = file ? file->fileName() : QString();
    if (fileName.isEmpty()) {
        qWarning() << "Settings: a damaged settings file was read; using the defaults";
        return false;
    }
    setDamagedAside(fileName);
    return false;
}

bool writeTyped(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray bytes = writeTypedSettings(map);
    return !bytes.isEmpty() && device.write(bytes) == bytes.size();
}

} // namespace

bool readTypedSettings(const QByteArray &bytes, QSettings::SettingsMap &map)
{
    if (bytes.isEmpty())
        return true; // an empty file holds no keys
    Reader reader(bytes);
    QVariantMap read;
    if (!reader.header() || !reader.map(read, 0) || reader.left() != 0)
        return false;
    map = read;
    return true;
}

QByteArray writeTypedSettings(const QSettings::SettingsMap &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << map;
    return out.status() == QDataStream::Ok ? bytes : QByteArray();
}

QSettings::Format typedSettingsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("vconf"), readTyped, writeTyped);
    return format;
}

void clearStaleSettingsLock(const QString &fileName)
{
    // A store's writer holds an flock on "<file>.lock" and fills it with its
    // process id; a writer killed between creating and filling it leaves an
    // empty file nobody holds, which the next opening would wait on for 30 s.
    const QByteArray lock = QFile::encodeName(fileName + QStringLiteral(".lock"));
    // Anything but a regular file there (a FIFO would hold every open of
    // it, the writer's too) is no lock of ours: it goes.
    struct stat named {};
    if (::lstat(lock.constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
        if (!S_ISDIR(named.st_mode) && ::unlink(lock.constData()) == 0)
            qWarning().noquote() << QStringLiteral("Settings: removed %1, not a lock file").arg(QFile::decodeName(lock));
        return;
    }
    const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_size == 0) {
        ::unlink(lock.constData());
        qWarning().noquote() << QStringLiteral("Settings: removed the stale lock of %1").arg(fileName);
    }
    ::close(fd);
}

QString typedSettingsPath(const QString &organization, const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + organization + u'/'
        + application + QStringLiteral(".vconf");
}

void removeStaleSettingsTemporaries(const QString &fileName)
{
    // A write goes through "<file>.XXXXXX" under the store's lock; one killed
    // before its rename leaves that file behind. Only when nobody holds the
    // lock is such a file known to be no one's.
    const QByteArray lock = QFile::encodeName(fileName + QStringLiteral(".lock"));
    const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const QFileInfo info(fileName);
    static const QRegularExpression temporary(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList({info.fileName() + QStringLiteral(".??????")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!temporary.match(name.mid(info.fileName().size())).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            qWarning().noquote() << QStringLiteral("Settings: removed %1, left by an interrupted write")
                                        .arg(dir.filePath(name));
    }
    if (fd >= 0)
        ::close(fd);
}

bool refuseOddSettingsFile(const QString &fileName)
{
    // Looked at without opening it: a FIFO would block the open, a device or
    // a huge file the read.
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false; // nothing there (or a link to nothing, which a write replaces)
    if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxSettingsFileSize)
        return false;
    setDamagedAside(fileName);
    return true;
}

QSettings *openTypedSettings(const QString &organization, const QString &application,
                             QObject *parent)
{
    const QString path = typedSettingsPath(organization, application);
    makePrivateFolder(QFileInfo(path).absolutePath());
    clearStaleSettingsLock(path);
    removeStaleSettingsTemporaries(path);
    refuseOddSettingsFile(path);
    makePrivateFile(path);
    auto *store = new QSettings(path, typedSettingsFormat(), parent);
    if (store->status() == QSettings::FormatError) {
        // The damaged file is aside now; a store that starts from nothing
        // reports its own writes' status (a status once set stays).
        delete store;
        store = new QSettings(path, typedSettingsFormat(), parent);
    }
    return store;
}

} // namespace velmora
