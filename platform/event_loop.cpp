#include "platform/event_loop.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Ends the sleep of WaitForEvents at its deadline to the microsecond, with one wake: the
// toolkit's own timers count whole milliseconds and come late by a fraction of one.
class Waker {
public:
    Waker() : fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (fd < 0)
            return;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            uint64_t expiries = 0;
            [[maybe_unused]] const ssize_t n = ::read(fd, &expiries, sizeof expiries);
        });
    }
    ~Waker()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    bool usable() const { return notifier != nullptr; }

    // Rings once at `deadline` (steady clock, which is CLOCK_MONOTONIC here). A ring left over
    // from a wait that ended early only costs a wake that finds nothing to do.
    void arm(std::chrono::steady_clock::time_point deadline)
    {
        using namespace std::chrono;
        const auto ns = duration_cast<nanoseconds>(deadline.time_since_epoch()).count();
        itimerspec ring{};
        ring.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ring.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        if (ring.it_value.tv_sec == 0 && ring.it_value.tv_nsec == 0)
            ring.it_value.tv_nsec = 1; // zero would disarm
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &ring, nullptr);
    }

private:
    int fd;
    std::unique_ptr<QSocketNotifier> notifier;
};

Waker *waker = nullptr;
std::unique_ptr<QCoreApplication> coreApp;
bool quitRequested = false;
ProcessingEnter processingEnter = nullptr;
ProcessingLeave processingLeave = nullptr;
RepaintHook repaintHook = nullptr;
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

namespace {
bool toolkitMessagesShown = false;

void onToolkitMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (toolkitMessagesShown)
        std::fprintf(stderr, "kestra: qt: %s\n", text.toLocal8Bit().constData());
}
} // namespace

void RouteToolkitMessages(bool shown)
{
    toolkitMessagesShown = shown;
    qInstallMessageHandler(onToolkitMessage);
}

bool InitCoreRunTime(int &argc, char **argv)
{
    if (!QCoreApplication::instance())
        coreApp = std::make_unique<QCoreApplication>(argc, argv);
    if (!QCoreApplication::instance())
        return false;
    if (!waker) {
        waker = new Waker();
        if (!waker->usable()) {
            delete waker;
            waker = nullptr;
        }
    }
    return true;
}

void CloseCoreRunTime()
{
    delete waker;
    waker = nullptr;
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

void SetRepaintHook(RepaintHook hook)
{
    repaintHook = hook;
}

void RepaintIfDue()
{
    if (repaintHook)
        repaintHook();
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
    if (maxSeconds <= 0.0 || !waker) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    using namespace std::chrono;
    const auto now = steady_clock::now();
    // A replaced clock does not move with real time: never sleep long on its account.
    const auto deadline = TimerIsReal()
                              ? now + duration_cast<nanoseconds>(duration<double>(maxSeconds))
                              : now + milliseconds(1);
    waker->arm(deadline);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
