// What the TCP and serial services share with the link capture.
#pragma once

#include <cstdint>
#include <functional>

class QIODevice;

// Moves `device` (parentless, owned by this thread, open on `descriptor`: a file descriptor, or
// on Windows a socket or a port's handle) to the reader thread, which reads the descriptor
// directly; `tty` tells a serial port from a socket (a port opened without a minimum count
// reads nothing when nothing is there; a socket only at its end). `handBack(lost)` runs on this
// thread once the device is back, to wire it up again.
bool StartCapture(QIODevice *device, intptr_t descriptor, bool tty,
                  std::function<void(bool lost)> handBack);
// The device being captured, or nullptr.
const QIODevice *CapturedDevice();
