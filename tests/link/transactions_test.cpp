/*
 * Runs the link's transactions against a simulated sensor, once over a serial link and once over
 * TCP, and checks the exact requests logged, the replies taken and the state left in the globals
 * and panels. Faults put on the simulator make it stay silent, delay, or answer with a wrong
 * header or command for chosen commands, which drives the timeout and malformed paths.
 * UseTimeLapse speeds up the timer so long timeouts pass quickly, and each test that uses it calls
 * SetTimerSource(nullptr) before checking. answerNextWith replaces the simulator's own answer with
 * a hand-built frame sent from a thread, and TearDown joins that thread.
 */
#include "app/panels.h"
#include "link/diagnostics.h"
#include "link/transactions.h"
#include "params/params.h"
#include "platform/ui.h"
#include "tests/link/link_fixture.h"

#include <array>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Sixteen parameter words that are loaded into the simulator's EEPROM or used as a reply payload,
// then compared with SensorParams after a GET.
const sim::Words SomeParams{700, 1, 1000, 3000, 8, 1, 25, 2, 2, 60000, 0x8000, 1234, 250, 40, 1, 0};

// A request frame with every parameter word zero: bytes 0 and 1 are the header 00 55 and byte 3 is
// the command's low byte, so command 7 gives 00 55 00 07 followed by zeros.
sim::Frame RequestHead(uint16_t command)
{
    sim::Frame f{};
    f[1] = 0x55;
    f[3] = static_cast<uint8_t>(command);
    return f;
}

// SensorParams copied into an array, so a single comparison with the simulator's RAM or EEPROM
// checks all sixteen words.
std::array<uint16_t, 16> Params()
{
    std::array<uint16_t, 16> p{};
    std::copy(std::begin(SensorParams), std::end(SensorParams), p.begin());
    return p;
}

// Converts a duration to seconds as a double, so logged request times can be compared with limits
// such as 0.4 s.
double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Fixture parameterised over the link kind (see the instantiation below); expectTimeout states the
// common outcome of a failed transaction.
class Transaction : public LinkBoth {
protected:
    void expectTimeout()
    {
        EXPECT_EQ(0, LinkOk);
        EXPECT_EQ(0, RunFlag);
        EXPECT_EQ("TIMEOUT", DataStatus());
        EXPECT_EQ("TIMEOUT", InterfaceStatus());
        EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    }

    // A request the simulator ignores, answered instead with `reply` as soon as it is logged.
    void answerNextWith(uint16_t command, const sim::Frame &reply)
    {
        // The silent fault makes the simulator log the request without answering it. The thread
        // waits up to 2 s for that request to be logged, then sends `reply` raw. If the request
        // never comes, nothing is sent. The reply is captured by value because the thread outlives
        // this call.
        sensor.addFault(sim::Fault::silent().onCommand(command));
        const size_t before = sensor.requestCount();
        waiter = std::thread([this, before, reply] {
            if (sensor.waitForRequests(before + 1, 2s))
                sensor.sendRaw(BytesOf(reply));
        });
    }

    // The waiter is joined before the base teardown, so the thread never touches the sensor after
    // it is torn down; a test that has already joined it leaves it unjoinable, and this join is
    // skipped.
    void TearDown() override
    {
        if (waiter.joinable())
            waiter.join();
        LinkBoth::TearDown();
    }

    std::thread waiter;
};

// Identification sends two requests: first command 7 with all words zero, then command 3. RunFlag
// is set beforehand to show that identifying clears it, and the simulator's RAM ends up in
// SensorParams and the editor.
TEST_P(Transaction, IdentifySendsExactRequestsAndShowsTheText)
{
    RunFlag = 1;
    IdentifySensor();
    const auto log = sensor.requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(RequestHead(7), log[0].bytes) << "ParamWire is still zero";
    EXPECT_EQ(RequestHead(3), log[1].bytes);
    EXPECT_EQ("KESTRA SIM V1.0 SN 000001", DataStatus());
    EXPECT_EQ("KESTRA SIM V1.0 SN 000001", InterfaceStatus());
    EXPECT_EQ(1, LinkOk);
    EXPECT_EQ(0, RunFlag);
    EXPECT_EQ(sensor.ram(), Params());
    EXPECT_EQ(SensorParams[Average], GetCtrlVal(PARAP, "CBF_EditAverage"));
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
    EXPECT_FALSE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate"));
}

