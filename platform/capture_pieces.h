// The stamped pieces a link reader keeps and the run takes, shared by the POSIX and the Windows
// reader.
#pragma once

#include <cstddef>
#include <cstdint>

// On the reader thread. True when nothing waited before: the run needs one wake per
// empty-to-waiting change, it takes all.
bool KeepCapturedBytes(const uint8_t *bytes, size_t n, int64_t arrival);
void ClearCapturedBytes();
