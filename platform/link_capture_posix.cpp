#include "platform/capture_internal.h"
#include "platform/capture_pieces.h"
#include "platform/clock.h"
#include "platform/link_capture.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Shared with the reader thread.
std::atomic<bool> lost{false};
std::atomic<bool> stopping{false};
std::atomic<bool> heldForTest{false};
// Set by the reader once the device is back with this thread: everything the reader did to it
// happened before (the toolkit's own hand-over is invisible to a race checker).
std::atomic<bool> handedBack{false};

// This thread's.
QThread *reader = nullptr;
QIODevice *device = nullptr;
QThread *home = nullptr;
std::function<void(bool)> handBack;
int deviceFd = -1;

// Wakes: the run tells the reader to stop or look again; the reader tells the run bytes came.
int toReader[2] = {-1, -1};
int toRun[2] = {-1, -1};
QSocketNotifier *runWake = nullptr;

void poke(int fd)
{
    const uint8_t one = 1;
    ssize_t n;
    do
        n = ::write(fd, &one, 1);
    while (n < 0 && errno == EINTR);
}

void drainPokes(int fd)
{
    uint8_t scratch[64];
    while (::read(fd, scratch, sizeof scratch) > 0) {
    }
}

bool makeWakes()
{
    if (toReader[0] >= 0)
        return true;
    if (::pipe2(toReader, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    if (::pipe2(toRun, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(toReader[0]);
        ::close(toReader[1]);
        toReader[0] = toReader[1] = -1;
        return false;
    }
    // The run's thread wakes from its event wait when the reader has bytes for it.
    runWake = new QSocketNotifier(toRun[0], QSocketNotifier::Read);
    QObject::connect(runWake, &QSocketNotifier::activated, runWake, [] { drainPokes(toRun[0]); });
    return true;
}

void keep(const uint8_t *bytes, size_t n, int64_t arrival)
{
    if (KeepCapturedBytes(bytes, n, arrival))
        poke(toRun[1]);
}

void markLost()
{
    if (!lost.exchange(true))
        poke(toRun[1]);
}

class Reader : public QThread {
public:
    explicit Reader(int fd, bool tty) : fd_(fd), tty_(tty), buffer_(ReadBytes) {}

protected:
    void run() override
    {
        // Bytes the device had taken in before the move were announced to the run's thread.
        if (const QByteArray early = device->readAll(); !early.isEmpty())
            keep(reinterpret_cast<const uint8_t *>(early.constData()),
                 static_cast<size_t>(early.size()), MonotonicMs());
        pollfd fds[2] = {{fd_, POLLIN, 0}, {toReader[0], POLLIN, 0}};
        while (!stopping.load(std::memory_order_acquire)) {
            const bool reading = !lost.load() && !heldForTest.load();
            fds[0].fd = reading ? fd_ : -1; // poll passes over a negative descriptor
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN)
                drainPokes(toReader[0]);
            if (reading && fds[0].revents)
                readDevice(fds[0].revents);
        }
        // The stop: whatever the system holds now arrived before it.
        if (!lost.load())
            readWhatIsThere();
        device->moveToThread(home);
        handedBack.store(true, std::memory_order_release);
    }

private:
    static constexpr size_t ReadBytes = 64 * 1024;

    // Everything there is, each read stamped as it returns.
    void readDevice(short revents)
    {
        bool first = true;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n > 0) {
                // Read after the read: a thread put off before it must not stamp bytes that came
                // meanwhile with a time before they were sent.
                keep(buffer_.data(), static_cast<size_t>(n), MonotonicMs());
                first = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Nothing to read, yet the system says the device hung up or failed.
                if (first && (revents & (POLLHUP | POLLERR | POLLNVAL)))
                    markLost();
                return;
            }
            // A serial port reads 0 when nothing more is there; readable and empty at once, or a
            // socket's 0, is the end of the line, as is any other failure.
            if (n == 0 && tty_ && !first)
                return;
            markLost();
            return;
        }
    }

    // What the system holds at this moment, and no more: a sensor still streaming is not
    // followed.
    void readWhatIsThere()
    {
        int pending = 0;
        if (::ioctl(fd_, FIONREAD, &pending) != 0 || pending <= 0)
            return;
        for (size_t left = static_cast<size_t>(pending); left > 0;) {
            const ssize_t n = ::read(fd_, buffer_.data(), std::min(left, buffer_.size()));
            if (n > 0) {
                keep(buffer_.data(), static_cast<size_t>(n), MonotonicMs());
                left -= static_cast<size_t>(n);
            } else if (!(n < 0 && errno == EINTR)) {
                return;
            }
        }
    }

    int fd_;
    bool tty_;
    std::vector<uint8_t> buffer_;
};

// Every asynchronous signal, blocked in the reader thread from its first instruction.
sigset_t readerSignalMask()
{
    sigset_t mask;
    sigfillset(&mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&mask, s);
    return mask;
}

} // namespace

bool StartCapture(QIODevice *device_, intptr_t descriptor, bool tty,
                  std::function<void(bool)> handBack_)
{
    const int fd = static_cast<int>(descriptor);
    if (reader || !device_ || fd < 0 || device_->parent() ||
        device_->thread() != QThread::currentThread() || !makeWakes())
        return false;
    lost = false;
    stopping = false;
    handedBack = false;
    drainPokes(toReader[0]);
    home = QThread::currentThread();
    device = device_;
    deviceFd = fd;
    handBack = std::move(handBack_);
    reader = new Reader(fd, tty);
    reader->setObjectName(QStringLiteral("link reader"));
    // Moved before the thread runs: from its start it is the only one touching the device.
    device->moveToThread(reader);
    const sigset_t block = readerSignalMask();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &block, &old);
    reader->start(QThread::HighPriority);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

const QIODevice *CapturedDevice()
{
    return device;
}

void EndLinkCapture()
{
    if (!reader)
        return;
    stopping.store(true, std::memory_order_release);
    poke(toReader[1]);
    reader->wait();
    while (!handedBack.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
    delete reader;
    reader = nullptr;
    device = nullptr;
    deviceFd = -1;
    if (auto back = std::exchange(handBack, nullptr))
        back(lost);
}

bool LinkCaptureActive()
{
    return device != nullptr;
}

bool LinkCaptureLost()
{
    return device != nullptr && lost;
}

void ResetLinkCapture()
{
    EndLinkCapture();
    ClearCapturedBytes();
    lost = false;
}

void HoldLinkReaderForTest(bool held)
{
    heldForTest = held;
    if (toReader[1] >= 0)
        poke(toReader[1]);
}
