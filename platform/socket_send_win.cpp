#include "platform/socket_send.h"

#include <winsock2.h>

// The toolkit's sockets are non-blocking already, and Windows has no SIGPIPE to hold off.
long long SendWithoutWaiting(std::intptr_t socket, const char *bytes, int n)
{
    const int sent = ::send(static_cast<SOCKET>(socket), bytes, n, 0);
    return sent > 0 ? sent : 0;
}
