// Ends the sleep of WaitForEvents at its deadline to the microsecond, with one wake: the
// toolkit's own timers count whole milliseconds and come late by a fraction of one. One form per
// system (wake_timer_posix.cpp, wake_timer_win.cpp).
#pragma once

#include <chrono>
#include <memory>

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    bool usable() const;

    // Rings once at `deadline` (steady clock). A ring left over from a wait that ended early
    // only costs a wake that finds nothing to do.
    void arm(std::chrono::steady_clock::time_point deadline);

private:
    struct State;
    std::unique_ptr<State> state;
};
