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
    // Only the main loop itself: not before it runs (events then come from the program's own
    // calls) and not in a modal dialog's loop inside it.
    return EventProcessingDepth() == 0 && QThread::currentThread()->loopLevel() == 1;
}

void StartRetryTimer(int intervalMs, RetryCallback callback)
{
    retryCallback = callback;
    // Started from the next turn of events: the caller may be inside the handler of a socket or
    // port that is being torn down, where no timer should be set up.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [intervalMs] {
            if (!retryCallback)
                return;
            if (!retryTimer) {
                // Owned by the application object, so a program that ends with it running
                // frees it.
                retryTimer = new QTimer(QCoreApplication::instance());
                QObject::connect(retryTimer, &QTimer::timeout, [] { fire(); });
            }
            retryTimer->start(intervalMs);
        },
        Qt::QueuedConnection);
}

void StopRetryTimer()
{
    retryCallback = nullptr;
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
