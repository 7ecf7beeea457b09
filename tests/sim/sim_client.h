/*
 * Gives tests the controlling program's side of the link. WireClient owns one file descriptor, a
 * socket or a terminal, writes frames to it and reads with a deadline. request builds a frame with
 * the request header. The descriptor is closed on destruction or reset, and copying is deleted so
 * only one object closes it.
 */
#pragma once

#include "tools/sim/sensor_sim.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// The program's side of the wire, as plainly as the tests need it.
class WireClient {
public:
    WireClient() = default;
    explicit WireClient(int fd) : fd_(fd) {}
    ~WireClient() { close(); }
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    // Connects to the loopback address and returns -1 when nothing listens, which tests use to see
    // that a server has gone. TCP_NODELAY sends each small frame at once instead of holding it to
    // coalesce.
    static int connectTcp(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
            ::close(fd);
            return -1;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    void reset(int fd)
    {
        close();
        fd_ = fd;
    }
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void send(const kestra::sim::Bytes &b)
    {
        [[maybe_unused]] auto n = ::write(fd_, b.data(), b.size());
    }
    void send(const kestra::sim::Frame &f) { send(kestra::sim::Bytes(f.begin(), f.end())); }

    // Reads until `n` bytes arrived, the peer closed, or `timeout` passed.
    kestra::sim::Bytes read(std::size_t n,
                            std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        kestra::sim::Bytes out;
        const auto end = std::chrono::steady_clock::now() + timeout;
        closedByPeer_ = false;
        // Each pass polls only for the time left to one deadline, so many short reads cannot
        // stretch the wait. A poll timeout or error ends the loop without marking the peer closed.
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() < 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t buf[4096];
            // Asks for no more than the bytes still missing, so anything past n stays queued for
            // the next read.
            const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            // poll also reports a hang-up as readable, so an empty or failed read here means the
            // other side closed.
            if (got <= 0) {
                closedByPeer_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // 36 bytes is one full frame: a header word, a command word and 16 payload words.
    kestra::sim::Bytes exchange(const kestra::sim::Frame &request, std::size_t replyBytes = 36)
    {
        send(request);
        return read(replyBytes);
    }

    bool closedByPeer() const { return closedByPeer_; }

private:
    int fd_ = -1;
    bool closedByPeer_ = false;
};

inline kestra::sim::Frame request(std::uint16_t command, const kestra::sim::Words &payload = {})
{
    return kestra::sim::makeFrame(kestra::sim::RequestHeader, command, payload);
}

inline kestra::sim::Bytes bytesOf(const kestra::sim::Frame &f)
{
    return kestra::sim::Bytes(f.begin(), f.end());
}
