/*
 * Plays a scripted sensor peer on a background thread over loopback TCP or a pseudo-terminal. The
 * public calls (startTcp, startPty, pause, burst, sendRaw) and the reader and wait calls share
 * state with run() under mutex_, and changed_ wakes the waiters. run() holds that lock except
 * while it polls. Incoming bytes become Requests, which are acted on when due and which queue
 * reply and stream Chunks in out_. Each chunk is written when its due time comes, and the frames
 * it carries are logged in sent_ only once its last byte is written. Every public mutation writes
 * to the wake descriptor so the poll returns at once.
 */
#include "tests/support/adversary.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace adversary {

namespace {

// Both requests and replies are 18 big-endian words: a header word, a command word and 16 more
// words.
constexpr size_t FrameSize = 36;

// The few socket calls that differ on Windows, where the peer serves TCP only. A Windows socket
// is kept in an int: its values are small handles.
#ifdef _WIN32
using socklen_t = int;
using pollfd = WSAPOLLFD;

int lastError()
{
    return WSAGetLastError();
}
bool wouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
// Returns -1 for an invalid socket or a failed switch to non-blocking, so callers test for a
// negative value as on POSIX.
int nonBlocking(SOCKET s)
{
    u_long one = 1;
    if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &one) != 0)
        return -1;
    return static_cast<int>(s);
}
int tcpSocket()
{
    WSADATA data;
    // Each socket made here calls WSAStartup again; the result is not checked.
    WSAStartup(MAKEWORD(2, 2), &data);
    return nonBlocking(::socket(AF_INET, SOCK_STREAM, 0));
}
int acceptClient(int listener)
{
    return nonBlocking(::accept(static_cast<SOCKET>(listener), nullptr, nullptr));
}
void closeSocket(int fd)
{
    ::closesocket(static_cast<SOCKET>(fd));
}
// A loopback datagram socket connected to itself: a byte sent wakes the poll.
bool makeWake(int (&wake)[2])
{
    // A single descriptor serves as both ends of the wake pair, so stop() closes it only once.
    const int fd = nonBlocking(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 takes a free port, and getsockname reads it back so the socket can connect
    // to its own address.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0)
        return false;
    wake[0] = wake[1] = fd;
    return true;
}
long sendBytes(int fd, const uint8_t *bytes, size_t n)
{
    return ::send(static_cast<SOCKET>(fd), reinterpret_cast<const char *>(bytes),
                  static_cast<int>(n), 0);
}
long readBytes(int fd, uint8_t *bytes, size_t n)
{
    return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char *>(bytes), static_cast<int>(n), 0);
}
// WSAPoll takes no negative descriptor: unused entries are left out and given back empty.
int pollAll(pollfd *fds, int n, int ms)
{
    // Three entries are the most used: the wake, client and listener descriptors.
    pollfd used[3];
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (static_cast<int>(fds[i].fd) >= 0)
            used[count++] = fds[i];
    // With nothing to wait on, the call still sleeps for the timeout, as poll does with only
    // negative descriptors, so run() does not spin.
    if (count == 0) {
        Sleep(static_cast<DWORD>(ms));
        return 0;
    }
    const int ready = WSAPoll(used, static_cast<ULONG>(count), ms);
    // The compacted results are copied back in the same order, and unused entries read as having
    // no events.
    for (int i = 0, j = 0; i < n; ++i)
        fds[i].revents = static_cast<int>(fds[i].fd) >= 0 ? used[j++].revents : 0;
    return ready;
}
#else
int lastError()
{
    return errno;
}
bool wouldBlock()
{
    // EINTR counts as "try again" too, so a signal never closes the client.
    return errno == EAGAIN || errno == EINTR;
}
int tcpSocket()
{
    // The socket is non-blocking from creation, so accept and read in run() never stall the loop
    // that holds the lock.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return fd;
}
int acceptClient(int listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
void closeSocket(int fd)
{
    ::close(fd);
}
bool makeWake(int (&wake)[2])
{
    // Both pipe ends are non-blocking, so a full pipe does not block wake() and the drain loop in
    // run() stops when the pipe is empty.
    return ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
}
long sendBytes(int fd, const uint8_t *bytes, size_t n)
{
    // MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE; it returns an error
    // that writeOut handles.
    return ::send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}
long readBytes(int fd, uint8_t *bytes, size_t n)
{
    return ::read(fd, bytes, n);
}
int pollAll(pollfd *fds, int n, int ms)
{
    return ::poll(fds, static_cast<nfds_t>(n), ms);
}
#endif

// Writes the high byte first, so put(b, 0x00AA) appends 00 AA.
void put(std::vector<uint8_t> &b, uint16_t w)
{
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
}

// Setup failures throw with the platform's error code, and the thread is not started.
void fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": error " + std::to_string(lastError()));
}

