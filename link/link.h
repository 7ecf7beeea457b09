// Sensor link: the serial port and the TCP client, and the reply waits on them.
// Settings come from LinkSettings; CommunicationProtocol picks the branch of every operation.
#pragma once

#include <cstdint>
#include <string>

extern int16_t LinkOpenResult;    // result of the last open or connect; negative: failure
extern std::string LinkErrorText; // name of the last open or connect failure
extern unsigned TcpHandle;        // 0 when no connection (or the server closed it)
extern uint16_t TcpConnected;     // 1 while a TCP connection is up
// Serial: bytes that were queued when the last wait ended (all read into RxBuffer).
// TCP: the expected reply length while a wait is armed; the handler stores at RxCount-RxRemaining.
extern int32_t RxCount;
// Reply bytes still missing: 0 a complete 36-byte reply, positive missing, negative (serial)
// more than 36 bytes were queued. On TCP a positive value also means "bytes are awaited".
extern int32_t RxRemaining;

constexpr int SerialQueueSize = 1024;
constexpr double ReplyTimeout = 3.0;       // seconds
constexpr double TcpIdentifyTimeout = 5.0; // seconds
constexpr int TcpWriteTimeoutMs = 2000;
constexpr int TcpIdentifyWriteTimeoutMs = 5000;
constexpr int TcpConnectTimeoutMs = 5000;
constexpr int TcpReadTimeoutMs = 5000;
// Failed reads in a row after which the data-ready handler leaves the rest to the waiting
// operation's time-out instead of polling a dead or silent connection.
constexpr int HandlerReadAttempts = 3;

// Baud rate of a baud index: 9600, 19200, 38400, 57600, 115200; any other index 19200.
int BaudRate(unsigned baudIndex);
// The names of open and connect failures, exactly as the status fields show them.
std::string SerialOpenErrorText(int code);
std::string TcpConnectErrorText(int code);
// Writes `text` into both status fields (DATAP and INTERFACEP).
void ShowLinkStatus(const std::string &text);

// While set (the retries after a lost link), open and connect failures leave the status fields
// and the cursor alone, and a server that closes the connection is not announced.
void SetQuietLink(bool quiet);
// While set, a reply's wait ends as soon as the user asked the program to end: for exchanges
// whose answer nobody will look at then (the identification); a transfer is always finished.
void SetQuitEndsReplyWaits(bool on);
// True when a quit request ended (or would end) a reply's wait now: SetQuitEndsReplyWaits is on
// and the quit was asked for.
bool ReplyWaitsAbandoned();
// After a wait that a quit request ended: the reply still armed is awaited at most `seconds`
// more, whatever the quit request says (an echo on its way still counts). Nothing when no reply
// is armed any more.
void AwaitReplyOnItsWay(double seconds);

// While set (the command line), a lost link (server closed, device vanished) ends a reply's
// wait and a stream's at once; otherwise they run on as if the sensor were silent.
void SetLostLinkEndsWaits(bool on);
// While set (the command line), a stream's wait also ends when bytes were skipped without a
// frame (RxRemaining stays FrameBytes), so the caller can count a stream of garbage.
void SetSkippedBytesEndStreamWaits(bool on);
// Clears RunFlag, closes and reopens the COM port at the baud index's rate. Sets
// LinkOpenResult; on failure LinkErrorText and both status fields.
void OpenSerialLink();
// Connects to LinkSettings' server and port (an existing connection is closed first), at most
// 5000 ms with the wait cursor. Sets LinkOpenResult, TcpHandle, TcpConnected, on failure
// LinkErrorText and both status fields.
void ConnectTcpLink();
void DisconnectTcpLink();
// Serial: discards both queues. TCP: nothing.
void FlushLink();
// Sends TxFrame bytes 0..35; the result is not examined. On TCP the reply count is armed first,
// so a reply that comes back while a slow write is still being pushed out is kept.
void WriteFrame(int tcpWriteTimeoutMs);
// Waits for the reply to a request just written; sets RxCount and RxRemaining.
void AwaitReply(double timeoutSeconds);
// Flushes (serial), writes TxFrame and waits for the reply; sets RxCount and RxRemaining.
void ExchangeFrame(double timeoutSeconds, int tcpWriteTimeoutMs);
// A triggered run's stream: from Begin to End every byte that arrives on the link is kept and
// cut into frames (link/stream.h); outside it bytes nobody awaits are dropped.
void BeginStreamCapture();
void EndStreamCapture();
// The next frame the sensor sent by itself into RxBuffer (RxRemaining 0), its arrival in
// StreamFrameTime; waits without time-out until there is one or RunFlag is 0. After a stop it
// still gives out every frame of the bytes that had arrived by then (those the system still
// held included), then leaves RxRemaining at FrameBytes; RxRemaining is 0 only with a frame
// taken now.
void AwaitStreamFrame();
// When the last byte of the frame AwaitStreamFrame gave was read: MonotonicMs (platform/clock.h),
// which the run turns into its row time.
extern int64_t StreamFrameTime;
// Bytes that came while no reply was awaited and were dropped (TCP), since ResetLinkState.
extern uint32_t StrayBytes;
// Of those, the bytes that followed a whole reply before the next request (a reply longer than
// 36 bytes), and the command of the request whose reply they followed.
extern uint32_t ExcessBytes;
extern uint16_t ExcessCommand;
// True when the link in use is gone: the server closed the connection or the device vanished.
bool LinkGone();
// Bytes received and not yet read.
int LinkBytesWaiting();
// Reads and drops whatever arrives until the line has been quiet for `quietSeconds` (at most
// `maxSeconds` in all): frames of a stream the sensor was still sending.
void DrainLink(double quietSeconds, double maxSeconds);
// The TCP connection's event handler: connect, disconnect (message box, TcpHandle and
// TcpConnected cleared) and data ready (reply bytes into RxBuffer, others dropped).
int TcpLinkEvent(unsigned handle, int event, int error, void *callbackData);
void ResetLinkState();
