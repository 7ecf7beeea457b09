/*
 * Implements the transport calls with POSIX sockets, a pseudo-terminal and a self-pipe.
 * listenLoopback and accept hand out non-blocking TCP descriptors, and openPty hands out a
 * non-blocking master whose raw slave stays open. The pipe from openWake lets another thread call
 * wake so poll returns early, and drainWake then empties it so the next poll can block again. read
 * and write fold errno into -1 (retry later) or -2 (give up). holdStopSignals must run before
 * waitForStopSignal, because it fills the stopSignals set that the wait uses.
 */
#include "tools/sim/sim_io.h"
#include "tools/sim/sim_io_loopback.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace kestra::sim::io {

namespace {

[[noreturn]] void throwErrno(const char *what)
{
    // errno must still hold the failing call's code here, which is why listenLoopback restores it
    // after close.
    throw std::system_error(errno, std::generic_category(), what);
}

void setNonBlocking(int fd)
{
    // Adds O_NONBLOCK to the existing flags instead of replacing them.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

int listenLoopback(bool v6, std::uint16_t &port)
{
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throwErrno("socket");
    int one = 1;
    // Lets a restarted simulator bind the same port while an earlier connection lingers in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage;
    socklen_t len = static_cast<socklen_t>(loopbackAddress(v6, port, storage));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), len) < 0 || ::listen(fd, 4) < 0) {
        // close may overwrite errno, so the bind or listen error is saved and put back for
        // throwErrno.
        const int err = errno;
        ::close(fd);
        errno = err;
        throwErrno(v6 ? "bind/listen ::1" : "bind/listen 127.0.0.1");
    }
    // With port 0 the kernel picks a free port, and getsockname reads it back into storage.
    getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &len);
    setNonBlocking(fd);
    port = boundPort(v6, storage);
    return fd;
}

void openPty(int &master, int &slave, std::string &path)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        throwErrno("posix_openpt");
    char name[128] = {};
    if (grantpt(master) < 0 || unlockpt(master) < 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        throwErrno("pty setup");
    }
    // Holding the slave open keeps the master from seeing a hang-up whenever the program
    // closes its end, as a real sensor stays on the line when the port is closed.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        throwErrno("open pty slave");
    }
    termios tio{};
    tcgetattr(slave, &tio);
    // Raw mode turns off echo, line buffering and byte translation, so frames pass through
    // unchanged.
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // Only the master is non-blocking; the slave is held open and never read here.
    setNonBlocking(master);
    path = name;
}

void makeLink(const std::string &target, const std::string &link)
{
    struct stat st {};
    // Only an existing symlink is replaced; any other file at that path makes symlink fail and
    // throw.
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) < 0)
        throwErrno("symlink");
}

void removeLink(const std::string &link)
{
    ::unlink(link.c_str());
}

void openWake(int fds[2])
{
    // Both ends are non-blocking, so wake never stalls on a full pipe and drainWake's loop ends
    // once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0)
        throwErrno("pipe");
}

void wake(const int fds[2])
{
    if (fds[1] >= 0) {
        const char c = 1;
        // A failed write is ignored, because a full pipe already holds a pending wake.
        [[maybe_unused]] auto n = ::write(fds[1], &c, 1);
    }
}

void drainWake(const int fds[2])
{
    char drain[64];
    while (::read(fds[0], drain, sizeof drain) > 0) {
    }
}

Ready poll(const int wakeFds[2], int listenFd, int clientFd, bool wantWrite, int timeoutMs)
{
    // poll skips negative descriptors, so a missing listener or client never reports; the client
    // slot asks for POLLOUT only when wantWrite is set.
    pollfd fds[3] = {{wakeFds[0], POLLIN, 0}, {listenFd, POLLIN, 0}, {clientFd, 0, 0}};
    if (clientFd >= 0)
        fds[2].events = static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0));
    ::poll(fds, 3, timeoutMs);
    // On a timeout or EINTR every revents stays zero and all three flags come back false. POLLHUP
    // counts as readable so the caller reads and sees 0.
    return {(fds[0].revents & POLLIN) != 0, listenFd >= 0 && (fds[1].revents & POLLIN),
            clientFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))};
}

int accept(int listenFd)
{
    // accept4 sets non-blocking and close-on-exec on the new socket in the same call.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

long read(int fd, bool, std::uint8_t *buf, std::size_t n)
{
    const ssize_t got = ::read(fd, buf, n);
    if (got >= 0)
        return got;
    // EINTR is treated like EAGAIN, as a retry.
    return errno == EAGAIN || errno == EINTR ? -1 : -2;
}

long write(int fd, bool pty, const std::uint8_t *buf, std::size_t n)
{
    // send works only on sockets, so the pty uses write. MSG_NOSIGNAL turns a closed peer into
    // EPIPE (-2) instead of SIGPIPE.
    const ssize_t put = pty ? ::write(fd, buf, n) : ::send(fd, buf, n, MSG_NOSIGNAL);
    if (put >= 0)
        return put;
    return errno == EAGAIN || errno == EINTR ? -1 : -2;
}

void close(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 makes a second close do nothing.
    fd = -1;
}

const char *const TransportNote = "";

namespace {
sigset_t stopSignals;
} // namespace

void holdStopSignals()
{
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created after this inherit the blocked mask, so SIGINT and SIGTERM stay pending
    // until sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

void waitForStopSignal()
{
    int sig = 0;
    // Returns on either signal; which one arrived is not used.
    sigwait(&stopSignals, &sig);
}

} // namespace kestra::sim::io
