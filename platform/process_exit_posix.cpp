/*
 * POSIX forms of the process helpers: unbuffered writes to descriptor 2, an immediate exit, and
 * closed standard streams refilled from /dev/null.
 */
#include "platform/process_exit.h"

#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

void WriteStandardErrorNow(const char *text, std::size_t n)
{
    // The count is discarded; a failed or short write is not retried.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, n);
}

// _exit skips atexit handlers and stdio flushing, so buffered output is lost.
void EndProgramNow(int code)
{
    ::_exit(code);
}

void HoldStandardStreams()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD fails on a closed descriptor; an open one is left as it is.
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        // open takes the lowest free descriptor, which is usually fd itself; when it is not, the
        // descriptor is duplicated onto fd.
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
    // argv[0], the program's name, is dropped.
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string OutputErrorText(int error)
{
    // An errno of 0 gives a fixed text instead of strerror(0).
    return error ? std::strerror(error) : "write failed";
}
