#include "platform/wake_timer.h"

#include <QWinEventNotifier>
#include <algorithm>
#include <windows.h>

// A high-resolution waitable timer (Windows 10 1803 and later), watched by the event loop like
// any other handle; the plain kind where that is refused.
struct Waker::State {
    HANDLE timer = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
};

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

Waker::Waker() : state(std::make_unique<State>())
{
    state->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (!state->timer)
        state->timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!state->timer)
        return;
    state->notifier = std::make_unique<QWinEventNotifier>(state->timer);
    // An auto-reset timer: the notifier's wait takes the ring, so it rings once per arm.
    QObject::connect(state->notifier.get(), &QWinEventNotifier::activated, [] {});
}

Waker::~Waker()
{
    state->notifier.reset();
    if (state->timer)
        CloseHandle(state->timer);
}

bool Waker::usable() const
{
    return state->notifier != nullptr;
}

void Waker::arm(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // Relative due time in 100 ns units, negative; at least one unit, as zero would not ring.
    const auto wait = duration_cast<nanoseconds>(deadline - steady_clock::now()).count();
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<long long>(wait / 100, 1);
    SetWaitableTimer(state->timer, &due, 0, nullptr, nullptr, FALSE);
}
