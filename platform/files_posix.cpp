// What of the file services differs between systems: user folder, node types and
// descriptors held open for appending.
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
