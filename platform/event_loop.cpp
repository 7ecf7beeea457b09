/*
 * Keeps the program's single core application object, an optional wake timer and the hooks a
 * window installs, and runs every event processing through ProcessingKind, which counts the
 * nesting and brackets each run with the enter and leave hooks. WaitForEvents arms the waker for a
 * deadline and then blocks in the toolkit until any event, the waker's included, arrives. Without
 * a waker, or with no time to wait, it only runs what is pending. InitCoreRunTime comes first for
 * timed sleeps, and CloseCoreRunTime drops the waker before the application object.
 */
#include "platform/event_loop.h"

#include "platform/clock.h"
#include "platform/wake_timer.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

Waker *waker = nullptr;
std::unique_ptr<QCoreApplication> coreApp;
bool quitRequested = false;
ProcessingEnter processingEnter = nullptr;
ProcessingLeave processingLeave = nullptr;
RepaintHook repaintHook = nullptr;
int processingDepth = 0;

class ProcessingKind {
public:
    // `hooked` is fixed here, so hooks set while this processing runs are not called for it;
    // without hooks `outer` stays true and nothing is passed on.
    explicit ProcessingKind(bool waiting)
        : hooked(processingEnter && processingLeave),
          outer(hooked ? processingEnter(waiting) : true)
    {
        ++processingDepth;
    }
    ~ProcessingKind()
    {
        --processingDepth;
        // Hands back what `enter` returned, so a nested processing restores the outer one's mark
        // when it ends.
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
    // The handler stays installed either way; with `shown` false each toolkit message is simply
    // dropped.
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
    // Only an application object made here is owned; one a window made first is left alone.
    if (!QCoreApplication::instance())
        coreApp = std::make_unique<QCoreApplication>(argc, argv);
    if (!QCoreApplication::instance())
        return false;
    if (!waker) {
        waker = new Waker();
        // A waker that cannot work is dropped, so WaitForEvents falls back to running pending
        // events without sleeping.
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
