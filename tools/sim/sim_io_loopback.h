// The loopback address a listener binds and the port it got, alike on POSIX and Windows; only
// the socket calls around them differ (sim_io_posix.cpp, sim_io_win.cpp).
#pragma once

#include <cstdint>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace kestra::sim::io {

// ::1 or 127.0.0.1 at `port` (0: any free one); returns the address's length.
inline int loopbackAddress(bool v6, std::uint16_t port, sockaddr_storage &storage)
{
    storage = {};
    if (v6) {
        auto *addr = reinterpret_cast<sockaddr_in6 *>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_addr = in6addr_loopback;
        addr->sin6_port = htons(port);
        return sizeof *addr;
    }
    auto *addr = reinterpret_cast<sockaddr_in *>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr->sin_port = htons(port);
    return sizeof *addr;
}

inline std::uint16_t boundPort(bool v6, const sockaddr_storage &storage)
{
    return ntohs(v6 ? reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port
                    : reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
}

} // namespace kestra::sim::io
