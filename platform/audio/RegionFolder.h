#pragma once

#include <string>
#include <sys/types.h>

namespace pal {

// Where the microphones' regions live: the folder "velmora-regions" of the
// user's runtime folder (XDG_RUNTIME_DIR), mode 0700, so that no other user
// can list, create or watch anything there. There is no shared fallback:
// without XDG_RUNTIME_DIR no region can be made.
//
// A region is known by its name ("/drx_mic_..."), a single path element
// behind the slash; its file is that element in the folder.

// The folder's path; empty when XDG_RUNTIME_DIR is not set or not absolute.
std::string regionFolderPath();
// The file of a region; empty when the folder has no path or the name is not
// a region name.
std::string regionFilePath(const std::string &name);

// An open descriptor of the folder, made when missing; -1 (errno set) unless
// it is a folder of our own user. Left with a mode other than 0700 by our
// own user, it is given that mode back.
class RegionFolder
{
public:
    RegionFolder();
    ~RegionFolder();
    RegionFolder(const RegionFolder &) = delete;
    RegionFolder &operator=(const RegionFolder &) = delete;
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// openat() of a region's file in the folder (O_CLOEXEC and O_NOFOLLOW
// added); -1 with errno set when the folder or the name is not usable.
int openRegionFile(const std::string &name, int flags, mode_t mode = 0);
// Removes a region's file; false when there was none or it could not go.
bool unlinkRegion(const std::string &name);

} // namespace pal