// Command 7 gets no answer, so no second request follows (the count stays 1), and Accept stays
// dimmed.
TEST_P(Transaction, IdentifyThatTimesOutReadsNoParameters)
{
    sensor.addFault(sim::Fault::silent().onCommand(7));
    ShowSidePanel(1);
    UseTimeLapse(10.0);
    IdentifySensor();
    SetTimerSource(nullptr);
    expectTimeout();
    EXPECT_EQ(1u, sensor.requestCount());
    EXPECT_TRUE(IsCtrlDimmed(INTERFACEP, "CBF_ButtonAccept"));
}

// For RAM, the editor's value reaches SensorParams and is sent as one command 1 request whose
// words 2..17 are the parameters. SendParams returns within 0.4 s of that request.
TEST_P(Transaction, SendToRamIsOneVerifiedRequest)
{
    TransferTarget = RAM;
    SetCtrlVal(PARAP, "CBF_EditAverage", 8);
    SendParams();
    const Clock::time_point returned = Clock::now();
    EXPECT_EQ(1, LinkOk);
    const auto log = sensor.requests();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(1, log[0].command());
    EXPECT_EQ(8, SensorParams[Average]);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(SensorParams[i], log[0].word(2 + i)) << "word " << i;
    EXPECT_EQ(sensor.ram(), Params());
    EXPECT_LT(Seconds(returned - log[0].time), 0.4) << "no EEPROM pause for RAM";
}

// For EEPROM, command 1 is followed by command 6 carrying the same sixteen words, and SendParams
// returns at least 0.5 s after the save request.
TEST_P(Transaction, SendToEepromSavesAndPausesAfterTheEcho)
{
    TransferTarget = EEPROM;
    SetCtrlVal(PARAP, "CBF_EditAverage", 16);
    SendParams();
    const Clock::time_point returned = Clock::now();
    EXPECT_EQ(1, LinkOk);
    const auto log = sensor.requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(1, log[0].command());
    EXPECT_EQ(6, log[1].command());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(log[0].word(2 + i), log[1].word(2 + i)) << "the save carries the parameters";
    EXPECT_EQ(sensor.eeprom(), Params());
    EXPECT_GE(Seconds(returned - log[1].time), 0.5);
}

// The next request is built the way SendParams will build it, then copied as the echo. Byte 1 set
// to 0xAA turns the request header 00 55 into a reply header, and one bit flipped in byte 21
// spoils a parameter word. The send then fails before the save request and without the pause.
TEST_P(Transaction, SendWhoseEchoDiffersInOneByteIsNotSaved)
{
    TransferTarget = EEPROM;
    ControlsToParams();
    ParamsToWire();
    BuildRequest(CmdWriteParams, 0);
    sim::Frame echo;
    std::copy(TxFrame, TxFrame + 36, echo.begin());
    echo[1] = 0xAA;
    echo[21] ^= 0x01;
    answerNextWith(CmdWriteParams, echo);
    const double start = Timer();
    SendParams();
    EXPECT_LT(Timer() - start, 0.4) << "no EEPROM pause after a failed write";
    expectTimeout();
    EXPECT_EQ(1u, sensor.requestCount());
}

// The write is echoed but the save (command 6) is not. Both requests are logged, and the time
// elapsed on the lapsed timer falls in the same window over either link.
TEST_P(Transaction, SaveWithoutEchoStillPauses)
{
    TransferTarget = EEPROM;
    sensor.addFault(sim::Fault::silent().onCommand(6));
    UseTimeLapse(10.0);
    const double start = Timer();
    SendParams();
    const double elapsed = Timer() - start;
    SetTimerSource(nullptr);
    expectTimeout();
    EXPECT_EQ(2u, sensor.requestCount());
    EXPECT_GE(elapsed, 3.5);
    EXPECT_LT(elapsed, 4.5);
}

