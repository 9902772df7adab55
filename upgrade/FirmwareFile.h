#pragma once

#include <QByteArray>
#include <QString>

// Reading a firmware image file whole. The file is opened without blocking
// (a FIFO or a device in its place never stalls the caller) and anything but
// a regular file is refused, as is a size outside the given bounds, before a
// byte is read.
struct FirmwareFile
{
    enum Status { Ok, CannotOpen, NotRegular, BadSize, ReadFailed };

    Status status = CannotOpen;
    qint64 size = -1; // the file's size when it could be opened

    static FirmwareFile read(const QString &path, qint64 minSize, qint64 maxSize, QByteArray &bytes);
};
