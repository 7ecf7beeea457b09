// What the TCP and serial services share with the link capture.
#pragma once

#include <functional>

class QIODevice;

// Moves `device` (parentless, owned by this thread, open on descriptor `fd`) to the reader
// thread, which reads `fd` directly; `tty` tells how an empty read is meant (a serial port
// opened without a minimum count reads 0 when nothing is there; a socket only at its end).
// `handBack(lost)` runs on this thread once the device is back, to wire it up again.
bool StartCapture(QIODevice *device, int fd, bool tty, std::function<void(bool lost)> handBack);
// The device being captured, or nullptr.
const QIODevice *CapturedDevice();
