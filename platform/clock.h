// Time: a monotonic timer, the date and time texts, and replaceable clocks for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Seconds from a fixed start; only differences mean anything.
double Timer();
// Replaces the timer (tests); an empty function restores the real one.
void SetTimerSource(std::function<double()> source);
bool TimerIsReal();
// "YYYY-MM-DD" and "HH:MM:SS", local time.
std::string DateStr();
std::string TimeStr();

// Milliseconds of the monotonic clock: never steps with the wall clock (a manual change, an
// NTP step), only differences mean anything. Safe to read on any thread.
int64_t MonotonicMs();
// Replaces the monotonic clock (tests; the source is read on the link's reader thread too, so it
// must be safe there); an empty function restores the real one.
void SetMonotonicSource(std::function<int64_t()> source);

// Milliseconds since 1970-01-01 UTC: one reading of the wall clock, from which a row's date
// and time are both taken.
int64_t WallClockMs();
// Replaces the wall clock (tests); an empty function restores the real one.
void SetWallClockSource(std::function<int64_t()> source);
// The local date "YYYY-MM-DD" and time "HH:MM:SS.mmm" of one wall-clock reading, zero-terminated.
// Cheap when called again within the same second.
struct DateTimeText {
    char date[11];
    char time[13];
};
DateTimeText DateTimeOf(int64_t wallClockMs);

// Seconds east of UTC that this machine's zone rules give at `utcSeconds` (since 1970); safe on
// any thread.
int UtcOffsetAt(int64_t utcSeconds);
// This machine's time zone as its user knows it: "Europe/Berlin", else its abbreviation.
std::string LocalZoneName();

// CPU time the calling thread has used, in seconds (for the program's own cost figures).
double ThreadCpuSeconds();

// Pauses without processing events.
void SleepMs(int ms);
