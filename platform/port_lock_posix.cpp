#include "platform/port_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Kept open to the end: taken again on the same descriptor, a port opened for exclusive use
// meanwhile does not refuse it.
int held = -1;
} // namespace

PortLockOutcome LockSerialDevice(const std::string &device)
{
    if (held < 0)
        held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) {
        if (errno == ENOENT)
            return {PortLockResult::NoDevice, {}};
        if (errno == EBUSY)
            return {PortLockResult::Busy, {}};
        if (errno == EACCES)
            return {PortLockResult::NoAccess, {}};
        return {PortLockResult::Failed, std::strerror(errno)};
    }
    if (!::isatty(held))
        return {PortLockResult::NotSerial, {}};
    // POSIX record locks name the holder.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(held, F_SETLK, &lock) == 0)
        return {};
    struct flock holder = lock;
    std::string by;
    if (::fcntl(held, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        by = "process " + std::to_string(holder.l_pid);
    return {PortLockResult::Busy, by};
}

void ReleaseSerialDevice()
{
    if (held >= 0)
        ::close(held);
    held = -1;
}

std::string CanonicalDevicePath(const std::string &device)
{
    char *real = ::realpath(device.c_str(), nullptr);
    if (!real)
        return {};
    std::string path = real;
    std::free(real);
    return path;
}
