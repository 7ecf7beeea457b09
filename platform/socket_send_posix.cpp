/*
 * Sends once without blocking or raising SIGPIPE, retrying only on EINTR; errors and refusals both
 * return 0.
 */
#include "platform/socket_send.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

long long SendWithoutWaiting(std::intptr_t socket, const char *bytes, int n)
{
    ssize_t sent;
    do
        sent = ::send(static_cast<int>(socket), bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return std::max<ssize_t>(sent, 0);
}
