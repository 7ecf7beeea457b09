// What of the file services differs between systems: the user folder, node types, whole-file
// reads and replacing writes, and descriptors held open for appending.
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's home: HOME, else the password database's (a service started without HOME); the
// toolkit would take the file system's root instead.
std::string homeDir()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// At most maxBytes (all with -1) of a regular file from `from` (a negative `from` counts back
// from its end). The name is used as the bytes it is: no character set stands between.
bool readPart(const std::string &path, long long from, long long maxBytes, std::string &out)
{
    // Opening a FIFO or a device for reading can block for ever: only regular files are read.
    if (!FileExists(path))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const long long start =
        from >= 0 ? from : std::max(0LL, static_cast<long long>(st.st_size) + from);
    std::string bytes;
    char buffer[65536];
    while (ok && (maxBytes < 0 || static_cast<long long>(bytes.size()) < maxBytes)) {
        const size_t want =
            maxBytes < 0 ? sizeof buffer
                         : static_cast<size_t>(std::min<long long>(
                               sizeof buffer, maxBytes - static_cast<long long>(bytes.size())));
        const ssize_t n =
            ::pread(fd, buffer, want, static_cast<off_t>(start) + static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok)
        out = std::move(bytes);
    return ok;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

std::string UserConfigDir()
{
    // Named here rather than taken from the executable's name, which tests and renames change.
    std::string base;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const std::string home = homeDir(); !home.empty())
        base = JoinPath(home, ".config");
    else
        return {};
    return JoinPath(base, "KestraDuzuv");
}

std::string UserConfigDirProblem()
{
    if (!UserConfigDir().empty())
        return {};
    return "HOME is not set and the password database names no home for user " +
           std::to_string(::getuid());
}

std::string DirOfPath(const std::string &path)
{
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        char *cwd = ::getcwd(nullptr, 0);
        absolute = JoinPath(cwd ? cwd : "/", path);
        std::free(cwd);
    }
    const size_t slash = absolute.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

bool FileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

long long FileSize(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

bool ReadFileBytes(const std::string &path, std::string &out)
{
    return readPart(path, 0, -1, out);
}

bool ReadFileHead(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, 0, maxBytes, out);
}

bool ReadFileTail(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, -maxBytes, maxBytes, out);
}

namespace {
// Replaces `path` by way of a temporary file beside it; `follow` replaces the file a link at
// `path` names, else the name itself (and no file is ever written through a link).
bool writeAtomic(const std::string &path, const std::string &bytes, bool follow)
{
    if (!WritableTarget(path))
        return false;
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!follow) {
            errno = ELOOP;
            return false;
        }
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool existed = (follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
    const std::string dir = DirOfPath(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    std::string temp = JoinPath(dir, "." + name + ".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
        mode_t mode = 0;
        if (existed && S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
        } else {
            mode = ::umask(0);
            ::umask(mode);
            mode = 0666 & ~mode;
        }
        bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
            return true;
        const int reason = errno; // the caller tells the failing call's reason
        ::unlink(temp.c_str());
        errno = reason;
        return false;
    }
    // A writable file in a folder the user may not write to can still be replaced in place.
    if (!existed)
        return false;
    const int direct =
        ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (direct < 0)
        return false;
    bool ok = writeAll(direct, bytes) && ::fsync(direct) == 0;
    ok = ::close(direct) == 0 && ok;
    return ok;
}
} // namespace

bool WriteFileAtomic(const std::string &path, const std::string &bytes)
{
    // A link is followed: the file it names is replaced, the link stays.
    return writeAtomic(path, bytes, true);
}

bool ReplaceFileNoFollow(const std::string &path, const std::string &bytes)
{
    return writeAtomic(path, bytes, false);
}

bool AppendFileBytes(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    return ok;
}

std::string WriteRefusal(const std::string &path)
{
    struct stat st {};
    // A link counts as what it points to; a dangling one as a name not yet taken.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO(st.st_mode))
        return "it is a FIFO, not a regular file";
    return "it is not a regular file";
}

bool DeleteFile(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)))
        return false;
    return ::unlink(path.c_str()) == 0;
}

int OpenAppendFile(const std::string &path)
{
    // A device or FIFO gets no bytes: it could block or swallow them.
    if (!WritableTarget(path))
        return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

bool AppendWhole(int file, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file, bytes + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (done == size)
        return true;
    struct stat st {};
    if (done > 0 && ::fstat(file, &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
        [[maybe_unused]] const int cut = ::ftruncate(file, st.st_size - static_cast<off_t>(done));
    }
    return false;
}

bool FileStillAt(int file, const std::string &path)
{
    struct stat byName {};
    struct stat open {};
    return ::stat(path.c_str(), &byName) == 0 && ::fstat(file, &open) == 0 &&
           byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

void CloseAppendFile(int file)
{
    ::close(file);
}

const char *UserConfigDirForHelp()
{
    return "~/.config/KestraDuzuv";
}

const char *DocumentsDirForHelp()
{
    return "~/Documents/KestraDuzuv";
}
