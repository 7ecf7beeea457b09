#include "platform/event_loop.h"

#include "platform/clock.h"
#include "platform/wake_timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

QTimer *wakeTimer = nullptr;

namespace {

std::unique_ptr<QCoreApplication> coreApp;
bool quitRequested = false;
ProcessingEnter processingEnter = nullptr;
ProcessingLeave processingLeave = nullptr;
int processingDepth = 0;

class ProcessingKind {
public:
    explicit ProcessingKind(bool waiting)
        : hooked(processingEnter && processingLeave),
          outer(hooked ? processingEnter(waiting) : true)
    {
        ++processingDepth;
    }
    ~ProcessingKind()
    {
        --processingDepth;
        if (hooked)
            processingLeave(outer);
    }
    ProcessingKind(const ProcessingKind &) = delete;
    ProcessingKind &operator=(const ProcessingKind &) = delete;

private:
    bool hooked;
    bool outer;
};

} // namespace

bool QuitRequested()
{
    return quitRequested;
}

void SetQuitRequested(bool requested)
{
    quitRequested = requested;
}

bool InitCoreRunTime(int &argc, char **argv)
{
    if (!QCoreApplication::instance())
        coreApp = std::make_unique<QCoreApplication>(argc, argv);
    if (!QCoreApplication::instance())
        return false;
    if (!wakeTimer) {
        wakeTimer = new QTimer();
        wakeTimer->setSingleShot(true);
        wakeTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(wakeTimer, &QTimer::timeout, [] {});
    }
    return true;
}

void CloseCoreRunTime()
{
    delete wakeTimer;
    wakeTimer = nullptr;
    coreApp.reset();
}

int EventProcessingDepth()
{
    return processingDepth;
}

void SetProcessingHooks(ProcessingEnter enter, ProcessingLeave leave)
{
    processingEnter = enter;
    processingLeave = leave;
}

void ProcessSystemEvents()
{
    const ProcessingKind kind(false);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents(double maxSeconds)
{
    const ProcessingKind kind(true);
    if (maxSeconds <= 0.0 || !wakeTimer) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (!TimerIsReal()) {
        // A replaced clock does not move with real time: never sleep long on its account.
        wakeTimer->start(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        wakeTimer->stop();
        return;
    }
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto deadline = start + duration_cast<nanoseconds>(duration<double>(maxSeconds));
    // The toolkit's timers count whole milliseconds and come late by a part of one: wake a
    // millisecond early and sleep the rest precisely, without spinning.
    const auto early = duration_cast<milliseconds>(duration<double>(maxSeconds)) - milliseconds(1);
    if (early >= milliseconds(1)) {
        wakeTimer->start(early);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        wakeTimer->stop();
        if (steady_clock::now() < start + early)
            return; // something happened before the limit: the caller looks at it
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::this_thread::sleep_until(deadline);
}
