/*
 * Drives the link layer against real ptys and loopback sockets with a simulated sensor on the
 * other end. Table tests pin the exact serial and TCP error texts and the mapping from Qt's error
 * enums to those codes. LinkTest cases open, fail to open and reconnect, and LinkBoth runs each
 * exchange scenario once per link through the fixture's SetUp. Most exchanges follow one order:
 * BuildRequest fills TxFrame, ExchangeFrame writes it and waits, and RxRemaining, RxCount and
 * RxBuffer hold what came back. UseTimeLapse speeds up the shared clock, so
 * SetTimerSource(nullptr) must undo it before later assertions or tests read real time.
 */
#include "link/diagnostics.h"
#include "link/transactions.h"
#include "platform/tcp.h"
#include "tests/link/link_fixture.h"

#include <QAbstractSocket>
#include <QApplication>
#include <QSerialPort>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- The error tables --------------------------------------------------------------------

struct TextCase {
    // Selects which table is checked: TcpConnectErrorText when true, SerialOpenErrorText when
    // false.
    bool tcp;
    int code;
    const char *text;
};

class ErrorText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, NamesTheCodeExactly)
{
    const TextCase c = GetParam();
    // The texts are compared exactly, trailing spaces included, since these same strings reach the
    // status fields.
    EXPECT_EQ(c.text, c.tcp ? TcpConnectErrorText(c.code) : SerialOpenErrorText(c.code));
}

// The serial cases end with -8 and -100, codes outside the named ones, which read as the same
// generic text that -5 has.
INSTANTIATE_TEST_SUITE_P(
    Serial, ErrorText,
    testing::Values(TextCase{false, -1, "Unknown system error"},
                    TextCase{false, -2, "Invalid port number"},
                    TextCase{false, -3, "Port is not open"},
                    TextCase{false, -4, "Unknown I/0 error"}, TextCase{false, -5, "RS-232 error!"},
                    TextCase{false, -6, "No serial port found"},
                    TextCase{false, -7, "Cannot open port"}, TextCase{false, -99, "Timeout"},
                    TextCase{false, -8, "RS-232 error!"}, TextCase{false, -100, "RS-232 error!"}));

// Both -21 and -99 read "Connection to server failed"; several texts carry a trailing space that
// the exact comparison requires.
INSTANTIATE_TEST_SUITE_P(
    Tcp, ErrorText,
    testing::Values(
        TextCase{true, -1, "UnableToRegisterService"},
        TextCase{true, -2, "UnableToEstablishConnection"}, TextCase{true, -3, "ExistingServer"},
        TextCase{true, -4, "FailedToConnect"}, TextCase{true, -5, "ServerNotRegistered"},
        TextCase{true, -6, "TooManyConversations"}, TextCase{true, -7, "ReadFailed"},
        TextCase{true, -8, "WriteFailed"}, TextCase{true, -9, "InvalidParameter"},
        TextCase{true, -10, "OutOfMemory"}, TextCase{true, -11, "TimeOutError "},
        TextCase{true, -12, "NoConnectionEstablished "}, TextCase{true, -13, "GeneralIOErr"},
        TextCase{true, -14, "ConnectionClosed"}, TextCase{true, -15, "UnableToLoadWinsockDLL"},
        TextCase{true, -16, "IncorrectWinsockDLLVersion"},
        TextCase{true, -17, "NetworkSubsystemNotReady "},
        TextCase{true, -18, "ConnectionsStillOpen"}, TextCase{true, -19, "DisconnectPending"},
        TextCase{true, -20, "InfoNotAvailable"}, TextCase{true, -21, "Connection to server failed"},
        TextCase{true, -99, "Connection to server failed"}));

// The platform's translation of Qt's errors: what a user reads for each failure.
struct QtErrorCase {
    bool tcp;
    int qtError;
    const char *text;
};

class QtErrorMapping : public testing::TestWithParam<QtErrorCase> {};

