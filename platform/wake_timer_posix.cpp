/*
 * Implements Waker with a timerfd that is armed at absolute steady-clock deadlines, while a socket
 * notifier wakes the event loop when it rings. If the timerfd cannot be created, no notifier
 * exists and usable() reports false.
 */
#include "platform/wake_timer.h"

#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>

// A timerfd on CLOCK_MONOTONIC, which is the steady clock here.
struct Waker::State {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

Waker::Waker() : state(std::make_unique<State>())
{
    state->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (state->fd < 0)
        return;
    state->notifier = std::make_unique<QSocketNotifier>(state->fd, QSocketNotifier::Read);
    QObject::connect(state->notifier.get(), &QSocketNotifier::activated, [fd = state->fd] {
        uint64_t expiries = 0;
        // Reading the 8-byte expiry count drains the descriptor; without this it would stay
        // readable and the notifier would fire again and again. Because the descriptor is
        // non-blocking, a read that finds nothing returns at once.
        [[maybe_unused]] const ssize_t n = ::read(fd, &expiries, sizeof expiries);
    });
}

Waker::~Waker()
{
    // The notifier goes first, so it never watches a descriptor that has already been closed.
    state->notifier.reset();
    if (state->fd >= 0)
        ::close(state->fd);
}

bool Waker::usable() const
{
    return state->notifier != nullptr;
}

void Waker::arm(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // The deadline is split into seconds and nanoseconds, e.g. 2'500'000'123 ns gives tv_sec 2 and
    // tv_nsec 500'000'123.
    const auto ns = duration_cast<nanoseconds>(deadline.time_since_epoch()).count();
    itimerspec ring{};
    ring.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ring.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (ring.it_value.tv_sec == 0 && ring.it_value.tv_nsec == 0)
        ring.it_value.tv_nsec = 1; // zero would disarm
    // Each call replaces any earlier deadline rather than adding a second one.
    timerfd_settime(state->fd, TFD_TIMER_ABSTIME, &ring, nullptr);
}