// Resets to -1, so stop() can call it on descriptors that were never opened or were already
// closed.
void closeFd(int &fd)
{
    if (fd >= 0)
        closeSocket(fd);
    fd = -1;
}

} // namespace

Peer::Peer(Options options) : options_(std::move(options)) {}

Peer::~Peer()
{
    stop();
}

// stop() first, so a second start replaces the previous connection, thread and wake pair.
uint16_t Peer::startTcp()
{
    stop();
    const int fd = tcpSocket();
    if (fd < 0)
        fail("socket");
    // Value-initialised, so the port is 0 and bind picks a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) < 0 || ::listen(fd, 4) < 0)
        fail("bind/listen");
    // Reads back the port bind chose; it is returned in host order.
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    listenFd_ = fd;
    pty_ = false;
    if (!makeWake(wake_))
        fail("wake");
    // Cleared before the thread starts, because a previous stop() left it true.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return ntohs(addr.sin_port);
}

std::string Peer::startPty(const std::string &link)
{
    stop();
#ifdef _WIN32
    (void)link;
    throw std::runtime_error("no pseudo-terminals on Windows");
#else
    // The master is non-blocking, so reads and writes in run() and writeOut return instead of
    // waiting.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    char name[128] = {};
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0 ||
        ptsname_r(master, name, sizeof name) != 0)
        fail("pty");
    // Held open, so the program closing its end is no hang-up here.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0)
        fail("pty slave");
    termios tio{};
    tcgetattr(slaveFd_, &tio);
    // Raw mode stops the terminal layer from changing bytes such as 0x0D or 0x0A inside binary
    // frames.
    cfmakeraw(&tio);
    tcsetattr(slaveFd_, TCSANOW, &tio);
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(name, link.c_str()) < 0)
            fail("symlink");
        link_ = link;
    }
    clientFd_ = master;
    pty_ = true;
    if (!makeWake(wake_))
        fail("wake");
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return name;
#endif
}

void Peer::stop()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            // Set under the lock so run() sees it after its poll; wake() makes that poll return at
            // once instead of after up to 100 ms.
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    closeFd(clientFd_);
    closeFd(listenFd_);
    closeFd(slaveFd_);
    // On Windows both entries hold the same socket, so only one of them is closed.
    if (wake_[1] != wake_[0])
        closeFd(wake_[1]);
    wake_[1] = -1;
    closeFd(wake_[0]);
#ifndef _WIN32
    if (!link_.empty())
        ::unlink(link_.c_str());
#endif
    link_.clear();
}

void Peer::wake()
{
    const uint8_t one = 1;
    if (wake_[1] >= 0) {
#ifdef _WIN32
        sendBytes(wake_[1], &one, 1);
#else
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &one, 1);
#endif
    }
}

void Peer::pause(bool paused)
{
    {
        const std::lock_guard lock(mutex_);
        paused_ = paused;
        // Restarting the schedule from now keeps the stream from making up the frames it missed
        // while paused as one rush of frames.
        nextFrame_ = Clock::now();
    }
    wake();
}

// All frames go into one chunk, so they are written in one send; they count as sent only when the
// whole chunk is written.
void Peer::burst(int frames, size_t strayBytes)
{
    {
        const std::lock_guard lock(mutex_);
        Chunk c{Clock::now(), {}, {}};
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint8_t> s = stray(strayBytes);
            c.bytes.insert(c.bytes.end(), s.begin(), s.end());
            const std::vector<uint8_t> f = streamFrame(seq_);
            c.bytes.insert(c.bytes.end(), f.begin(), f.end());
            c.frames.push_back({tag_, seq_, {}});
            ++seq_;
            // frameCount_ advances too, which shifts the stray and hold cadence of the rate frames
            // that follow.
            ++frameCount_;
        }
        out_.push_back(std::move(c));
    }
    wake();
}

