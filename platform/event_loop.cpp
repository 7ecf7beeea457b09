#include "platform/event_loop.h"

#include "platform/clock.h"
#include "platform/wake_timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

QTimer *wakeTimer = nullptr;

namespace {

std::unique_ptr<QCoreApplication> coreApp;
bool quitRequested = false;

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

void ProcessSystemEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents(double maxSeconds)
{
    if (maxSeconds <= 0.0 || !wakeTimer) {
        ProcessSystemEvents();
        return;
    }
    // A replaced clock does not move with real time: never sleep long on its account.
    const double seconds = TimerIsReal() ? maxSeconds : std::min(maxSeconds, 0.001);
    wakeTimer->start(std::max(1, static_cast<int>(std::ceil(seconds * 1000.0))));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wakeTimer->stop();
}
