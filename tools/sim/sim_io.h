// The simulator's transport calls, one form per system (sim_io_posix.cpp, sim_io_win.cpp):
// descriptors are small ints on both (a Windows socket handle fits one). Failures to set up
// throw std::system_error; the pseudo-terminal exists only on POSIX systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestra::sim::io {

// A non-blocking listener on the loopback address; `port` is updated to the one bound.
int listenLoopback(bool ipv6, std::uint16_t &port);
// A non-blocking pty master and its raw slave, held open; `name` is the slave's path.
void openPty(int &master, int &slave, std::string &name);
void makeLink(const std::string &target, const std::string &link);
void removeLink(const std::string &link);

// A pair that wakes the poll from another thread.
void openWake(int fds[2]);
void wake(const int fds[2]);
void drainWake(const int fds[2]);

struct Ready {
    bool wake = false;
    bool listen = false;
    bool client = false; // readable or hung up
};
Ready poll(const int wakeFds[2], int listenFd, int clientFd, bool wantWrite, int timeoutMs);

// A newly accepted client, non-blocking, without Nagle's delay; -1 when none.
int accept(int listenFd);
// Bytes read; 0 at the peer's end; -1 with nothing now (retry later); -2 on a hard error.
long read(int fd, bool pty, std::uint8_t *buf, std::size_t n);
// Bytes written; -1 with no room now; -2 on a hard error.
long write(int fd, bool pty, const std::uint8_t *buf, std::size_t n);
void close(int &fd);

// What --help adds about the transports this system has ("" where all work).
extern const char *const TransportNote;
// A stop from the keyboard or a kill (Ctrl+C, Ctrl+Break, closing the console on Windows):
// held from the call on, so a thread started later never takes it; the wait returns on one.
void holdStopSignals();
void waitForStopSignal();

} // namespace kestra::sim::io