// Command 8 loads the EEPROM and command 3 reads it back within 0.2 s. The loaded words reach
// SensorParams and the editor.
TEST_P(Transaction, GetFromEepromLoadsThenReadsAtOnce)
{
    sensor.setEeprom(SomeParams);
    TransferTarget = EEPROM;
    RunFlag = 1;
    GetParams();
    EXPECT_EQ(1, LinkOk);
    EXPECT_EQ(0, RunFlag);
    const auto log = sensor.requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(8, log[0].command());
    EXPECT_EQ(3, log[1].command());
    EXPECT_LT(Seconds(log[1].time - log[0].time), 0.2);
    EXPECT_EQ(SomeParams, Params());
    EXPECT_EQ(SomeParams[Hold], GetCtrlVal(PARAP, "CBF_EditHold"));
}

// Three data reads, the second spoiled by a wrong header and the third by a wrong command, each
// fault lasting one reply. RxRemaining at zero after each read shows the whole reply was consumed.
// All three count as replies and the two spoiled ones as malformed.
TEST_P(Transaction, DataRepliesOfTheWrongHeaderOrCommandAreCountedMalformed)
{
    ResetLinkDiagnostics();
    const auto read = [] {
        BuildRequest(CmdReadData, 0);
        ReadDataFrame();
        EXPECT_EQ(0, RxRemaining);
    };
    read();
    sensor.addFault(sim::Fault::wrongHeader().onCommand(5).times(1));
    read();
    sensor.addFault(sim::Fault::wrongCommand().onCommand(5).times(1));
    read();
    EXPECT_EQ(3u, LinkDiagnosticsNow().replies);
    EXPECT_EQ(2u, LinkDiagnosticsNow().malformed);
}

// A load whose reply has the wrong header stops the GET after one request, and the editor keeps
// the value typed into it.
TEST_P(Transaction, GetWhoseLoadFailsLeavesTheControls)
{
    TransferTarget = EEPROM;
    sensor.addFault(sim::Fault::wrongHeader().onCommand(8));
    SetCtrlVal(PARAP, "CBF_EditHold", 77);
    GetParams();
    expectTimeout();
    EXPECT_EQ(1u, sensor.requestCount());
    EXPECT_EQ(77u, GetCtrlVal(PARAP, "CBF_EditHold"));
}

// GET with a complete reply that is no parameter reply, and with no reply at all: SensorParams
// stays, the controls are refreshed from it.
TEST_P(Transaction, GetWithoutUsableReplyRestoresTheControls)
{
    // Each pass starts from SensorParams[Hold] = 25 shown in the editor and then overwritten with
    // 77, so a refresh from SensorParams is visible as 25. clearFaults removes the silent fault
    // each pass adds.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "word 1 = 5" : "no reply");
        SensorParams[Hold] = 25;
        ParamsToControls();
        SetCtrlVal(PARAP, "CBF_EditHold", 77);
        TransferTarget = RAM;
        LinkOk = 0;
        if (answered) {
            // A complete frame with the reply header but word 1 equal to 5: the link counts it as
            // answered (LinkOk is 1), yet it is not taken as parameters.
            answerNextWith(CmdReadParams, sim::makeFrame(0x00AA, 5, SomeParams));
            ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
            waiter.join();
            EXPECT_EQ(1, LinkOk);
        } else {
            sensor.addFault(sim::Fault::silent().onCommand(3));
            UseTimeLapse(10.0);
            ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
            SetTimerSource(nullptr);
            expectTimeout();
        }
        EXPECT_EQ(25, SensorParams[Hold]);
        EXPECT_EQ(25u, GetCtrlVal(PARAP, "CBF_EditHold"));
        sensor.clearFaults();
    }
}

// The identification answered after 4 s: within the TCP limit of 5 s, beyond the serial 3 s.
TEST_P(Transaction, SlowIdentificationPassesOnlyOverTcp)
{
    // Command 7 is answered after 4 s. The outcome depends on the link, so the test branches on
    // GetParam().
    sensor.addFault(sim::Fault::delay(4000ms).onCommand(7));
    IdentifySensor();
    if (GetParam() == Link::Tcp) {
        EXPECT_EQ(1, LinkOk);
        EXPECT_EQ("KESTRA SIM V1.0 SN 000001", InterfaceStatus());
    } else {
        expectTimeout();
        Pump(1.2); // let the late reply come and go
    }
}

