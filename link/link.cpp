#include "link/link.h"

#include "connection/link_settings.h"
#include "link/codec.h"
#include "link/diagnostics.h"
#include "link/front_end.h"
#include "link/reconnect.h"
#include "link/run_flag.h"
#include "link/stream.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/link_capture.h"
#include "platform/serial.h"
#include "platform/tcp.h"

#include <algorithm>
#include <cmath>
#include <utility>

int16_t LinkOpenResult;
std::string LinkErrorText;
unsigned TcpHandle;
uint16_t TcpConnected;
int32_t RxCount;
int32_t RxRemaining;
int64_t StreamFrameTime;
uint32_t StrayBytes;
uint32_t ExcessBytes;
uint16_t ExcessCommand;

namespace {

// The shortest sleep of a wait turn: a wait that reaches its time-out exactly sleeps this long
// once more rather than spinning until the clock moves past it.
constexpr double MinWaitTurn = 0.001;
// A stream wait has no time-out; it only needs to look at RunFlag now and then when idle.
constexpr double StreamWaitTurn = 0.1;
// While frames are queued the run takes them without waiting, but events (STOP, painting)
// still get a turn this often.
constexpr double StreamEventSpacing = 0.008;
// A frame held back for the bytes after it is given out when none have come for this long.
constexpr double StreamQuietRelease = 0.05;

const std::pair<int, const char *> serialErrorTexts[] = {
    {-1, "Unknown system error"}, {-2, "Invalid port number"},
    {-3, "Port is not open"},     {-4, "Unknown I/0 error"},
    {-5, "RS-232 error!"},        {-6, "No serial port found"},
    {-7, "Cannot open port"},     {-99, "Timeout"},
};

const std::pair<int, const char *> tcpErrorTexts[] = {
    {-1, "UnableToRegisterService"},
    {-2, "UnableToEstablishConnection"},
    {-3, "ExistingServer"},
    {-4, "FailedToConnect"},
    {-5, "ServerNotRegistered"},
    {-6, "TooManyConversations"},
    {-7, "ReadFailed"},
    {-8, "WriteFailed"},
    {-9, "InvalidParameter"},
    {-10, "OutOfMemory"},
    {-11, "TimeOutError "},
    {-12, "NoConnectionEstablished "},
    {-13, "GeneralIOErr"},
    {-14, "ConnectionClosed"},
    {-15, "UnableToLoadWinsockDLL"},
    {-16, "IncorrectWinsockDLLVersion"},
    {-17, "NetworkSubsystemNotReady "},
    {-18, "ConnectionsStillOpen"},
    {-19, "DisconnectPending"},
    {-20, "InfoNotAvailable"},
};

template <size_t N>
std::string lookUp(const std::pair<int, const char *> (&table)[N], int code, const char *other)
{
    for (const auto &[c, text] : table)
        if (c == code)
            return text;
    return other;
}

// Set by a WriteFrame on TCP: the reply count is already armed, and arming it again would lose
// bytes that came back during the write.
bool armedByWrite = false;
// Until when the data-ready handler's reads may wait for more bytes: the end of the timed wait
// in progress. Outside one (idle, stream) they take only what has arrived.
double handlerReadDeadline = 0.0;
bool handlerMayWait = false;

// A triggered run is under way: every byte that arrives belongs to the stream.
bool streaming = false;
// The run's bytes are read by the reader thread (platform/link_capture.h), not here.
bool runCaptured = false;
// The run has stopped and has taken every byte that arrived before the stop.
bool stopCollected = false;
double lastEventTurn = 0.0;
double lastStreamBytes = 0.0;
uint8_t piece[StreamPieceBytes];
bool quietLink = false;
bool lostLinkEndsWaits = false;
bool skippedBytesEndStreamWaits = false;
// A reply came whole: bytes dropped from now until the next request are more than it had.
bool afterReply = false;
bool quitEndsWaits = false;

bool waitAbandoned()
{
    return quitEndsWaits && QuitRequested();
}

bool isTcp()
{
    return LinkSettings.CommunicationProtocol == 1;
}

void armTcpReply()
{
    RxRemaining = FrameBytes;
    RxCount = FrameBytes;
}

int handlerReadTimeoutMs()
{
    if (!handlerMayWait)
        return 0;
    const double ms = std::ceil((handlerReadDeadline - Timer()) * 1000.0);
    return static_cast<int>(std::clamp(ms, 0.0, static_cast<double>(TcpReadTimeoutMs)));
}

void noteExcess(int bytes)
{
    if (!afterReply || bytes <= 0)
        return;
    if (ExcessBytes == 0)
        ExcessCommand = static_cast<uint16_t>(TxFrame[2] << 8 | TxFrame[3]);
    ExcessBytes += static_cast<uint32_t>(bytes);
}

void dropIncoming(unsigned handle, bool stray = true)
{
    uint8_t scratch[FrameBufferSize];
    while (TcpBytesAvailable(handle) > 0) {
        const int got = ClientTCPRead(handle, scratch, FrameBufferSize, 0);
        if (got <= 0)
            return;
        if (stray)
            StrayBytes += static_cast<uint32_t>(got);
        noteExcess(got);
    }
}

// The link in use is gone: the server closed the connection, or the serial device vanished.
bool linkGone()
{
    return LinkCaptureLost() || (isTcp() ? TcpHandle == 0 : !IsComOpen(LinkSettings.ComPort));
}

bool awaitingTcpReply(unsigned handle)
{
    return RxRemaining > 0 && isTcp() && handle == TcpHandle && RxCount - RxRemaining >= 0 &&
           RxCount <= FrameBufferSize;
}

// Everything the connection holds, in large pieces, as far as the stream has room.
void pullTcpStream(unsigned handle)
{
    for (int room; (room = StreamRoomBytes()) > 0;) {
        const int available = TcpBytesAvailable(handle);
        if (available <= 0)
            return;
        const int got = ClientTCPRead(handle, piece, std::min(available, room), 0);
        if (got <= 0)
            return;
        StreamPut(piece, got, MonotonicMs());
        lastStreamBytes = Timer();
    }
}

void pullSerialStream()
{
    for (int room; (room = StreamRoomBytes()) > 0;) {
        const int queued = GetInQLen(LinkSettings.ComPort);
        if (queued <= 0)
            return;
        const int got = ComRd(LinkSettings.ComPort, piece, std::min(queued, room));
        if (got <= 0)
            return;
        StreamPut(piece, got, MonotonicMs());
        lastStreamBytes = Timer();
    }
}

// Pieces the reader thread stamped, as far as the stream has room. False while some remain or
// the reader still runs.
bool pullCaptured()
{
    int64_t arrival = 0;
    for (int room; (room = StreamRoomBytes()) > 0;) {
        const int got = TakeCapturedBytes(piece, room, &arrival);
        if (got <= 0)
            break;
        StreamPut(piece, got, arrival);
        lastStreamBytes = Timer();
    }
    return !LinkCaptureActive() && !CapturedBytesWaiting();
}

// The stream's bytes so far into frames. True when nothing more is there to take now: the
// reader's pieces are all in, and where no reader had the device (the capture could not start)
// what the device holds is too.
bool pullStream()
{
    if (!pullCaptured())
        return false;
    if (runCaptured)
        return true;
    if (!isTcp())
        pullSerialStream();
    else if (TcpHandle != 0)
        pullTcpStream(TcpHandle);
    return StreamRoomBytes() > 0;
}

bool takeStreamFrame()
{
    if (!StreamTakeFrame(RxBuffer, &StreamFrameTime))
        return false;
    RxCount = FrameBytes;
    RxRemaining = 0;
    NoteReplyReceived(RxBuffer, FrameBytes); // the diagnostics count the stream's frames too
    return true;
}

// Reply bytes into RxBuffer while they are awaited, otherwise dropped. Nested calls (from the
// events processed here) continue the same fill through RxRemaining and RxCount. Bytes beyond
// a completed reply stay queued: on a stream they are the next frame.
void readIncoming(unsigned handle)
{
    // No events are processed here: a nested data-ready event could only find the bytes gone.
    if (streaming && isTcp() && handle == TcpHandle) {
        pullStream();
        return;
    }
    if (!awaitingTcpReply(handle)) {
        dropIncoming(handle);
        return;
    }
    int failures = 0;
    while (awaitingTcpReply(handle)) {
        const int got = ClientTCPRead(handle, RxBuffer + (RxCount - RxRemaining), RxRemaining,
                                      handlerReadTimeoutMs());
        if (got > 0) {
            RxRemaining -= got;
            failures = 0;
        } else if (++failures >= HandlerReadAttempts) {
            return;
        }
        // Only a reply still short of bytes needs events; a whole one goes back to its wait.
        if (awaitingTcpReply(handle))
            ProcessSystemEvents();
    }
}

// Bytes can arrive while the handler runs, and Qt announces none of them again: look for them.
void collectStrandedBytes()
{
    if (RxRemaining > 0 && TcpHandle != 0 && TcpBytesAvailable(TcpHandle) > 0)
        TcpLinkEvent(TcpHandle, TCP_DATAREADY, 0, nullptr);
}

void takeSerialBytes(int queued)
{
    int n = std::clamp(queued, 0, FrameBufferSize);
    if (n > 0)
        n = std::max(0, ComRd(LinkSettings.ComPort, RxBuffer, n));
    RxCount = n;
    RxRemaining = FrameBytes - n;
}

void serialWait(double timeout)
{
    const double start = Timer();
    double elapsed = 0.0;
    int queued = 0;
    bool first = true;
    do {
        // Bytes already queued must not wait for an event that never comes.
        WaitForEvents(std::exchange(first, false) ? 0.0 : std::max(timeout - elapsed, MinWaitTurn));
        queued = GetInQLen(LinkSettings.ComPort);
        elapsed = Timer() - start;
    } while (elapsed <= timeout && queued < FrameBytes && !waitAbandoned() &&
             !(lostLinkEndsWaits && linkGone()));
    takeSerialBytes(queued);
}

void tcpWait(double timeout)
{
    const double start = Timer();
    const double outerDeadline = std::exchange(handlerReadDeadline, start + timeout);
    const bool outerMayWait = std::exchange(handlerMayWait, true);
    double elapsed = 0.0;
    bool first = true;
    while (RxRemaining > 0) {
        WaitForEvents(std::exchange(first, false) ? 0.0 : std::max(timeout - elapsed, MinWaitTurn));
        collectStrandedBytes();
        elapsed = Timer() - start;
        // A closed connection sends nothing more: no reason to wait out the time-out.
        if (elapsed > timeout || waitAbandoned() || (lostLinkEndsWaits && TcpHandle == 0))
            break;
    }
    handlerReadDeadline = outerDeadline;
    handlerMayWait = outerMayWait;
}

} // namespace

