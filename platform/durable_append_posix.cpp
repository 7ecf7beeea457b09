#include "platform/durable_append.h"
#include "platform/event_loop.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

bool lockAwaited = false;

std::string linkRefusal(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "it is a symbolic link (a log is never written through one)";
    return {};
}

} // namespace

bool AppendRecordDurably(const std::string &path, const std::string &record)
{
    if (!WritableTarget(path) || !linkRefusal(path).empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // A line some crash left without its end must not swallow this record: it is ended first,
    // in the same write. The look at the last byte and the write go under the file's lock, or
    // another writer's record half-way into the file would read as such a line.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string out;
    const std::string *bytes = &record;
    struct stat at {};
    char last = '\n';
    if (::fstat(fd, &at) == 0 && at.st_size > 0 && ::pread(fd, &last, 1, at.st_size - 1) == 1 &&
        last != '\n') {
        out = "\n" + record;
        bytes = &out;
    }
    ssize_t n;
    do
        n = ::write(fd, bytes->data(), bytes->size());
    while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<ssize_t>(bytes->size());
    int cause = n < 0 ? errno : 0;
    if (n > 0 && !ok) {
        // A short write gives no reason: the rest once more, and the system says why.
        ssize_t more;
        do
            more = ::write(fd, bytes->data() + n, bytes->size() - static_cast<size_t>(n));
        while (more < 0 && errno == EINTR);
        cause = more < 0 ? errno : ENOSPC;
        if (more > 0)
            n += more;
        // A short write (a full disk) is cut back while nothing was appended after it; another
        // writer's record beyond it stays, and readers skip the torn piece.
        ok = n == static_cast<ssize_t>(bytes->size());
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (!ok && end >= n && ::fstat(fd, &st) == 0 && st.st_size == end) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, end - n);
        }
        if (ok)
            cause = 0;
    }
    ::flock(fd, LOCK_UN);
    if (ok && ::fsync(fd) != 0) {
        cause = errno;
        ok = false;
    }
    ::close(fd);
    errno = cause;
    return ok;
}

std::string AppendRefusal(const std::string &path)
{
    if (std::string why = linkRefusal(path); !why.empty())
        return why;
    if (std::string why = WriteRefusal(path); !why.empty())
        return why;
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
        const std::filesystem::path dir(path.substr(0, slash));
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) {
            std::filesystem::create_directories(dir, error);
            if (error)
                return "its folder " + dir.string() + " cannot be made: " + error.message();
        }
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno == ELOOP ? linkRefusal(path) : std::strerror(errno);
    ::close(fd);
    return {};
}

bool WithJournalLock(const std::string &journal, const std::function<void()> &work)
{
    if (!WritableTarget(journal))
        return false;
    const int fd =
        ::open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // Not a blocking lock: a signal's handler only writes to a pipe, and the call would go on.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return false;
        }
        lockAwaited = true;
        WaitForEvents(0.02);
        // Without a run time the events return at once: the wait must still not spin.
        ::usleep(5000);
        lockAwaited = false;
    }
    work();
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return true;
}

bool JournalLockAwaited()
{
    return lockAwaited;
}
