#include "platform/process_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <windows.h>

namespace {
void (*stopHandler)(int) = nullptr;
std::atomic<bool> stopSeen{false};
void (*alarmHandler)() = nullptr;
HANDLE alarmTimer = nullptr;

// Runs on a thread the system starts for the event. Returning FALSE hands a second stop to the
// default handler, which ends the program at once.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (stopSeen.exchange(true) || !stopHandler)
        return FALSE;
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    stopHandler(interrupt ? SIGINT : SIGTERM);
    // A closing console ends the program when this returns: give the run time to end its rows.
    if (!interrupt)
        Sleep(4000);
    return TRUE;
}

VOID CALLBACK onTimer(PVOID, BOOLEAN)
{
    if (alarmHandler)
        alarmHandler();
}
} // namespace

void CatchStopSignals(void (*onStop)(int signal))
{
    stopHandler = onStop;
    stopSeen = false;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void ArmAlarm(double seconds, void (*onAlarm)())
{
    alarmHandler = onAlarm;
    // Replacing from inside the callback: the old timer is left to end by itself.
    if (alarmTimer)
        DeleteTimerQueueTimer(nullptr, alarmTimer, nullptr);
    alarmTimer = nullptr;
    const auto ms = static_cast<DWORD>(seconds * 1000.0 + 0.5);
    CreateTimerQueueTimer(&alarmTimer, nullptr, onTimer, nullptr, ms == 0 ? 1 : ms, 0,
                          WT_EXECUTEONLYONCE);
}

void WriteStandardErrorNow(const char *text, std::size_t n)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
}

void EndProgramNow(int code)
{
    // Not ExitProcess: no library's clean-up may wait for a thread this one interrupts.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

void HoldStandardStreams()
{
    for (int fd : {0, 1, 2}) {
        if (_get_osfhandle(fd) != -1)
            continue;
        const int held = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (held >= 0 && held != fd) {
            _dup2(held, fd);
            _close(held);
        }
    }
}