int BaudRate(unsigned baudIndex)
{
    static constexpr int rates[] = {9600, 19200, 38400, 57600, 115200};
    return baudIndex < std::size(rates) ? rates[baudIndex] : 19200;
}

std::string SerialOpenErrorText(int code)
{
    return lookUp(serialErrorTexts, code, "RS-232 error!");
}

std::string TcpConnectErrorText(int code)
{
    return lookUp(tcpErrorTexts, code, "Connection to server failed");
}

void ShowLinkStatus(const std::string &text)
{
    Front().ShowLinkStatus(text);
}

void SetQuietLink(bool quiet)
{
    quietLink = quiet;
}

void SetLostLinkEndsWaits(bool on)
{
    lostLinkEndsWaits = on;
}

void SetSkippedBytesEndStreamWaits(bool on)
{
    skippedBytesEndStreamWaits = on;
}

void SetQuitEndsReplyWaits(bool on)
{
    quitEndsWaits = on;
}

bool ReplyWaitsAbandoned()
{
    return waitAbandoned();
}

void AwaitReplyOnItsWay(double seconds)
{
    const bool ends = std::exchange(quitEndsWaits, false);
    if (!isTcp()) {
        // What the abandoned wait took is the reply's start; the rest follows in the queue.
        const int had = std::clamp(RxCount, 0, FrameBytes);
        const double start = Timer();
        while (GetInQLen(LinkSettings.ComPort) < FrameBytes - had && Timer() - start <= seconds &&
               !(lostLinkEndsWaits && linkGone()))
            WaitForEvents(MinWaitTurn * 5);
        const int queued = GetInQLen(LinkSettings.ComPort);
        const int n = std::clamp(std::min(queued, FrameBufferSize - had), 0, FrameBufferSize);
        const int got = n > 0 ? std::max(0, ComRd(LinkSettings.ComPort, RxBuffer + had, n)) : 0;
        RxCount = had + got;
        RxRemaining = FrameBytes - RxCount;
    } else if (RxRemaining > 0) {
        tcpWait(seconds);
    }
    quitEndsWaits = ends;
    afterReply = RxRemaining == 0;
    if (RxRemaining == 0)
        NoteReplyReceived(RxBuffer, FrameBytes);
}

