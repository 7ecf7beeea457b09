/*
 * Implements the same transport calls with Winsock and keeps each SOCKET in an int. listenLoopback
 * and openWake first run startWinsock, which calls WSAStartup once per process. Pseudo-terminals
 * and links throw function_not_supported, and removeLink does nothing. The wake pair is a single
 * UDP socket connected to itself, so fds[0] serves wake, drainWake and poll while fds[1] stays -1.
 * A stop comes from a console control handler that sets an event, and waitForStopSignal waits on
 * that event.
 */
#include "tools/sim/sim_io.h"
#include "tools/sim/sim_io_loopback.h"

#include <mutex>
#include <system_error>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kestra::sim::io {

namespace {

[[noreturn]] void throwWsa(const char *what)
{
    // Winsock error codes are Windows system codes, hence system_category.
    throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

std::once_flag winsockStarted;

void startWinsock()
{
    // call_once keeps WSAStartup to a single run even when several threads open sockets at the
    // same time.
    std::call_once(winsockStarted, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET sock(int fd)
{
    // The round trip through int relies on socket handles fitting in an int.
    return static_cast<SOCKET>(fd);
}

void setNonBlocking(SOCKET s)
{
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}

} // namespace

int listenLoopback(bool v6, std::uint16_t &port)
{
    startWinsock();
    SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throwWsa("socket");
    // Windows' SO_REUSEADDR would let a second listener steal the port: exclusive instead.
    BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one),
               sizeof one);
    sockaddr_storage storage;
    int len = loopbackAddress(v6, port, storage);
    if (::bind(s, reinterpret_cast<sockaddr *>(&storage), len) != 0 || ::listen(s, 4) != 0) {
        // Saved before closesocket, which may replace the last error.
        const int err = WSAGetLastError();
        closesocket(s);
        throw std::system_error(err, std::system_category(),
                                v6 ? "bind/listen ::1" : "bind/listen 127.0.0.1");
    }
    // Reads back the port Windows chose when port was 0.
    getsockname(s, reinterpret_cast<sockaddr *>(&storage), &len);
    setNonBlocking(s);
    port = boundPort(v6, storage);
    return static_cast<int>(s);
}

void openPty(int &, int &, std::string &)
{
    throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                            "pseudo-terminals exist only on Linux");
}

void makeLink(const std::string &, const std::string &)
{
    throw std::system_error(std::make_error_code(std::errc::function_not_supported), "link");
}

void removeLink(const std::string &) {}

// A UDP socket that sends to itself: the only kind of pipe WSAPoll watches.
void openWake(int fds[2])
{
    startWinsock();
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throwWsa("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        closesocket(s);
        throwWsa("wake socket");
    }
    // Non-blocking, so drainWake's recv stops with WSAEWOULDBLOCK once the socket is empty instead
    // of waiting.
    setNonBlocking(s);
    fds[0] = static_cast<int>(s);
    fds[1] = -1;
}

void wake(const int fds[2])
{
    // Both ends are the one socket in fds[0].
    if (fds[0] >= 0) {
        const char c = 1;
        ::send(sock(fds[0]), &c, 1, 0);
    }
}

void drainWake(const int fds[2])
{
    char drain[64];
    // Each recv takes one queued datagram, so the loop runs until none are left.
    while (::recv(sock(fds[0]), drain, sizeof drain, 0) > 0) {
    }
}

Ready poll(const int wakeFds[2], int listenFd, int clientFd, bool wantWrite, int timeoutMs)
{
    WSAPOLLFD fds[3] = {};
    ULONG count = 0;
    // WSAPoll receives only the sockets that exist, packed together; at maps each role (wake,
    // listen, client) to its index, or -1 when absent.
    int at[3] = {-1, -1, -1};
    auto add = [&](int fd, SHORT events, int slot) {
        if (fd < 0)
            return;
        fds[count].fd = sock(fd);
        fds[count].events = events;
        at[slot] = static_cast<int>(count++);
    };
    add(wakeFds[0], POLLRDNORM, 0);
    add(listenFd, POLLRDNORM, 1);
    add(clientFd, static_cast<SHORT>(POLLRDNORM | (wantWrite ? POLLWRNORM : 0)), 2);
    // On a timeout every revents stays zero, so all three flags are false.
    WSAPoll(fds, count, timeoutMs);
    auto hit = [&](int slot, SHORT mask) {
        return at[slot] >= 0 && (fds[at[slot]].revents & mask);
    };
    // POLLHUP and POLLERR count as readable for the client, so the caller's read then returns 0 or
    // -2.
    return {hit(0, POLLRDNORM), hit(1, POLLRDNORM), hit(2, POLLRDNORM | POLLHUP | POLLERR)};
}

int accept(int listenFd)
{
    SOCKET s = ::accept(sock(listenFd), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return -1;
    // Winsock's accept does not set non-blocking here, so it is set on the new socket.
    setNonBlocking(s);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    return static_cast<int>(s);
}

long read(int fd, bool, std::uint8_t *buf, std::size_t n)
{
    const int got = ::recv(sock(fd), reinterpret_cast<char *>(buf), static_cast<int>(n), 0);
    if (got >= 0)
        return got;
    // Only WSAEWOULDBLOCK means retry; every other error is hard.
    return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

long write(int fd, bool, const std::uint8_t *buf, std::size_t n)
{
    const int put = ::send(sock(fd), reinterpret_cast<const char *>(buf), static_cast<int>(n), 0);
    if (put >= 0)
        return put;
    return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

void close(int &fd)
{
    if (fd >= 0)
        closesocket(sock(fd));
    // Resetting to -1 makes a second close do nothing.
    fd = -1;
}

const char *const TransportNote =
    "\nOn Windows only --tcp serves: --pty needs a Linux pseudo-terminal. A COM port pair\n"
    "(a null-modem emulator) can carry the Linux simulator's pty instead.\n";

namespace {
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleStop(DWORD)
{
    // Windows runs the handler on a thread of its own; setting the event releases
    // waitForStopSignal.
    SetEvent(stopEvent);
    // The wait ends the program; closing the console gives it a moment to.
    return TRUE;
}
} // namespace

void holdStopSignals()
{
    // Manual-reset and initially unset, so once set it stays set for any later wait.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event exists before the handler is installed, so the handler never sets a null handle.
    SetConsoleCtrlHandler(onConsoleStop, TRUE);
}

void waitForStopSignal()
{
    WaitForSingleObject(stopEvent, INFINITE);
}

} // namespace kestra::sim::io