void Peer::sendRaw(const std::vector<uint8_t> &bytes)
{
    {
        const std::lock_guard lock(mutex_);
        // The chunk has no frames, so raw bytes never appear in sent().
        out_.push_back({Clock::now(), bytes, {}});
    }
    wake();
}

std::vector<Sent> Peer::sent() const
{
    const std::lock_guard lock(mutex_);
    return sent_;
}

uint16_t Peer::tag() const
{
    const std::lock_guard lock(mutex_);
    return tag_;
}

bool Peer::streaming() const
{
    const std::lock_guard lock(mutex_);
    return streaming_;
}

bool Peer::clientConnected() const
{
    const std::lock_guard lock(mutex_);
    return clientFd_ >= 0;
}

std::vector<uint16_t> Peer::commands() const
{
    const std::lock_guard lock(mutex_);
    return commands_;
}

bool Peer::waitForSent(size_t frames, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The wait ends as soon as writeOut has logged that many frames; it returns false when the
    // timeout expires first.
    return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= frames; });
}

bool Peer::waitForStreaming(bool on, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return streaming_ == on; });
}

bool Peer::waitForCommands(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

// Layout: 00AA, 0005, seq, 1, thirteen words of fill, tag: 18 words, exactly FrameSize bytes.
std::vector<uint8_t> Peer::streamFrame(uint16_t seq) const
{
    std::vector<uint8_t> f;
    put(f, 0x00AA);
    put(f, 5);
    put(f, seq);
    put(f, 1);
    for (int w = 4; w < 17; ++w)
        put(f, options_.fill);
    put(f, tag_);
    return f;
}

std::vector<uint8_t> Peer::stray(size_t n)
{
    std::vector<uint8_t> s;
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step on a member seed, so the stray bytes repeat from one Peer to
        // the next.
        strayRandom_ = strayRandom_ * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(strayRandom_ >> 16);
        // No byte is 00 and the first is never AA, so the stray bytes never contain a 00 55 or 00
        // AA header.
        if (b == 0x00 || (i == 0 && b == 0xAA))
            b = 0x5C;
        s.push_back(b);
    }
    return s;
}

// A stream frame of the current run into the output, damaged or held as the options say.
void Peer::queueFrame(bool fromRate)
{
    // Counted before the checks, so with strayEvery 3 the stray bytes come before frames 3, 6, 9
    // and so on.
    ++frameCount_;
    const auto now = Clock::now();
    if (options_.strayEvery > 0 && frameCount_ % static_cast<uint64_t>(options_.strayEvery) == 0)
        out_.push_back({now, stray(options_.strayBytes), {}});
    const std::vector<uint8_t> f = streamFrame(seq_);
    const Sent s{tag_, seq_, {}};
    ++seq_;
    if (fromRate && options_.holdEvery > 0 &&
        frameCount_ % static_cast<uint64_t>(options_.holdEvery) == 0) {
        // Clamped so at least one byte is held back: with holdAt 35 a frame goes out as 35 bytes
        // now and its last byte holdMs later.
        const size_t at = std::min(options_.holdAt, FrameSize - 1);
        out_.push_back({now, {f.begin(), f.begin() + static_cast<long>(at)}, {}});
        // Only the second part carries the Sent entry, so the frame's time is when its last byte
        // was written.
        out_.push_back({now + std::chrono::milliseconds(options_.holdMs),
                        {f.begin() + static_cast<long>(at), f.end()},
                        {s}});
        // The stream waits for the held frame.
        nextFrame_ = std::max(nextFrame_, now + std::chrono::milliseconds(options_.holdMs));
        return;
    }
    out_.push_back({now, f, {s}});
}

// Words beyond count are zero, so the reply is always 36 bytes.
void Peer::queueReply(uint16_t header, uint16_t command, const uint16_t *words, size_t count)
{
    std::vector<uint8_t> r;
    put(r, header);
    put(r, command);
    for (size_t i = 0; i < 16; ++i)
        put(r, i < count ? words[i] : 0);
    out_.push_back({Clock::now(), r, {}});
}

