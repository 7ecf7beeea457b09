#include "platform/process_exit.h"

#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <windows.h>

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
