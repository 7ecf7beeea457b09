/*
 * Installs stop and alarm handlers with sigaction. The alarm uses a one-shot real-time timer whose
 * signal goes through onAlarmSignal, which calls the function most recently passed to ArmAlarm.
 */
#include "platform/process_signals.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Set by ArmAlarm and read by onAlarmSignal from inside the signal handler.
void (*alarmHandler)() = nullptr;

void onAlarmSignal(int)
{
    if (alarmHandler)
        alarmHandler();
}
} // namespace

void CatchStopSignals(void (*onStop)(int signal))
{
    struct sigaction action = {};
    action.sa_handler = onStop;
    // SA_RESETHAND restores the default action after the first delivery, so a second SIGINT or
    // SIGTERM ends the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ArmAlarm(double seconds, void (*onAlarm)())
{
    alarmHandler = onAlarm;
    struct sigaction action = {};
    action.sa_handler = onAlarmSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer = {};
    // The value is split into whole seconds and microseconds: 2.5 gives 2 s and 500000 µs.
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    timer.it_value.tv_usec =
        static_cast<suseconds_t>((seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    // An all-zero it_value would disarm the timer, so a request of 0 seconds fires after 1 µs.
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
        timer.it_value.tv_usec = 1;
    // it_interval stays zero, so the timer fires once; each call replaces whatever timer was
    // pending.
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void WriteStandardErrorNow(const char *text, std::size_t n)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, n);
}

void EndProgramNow(int code)
{
    ::_exit(code);
}

void HoldStandardStreams()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}
