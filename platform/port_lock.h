// Holding a serial device for this process alone, whatever name reached it, for as long as the
// program runs: a second program on the same port would cut into its exchanges.
#pragma once

#include <string>

enum class PortLockResult { Held, NoDevice, Busy, NoAccess, NotSerial, Failed };

struct PortLockOutcome {
    PortLockResult result = PortLockResult::Held;
    // Busy: who holds it ("process 1234"), when the system tells; Failed: the system's reason.
    std::string detail;
};

// Takes (or takes again, after the port was closed and opened) the lock of `device`. On Windows
// a port is held by whoever opens it, so there is nothing to take: Held.
PortLockOutcome LockSerialDevice(const std::string &device);
void ReleaseSerialDevice();
// The device a name reaches (a symlink resolved); "" when it cannot be told. Windows port names
// are the devices' own.
std::string CanonicalDevicePath(const std::string &device);
