// What the TCP and serial services share with the link capture.
#pragma once

#include <functional>

class QIODevice;
class QObject;

// Moves `device` (parentless, owned by this thread) to the reader thread. `watchLoss` connects
// the device's loss signal to `markLost`, with `anchor` (a reader-thread object) as context.
// `handBack(lost)` runs on this thread once the device is back, to wire it up again.
bool StartCapture(
    QIODevice *device,
    const std::function<void(QObject *anchor, std::function<void()> markLost)> &watchLoss,
    std::function<void(bool lost)> handBack);
// The device being captured, or nullptr.
const QIODevice *CapturedDevice();
