#include "platform/link_capture.h"

#include "platform/capture_internal.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct Piece {
    std::vector<uint8_t> bytes;
    int64_t arrivalMs;
    size_t taken = 0;
};

std::mutex piecesMutex;
std::deque<Piece> pieces; // guarded by piecesMutex
std::atomic<bool> lost{false};

QThread *reader = nullptr;
QObject *anchor = nullptr; // lives on the reader thread
QIODevice *device = nullptr;
std::function<void(bool)> handBack;

// Wakes the run's wait; one wake per empty-to-waiting change is enough, the run takes all.
void wakeRun()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

// On the reader thread.
void readArrived()
{
    if (!device || device->bytesAvailable() <= 0)
        return;
    const int64_t now = WallClockMs();
    const QByteArray bytes = device->readAll();
    if (bytes.isEmpty())
        return;
    bool wasEmpty;
    {
        const std::lock_guard lock(piecesMutex);
        wasEmpty = pieces.empty();
        pieces.push_back(Piece{std::vector<uint8_t>(bytes.begin(), bytes.end()), now});
    }
    if (wasEmpty)
        wakeRun();
}

} // namespace

bool StartCapture(QIODevice *device_,
                  const std::function<void(QObject *, std::function<void()>)> &watchLoss,
                  std::function<void(bool)> handBack_)
{
    if (device || !device_ || device_->parent() || device_->thread() != QThread::currentThread())
        return false;
    lost = false;
    reader = new QThread();
    reader->setObjectName(QStringLiteral("link reader"));
    anchor = new QObject();
    anchor->moveToThread(reader);
    device = device_;
    handBack = std::move(handBack_);
    reader->start(QThread::HighPriority);
    device->moveToThread(reader);
    QObject::connect(device, &QIODevice::readyRead, anchor, readArrived);
    watchLoss(anchor, [] {
        // A vanished port reports its error on every turn: wake the run once.
        if (!lost.exchange(true))
            wakeRun();
    });
    // Bytes the device held before the move were announced to this thread already.
    QMetaObject::invokeMethod(anchor, readArrived, Qt::QueuedConnection);
    return true;
}

const QIODevice *CapturedDevice()
{
    return device;
}

void EndLinkCapture()
{
    if (!device)
        return;
    QThread *home = QThread::currentThread();
    QMetaObject::invokeMethod(
        anchor,
        [home] {
            readArrived();
            QObject::disconnect(device, nullptr, anchor, nullptr);
            device->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    reader->quit();
    reader->wait();
    delete anchor;
    delete reader;
    anchor = nullptr;
    reader = nullptr;
    device = nullptr;
    if (auto back = std::exchange(handBack, nullptr))
        back(lost);
}

bool LinkCaptureActive()
{
    return device != nullptr;
}

bool CapturedBytesWaiting()
{
    const std::lock_guard lock(piecesMutex);
    return !pieces.empty();
}

bool LinkCaptureLost()
{
    return device != nullptr && lost;
}

int TakeCapturedBytes(uint8_t *buf, int n, int64_t *arrivalMs)
{
    const std::lock_guard lock(piecesMutex);
    if (pieces.empty() || n <= 0)
        return 0;
    Piece &p = pieces.front();
    const size_t count = std::min(static_cast<size_t>(n), p.bytes.size() - p.taken);
    std::memcpy(buf, p.bytes.data() + p.taken, count);
    p.taken += count;
    if (arrivalMs)
        *arrivalMs = p.arrivalMs;
    if (p.taken == p.bytes.size())
        pieces.pop_front();
    return static_cast<int>(count);
}

void ResetLinkCapture()
{
    EndLinkCapture();
    const std::lock_guard lock(piecesMutex);
    pieces.clear();
    lost = false;
}
