#include "platform/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The handler only writes the signal's number into a pipe: the program's thread reads it in
// its event processing. Anything more in the handler would run on whatever thread the signal
// landed on, beside the program's own work.
int pipeEnds[2] = {-1, -1};
void (*stopHandler)(StopRequest) = nullptr;
std::unique_ptr<QSocketNotifier> notifier;

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGALRM};
struct SignalName {
    int number;
    const char *name;
};
// Every other signal whose default would end the program without a word, but those that report
// a fault of the program itself (SIGSEGV, SIGABRT and the like); and the real-time ones.
const SignalName otherNames[] = {
    {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},     {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};
int told = 0; // the signal whose request the handler hears of now

template <typename Each> void forEachCaught(Each each)
{
    for (const int number : caughtSignals)
        each(number);
    for (const SignalName &other : otherNames)
        each(other.number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        each(number);
}

void onSignal(int number)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

StopRequest requestOf(unsigned char number)
{
    switch (number) {
    case SIGTERM:
        return StopRequest::Terminate;
    case SIGHUP:
        return StopRequest::HangUp;
    case SIGALRM:
        return StopRequest::TimeOut;
    case SIGINT:
        return StopRequest::Interrupt;
    default:
        return StopRequest::Other;
    }
}

void tell()
{
    unsigned char bytes[64];
    for (ssize_t n; (n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            if (stopHandler) {
                told = bytes[i];
                stopHandler(requestOf(bytes[i]));
            }
}

void setAction(int number, void (*action)(int))
{
    struct sigaction a = {};
    a.sa_handler = action;
    // Interrupted system calls go on; the waits see the pipe instead.
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    sigaction(number, &a, nullptr);
}

} // namespace

void CatchStopRequests()
{
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    forEachCaught([](int number) { setAction(number, onSignal); });
    // Output to a reader that has gone fails with EPIPE, which the writer reports: a signal
    // would end the program between a parameter write and its change log line.
    setAction(SIGPIPE, SIG_IGN);
}

const char *OtherStopName()
{
    for (const SignalName &n : otherNames)
        if (n.number == told)
            return n.name;
    return told >= SIGRTMIN && told <= SIGRTMAX ? "a real-time signal" : "a signal";
}

int OtherStopExitCode()
{
    return 128 + told;
}

void SetStopRequestHandler(void (*handler)(StopRequest request))
{
    stopHandler = handler;
    if (pipeEnds[0] < 0 || notifier)
        return;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] { tell(); });
}

void ArmStopTimeOut(double seconds)
{
    itimerval timer = {};
    if (seconds > 0.0) {
        timer.it_value.tv_sec = static_cast<time_t>(seconds);
        timer.it_value.tv_usec =
            static_cast<suseconds_t>((seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
            timer.it_value.tv_usec = 1; // zero would disarm
    }
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void ReleaseStopRequests()
{
    ArmStopTimeOut(0.0);
    forEachCaught([](int number) { setAction(number, SIG_DFL); });
    notifier.reset();
    stopHandler = nullptr;
    told = 0;
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}
