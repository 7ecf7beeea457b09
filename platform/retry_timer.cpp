#include "platform/retry_timer.h"

#include "platform/event_loop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

QPointer<QTimer> retryTimer;
RetryCallback retryCallback = nullptr;

void fire()
{
    if (retryCallback && EventLoopIdle())
        retryCallback();
}

} // namespace

bool EventLoopIdle()
{
    // A modal dialog runs an event loop of its own inside the main one.
    return EventProcessingDepth() == 0 && QThread::currentThread()->loopLevel() <= 1;
}

void StartRetryTimer(int intervalMs, RetryCallback callback)
{
    retryCallback = callback;
    if (!retryTimer) {
        // Owned by the application object, so a program that ends with it running frees it.
        retryTimer = new QTimer(QCoreApplication::instance());
        QObject::connect(retryTimer, &QTimer::timeout, [] { fire(); });
    }
    retryTimer->start(intervalMs);
}

void StopRetryTimer()
{
    if (retryTimer)
        retryTimer->stop();
}

bool RetryTimerActive()
{
    return retryTimer && retryTimer->isActive();
}

void ResetRetryTimer()
{
    delete retryTimer.data();
    retryCallback = nullptr;
}
