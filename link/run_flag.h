// The flag every long-running loop tests on each turn.
#pragma once

#include <cstdint>

// 1 while a live data loop or recording run should continue; loops test it every turn.
extern uint16_t RunFlag;
