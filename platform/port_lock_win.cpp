/*
 * On Windows every lock reports Held and no device path is resolved.
 */
#include "platform/port_lock.h"

PortLockOutcome LockSerialDevice(const std::string &)
{
    return {};
}

void ReleaseSerialDevice() {}

std::string CanonicalDevicePath(const std::string &)
{
    return {};
}
