/*
 * Maps region names to files in one per-user folder and opens or removes them there. Both
 * operations check the name first, then hold a RegionFolder for the length of the call and work
 * relative to its descriptor, so the folder's path is resolved once per call.
 */
#include "RegionFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pal {

namespace {
constexpr const char *kFolderName = "/velmora-regions";

// The name's file in the folder: the one path element after the slash.
bool fileName(const std::string &name, std::string &file)
{
    // The size test rejects "" and "/"; "/a/b" fails on its second slash, while "/a" gives "a".
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos || name == "/."
        || name == "/..")
        return false;
    file = name.substr(1);
    return true;
}
}

std::string regionFolderPath()
{
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/')
        return {};
    return std::string(dir) + kFolderName;
}

std::string regionFilePath(const std::string &name)
{
    std::string file;
    const std::string folder = regionFolderPath();
    if (folder.empty() || !fileName(name, file))
        return {};
    return folder + "/" + file;
}

RegionFolder::RegionFolder()
{
    const std::string path = regionFolderPath();
    if (path.empty()) {
        errno = ENOENT;
        return;
    }
    // A folder that already exists is accepted here and examined through its descriptor below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // Examined on the open descriptor, so replacing the path meanwhile cannot change which folder
    // was checked.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
        || ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = EPERM;
        return;
    }
    m_fd = fd;
}

RegionFolder::~RegionFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int openRegionFile(const std::string &name, int flags, mode_t mode)
{
    std::string file;
    if (!fileName(name, file)) {
        errno = EINVAL;
        return -1;
    }
    RegionFolder folder;
    if (!folder)
        return -1;
    // The returned descriptor stays valid after the folder's own is closed on return.
    return ::openat(folder.fd(), file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

bool unlinkRegion(const std::string &name)
{
    std::string file;
    if (!fileName(name, file))
        return false;
    RegionFolder folder;
    return folder && ::unlinkat(folder.fd(), file.c_str(), 0) == 0;
}

} // namespace pal