void OpenSerialLink()
{
    RunFlag = 0;
    const int port = LinkSettings.ComPort;
    CloseCom(port);
    const int result = OpenComConfig(port, BaudRate(LinkSettings.BaudIndex), SerialQueueSize);
    LinkOpenResult = static_cast<int16_t>(std::max(result, -32768));
    if (result < 0) {
        LinkErrorText =
            ComOpenFailureText().empty() ? SerialOpenErrorText(result) : ComOpenFailureText();
        if (!quietLink)
            ShowLinkStatus(LinkErrorText);
        return;
    }
    SetComLostHandler(NoteComPortLost);
    // Reads and writes of this port never block, so there is no port time-out to set; the port
    // opens without handshake.
    FlushInQ(port);
    FlushOutQ(port);
}

void ConnectTcpLink()
{
    if (TcpConnected)
        DisconnectTcpLink();
    if (!quietLink)
        Front().WaitCursor(true);
    unsigned handle = 0;
    const int result = ConnectToTCPServer(&handle, LinkSettings.PortNumber, LinkSettings.Server,
                                          TcpLinkEvent, nullptr, TcpConnectTimeoutMs);
    TcpHandle = handle;
    LinkOpenResult = static_cast<int16_t>(std::max(result, -32768));
    if (!quietLink)
        Front().WaitCursor(false);
    if (result < 0) {
        LinkErrorText = TcpConnectErrorText(result);
        if (!quietLink)
            ShowLinkStatus(LinkErrorText);
        TcpConnected = 0;
    } else {
        TcpConnected = 1;
    }
}

