// The median round trip of a bare blocking client doing nothing but data requests, over TCP or a
// serial device: the bound the command-line tool's live loop is held to in cli_bench.sh.
//   round_trip (--tcp PORT | --device PATH) [EXCHANGES]     prints milliseconds
#include "tools/sim/sensor_sim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Connects only to the loopback address; TCP_NODELAY sends each small request at once instead of
// holding it for coalescing, which would inflate the measured round trip.
int openTcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The device is opened without becoming the controlling terminal and put in raw mode at 115200 so
// frame bytes pass unaltered.
int openDevice(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0)
        return -1;
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    namespace sim = kestra::sim;
    if (argc < 3) {
        std::fprintf(stderr, "usage: round_trip (--tcp PORT | --device PATH) [EXCHANGES]\n");
        return 1;
    }
    // Any first argument other than "--tcp" is taken as a device path.
    const int fd =
        std::strcmp(argv[1], "--tcp") == 0 ? openTcp(std::atoi(argv[2])) : openDevice(argv[2]);
    if (fd < 0) {
        std::perror("round_trip");
        return 2;
    }
    // 300 exchanges unless a third argument is given; a non-numeric one gives 0 exchanges, no
    // times, and exit status 2.
    const int exchanges = argc > 3 ? std::atoi(argv[3]) : 300;
    const sim::Frame request = sim::makeFrame(sim::RequestHeader, sim::CmdReadData);
    std::vector<double> times;
    for (int i = 0; i < exchanges; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // A short write ends the loop; the times gathered so far still give the result.
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        size_t got = 0;
        uint8_t reply[sim::FrameBytes];
        // Short reads are accumulated until a whole frame has arrived; end of stream or a read
        // error exits with 2 and prints nothing.
        while (got < sim::FrameBytes) {
            const ssize_t n = ::read(fd, reply + got, sim::FrameBytes - got);
            if (n <= 0)
                return 2;
            got += static_cast<size_t>(n);
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    if (times.empty())
        return 2;
    // The median is the element at size/2, e.g. index 150 of 300, the upper of the two middle
    // values; it is printed in milliseconds.
    std::sort(times.begin(), times.end());
    std::printf("%.3f\n", times[times.size() / 2] * 1000.0);
    return 0;
}
