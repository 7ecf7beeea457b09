// A command-line program's standard streams and its immediate end: what a stop or a time-out
// that cannot wait for the program's next turn may still do.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes straight to standard error, past any buffer of the C library.
void WriteStandardErrorNow(const char *text, std::size_t n);
// Ends the program with `code` at once, running no clean-up of its libraries.
[[noreturn]] void EndProgramNow(int code);
// Why a write to standard output failed, given its errno, in the words Linux uses: a reader that
// has gone is a broken pipe.
std::string OutputErrorText(int error);
// The arguments after the program's name, in UTF-8 whatever the system's code page.
std::vector<std::string> CommandLineArguments(int argc, char **argv);
// Each standard stream closed at start is held by a harmless one, so the next file opened does
// not take its place.
void HoldStandardStreams();
