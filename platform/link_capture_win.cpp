// The link's reader thread on Windows. A socket is waited on with WSAPoll, left in the mode the
// toolkit put it in (an event selected on it would cancel the toolkit's own notification when
// the socket goes back); a port is read with the time-outs that return at once, as its own
// poller does, since Wine never ends a wait for a character on a port mapped to a
// pseudo-terminal. Console stops run on threads the system starts, never on this one.
#include "platform/capture_internal.h"
#include "platform/capture_pieces.h"
#include "platform/clock.h"
#include "platform/link_capture.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>
#include <windows.h>
#include <winsock2.h>

namespace {

std::atomic<bool> lost{false};
std::atomic<bool> stopping{false};
std::atomic<bool> heldForTest{false};
std::atomic<bool> handedBack{false};

QThread *reader = nullptr;
QIODevice *device = nullptr;
QThread *home = nullptr;
std::function<void(bool)> handBack;
HANDLE toReader = nullptr; // auto-reset: stop, or look again

// A socket's wait is not woken by the event: a stop is seen within this time.
constexpr int SocketWaitMs = 5;
// A port has nothing to wait on: it is read again after this.
constexpr DWORD PortWaitMs = 1;

void wakeRun()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void keep(const uint8_t *bytes, size_t n, int64_t arrival)
{
    if (KeepCapturedBytes(bytes, n, arrival))
        wakeRun();
}

void markLost()
{
    if (!lost.exchange(true))
        wakeRun();
}

class Reader : public QThread {
public:
    Reader(intptr_t descriptor, bool tty) : descriptor_(descriptor), tty_(tty), buffer_(ReadBytes)
    {
    }

protected:
    void run() override
    {
        if (const QByteArray early = device->readAll(); !early.isEmpty())
            keep(reinterpret_cast<const uint8_t *>(early.constData()),
                 static_cast<size_t>(early.size()), MonotonicMs());
        while (!stopping.load(std::memory_order_acquire)) {
            if (lost.load() || heldForTest.load()) {
                WaitForSingleObject(toReader, INFINITE);
                continue;
            }
            if (tty_ ? readPort() : readSocket())
                continue;
            if (tty_)
                WaitForSingleObject(toReader, PortWaitMs);
        }
        // The stop: whatever the system holds now arrived before it.
        if (!lost.load())
            readWhatIsThere();
        device->moveToThread(home);
        handedBack.store(true, std::memory_order_release);
    }

private:
    static constexpr size_t ReadBytes = 64 * 1024;

    SOCKET socket() const { return static_cast<SOCKET>(descriptor_); }
    HANDLE port() const { return reinterpret_cast<HANDLE>(descriptor_); }

    // One read of what the port holds, stamped as it returns (a read waits for its first byte:
    // a time from before it would come before the bytes); false when it held nothing.
    bool readPort(DWORD most = ReadBytes)
    {
        DWORD n = 0;
        if (!ReadFile(port(), buffer_.data(), std::min<DWORD>(most, ReadBytes), &n, nullptr)) {
            // A line error is cleared and reading goes on; a handle that no longer works means
            // the device went away.
            DWORD errors = 0;
            if (!ClearCommError(port(), &errors, nullptr))
                markLost();
            return false;
        }
        if (n > 0)
            keep(buffer_.data(), n, MonotonicMs());
        return n > 0;
    }

    // Waits for the socket, then reads everything there is, each read stamped as it returns;
    // false when nothing came within the wait.
    bool readSocket()
    {
        WSAPOLLFD fd{socket(), POLLRDNORM, 0};
        const int ready = WSAPoll(&fd, 1, SocketWaitMs);
        if (ready < 0)
            markLost();
        // A hold set while waiting leaves what came with the system.
        if (ready <= 0 || heldForTest.load() || stopping.load())
            return false;
        bool any = false;
        for (;;) {
            const int n = recv(socket(), reinterpret_cast<char *>(buffer_.data()),
                               static_cast<int>(buffer_.size()), 0);
            if (n > 0) {
                keep(buffer_.data(), static_cast<size_t>(n), MonotonicMs());
                any = true;
                continue;
            }
            if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
                return any;
            // The peer's end, or a failure: the end of the line.
            markLost();
            return any;
        }
    }

    // What the system holds at this moment, and no more: a sensor still streaming is not
    // followed.
    void readWhatIsThere()
    {
        if (tty_) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(port(), &errors, &status))
                return;
            for (DWORD left = status.cbInQue; left > 0;) {
                const DWORD before = left;
                DWORD n = 0;
                if (!ReadFile(port(), buffer_.data(), std::min<DWORD>(left, ReadBytes), &n,
                              nullptr) ||
                    n == 0)
                    return;
                keep(buffer_.data(), n, MonotonicMs());
                left = before - std::min(before, n);
            }
            return;
        }
        u_long pending = 0;
        if (ioctlsocket(socket(), FIONREAD, &pending) != 0)
            return;
        for (size_t left = pending; left > 0;) {
            const int n = recv(socket(), reinterpret_cast<char *>(buffer_.data()),
                               static_cast<int>(std::min(left, buffer_.size())), 0);
            if (n <= 0)
                return;
            keep(buffer_.data(), static_cast<size_t>(n), MonotonicMs());
            left -= static_cast<size_t>(n);
        }
    }

    intptr_t descriptor_;
    bool tty_;
    std::vector<uint8_t> buffer_;
};

} // namespace

bool StartCapture(QIODevice *device_, intptr_t descriptor, bool tty,
                  std::function<void(bool)> handBack_)
{
    if (reader || !device_ || descriptor == -1 || device_->parent() ||
        device_->thread() != QThread::currentThread())
        return false;
    if (!toReader && !(toReader = CreateEventW(nullptr, FALSE, FALSE, nullptr)))
        return false;
    lost = false;
    stopping = false;
    handedBack = false;
    ResetEvent(toReader);
    home = QThread::currentThread();
    device = device_;
    handBack = std::move(handBack_);
    reader = new Reader(descriptor, tty);
    reader->setObjectName(QStringLiteral("link reader"));
    // Moved before the thread runs: from its start it is the only one touching the device.
    device->moveToThread(reader);
    reader->start(QThread::HighPriority);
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
    SetEvent(toReader);
    reader->wait();
    while (!handedBack.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
    delete reader;
    reader = nullptr;
    device = nullptr;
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
    if (toReader)
        SetEvent(toReader);
}
