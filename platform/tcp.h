// TCP client services. One handler per connection receives connect, disconnect and
// data-ready events, only while the program processes events.
#pragma once

#include <string>

enum TcpEvent { TCP_CONNECT = 1, TCP_DISCONNECT, TCP_DATAREADY };

enum TcpError {
    TCP_UNABLE_TO_REGISTER_SERVICE = -1,
    TCP_UNABLE_TO_ESTABLISH_CONNECTION = -2,
    TCP_EXISTING_SERVER = -3,
    TCP_FAILED_TO_CONNECT = -4,
    TCP_SERVER_NOT_REGISTERED = -5,
    TCP_TOO_MANY_CONVERSATIONS = -6,
    TCP_READ_FAILED = -7,
    TCP_WRITE_FAILED = -8,
    TCP_INVALID_PARAMETER = -9,
    TCP_OUT_OF_MEMORY = -10,
    TCP_TIMEOUT = -11,
    TCP_NO_CONNECTION_ESTABLISHED = -12,
    TCP_GENERAL_IO_ERROR = -13,
    TCP_CONNECTION_CLOSED = -14,
};

// The code a connect failure reports for a QAbstractSocket::SocketError value (one table).
int TcpConnectErrorCode(int qtError);

using TcpCallback = int (*)(unsigned handle, int event, int error, void *callbackData);

// Connects within timeoutMs, processing events meanwhile. Returns 0 and a non-zero handle, or a
// negative TcpError.
int ConnectToTCPServer(unsigned *handle, int port, const std::string &server, TcpCallback cb,
                       void *callbackData, int timeoutMs);
int DisconnectFromTCPServer(unsigned handle);
// Returns the count written or a negative TcpError.
int ClientTCPWrite(unsigned handle, const void *buf, int n, int timeoutMs);
// Returns what is already received (at most n); waits up to timeoutMs, processing events, when
// nothing is. 0 or less when nothing could be read.
int ClientTCPRead(unsigned handle, void *buf, int n, int timeoutMs);
// Bytes received and not yet read on the connection; negative for an unknown handle.
int TcpBytesAvailable(unsigned handle);
void ResetTcp();
