// Stop requests on Windows: Ctrl+C and Ctrl+Break are the interrupt, closing the console the
// hang-up, a log-off or shut-down the terminate; the time-out is a timer-queue timer. The
// system calls the console handler and the timer on threads of its own: they only queue the
// request and signal an event, which the program's thread watches in its event processing.
#include "platform/stop_signals.h"

#include <QWinEventNotifier>
#include <deque>
#include <memory>
#include <mutex>
#include <windows.h>

namespace {

std::mutex queueMutex;
std::deque<StopRequest> queued; // guarded by queueMutex
HANDLE arrived = nullptr;       // auto-reset: set while requests wait
HANDLE timeOut = nullptr;
bool catching = false;
void (*stopHandler)(StopRequest) = nullptr;
std::unique_ptr<QWinEventNotifier> notifier;

void queue(StopRequest request)
{
    {
        const std::lock_guard lock(queueMutex);
        queued.push_back(request);
    }
    SetEvent(arrived);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        queue(StopRequest::Interrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        queue(StopRequest::HangUp);
        break;
    default:
        queue(StopRequest::Terminate);
        break;
    }
    // The system ends the program when this returns (after 5 s at the latest): the program's
    // thread gets that long to end its rows and exit by itself.
    Sleep(5000);
    return TRUE;
}

VOID CALLBACK onTimeOut(PVOID, BOOLEAN)
{
    queue(StopRequest::TimeOut);
}

void tell()
{
    for (;;) {
        StopRequest request;
        {
            const std::lock_guard lock(queueMutex);
            if (queued.empty())
                return;
            request = queued.front();
            queued.pop_front();
        }
        if (stopHandler)
            stopHandler(request);
    }
}

} // namespace

void CatchStopRequests()
{
    if (!arrived)
        arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!catching)
        catching = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

void SetStopRequestHandler(void (*handler)(StopRequest request))
{
    stopHandler = handler;
    if (!arrived || notifier)
        return;
    notifier = std::make_unique<QWinEventNotifier>(arrived);
    QObject::connect(notifier.get(), &QWinEventNotifier::activated, [] { tell(); });
}

void ArmStopTimeOut(double seconds)
{
    if (timeOut) {
        // Not waiting for a running callback: it only queues.
        DeleteTimerQueueTimer(nullptr, timeOut, nullptr);
        timeOut = nullptr;
    }
    if (seconds <= 0.0 || !arrived)
        return;
    const auto ms = static_cast<DWORD>(seconds * 1000.0 + 0.5);
    CreateTimerQueueTimer(&timeOut, nullptr, onTimeOut, nullptr, ms == 0 ? 1 : ms, 0,
                          WT_EXECUTEONLYONCE);
}

void ReleaseStopRequests()
{
    ArmStopTimeOut(0.0);
    if (catching)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    catching = false;
    notifier.reset();
    stopHandler = nullptr;
    {
        const std::lock_guard lock(queueMutex);
        queued.clear();
    }
    if (arrived)
        CloseHandle(arrived);
    arrived = nullptr;
}

// The console's events all map to the three named requests.
const char *OtherStopName()
{
    return "a stop request";
}

int OtherStopExitCode()
{
    return 143;
}