// LinkName turns each parameter into the instance's name.
INSTANTIATE_TEST_SUITE_P(Links, Transaction, testing::Values(Link::Serial, Link::Tcp), LinkName);

// The parameter says whether the echo's byte 5 matches the requested baud index (4) or not (3).
class SetBaud : public LinkTest, public testing::WithParamInterface<bool> {};

TEST_P(SetBaud, PassesOnTheFirstSixBytesOnly)
{
    const bool pass = GetParam();
    openSerial(sensor);
    LinkSettings.BaudIndex = 4;
    sim::Frame reply{};
    // Only bytes 0..5 of the echo are set to real values; the 0xEE filler after them must not
    // affect the result.
    const uint8_t head[] = {0x00, 0xAA, 0x00, 0xBE, 0x00, static_cast<uint8_t>(pass ? 4 : 3)};
    std::copy(std::begin(head), std::end(head), reply.begin());
    std::fill(reply.begin() + 6, reply.end(), 0xEE);
    sensor.addFault(sim::Fault::silent().onCommand(CmdSetBaud));
    std::thread answer([this, reply] {
        if (sensor.waitForRequests(1, 2s))
            sensor.sendRaw(BytesOf(reply));
    });
    SendSetBaud();
    answer.join();
    ASSERT_EQ(1u, sensor.requestCount());
    const sim::Frame sent = sensor.requests()[0].bytes;
    // The request sent is 00 55 00 BE 00 04: the request header, the command and BaudIndex 4.
    const uint8_t expected[] = {0x00, 0x55, 0x00, 0xBE, 0x00, 0x04};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), sent.begin()));
    EXPECT_EQ(pass ? 1 : 0, LinkOk);
    if (!pass) {
        EXPECT_EQ("TIMEOUT", InterfaceStatus());
    }
    EXPECT_EQ(115200, ComBaudRate(TestComPort)) << "the port keeps its rate";
}

INSTANTIATE_TEST_SUITE_P(Echo, SetBaud, testing::Bool());

// Each case is copied into a zeroed 40-byte buffer. Text ends at the first zero, markup passes
// unchanged, and C0 controls and DEL appear as Unicode control pictures. A lone 0xB5 byte is read
// as µ, valid UTF-8 is kept, and C1 controls, whether raw or UTF-8-encoded, become U+FFFD.
TEST(IdentDisplay, ShowsPlainTextUpToTheFirstZero)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {std::string("KESTRA\0hidden", 13), "KESTRA"},
        {"<b>x</b>", "<b>x</b>"},
        {"A\tB\x1b", "A\u2409B\u241b"},
        {"\x7f", "\u2421"},
        {"\xb5m", "\u00b5m"},
        // UTF-8 when all of it is; C1 controls (CSI here) shown, never passed on.
        {"\xc2\xb5m \xe2\x82\xac", "\u00b5m \u20ac"},
        {"\xc2\x9b"
         "2J",
         "\ufffd2J"},
        {"\x9b"
         "2J\x9d",
         "\ufffd2J\ufffd"},
    };
    for (const Case &c : cases) {
        char ident[40] = {};
        std::copy(c.bytes.begin(), c.bytes.end(), ident);
        EXPECT_EQ(c.shown, IdentDisplayText(ident, sizeof ident)) << c.shown;
    }
    // 36 text bytes followed by four zeros: the whole 36-byte text is shown.
    char full[40];
    std::fill(full, full + 36, 'x');
    std::fill(full + 36, full + 40, 0);
    EXPECT_EQ(std::string(36, 'x'), IdentDisplayText(full, sizeof full));
}

// The callback is due at once. The timer reads 10.0 at the start and 10.5 afterwards, so the 0.5 s
// delay ends at its first check, and the callback has still run by then.
TEST(LinkDelay, ProcessesEventsAtLeastOnceAndEndsAtTheDelay)
{
    bool ran = false;
    Later(0.0, [&ran] { ran = true; });
    int reads = 0;
    SetTimerSource([&reads] { return reads++ == 0 ? 10.0 : 10.5; });
    LinkDelay(0.5);
    SetTimerSource(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(2, reads) << "the delay ends at the first check at 0.5 s";
}

} // namespace
