/*
 * Keeps a table of Qt TCP sockets under small handles and offers them as client calls that wait by
 * running the event loop until a deadline, so the window keeps painting meanwhile.
 * ConnectToTCPServer creates and registers a socket, and wire routes its data-ready and
 * disconnected signals to the caller's handler. Every read, write and query goes through find,
 * which hides a socket the link capture currently holds. BeginTcpCapture hands a connection to
 * that capture and rewires it when the capture ends; DisconnectFromTCPServer and ResetTcp end the
 * capture before dropping sockets. Handles count up from 1, and ResetTcp does not restart them.
 */
#include "platform/tcp.h"

#include "platform/capture_internal.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/link_capture.h"
#include "platform/socket_send.h"

#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

namespace {

// One registered socket with its caller's handler. The QPointer reads as null once the socket is
// deleted, and find then treats the handle as unknown. The two connections are kept so
// BeginTcpCapture can detach exactly these handlers.
struct Connection {
    QPointer<QTcpSocket> socket;
    TcpCallback callback = nullptr;
    void *data = nullptr;
    // Set on the first close report so the disconnect event reaches the handler at most once.
    bool closedByPeer = false;
    QMetaObject::Connection onReady;
    QMetaObject::Connection onClosed;
};

std::map<unsigned, Connection> connections;
// Starts at 1, so 0 is never a valid handle.
unsigned nextHandle = 1;

// A connection the link capture holds is not this thread's to read or write.
Connection *find(unsigned handle)
{
    // Null for an unknown handle, a deleted socket, or the socket the link capture holds at the
    // moment.
    auto it = connections.find(handle);
    if (it == connections.end() || !it->second.socket || CapturedDevice() == it->second.socket)
        return nullptr;
    return &it->second;
}

// Reports TCP_DISCONNECT with TCP_CONNECTION_CLOSED once. It stays silent while the capture holds
// the socket, because find returns null then.
void peerClosed(unsigned h)
{
    Connection *c = find(h);
    if (!c || c->closedByPeer)
        return;
    c->closedByPeer = true;
    if (c->callback)
        c->callback(h, TCP_DISCONNECT, TCP_CONNECTION_CLOSED, c->data);
}

// The lambdas look the connection up by handle on each signal rather than holding a reference. A
// connection that has been erased or captured since then is skipped. The socket is the context
// object, so these links die with it.
void wire(unsigned h, Connection &c)
{
    c.onReady = QObject::connect(c.socket, &QTcpSocket::readyRead, c.socket, [h] {
        if (Connection *found = find(h); found && found->callback)
            found->callback(h, TCP_DATAREADY, 0, found->data);
    });
    c.onClosed =
        QObject::connect(c.socket, &QTcpSocket::disconnected, c.socket, [h] { peerClosed(h); });
}

// How a connect failure reads to the user: Qt's error, as the code the link layer names.
constexpr std::pair<QAbstractSocket::SocketError, int> connectErrorTable[] = {
    {QAbstractSocket::ConnectionRefusedError, TCP_UNABLE_TO_ESTABLISH_CONNECTION},
    {QAbstractSocket::HostNotFoundError, TCP_FAILED_TO_CONNECT},
    {QAbstractSocket::SocketTimeoutError, TCP_TIMEOUT},
    {QAbstractSocket::NetworkError, TCP_NO_CONNECTION_ESTABLISHED},
    {QAbstractSocket::RemoteHostClosedError, TCP_CONNECTION_CLOSED},
    {QAbstractSocket::SocketResourceError, TCP_OUT_OF_MEMORY},
    {QAbstractSocket::SocketAccessError, TCP_UNABLE_TO_ESTABLISH_CONNECTION},
    {QAbstractSocket::AddressInUseError, TCP_UNABLE_TO_ESTABLISH_CONNECTION},
    {QAbstractSocket::SocketAddressNotAvailableError, TCP_FAILED_TO_CONNECT},
    {QAbstractSocket::UnsupportedSocketOperationError, TCP_INVALID_PARAMETER},
    {QAbstractSocket::ProxyConnectionRefusedError, TCP_FAILED_TO_CONNECT},
    {QAbstractSocket::ProxyNotFoundError, TCP_FAILED_TO_CONNECT},
};

// Removes every signal connection before aborting, so no handler runs for the abort's own
// disconnect. Deletion is deferred because this may run inside one of the socket's signals. A null
// pointer is allowed because the QPointer may already be empty.
void dropSocket(QTcpSocket *socket)
{
    if (!socket)
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

int TcpConnectErrorCode(int qtError)
{
    // A linear search of the table. Any error it does not list, such as UnknownSocketError, gives
    // TCP_GENERAL_IO_ERROR.
    for (const auto &[error, code] : connectErrorTable)
        if (error == qtError)
            return code;
    return TCP_GENERAL_IO_ERROR;
}

int ConnectToTCPServer(unsigned *handle, int port, const std::string &server, TcpCallback cb,
                       void *callbackData, int timeoutMs)
{
    // Rejects the request before a socket exists; port 0 or 70000, for example, gives
    // TCP_INVALID_PARAMETER.
    if (server.empty() || port <= 0 || port > 65535)
        return TCP_INVALID_PARAMETER;
    auto *socket = new QTcpSocket();
    // The connect is asynchronous; the loop below drives it. The loop ends on success, on failure
    // (Unconnected), at the deadline or on a quit request.
    socket->connectToHost(QString::fromStdString(server), static_cast<quint16>(port));
    // Wait with the event loop running so the window keeps painting.
    const double deadline = Timer() + timeoutMs / 1000.0;
    // A close of the window ends the wait at once: the program is on its way out.
    while (socket->state() != QAbstractSocket::ConnectedState &&
           socket->state() != QAbstractSocket::UnconnectedState && !QuitRequested()) {
        const double left = deadline - Timer();
        if (left <= 0)
            break;
        WaitForEvents(left);
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // Still connecting at the deadline (a server that never accepts): a time-out.
        const int code = TcpConnectErrorCode(socket->state() == QAbstractSocket::UnconnectedState
                                                 ? socket->error()
                                                 : QAbstractSocket::SocketTimeoutError);
        dropSocket(socket);
        return code;
    }
    const unsigned h = nextHandle++;
    connections[h] = Connection{socket, cb, callbackData, false, {}, {}};
    // Wired only after insertion, so the lambdas' lookups find the entry.
    wire(h, connections[h]);
    *handle = h;
    // TCP_CONNECT reaches the handler synchronously, before this function returns the handle.
    if (cb)
        cb(h, TCP_CONNECT, 0, callbackData);
    return 0;
}

int DisconnectFromTCPServer(unsigned handle)
{
    // The capture is ended first so the socket is no longer held when it is aborted and deleted.
    if (auto it = connections.find(handle);
        it != connections.end() && CapturedDevice() == it->second.socket)
        EndLinkCapture();
    auto it = connections.find(handle);
    if (it == connections.end())
        return TCP_INVALID_PARAMETER;
    dropSocket(it->second.socket);
    connections.erase(it);
    return 0;
}

int ClientTCPWrite(unsigned handle, const void *buf, int n, int timeoutMs)
{
    Connection *c = find(handle);
    // Returns n on success. A captured, closed or unknown connection fails without sending
    // anything.
    if (!c || c->socket->state() != QAbstractSocket::ConnectedState || n < 0)
        return TCP_WRITE_FAILED;
    const char *bytes = static_cast<const char *>(buf);
    // With nothing queued before it, a request goes straight to the socket: the toolkit's own
    // path arms and disarms a write notifier around it, two wakes of the event loop each time.
    // What the kernel does not take (or an error) goes the toolkit's way, which reports it.
    qint64 direct = 0;
    // The direct path is tried only when nothing is queued, so these bytes cannot overtake older
    // queued ones.
    if (c->socket->bytesToWrite() == 0 && n > 0) {
        direct = SendWithoutWaiting(c->socket->socketDescriptor(), bytes, n);
    }
    if (direct < n) {
        // Only the part the kernel did not take is queued. For example, n = 100 with 60 sent
        // directly queues 40 bytes from offset 60.
        if (c->socket->write(bytes + direct, n - direct) < 0)
            return TCP_WRITE_FAILED;
        c->socket->flush();
    }
    // Whatever the kernel did not take leaves while events are processed; wait for it.
    const double deadline = Timer() + timeoutMs / 1000.0;
    // The connection is looked up again on every pass because processing events may disconnect it
    // or hand it to the capture. With timeoutMs 0 there is no wait, and anything still queued
    // means failure.
    while ((c = find(handle)) && c->socket->bytesToWrite() > 0 && Timer() < deadline)
        WaitForEvents(deadline - Timer());
    if (!c || c->socket->bytesToWrite() > 0)
        return TCP_WRITE_FAILED;
    return n;
}

int ClientTCPRead(unsigned handle, void *buf, int n, int timeoutMs)
{
    const double deadline = Timer() + timeoutMs / 1000.0;
    for (;;) {
        // Data already buffered is returned before the closed state is checked, so bytes that
        // arrived before a peer close are still read. Time running out with nothing received
        // returns 0.
        Connection *c = find(handle);
        if (!c)
            return TCP_READ_FAILED;
        if (c->socket->bytesAvailable() > 0) {
            const qint64 got = c->socket->read(static_cast<char *>(buf), n);
            return got < 0 ? TCP_READ_FAILED : static_cast<int>(got);
        }
        if (c->socket->state() != QAbstractSocket::ConnectedState)
            return TCP_CONNECTION_CLOSED;
        const double left = deadline - Timer();
        if (left <= 0)
            return 0;
        WaitForEvents(left);
    }
}

int TcpBytesAvailable(unsigned handle)
{
    Connection *c = find(handle);
    return c ? static_cast<int>(c->socket->bytesAvailable()) : TCP_INVALID_PARAMETER;
}

bool BeginTcpCapture(unsigned handle)
{
    // Only a live, uncaptured connection can be handed over. Its own handlers are detached so the
    // capture alone sees incoming data.
    Connection *c = find(handle);
    if (!c || c->socket->state() != QAbstractSocket::ConnectedState)
        return false;
    QObject::disconnect(c->onReady);
    QObject::disconnect(c->onClosed);
    QTcpSocket *socket = c->socket;
    const bool started =
        StartCapture(socket, socket->socketDescriptor(), false, [handle](bool lost) {
            // By the time the capture ends, the connection may have been dropped, so it is found
            // again by handle. Then it is rewired, and a close during the capture is reported.
            auto it = connections.find(handle);
            if (it == connections.end() || !it->second.socket)
                return;
            wire(handle, it->second);
            if (lost || it->second.socket->state() != QAbstractSocket::ConnectedState)
                peerClosed(handle);
        });
    // If the capture did not start, the handlers are restored so the connection behaves as before.
    if (!started)
        wire(handle, *c);
    return started;
}

// Drops every connection, including one the capture held, since the capture is ended first.
void ResetTcp()
{
    EndLinkCapture();
    for (auto &entry : connections)
        dropSocket(entry.second.socket);
    connections.clear();
}
