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
    return ProgramEntry(argc, argv);
}
