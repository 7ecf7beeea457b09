#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString dirOverride;
bool (*writableCheck)(const std::string &) = nullptr;

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

bool readPart(const std::string &path, long long from, long long maxBytes, std::string &out);
} // namespace

std::string ProgramDir()
{
    if (!dirOverride.isEmpty())
        return dirOverride.toStdString();
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

void SetProgramDir(const std::string &dir)
{
    dirOverride = q(dir);
}

namespace {
#ifndef _WIN32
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
#endif
} // namespace

#ifndef _WIN32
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
#endif

std::string UserConfigDirProblem()
{
    if (!UserConfigDir().empty())
        return {};
#ifndef _WIN32
    return "HOME is not set and the password database names no home for user " +
           std::to_string(::getuid());
#else
    return "the user's configuration folder is not known";
#endif
}

bool ProgramIsInstalled()
{
    const std::string program = ProgramDir();
    return FileExists(JoinPath(program, InstalledMarker)) ||
           FileExists(
               JoinPath(JoinPath(JoinPath(program, ".."), "lib/kestraduzuv"), InstalledMarker));
}

bool DirIsWritable(const std::string &dir)
{
    QTemporaryFile probe(QDir(q(dir)).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

void SetDirWritableCheck(bool (*check)(const std::string &dir))
{
    writableCheck = check;
}

std::string SettingsDir()
{
    const std::string program = ProgramDir();
    if (!ProgramIsInstalled() && (writableCheck ? writableCheck : DirIsWritable)(program))
        return program;
    const std::string user = UserConfigDir();
    // A folder that cannot be made is told by the first write into it, with the system's reason.
    if (!user.empty())
        QDir().mkpath(q(user));
    return user;
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    const char sep = QDir::separator().toLatin1();
    if (dir.back() == sep || dir.back() == '/')
        return dir + name;
    return dir + sep + name;
}

#ifdef _WIN32
std::string DirOfPath(const std::string &path)
{
    return QDir::toNativeSeparators(QFileInfo(q(path)).absolutePath()).toStdString();
}
#else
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
#endif

#ifdef _WIN32
bool FileExists(const std::string &path)
{
    return QFileInfo(q(path)).isFile();
}
#else
bool FileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

#ifdef _WIN32
bool IsSymbolicLink(const std::string &path)
{
    return QFileInfo(q(path)).isSymLink();
}
#else
bool IsSymbolicLink(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

#ifdef _WIN32
long long FileSize(const std::string &path)
{
    QFileInfo info(q(path));
    return info.isFile() ? info.size() : -1;
}
#else
long long FileSize(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}
#endif

#ifdef _WIN32
bool ReadFileBytes(const std::string &path, std::string &out)
{
    // Opening a FIFO or a device for reading can block for ever: only regular files are read.
    if (!FileExists(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}
#else
bool ReadFileBytes(const std::string &path, std::string &out)
{
    return readPart(path, 0, -1, out);
}
#endif

namespace {

// At most maxBytes of a regular file from `from` (a negative `from` counts back from its end).
#ifdef _WIN32
bool readPart(const std::string &path, long long from, long long maxBytes, std::string &out)
{
    if (!FileExists(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly) ||
        !file.seek(from >= 0 ? from : std::max(0LL, file.size() + from)))
        return false;
    const QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}
#else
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
#endif

} // namespace

bool ReadFileHead(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, 0, maxBytes, out);
}

bool ReadFileTail(const std::string &path, long long maxBytes, std::string &out)
{
    return readPart(path, -maxBytes, maxBytes, out);
}

bool WritableTarget(const std::string &path)
{
    return WriteRefusal(path).empty();
}

#ifdef _WIN32
bool WriteFileAtomic(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    QSaveFile file(q(path));
    // A writable file in a folder the user may not write to can still be replaced in place.
    file.setDirectWriteFallback(true);
    // Unbuffered: a failed write (a full disk, a size limit) shows here, not in a commit that
    // would rename the short file over the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ReplaceFileNoFollow(const std::string &path, const std::string &bytes)
{
    if (IsSymbolicLink(path)) {
        errno = ELOOP;
        return false;
    }
    return WriteFileAtomic(path, bytes);
}
#else
namespace {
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
#endif

#ifdef _WIN32
bool AppendFileBytes(const std::string &path, const std::string &bytes)
{
    if (!WritableTarget(path))
        return false;
    QFile file(q(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                    static_cast<qint64>(bytes.size());
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}
#else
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
#endif