void DisconnectTcpLink()
{
    if (TcpConnected)
        DisconnectFromTCPServer(TcpHandle);
    TcpConnected = 0;
    TcpHandle = 0;
}

void FlushLink()
{
    ResetLinkCapture(); // the stream's bytes are flushed like the queue's
    if (isTcp())
        return;
    FlushInQ(LinkSettings.ComPort);
    FlushOutQ(LinkSettings.ComPort);
}

void WriteFrame(int tcpWriteTimeoutMs)
{
    // A request ends the sensor's stream; what follows is its reply.
    streaming = false;
    ResetLinkCapture();
    NoteRequestSent(TxFrame);
    if (!isTcp()) {
        afterReply = false;
        ComWrt(LinkSettings.ComPort, TxFrame, FrameBytes);
        return;
    }
    // Whatever is queued before the request leaves cannot be its reply.
    if (TcpHandle != 0)
        dropIncoming(TcpHandle, false);
    afterReply = false;
    armTcpReply();
    armedByWrite = true;
    ClientTCPWrite(TcpHandle, TxFrame, FrameBytes, tcpWriteTimeoutMs);
}

void AwaitReply(double timeoutSeconds)
{
    if (!isTcp()) {
        serialWait(timeoutSeconds);
    } else {
        if (!std::exchange(armedByWrite, false))
            armTcpReply();
        tcpWait(timeoutSeconds);
    }
    afterReply = RxRemaining == 0;
    if (RxRemaining == 0)
        NoteReplyReceived(RxBuffer, FrameBytes);
    else
        NoteTimeout(RxBuffer, std::clamp(FrameBytes - RxRemaining, 0, FrameBytes));
}

void ExchangeFrame(double timeoutSeconds, int tcpWriteTimeoutMs)
{
    FlushLink();
    WriteFrame(tcpWriteTimeoutMs);
    AwaitReply(timeoutSeconds);
}

void BeginStreamCapture()
{
    afterReply = false;
    ResetStream();
    // Frames that came back while the start request was still being written were taken as
    // its reply: they are the stream's first bytes.
    if (isTcp() && std::exchange(armedByWrite, false) && RxCount == FrameBytes &&
        RxRemaining < FrameBytes) {
        StreamPut(RxBuffer, FrameBytes - std::max(RxRemaining, 0), MonotonicMs());
    }
    RxRemaining = 0;
    streaming = true;
    stopCollected = false;
    runCaptured = isTcp() ? BeginTcpCapture(TcpHandle) : BeginComCapture(LinkSettings.ComPort);
    lastEventTurn = Timer();
    lastStreamBytes = lastEventTurn;
}

void EndStreamCapture()
{
    ResetLinkCapture();
    streaming = false;
    ResetStream();
    // Frames the sensor still sends are nobody's reply: dropped like other unexpected bytes.
    RxRemaining = 0;
}

