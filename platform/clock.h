// Time: a monotonic timer, the date and time texts, and a replaceable clock for tests.
#pragma once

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
// Pauses without processing events.
void SleepMs(int ms);