void Peer::onBytes(const uint8_t *data, size_t n)
{
    in_.insert(in_.end(), data, data + n);
    for (;;) {
        size_t skip = 0;
        // The final byte is kept when no 00 55 pair is found, since it may be the 00 of a header
        // split across two reads.
        while (skip + 1 < in_.size() && !(in_[skip] == 0x00 && in_[skip + 1] == 0x55))
            ++skip;
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(skip));
        // A partial request waits in in_ for the next read; the loop handles several requests
        // arriving in one read.
        if (in_.size() < FrameSize)
            return;
        // The command is the second big-endian word; latencyMs delays only the action, not the
        // logging in commands_.
        Request r{Clock::now() + std::chrono::milliseconds(options_.latencyMs),
                  static_cast<uint16_t>(in_[2] << 8 | in_[3]),
                  {in_.begin(), in_.begin() + FrameSize}};
        in_.erase(in_.begin(), in_.begin() + FrameSize);
        commands_.push_back(r.command);
        requests_.push_back(std::move(r));
        changed_.notify_all();
    }
}

void Peer::act(const Request &r)
{
    // Any request ends a stream, after the frames still to come.
    if (streaming_ && r.command != 50 && endingIn_ < 0) {
        // With streamOnFrames 2, the next two rate frames are still sent and streaming_ is cleared
        // after the second.
        endingIn_ = options_.streamOnFrames;
        if (endingIn_ == 0) {
            streaming_ = false;
            endingIn_ = -1;
        }
    }
    // Big-endian word i of the request, where word 0 is its header.
    const auto word = [&](size_t i) {
        return static_cast<uint16_t>(r.bytes[2 * i] << 8 | r.bytes[2 * i + 1]);
    };
    uint16_t words[16] = {};
    switch (r.command) {
    case 7: { // identify
        // The identify answer has no header: identText, cut to or zero-padded to 36 bytes.
        std::vector<uint8_t> text(FrameSize, 0);
        std::memcpy(text.data(), options_.identText.data(),
                    std::min(options_.identText.size(), FrameSize));
        out_.push_back({Clock::now(), text, {}});
        break;
    }
    case 3: // read parameters: factory defaults
    {
        const uint16_t defaults[16] = {500, 0,    1800, 2200, 1,   0,  10, 0,
                                       0,   1000, 1000, 2000, 300, 50, 0,  0};
        queueReply(0x00AA, 3, defaults, 16);
        break;
    }
    case 5: // a data reply
        // replies_ is a 16-bit counter, so the reply number wraps after 65535.
        words[0] = replies_++;
        words[1] = 1;
        for (int i = 2; i < 15; ++i)
            words[i] = options_.fill;
        words[15] = DataReplyTag;
        queueReply(0x00AA, 5, words, 16);
        break;
    case 50: // start the stream: a new run tag
        streaming_ = true;
        endingIn_ = -1;
        // A new tag, a new sequence from 0 and a new hold and stray cadence, so the rows of each
        // run can be told apart.
        ++tag_;
        seq_ = 0;
        frameCount_ = 0;
        nextFrame_ = Clock::now();
        break;
    case 1:
    case 6:
    case 8:
    case 190: // echoed
        // Copies request words 2 to 17, the 16 words after the header and command, into the reply.
        for (size_t i = 0; i < 16; ++i)
            words[i] = word(i + 2);
        queueReply(0x00AA, r.command, words, 16);
        break;
    // Unknown commands get no reply, but they were already logged in commands_ and can still end a
    // stream.
    default:
        break;
    }
    changed_.notify_all();
}