void AwaitStreamFrame()
{
    armedByWrite = false;
    bool idle = false;
    const uint64_t skippedBefore = StreamSkippedBytes;
    for (;;) {
        // The loss is told through the link's usual handler, as when it is read here.
        if (LinkCaptureLost()) {
            EndLinkCapture();
            // A stream has no time-out of its own to show first: the run says the loss at once
            // rather than going on as if the sensor merely had no frames.
            ShowLinkLossNow();
        }
        // A lost link ends the run like a stop: nothing more can come.
        if (RunFlag != 0 && lostLinkEndsWaits && linkGone())
            RunFlag = 0;
        if (RunFlag != 0) {
            if (StreamFramesWaiting() == 0 || Timer() - lastEventTurn >= StreamEventSpacing) {
                if (idle)
                    RepaintIfDue();
                WaitForEvents(idle ? StreamWaitTurn : 0.0);
                lastEventTurn = Timer();
            }
            pullStream();
        } else if (!stopCollected) {
            // Every byte that came before the stop is part of the run, those the system still
            // held among them; what the stream held back is decided with the bytes there are.
            EndLinkCapture();
            stopCollected = pullStream() && StreamRelease();
        }
        if (takeStreamFrame())
            return;
        if (RunFlag == 0) {
            if (!stopCollected)
                continue; // the frame queue was full: it has room now
            // Over: what is left is a frame the stop cut short, nobody's row.
            RxCount = 0;
            RxRemaining = FrameBytes;
            return;
        }
        if (skippedBytesEndStreamWaits && StreamSkippedBytes != skippedBefore) {
            RxCount = 0;
            RxRemaining = FrameBytes;
            return;
        }
        if (StreamPartialBytes() >= FrameBytes && Timer() - lastStreamBytes >= StreamQuietRelease)
            StreamRelease();
        idle = StreamFramesWaiting() == 0;
    }
}

bool LinkGone()
{
    return linkGone();
}

int LinkBytesWaiting()
{
    if (!isTcp())
        return std::max(GetInQLen(LinkSettings.ComPort), 0);
    return TcpHandle != 0 ? std::max(TcpBytesAvailable(TcpHandle), 0) : 0;
}

void DrainLink(double quietSeconds, double maxSeconds)
{
    const double start = Timer();
    double lastByte = start;
    uint8_t scratch[FrameBufferSize];
    afterReply = false;
    for (double now = start;
         now - lastByte < quietSeconds && now - start < maxSeconds && !linkGone(); now = Timer()) {
        const uint32_t strays = StrayBytes;
        WaitForEvents(std::min(quietSeconds, 0.01));
        int got = static_cast<int>(StrayBytes - strays);
        if (!isTcp()) {
            if (const int queued = GetInQLen(LinkSettings.ComPort); queued > 0)
                got += ComRd(LinkSettings.ComPort, scratch, std::min(queued, FrameBufferSize));
        } else if (TcpHandle != 0 && TcpBytesAvailable(TcpHandle) > 0) {
            got += ClientTCPRead(TcpHandle, scratch, FrameBufferSize, 0);
        }
        if (got > 0)
            lastByte = Timer();
    }
}

int TcpLinkEvent(unsigned handle, int event, int, void *)
{
    switch (event) {
    case TCP_DISCONNECT: {
        // A retry's own connection that closes again is just a failed retry.
        const bool announce = !quietLink;
        if (announce)
            Front().Message("TCP Client", "Server has closed connection!");
        const bool inUse = handle == TcpHandle;
        if (inUse) {
            TcpHandle = 0;
            TcpConnected = 0;
        }
        DisconnectFromTCPServer(handle); // nothing more can come from it
        if (announce && inUse)
            NoteLinkLost("server closed the connection");
        break;
    }
    case TCP_DATAREADY:
        readIncoming(handle);
        break;
    default:
        break;
    }
    return 0;
}

void ResetLinkState()
{
    LinkOpenResult = 0;
    LinkErrorText.clear();
    TcpHandle = 0;
    TcpConnected = 0;
    RxCount = 0;
    RxRemaining = 0;
    armedByWrite = false;
    handlerReadDeadline = 0.0;
    handlerMayWait = false;
    streaming = false;
    runCaptured = false;
    stopCollected = false;
    StreamFrameTime = 0;
    StrayBytes = 0;
    ExcessBytes = 0;
    ExcessCommand = 0;
    afterReply = false;
    ResetLinkCapture();
    ResetStream();
    quietLink = false;
    lostLinkEndsWaits = false;
    skippedBytesEndStreamWaits = false;
    ResetReconnectState();
}
