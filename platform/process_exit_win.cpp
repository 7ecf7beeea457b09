#include "platform/process_exit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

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

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
    // argv went through the ANSI code page: a name outside it is lost there.
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(std::max(n, 1)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

std::string OutputErrorText(int error)
{
    // The C library calls a closed pipe "Invalid argument".
    const DWORD cause = GetLastError();
    if (cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE)
        error = EPIPE;
    return error ? std::strerror(error) : "write failed";
}
