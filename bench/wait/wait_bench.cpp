// What the program's one wait costs while nothing happens, and how soon it sees an event.
// Prints figures; run by hand: build/bench/wait_bench
#include "platform/clock.h"
#include "platform/ui.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// A polling loop as the program's waits are written: each turn waits for events, then checks.
double idleWaitCpuShare(double seconds)
{
    const std::clock_t cpuBefore = std::clock();
    const double start = Timer();
    for (double elapsed = 0.0; elapsed <= seconds; elapsed = Timer() - start)
        WaitForEvents(seconds - elapsed + 0.001);
    const double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    return cpu / (Timer() - start);
}

// How late a precise 50 ms timer's callback runs inside a long wait.
double eventLatencyMs()
{
    bool fired = false;
    double firedAt = 0.0;
    const double due = Timer() + 0.05;
    QTimer::singleShot(50, Qt::PreciseTimer, [&] {
        fired = true;
        firedAt = Timer();
    });
    while (!fired)
        WaitForEvents(5.0);
    return (firedAt - due) * 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!InitRunTime(argc, argv))
        return 1;
    std::printf("idle 3 s wait: %.1f %% of a core\n", 100.0 * idleWaitCpuShare(3.0));
    double worst = 0.0;
    for (int i = 0; i < 20; ++i) {
        const double ms = eventLatencyMs();
        worst = ms > worst ? ms : worst;
    }
    std::printf("event handled at most %.3f ms after it was due (20 tries)\n", worst);
    CloseRunTime();
    return 0;
}