TEST_P(QtErrorMapping, ReadsAsTheNamedFailure)
{
    const QtErrorCase c = GetParam();
    // Each case goes through both steps a user sees: the Qt error becomes a link code, and that
    // code becomes the text, so a wrong code shows up as a wrong text.
    if (c.tcp)
        EXPECT_EQ(c.text, TcpConnectErrorText(TcpConnectErrorCode(c.qtError)));
    else
        EXPECT_EQ(c.text, SerialOpenErrorText(SerialOpenErrorCode(c.qtError)));
}

INSTANTIATE_TEST_SUITE_P(
    Serial, QtErrorMapping,
    testing::Values(QtErrorCase{false, QSerialPort::DeviceNotFoundError, "No serial port found"},
                    QtErrorCase{false, QSerialPort::PermissionError, "Cannot open port"},
                    QtErrorCase{false, QSerialPort::OpenError, "Cannot open port"},
                    QtErrorCase{false, QSerialPort::UnsupportedOperationError,
                                "Invalid port number"},
                    QtErrorCase{false, QSerialPort::NotOpenError, "Port is not open"},
                    QtErrorCase{false, QSerialPort::TimeoutError, "Timeout"},
                    QtErrorCase{false, QSerialPort::ResourceError, "Unknown I/0 error"},
                    QtErrorCase{false, QSerialPort::UnknownError, "Unknown system error"}));

INSTANTIATE_TEST_SUITE_P(
    Tcp, QtErrorMapping,
    testing::Values(QtErrorCase{true, QAbstractSocket::ConnectionRefusedError,
                                "UnableToEstablishConnection"},
                    QtErrorCase{true, QAbstractSocket::HostNotFoundError, "FailedToConnect"},
                    QtErrorCase{true, QAbstractSocket::SocketTimeoutError, "TimeOutError "},
                    QtErrorCase{true, QAbstractSocket::NetworkError, "NoConnectionEstablished "},
                    QtErrorCase{true, QAbstractSocket::RemoteHostClosedError, "ConnectionClosed"},
                    QtErrorCase{true, QAbstractSocket::UnknownSocketError, "GeneralIOErr"}));

// Only indices 0 to 4 have rates of their own; 5 and 7 fall back to 19200, and index 6 is not
// checked.
TEST(BaudTable, OtherIndicesRunAt19200)
{
    const int expected[] = {9600, 19200, 38400, 57600, 115200, 19200, 19200};
    const unsigned index[] = {0, 1, 2, 3, 4, 5, 7};
    // Each index is paired by position with its expected rate, e.g. index[4] = 4 expects 115200.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], BaudRate(index[i])) << "index " << index[i];
}

// ---- Opening and connecting --------------------------------------------------------------

TEST_F(LinkTest, SerialOpensAtTheTableRateAndClearsRunFlag)
{
    LinkSettings.ComPort = TestComPort;
    // The device is mapped before opening so OpenSerialLink finds the simulator's pty under
    // TestComPort.
    SetComDevice(TestComPort, sensor.startPty());
    // Index 7 has no rate of its own, so the opened port runs at 19200, as the baud table test
    // shows.
    LinkSettings.BaudIndex = 7;
    // RunFlag is set first to show that a successful serial open clears it.
    RunFlag = 1;
    OpenSerialLink();
    EXPECT_EQ(0, LinkOpenResult);
    EXPECT_EQ(0, RunFlag);
    EXPECT_EQ(19200, ComBaudRate(TestComPort));
    LinkSettings.BaudIndex = 0;
    // Reopening with index 0 must apply the new rate to the already mapped port: 9600.
    OpenSerialLink();
    EXPECT_EQ(9600, ComBaudRate(TestComPort));
}

struct OpenFailure {
    const char *name;
    int code;
    const char *text;
};

class SerialOpenFailure : public LinkTest, public testing::WithParamInterface<OpenFailure> {};