void Peer::writeOut()
{
    // A chunk that is not yet due blocks every chunk behind it, so bytes always leave in queue
    // order.
    while (clientFd_ >= 0 && !out_.empty() && out_.front().due <= Clock::now()) {
        Chunk &c = out_.front();
        const size_t left = c.bytes.size() - outWritten_;
#ifdef _WIN32
        const long n = left == 0 ? 0 : sendBytes(clientFd_, c.bytes.data() + outWritten_, left);
#else
        const long n = left == 0 ? 0
                       : pty_    ? ::write(clientFd_, c.bytes.data() + outWritten_, left)
                                 : sendBytes(clientFd_, c.bytes.data() + outWritten_, left);
#endif
        // On a pseudo-terminal, write errors leave the connection alone and the chunk is retried
        // on a later pass.
        if (n < 0) {
            if (!wouldBlock() && !pty_)
                closeClient();
            return;
        }
        outWritten_ += static_cast<size_t>(n);
        // A partial write keeps its place in outWritten_; POLLOUT then wakes run() when more can
        // be written.
        if (outWritten_ < c.bytes.size())
            return;
        const auto now = Clock::now();
        // Every frame whose last byte was in this chunk gets the same completion time.
        for (Sent s : c.frames) {
            s.at = now;
            sent_.push_back(s);
        }
        out_.pop_front();
        outWritten_ = 0;
        changed_.notify_all();
    }
}

void Peer::closeClient()
{
    // The master of a pseudo-terminal stays open; only the buffered input, queued output and
    // stream state are dropped.
    if (!pty_)
        closeFd(clientFd_);
    in_.clear();
    out_.clear();
    outWritten_ = 0;
    streaming_ = false;
}

void Peer::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        // Requests due, then stream frames due, then the output.
        while (!requests_.empty() && requests_.front().due <= now) {
            const Request r = std::move(requests_.front());
            requests_.pop_front();
            act(r);
        }
        // No frames are queued while no client is connected, so none pile up for a later
        // connection.
        if (streaming_ && !paused_ && options_.rateHz > 0 && clientFd_ >= 0) {
            const auto period = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / options_.rateHz));
            // Catches up on missed periods: at 320 Hz the period is 3.125 ms, so after 10 ms
            // without a pass three or four frames are queued at once.
            while (streaming_ && nextFrame_ <= now) {
                queueFrame(true);
                nextFrame_ += period;
                if (endingIn_ > 0 && --endingIn_ == 0) {
                    streaming_ = false;
                    endingIn_ = -1;
                }
            }
        }
        writeOut();

        // The poll sleeps at most 100 ms, or until the earliest of the next request, frame or
        // output chunk is due.
        auto until = now + std::chrono::milliseconds(100);
        if (!requests_.empty())
            until = std::min(until, requests_.front().due);
        if (streaming_ && !paused_ && options_.rateHz > 0)
            until = std::min(until, nextFrame_);
        if (!out_.empty())
            until = std::min(until, out_.front().due);
        // Rounded up, so the loop does not wake just before a due time and spin with a zero
        // timeout.
        const int ms = static_cast<int>(std::max<int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count()));
        const auto entry = [](int fd, int events) {
            pollfd p{};
            p.fd = static_cast<decltype(p.fd)>(fd);
            p.events = static_cast<short>(events);
            return p;
        };
        // POLLOUT is asked for only while output is pending; otherwise a writable socket would
        // wake the poll constantly.
        pollfd fds[3] = {entry(wake_[0], POLLIN),
                         entry(clientFd_, POLLIN | (out_.empty() ? 0 : POLLOUT)),
                         entry(listenFd_, POLLIN)};
        // Unlocked while polling, so the public calls and waiters can take the mutex in the
        // meantime.
        lock.unlock();
        pollAll(fds, 3, ms);
        lock.lock();
        if (fds[0].revents & POLLIN) {
            uint8_t scratch[64];
            // Drains every wake byte, so the next poll does not return at once for wakes already
            // handled.
            while (readBytes(wake_[0], scratch, sizeof scratch) > 0) {
            }
        }
        if (listenFd_ >= 0 && (fds[2].revents & POLLIN)) {
            const int fd = acceptClient(listenFd_);
            if (fd >= 0) {
                // A new TCP connection replaces the old one and discards its pending input and
                // output.
                closeClient();
                clientFd_ = fd;
                changed_.notify_all();
            }
        }
        // POLLHUP and POLLERR also lead to a read, which returns 0 or an error and so closes a TCP
        // client that went away.
        if (clientFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            const long n = readBytes(clientFd_, buf, sizeof buf);
            if (n > 0)
                onBytes(buf, static_cast<size_t>(n));
            else if (!pty_ && (n == 0 || !wouldBlock()))
                closeClient();
        }
    }
}

} // namespace adversary
