// The flag every long-running loop tests on each turn.
#pragma once

#include <atomic>
#include <cstdint>

// 1 while a live data loop or recording run should continue; loops test it every turn. Atomic:
// a stop may come from a signal handler or another thread while the run reads and sets it.
extern std::atomic<uint16_t> RunFlag;
static_assert(std::atomic<uint16_t>::is_always_lock_free, "RunFlag is set in signal handlers");
