// A write straight to a connected socket's kernel buffer, never waiting and never raising a
// signal: what the kernel takes now, 0 when it takes nothing or fails (the caller's slower path
// then reports the failure). One form per system.
#pragma once

#include <cstdint>

long long SendWithoutWaiting(std::intptr_t socket, const char *bytes, int n);
