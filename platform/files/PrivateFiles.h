#pragma once

#include <QString>

namespace velmora {

// Makes folder and its missing parents, each with mode 0700. An existing
// folder of this user that others may enter is set to 0700. False, and
// nothing changed, when the path is not a folder of this user (a link to one
// is followed), is a shared sticky folder such as the temporary folder, or
// cannot be made.
bool makePrivateFolder(const QString &folder);

// Gives an existing regular file of this user mode 0600 (a link, another
// user's file or a missing one is left alone). False only when a chmod
// failed.
bool makePrivateFile(const QString &file);

// Opens file for appending, creating it with mode 0600; -1 on failure
// (errno set). The descriptor is close-on-exec. The open never blocks, and
// only a regular file is kept: anything else (a FIFO, a device, a folder)
// gives -1 with errno ENOTREGULAR.
int openPrivateAppend(const QString &file);

// Opens an existing file for reading, under the same rules.
int openRegularRead(const QString &file);

// errno of a file that is there but not a regular file.
constexpr int ENOTREGULAR = 1000;

// Text of an errno of the opens above.
QString openErrorText(int error);

} // namespace velmora
