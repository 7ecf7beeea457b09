/*
 * Answers --version and --help by printing to standard output. Each returns 0 only when both the
 * print and the flush succeed, and 1 otherwise. Every other command line goes to ProgramEntry,
 * which starts the window.
 */
#include "app/shell.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before the run time starts, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const bool written = std::printf("KestraDuzuv %s\n", KESTRA_VERSION) > 0;
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        const bool written =
            std::printf("Usage: KestraDuzuv [--version | --help]\n"
                        "The window for a KESTRA optical switching sensor: connect, read and set "
                        "its parameters,\nwatch the live signal, record and plot. Every control "
                        "explains itself on a right click.\nFor scripts: kestra --help.\n") > 0;
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Any other arguments, unknown ones included, are passed on unchanged.
    return ProgramEntry(argc, argv);
}
