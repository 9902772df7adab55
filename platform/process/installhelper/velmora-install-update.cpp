// velmora-install-update: installs a downloaded update of the application as
// root, started through pkexec under a polkit action of its own. It takes
// only a package from the user's private download folder, copies it into a
// folder only root can write, checks the copy's signature there and installs
// that copy, so the bytes installed are the bytes checked.
//
// Exit status: 0 installed; 64 refused path or use; 65 signature refused;
// 74 the package could not be read or copied; else the package manager's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kRefused = 64;
constexpr int kSignature = 65;
constexpr int kIo = 74;
constexpr off_t kMaxPackage = off_t(1) << 30;

struct Settings
{
    std::string debsig = "/usr/bin/debsig-verify";
    std::string policies;
    std::string keyrings;
    std::string aptGet = "/usr/bin/apt-get";
    std::string workBase = "/var/cache/velmora";
};

int say(int status, const std::string &text)
{
    std::fprintf(stderr, "velmora-install-update: %s\n", text.c_str());
    return status;
}

std::string errnoText()
{
    return std::strerror(errno);
}

bool parseUid(const char *text, uid_t *uid)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xfffffffeUL)
        return false;
    *uid = uid_t(value);
    return true;
}

// Runs program with arguments (no shell) and returns its exit status, or -1.
int runProgram(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The package's folder must be "VEXOVelmora-<uid>", a real folder of the
// user that no one else may enter; the package a regular file of the user's
// in it. Returns an open descriptor of the package and its size, or -1.
int openPackage(const std::string &path, uid_t uid, off_t *size, std::string *why)
{
    if (path.empty() || path[0] != '/') {
        *why = "the package path is not absolute";
        return -1;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const std::string folderName = folder.substr(folder.rfind('/') + 1);
    if (folderName != "VEXOVelmora-" + std::to_string(uid)) {
        *why = "the package is not in the application's download folder";
        return -1;
    }
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".deb") != 0 || name[0] == '.') {
        *why = "the file is not a package";
        return -1;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *why = "cannot open the download folder: " + errnoText();
        return -1;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
        ::close(dir);
        *why = "the download folder is not the user's private folder";
        return -1;
    }
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        *why = "cannot open the package: " + std::string(std::strerror(openError));
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid || st.st_nlink != 1) {
        ::close(fd);
        *why = "the package is not a regular file of the user's";
        return -1;
    }
    if (st.st_size <= 0 || st.st_size > kMaxPackage) {
        ::close(fd);
        *why = "the package is empty or too large";
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// A fresh folder under base that only this process's user can write; base
// is made when missing and must be this user's and closed to others.
bool makeWorkFolder(const std::string &base, std::string *work, std::string *why)
{
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + base + ": " + errnoText();
        return false;
    }
    struct stat st {};
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 022) != 0) {
        *why = base + " is not a folder only this user can write";
        return false;
    }
    std::string pattern = base + "/install.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *why = "cannot make a work folder: " + errnoText();
        return false;
    }
    *work = pattern;
    return true;
}

// Copies the size bytes that were checked, however the file has grown
// since; a file cut short fails.
bool copyChecked(int from, int to, off_t size)
{
    char buffer[1 << 16];
    while (size > 0) {
        const ssize_t n = ::read(from, buffer, size_t(std::min<off_t>(size, off_t(sizeof buffer))));
        if (n == 0) {
            errno = ENODATA;
            return false;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
        size -= n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return say(kRefused, "usage: velmora-install-update PACKAGE");
    ::umask(077);

    Settings settings;
#ifdef VELMORA_INSTALL_HELPER_TESTS
    // Only in the tests' build: the tools and the work folder may be others.
    const auto take = [](const char *name, std::string &into) {
        if (const char *v = std::getenv(name); v && *v)
            into = v;
    };
    take("VELMORA_INSTALL_DEBSIG", settings.debsig);
    take("VELMORA_INSTALL_POLICIES", settings.policies);
    take("VELMORA_INSTALL_KEYRINGS", settings.keyrings);
    take("VELMORA_INSTALL_APT_GET", settings.aptGet);
    take("VELMORA_INSTALL_WORK", settings.workBase);
#endif
    uid_t uid = ::getuid();
    if (::geteuid() == 0) {
        // Started by pkexec: the user who asked is in PKEXEC_UID.
        if (!parseUid(std::getenv("PKEXEC_UID"), &uid))
            return say(kRefused, "not started through pkexec");
    }

    std::string why;
    off_t size = 0;
    const int package = openPackage(argv[1], uid, &size, &why);
    if (package < 0)
        return say(kRefused, why);

    std::string work;
    if (!makeWorkFolder(settings.workBase, &work, &why)) {
        ::close(package);
        return say(kIo, why);
    }
    const std::string copy = work + "/velmora-update.deb";
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool copied = out >= 0 && copyChecked(package, out, size);
    copied = out >= 0 && ::fsync(out) == 0 && copied;
    if (out >= 0)
        ::close(out);
    ::close(package);
    const auto cleanUp = [&] {
        ::unlink(copy.c_str());
        ::rmdir(work.c_str());
    };
    if (!copied) {
        cleanUp();
        return say(kIo, "cannot copy the package: " + errnoText());
    }

    std::vector<std::string> verify{settings.debsig};
    if (!settings.policies.empty())
        verify.insert(verify.end(), {"--policies-dir", settings.policies});
    if (!settings.keyrings.empty())
        verify.insert(verify.end(), {"--keyrings-dir", settings.keyrings});
    verify.push_back(copy);
    const int verified = runProgram(verify);
    if (verified != 0) {
        cleanUp();
        return say(kSignature, "the package's signature was refused (" + std::to_string(verified) + ")");
    }

    const int installed = runProgram({settings.aptGet, "install", "--yes", copy});
    cleanUp();
    if (installed != 0) {
        const int status = installed > 0 && installed != kRefused && installed != kSignature && installed != kIo
                               ? installed
                               : 100;
        return say(status, "the package manager failed (" + std::to_string(installed) + ")");
    }
    return 0;
}
