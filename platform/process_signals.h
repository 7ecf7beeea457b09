// Stops and alarms of a command-line program. A stop is SIGINT or SIGTERM on Linux; on Windows
// Ctrl+C and Ctrl+Break arrive as SIGINT and closing the console as SIGTERM. Handlers run on a
// signal (Linux) or a thread of the system's (Windows): they may only set flags, write with
// WriteStandardErrorNow and end the program with EndProgramNow.
#pragma once

#include <cstddef>

// `onStop(signal)` runs on the first stop; a second ends the program at once.
void CatchStopSignals(void (*onStop)(int signal));
// `onAlarm` runs once, `seconds` from now; arming again replaces the alarm.
void ArmAlarm(double seconds, void (*onAlarm)());
void WriteStandardErrorNow(const char *text, std::size_t n);
[[noreturn]] void EndProgramNow(int code);
// Each standard stream closed at start is held by a harmless one, so the next file opened does
// not take its place.
void HoldStandardStreams();