TEST_P(SerialOpenFailure, NamesTheFailureInBothStatusFields)
{
    const OpenFailure c = GetParam();
    // The missing device is a name inside this temporary directory that is never created.
    QTemporaryDir dir;
    const std::string name = c.name;
    LinkSettings.ComPort = TestComPort;
    if (name == "missing") {
        SetComDevice(TestComPort, dir.filePath("ttyNone").toStdString());
    } else if (name == "busy") {
        const std::string pty = sensor.startPty();
        SetComDevice(TestComPort + 1, pty);
        ASSERT_EQ(0, OpenComConfig(TestComPort + 1, 19200));
        SetComDevice(TestComPort, pty);
    } else if (name == "regular file") {
        const std::string file = dir.filePath("plain").toStdString();
        // A regular file with one byte exists but is not a terminal, which the link reports as -2.
        std::ofstream(file) << "x";
        SetComDevice(TestComPort, file);
    } else {
        LinkSettings.ComPort = 100; // no device has this number
    }
    // The status is seeded with another text so the assertions prove the failure overwrote it in
    // both panels.
    SetCtrlText(DATAP, "CBF_DispStatus", "TRY");
    OpenSerialLink();
    EXPECT_EQ(c.code, LinkOpenResult);
    EXPECT_EQ(c.text, LinkErrorText);
    EXPECT_EQ(c.text, DataStatus());
    EXPECT_EQ(c.text, InterfaceStatus());
    // A failed open leaves the port closed, whichever of the four causes applied.
    EXPECT_FALSE(IsComOpen(LinkSettings.ComPort));
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialOpenFailure,
                         testing::Values(OpenFailure{"missing", -6, "No serial port found"},
                                         OpenFailure{"busy", -7, "Cannot open port"},
                                         OpenFailure{"regular file", -2, "Invalid port number"},
                                         OpenFailure{"no device", -2, "Invalid port number"}),
                         [](const auto &info) {
                             // gtest allows only letters, digits and underscores in test names, so
                             // spaces become underscores, e.g. "regular file" becomes
                             // "regular_file".
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

// A loopback port nobody listens on.
uint16_t ClosedPort()
{
    // Binding to port 0 lets the kernel choose a free loopback port; getsockname reads which one,
    // and closing without listen leaves nothing accepting there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST_F(LinkTest, ConnectFailuresAreNamed)
{
    struct Case {
        std::string server;
        int port;
        int code;
        const char *text;
    };
    // The closed port is refused at once (-2), while a name in the reserved .invalid domain cannot
    // resolve (-4).
    const Case cases[] = {
        {"127.0.0.1", ClosedPort(), -2, "UnableToEstablishConnection"},
        {"no-such-host.invalid", 5000, -4, "FailedToConnect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        LinkSettings.CommunicationProtocol = 1;
        LinkSettings.Server = c.server;
        LinkSettings.PortNumber = c.port;
        // RunFlag is set to check that a failed connect, unlike a serial open, leaves it alone.
        RunFlag = 1;
        bool waitCursorShown = false;
        // With a zero delay this runs while ConnectTcpLink waits for events, so it sees the wait
        // cursor during the connect; after the call the cursor must be gone again.
        Later(0.0, [&] { waitCursorShown = QApplication::overrideCursor() != nullptr; });
        ConnectTcpLink();
        EXPECT_TRUE(waitCursorShown);
        EXPECT_EQ(nullptr, QApplication::overrideCursor());
        EXPECT_EQ(c.code, LinkOpenResult);
        EXPECT_EQ(c.text, DataStatus());
        EXPECT_EQ(c.text, InterfaceStatus());
        EXPECT_EQ(0, TcpConnected);
        EXPECT_EQ(1, RunFlag); // connecting leaves a running loop alone
    }
}

// A server whose accept queue is full: further connects hang until given up.
TEST_F(LinkTest, ConnectGivesUpAfterFiveSeconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    // A backlog of 0 and a listener that never accepts: the four nonblocking connects below fill
    // its queue, so the link's connect gets no answer.
    ASSERT_EQ(0, ::listen(listener, 0));
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    LinkSettings.CommunicationProtocol = 1;
    LinkSettings.Server = "127.0.0.1";
    LinkSettings.PortNumber = ntohs(addr.sin_port);
    // At ten times real speed the five-second limit passes in about half a real second; elapsed is
    // read from the same sped-up clock, so 5.0 to 6.0 means it gave up at its limit.
    UseTimeLapse(10.0);
    const double start = Timer();
    ConnectTcpLink();
    const double elapsed = Timer() - start;
    // The real clock is restored before the sockets close so the assertions and later tests read
    // real time.
    SetTimerSource(nullptr);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    EXPECT_EQ(-11, LinkOpenResult);
    EXPECT_EQ("TimeOutError ", InterfaceStatus());
    EXPECT_EQ(0, TcpConnected);
    EXPECT_GE(elapsed, 5.0);
    EXPECT_LT(elapsed, 6.0);
}

TEST_F(LinkTest, ConnectingAgainReplacesTheConnection)
{
    connectTcp(sensor);
    // The first connection's handle, kept to check afterwards that it was closed.
    const unsigned first = TcpHandle;
    ConnectTcpLink();
    EXPECT_EQ(1, TcpConnected);
    EXPECT_NE(first, TcpHandle);
    // A negative count from TcpBytesAvailable means the handle is no longer open.
    EXPECT_LT(TcpBytesAvailable(first), 0) << "the old connection is still open";
    // An exchange over the new handle proves it is the one the link now uses.
    BuildRequest(CmdReadParams, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    EXPECT_EQ(0, RxRemaining);
}

// ---- Exchanges on both links ---------------------------------------------------------------

const sim::Words FixedData{3000, 1, 2100, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1177};

TEST_P(LinkBoth, ExchangeCollectsTheReply)
{
    // Fixed data makes the reply predictable, so it can be compared byte for byte with the frame
    // makeFrame builds.
    sensor.setFixedData(FixedData);
    BuildRequest(CmdReadData, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    ASSERT_EQ(0, RxRemaining);
    // RxRemaining starts at the 36 bytes of a full reply and counts down as bytes arrive; 0 with
    // RxCount 36 is a complete frame.
    EXPECT_EQ(36, RxCount);
    const sim::Frame expected = sim::makeFrame(0x00AA, 5, FixedData);
    EXPECT_EQ(0, std::memcmp(expected.data(), RxBuffer, 36));
    ASSERT_EQ(1u, sensor.requestCount());
    // The simulator's record of the request must match TxFrame, so BuildRequest's bytes went out
    // unchanged.
    EXPECT_EQ(0, std::memcmp(sensor.requests()[0].bytes.data(), TxFrame, 36));
}

// With a clock held at the time-out, a reply that comes later still counts; one tick past it
// and the wait is over, although the reply is on its way.
TEST_P(LinkBoth, AWaitEndsAtTheFirstCheckPastItsTimeOut)
{
    // 3.0 is the time-out itself, and 3.0 + 1e-9 the first value past it.
    for (const double heldAt : {3.0, 3.0 + 1e-9}) {
        SCOPED_TRACE(heldAt);
        // The reply is held back 150 ms, so the faked clock below alone decides whether the wait
        // still takes it.
        sensor.addFault(sim::Fault::delay(150ms));
        BuildRequest(CmdReadData, 0);
        // FlushLink clears anything left from the previous round before the request goes out.
        FlushLink();
        WriteFrame(TcpWriteTimeoutMs);
        int reads = 0;
        // The first read, 0.0, is the wait's start; every later read returns heldAt, so the wait's
        // second look at the clock already sees either its time-out or a tick past it.
        SetTimerSource([&reads, heldAt] { return reads++ == 0 ? 0.0 : heldAt; });
        AwaitReply(ReplyTimeout);
        SetTimerSource(nullptr);
        // At exactly 3.0 the wait has not passed its time-out and keeps going until the delayed
        // reply completes it; a tick later it stops after its second look with all 36 bytes still
        // missing.
        if (heldAt == 3.0) {
            EXPECT_EQ(0, RxRemaining);
        } else {
            EXPECT_EQ(36, RxRemaining);
            EXPECT_EQ(2, reads) << "the wait looked again after its time-out";
            Pump(0.3); // the late reply lands or is dropped before the next round
        }
    }
}

TEST_P(LinkBoth, NothingReceivedFailsAfterThreeSeconds)
{
    // A silent simulator answers nothing, so the wait runs its full time-out in real seconds,
    // checked here as between 3.0 and 3.3.
    sensor.addFault(sim::Fault::silent());
    BuildRequest(CmdReadData, 0);
    const double start = Timer();
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    const double elapsed = Timer() - start;
    EXPECT_EQ(36, RxRemaining);
    // Only the serial path is checked for RxCount staying 0.
    if (GetParam() == Link::Serial) {
        EXPECT_EQ(0, RxCount);
    }
    EXPECT_GT(elapsed, 3.0);
    EXPECT_LT(elapsed, 3.3);
}

// The diagnostics window sees what the link does: each request, each reply, each time-out.
TEST_P(LinkBoth, DiagnosticsCountRequestsRepliesAndTimeOuts)
{
    // Counters start from zero so the two exchanges below are all that is counted.
    ResetLinkDiagnostics();
    BuildRequest(CmdReadData, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    ASSERT_EQ(0, RxRemaining);
    sensor.addFault(sim::Fault::silent());
    // At twenty times real speed the silent exchange's three-second time-out passes in about 0.15
    // real seconds.
    UseTimeLapse(20.0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    SetTimerSource(nullptr);
    EXPECT_NE(0, RxRemaining);
    const LinkDiagStats s = LinkDiagnosticsNow();
    // Two requests, one reply and one time-out; only the first exchange counts as a round trip.
    EXPECT_EQ(2u, s.requests);
    EXPECT_EQ(1u, s.replies);
    EXPECT_EQ(1u, s.timeouts);
    EXPECT_EQ(1u, s.roundTrips);
}

TEST_P(LinkBoth, ShortReplyLeavesTheRestMissing)
{
    ResetLinkDiagnostics();
    // Only 20 of the 36 bytes are sent, so 16 stay in RxRemaining when the time-out ends the wait.
    sensor.addFault(sim::Fault::shortReply(20));
    BuildRequest(CmdReadData, 0);
    UseTimeLapse(10.0);
    // At ten times real speed elapsed is in sped-up seconds: more than 3 shows the wait ran to its
    // time-out, less than 4 that the partial data did not extend it.
    const double start = Timer();
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    const double elapsed = Timer() - start;
    SetTimerSource(nullptr);
    EXPECT_EQ(16, RxRemaining);
    EXPECT_GT(elapsed, 3.0);
    EXPECT_LT(elapsed, 4.0) << "the data-ready handler held the wait beyond its time-out";
    // The diagnostics list what did come, before the time-out.
    const std::string last = DiagFrameLine(DiagFrameCount() - 1);
    // The last diagnostics line shows the partial reply's first bytes and how many arrived.
    EXPECT_NE(std::string::npos, last.find("RX  00 AA 00 05")) << last;
    EXPECT_NE(std::string::npos, last.find("(20 bytes, then the time-out)")) << last;
}

TEST_P(LinkBoth, StreamFrameOrStop)
{
    // A simulator that sends frames at 20 Hz once triggered; opening it replaces the link
    // LinkBoth's SetUp opened to the fixture's sensor.
    sim::Options options;
    options.triggerRateHz = 20.0;
    sim::SensorSim streaming(options);
    if (GetParam() == Link::Serial)
        openSerial(streaming);
    else
        connectTcp(streaming);
    streaming.setFixedData(FixedData);
    StartTriggerStream();
    // RunFlag must be 1 for AwaitStreamFrame to keep waiting; clearing it is how the stream wait
    // is stopped below.
    RunFlag = 1;
    AwaitStreamFrame();
    ASSERT_EQ(0, RxRemaining);
    EXPECT_EQ(0, std::memcmp(sim::makeFrame(0x00AA, 5, FixedData).data(), RxBuffer, 36));
    // The request StartTriggerStream sent is the last one the simulator saw: command 50.
    EXPECT_EQ(50, streaming.requests().back().command());
    AwaitStreamFrame(); // the next frame, the queues untouched in between
    ASSERT_EQ(0, RxRemaining);
    EXPECT_EQ(0, std::memcmp(sim::makeFrame(0x00AA, 5, FixedData).data(), RxBuffer, 36));

    BuildRequest(CmdReadParams, 0); // any request ends the stream
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    ASSERT_EQ(0, RxRemaining);
    // With the stream ended no frame comes, so the wait below ends only when this callback clears
    // RunFlag 0.2 s later; it must return within 1 s with bytes still missing.
    Later(0.2, [] { RunFlag = 0; });
    const double start = Timer();
    AwaitStreamFrame();
    EXPECT_GT(RxRemaining, 0);
    EXPECT_LT(Timer() - start, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkBoth, testing::Values(Link::Serial, Link::Tcp), LinkName);

// ---- Serial specifics ----------------------------------------------------------------------

TEST_F(LinkTest, SerialReadsEveryQueuedByteOfAnOverlongReply)
{
    openSerial(sensor);
    // One byte past a full frame, 37 in all.
    sim::Bytes reply = BytesOf(sim::makeFrame(0x00AA, 5, FixedData));
    reply.push_back(0xEE);
    sensor.sendRaw(reply);
    // Waiting until all 37 bytes sit in the input queue makes AwaitReply find them together, so
    // the test shows it takes the whole queue, not just 36.
    ASSERT_TRUE(pumpUntil([] { return GetInQLen(TestComPort) == 37; }));
    AwaitReply(ReplyTimeout);
    EXPECT_EQ(37, RxCount);
    // RxRemaining goes 36 − 37 = −1: an overlong reply drives it negative.
    EXPECT_EQ(-1, RxRemaining);
    EXPECT_EQ(0xEE, RxBuffer[36]);
    EXPECT_EQ(0, GetInQLen(TestComPort));
}

TEST_F(LinkTest, VanishedSerialDeviceFailsQuietlyAndCanBeReopened)
{
    openSerial(sensor);
    // The fault is tied to a command number, so the port vanishes when that request reaches the
    // simulator.
    sensor.addFault(sim::Fault::vanish().onCommand(5));
    BuildRequest(CmdReadData, 0);
    // Ten times real speed keeps both time-outs below short.
    UseTimeLapse(10.0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    EXPECT_EQ(36, RxRemaining);
    EXPECT_EQ(0, RxCount);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs); // writes to a dead port do no harm
    EXPECT_EQ(36, RxRemaining);
    SetTimerSource(nullptr);
    EXPECT_FALSE(IsComOpen(TestComPort));
    // No popup: a vanished serial device shows only as missing replies and a closed port.
    EXPECT_TRUE(app->popups.empty());

    // A fresh simulator on a new pty; openSerial maps TestComPort to it, so the same number works
    // again.
    sim::SensorSim back;
    openSerial(back);
    // TxFrame still holds the request built above, so the exchange repeats without BuildRequest.
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    EXPECT_EQ(0, RxRemaining);
}

// ---- TCP specifics -------------------------------------------------------------------------

TEST_F(LinkTest, TcpReplyInTwoPiecesLandsInOrder)
{
    connectTcp(sensor);
    sensor.setFixedData(FixedData);
    // The reply arrives as 20 bytes and, 200 ms later, the other 16.
    sensor.addFault(sim::Fault::split(20, 200ms));
    // 0x77 fills every byte; byte 36 still reading 0x77 afterwards shows no piece was written past
    // the frame.
    std::memset(RxBuffer, 0x77, sizeof RxBuffer);
    BuildRequest(CmdReadData, 0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    ASSERT_EQ(0, RxRemaining);
    EXPECT_EQ(0, std::memcmp(sim::makeFrame(0x00AA, 5, FixedData).data(), RxBuffer, 36));
    EXPECT_EQ(0x77, RxBuffer[36]);
}

TEST_F(LinkTest, TcpBytesNobodyAwaitsAreDropped)
{
    connectTcp(sensor);
    // RxRemaining 0 means no reply is awaited, so incoming bytes have nowhere to go.
    RxRemaining = 0;
    std::memset(RxBuffer, 0x77, sizeof RxBuffer);
    sensor.sendRaw(sim::Bytes(50, 0x11));
    Pump(0.2);
    EXPECT_EQ(0x77, RxBuffer[0]);
    EXPECT_EQ(0x77, RxBuffer[49]);
    // The bytes were read from the socket and discarded, not left queued for the next reply to
    // pick up.
    EXPECT_EQ(0, TcpBytesAvailable(TcpHandle));

    sensor.setFixedData(FixedData);
    BuildRequest(CmdReadData, 0);
    // The next exchange gets a clean reply, so the dropped bytes did not shift the frame.
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    ASSERT_EQ(0, RxRemaining);
    EXPECT_EQ(0, std::memcmp(sim::makeFrame(0x00AA, 5, FixedData).data(), RxBuffer, 36));
}

TEST_F(LinkTest, TcpBytesAfterATimeOutStillFillTheReply)
{
    connectTcp(sensor);
    sensor.setFixedData(FixedData);
    // A 500 ms delay at ten times real speed: the three-second time-out passes after about 0.3
    // real seconds, before the reply is sent.
    sensor.addFault(sim::Fault::delay(500ms));
    BuildRequest(CmdReadData, 0);
    UseTimeLapse(10.0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    SetTimerSource(nullptr);
    EXPECT_EQ(36, RxRemaining);
    // The reply still arrives and the data handler keeps filling RxBuffer while RxRemaining is
    // nonzero, until the frame is complete.
    ASSERT_TRUE(pumpUntil([] { return RxRemaining == 0; }));
    EXPECT_EQ(0, std::memcmp(sim::makeFrame(0x00AA, 5, FixedData).data(), RxBuffer, 36));
}

TEST_F(LinkTest, ServerClosingIsToldOnceAndLaterExchangesTimeOut)
{
    connectTcp(sensor);
    // The server closes the connection when that command reaches it.
    sensor.addFault(sim::Fault::closeConnection().onCommand(5));
    BuildRequest(CmdReadData, 0);
    UseTimeLapse(10.0);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    SetTimerSource(nullptr);
    EXPECT_EQ(36, RxRemaining);
    // The close is reported once, as a popup with this title and text, and the handle and
    // connected flag are cleared.
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ("TCP Client", app->popups[0].title);
    EXPECT_EQ("Server has closed connection!", app->popups[0].text);
    EXPECT_EQ(0u, TcpHandle);
    EXPECT_EQ(0, TcpConnected);

    const double start = Timer();
    // With no connection the exchange waits its full time-out in real seconds, without a second
    // popup.
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    const double elapsed = Timer() - start;
    EXPECT_EQ(36, RxRemaining);
    EXPECT_GT(elapsed, 3.0);
    EXPECT_LT(elapsed, 3.3);
    EXPECT_EQ(1u, app->popups.size());

    ConnectTcpLink(); // the server still listens: connecting again works
    EXPECT_EQ(1, TcpConnected);
    ExchangeFrame(ReplyTimeout, TcpWriteTimeoutMs);
    EXPECT_EQ(0, RxRemaining);
}

TEST_F(LinkTest, TcpBytesAreDroppedWhileTheSerialLinkIsInUse)
{
    connectTcp(sensor);
    // The protocol is switched to serial while the TCP socket is still connected.
    LinkSettings.CommunicationProtocol = 0;
    // A reply is awaited (36 remaining), so only the protocol choice explains why the TCP bytes
    // are ignored.
    RxRemaining = 36;
    RxCount = 36;
    std::memset(RxBuffer, 0x77, sizeof RxBuffer);
    sensor.sendRaw(sim::Bytes(36, 0x11));
    Pump(0.2);
    EXPECT_EQ(36, RxRemaining);
    EXPECT_EQ(0x77, RxBuffer[0]);
}

} // namespace
