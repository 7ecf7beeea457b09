// The live data loop against the simulated sensor over loopback TCP: GO, STOP, a dead link, the
// output LED and closing the window while the loop runs.
#include "app/shell.h"
#include "connection/connection.h"
#include "display/display.h"
#include "link/codec.h"
#include "link/link.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

namespace sim = kestra::sim;
using std::chrono::milliseconds;

// Raw, OutputState, Ref, twelve unused words, Temp.
const sim::Words first = {1234, 1, 1500, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 321};
// Every word of second that the tests read (Raw, OutputState, Ref, Temp) differs from first, so a
// test can tell which sample is on screen.
const sim::Words second = {2345, 0, 1600, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 333};

// The buttons that must be dimmed while the loop runs and usable again after it ends.
const char *const busyButtons[] = {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo"};

class LiveLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        sensor.setFixedData(first);
        // Each test starts from a fresh harness and a simulator already answering with first. A
        // failed connection reports LinkErrorText.
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
        ShowSidePanel(2);
    }
    void TearDown() override
    {
        // The clock is put back before the harness is destroyed, so a fake timer set by a test
        // cannot outlive it.
        SetTimerSource(nullptr);
        app.reset();
    }
    // Pressing GO returns only when the loop has ended, so anything that must happen during the
    // run is scheduled beforehand with Later.
    void pressGo() { ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT)); }
    // Static and ignores the result, so it can be handed straight to Later.
    static void pressStop() { SimulateCtrlEvent(MAINP, "CBF_ButtonStop", EVENT_COMMIT); }
    static std::string text(int panel, const char *ctrl) { return GetCtrlText(panel, ctrl); }

    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

TEST_F(LiveLoop, GoShowsEverySampleUntilStopThenUndoesBusy)
{
    bool busyWhileRunning = true, stopUsable = false;
    // Runs inside GO's loop after 0.3 s: it records the button states while running, then presses
    // STOP.
    Later(0.3, [&] {
        for (const char *b : busyButtons)
            busyWhileRunning = busyWhileRunning && IsCtrlDimmed(MAINP, b);
        stopUsable = !IsCtrlDimmed(MAINP, "CBF_ButtonStop");
        pressStop();
    });
    pressGo();
    EXPECT_EQ(0, RunFlag);
    EXPECT_TRUE(busyWhileRunning);
    EXPECT_TRUE(stopUsable);
    for (const char *b : busyButtons)
        EXPECT_FALSE(IsCtrlDimmed(MAINP, b)) << b;

    EXPECT_EQ("1234", text(DATAP, "CBF_DispRaw"));
    EXPECT_EQ("1500", text(DATAP, "CBF_DispRef"));
    EXPECT_EQ("321", text(DATAP, "CBF_DispTemp"));
    EXPECT_NE("TIMEOUT", text(DATAP, "CBF_DispStatus"));
    // StripHistorySize - StripTraces + 1 is the RAW slot of the newest sample.
    EXPECT_DOUBLE_EQ(1234.0, StripHistory[StripHistorySize - StripTraces + 1]);

    const std::vector<sim::LoggedRequest> requests = sensor.requests();
    ASSERT_GE(requests.size(), 3u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(CmdReadData, requests[i].command());
        if (i > 0) { // every turn ends in the pause
            // Consecutive data requests must be at least 10 ms apart.
            EXPECT_GE(requests[i].time - requests[i - 1].time, milliseconds(10)) << i;
        }
    }
    // Every turn adds its sample to the history.
    EXPECT_DOUBLE_EQ(1500.0, StripHistory[StripHistorySize - StripTraces * 3]);
    Pump(0.1);
    // After STOP, a tenth of a second of event processing must bring no new request.
    EXPECT_EQ(requests.size(), sensor.requestCount()) << "a request after STOP";
}

TEST_F(LiveLoop, StopDuringAnExchangeShowsThatSampleThenEnds)
{
    size_t countAtStop = 0;
    Later(0.15, [&] {
        // From 0.15 s on, replies carry second and each read is delayed by 400 ms. The STOP at 0.3
        // s therefore arrives while a reply is still pending.
        sensor.setFixedData(second);
        sensor.addFault(sim::Fault::delay(milliseconds(400)).onCommand(CmdReadData));
    });
    Later(0.3, [&] {
        countAtStop = sensor.requestCount();
        pressStop();
    });
    pressGo();
    EXPECT_EQ("2345", text(DATAP, "CBF_DispRaw"));
    EXPECT_EQ("333", text(DATAP, "CBF_DispTemp"));
    EXPECT_EQ(countAtStop, sensor.requestCount());
    // The delayed reply was taken in full: nothing is left pending to receive.
    EXPECT_EQ(0, RxRemaining);
}

// Data replies are taken as they come: neither header nor command word is checked.
TEST_F(LiveLoop, ReplyWithWrongHeaderOrCommandIsShownLikeAGoodOne)
{
    for (const sim::Fault &fault : {sim::Fault::wrongHeader(), sim::Fault::wrongCommand()}) {
        // The two passes expect different data (second, then first), so the second pass cannot
        // pass on what the first left on screen.
        sensor.setFixedData(fault.kind == sim::Fault::Kind::WrongHeader ? second : first);
        // Copied because the loop variable is const; the copy is then restricted to data reads and
        // applied to every one.
        sensor.addFault(sim::Fault(fault).onCommand(sim::CmdReadData).always());
        Later(0.2, pressStop);
        pressGo();
        // Faults are cleared so they do not carry over into the next pass.
        sensor.clearFaults();
        EXPECT_EQ(0, RxRemaining);
        EXPECT_NE("TIMEOUT", text(DATAP, "CBF_DispStatus"));
        const sim::Words &shown = fault.kind == sim::Fault::Kind::WrongHeader ? second : first;
        EXPECT_EQ(std::to_string(shown[0]), text(DATAP, "CBF_DispRaw"));
        EXPECT_EQ(std::to_string(shown[15]), text(DATAP, "CBF_DispTemp"));
    }
}

TEST_F(LiveLoop, DeadLinkEndsAfterOneTurnWithTimeoutAndKeepsTheDisplays)
{
    // Last good sample on screen before GO.
    std::copy(first.begin(), first.end(), SensorData);
    UpdateLiveDisplay();
    UpdateStripChart();
    double before[StripHistorySize];
    std::copy(std::begin(StripHistory), std::end(StripHistory), before);

    // The simulator never answers.
    sensor.addFault(sim::Fault::silent().always());
    double now = 0.0;
    // Each timer read advances 10 ms, so about 300 reads pass the 3 s time-out without waiting in
    // real time.
    SetTimerSource([&now] { return now += 0.01; }); // the 3 s reply time-out passes quickly
    pressGo();
    SetTimerSource(nullptr);

    // Only one request was sent: the loop ended after its first turn.
    EXPECT_EQ(1u, sensor.requestCount());
    EXPECT_EQ(0, RunFlag);
    EXPECT_EQ("TIMEOUT", text(DATAP, "CBF_DispStatus"));
    EXPECT_EQ("TIMEOUT", text(INTERFACEP, "StatusText"));
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ("1234", text(DATAP, "CBF_DispRaw"));
    EXPECT_EQ("1500", text(DATAP, "CBF_DispRef"));
    EXPECT_EQ("321", text(DATAP, "CBF_DispTemp"));
    // The timed-out turn added nothing to the history.
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), StripHistory));
    EXPECT_FALSE(IsCtrlDimmed(MAINP, "CBF_ButtonGo"));
}

TEST_F(LiveLoop, GoTakesTheOutputModeFromItsControl)
{
    SensorParams[OutMode] = 0;
    // The control's value, not the stored parameter, decides the mode: SensorParams changes from 0
    // to 1. In INVERSE, OutputState 0 lights the LED.
    SetCtrlVal(PARAP, "CBF_EditOutmode", 1); // INVERSE
    sensor.setFixedData(second);             // OutputState 0
    Later(0.1, pressStop);
    pressGo();
    EXPECT_EQ(1, SensorParams[OutMode]);
    EXPECT_EQ(1u, GetCtrlVal(DATAP, "CBF_LedOut"));
}

struct LedCase {
    uint16_t outMode, outputState;
    unsigned lit;
};

class Led : public ::testing::TestWithParam<LedCase> {
protected:
    AppHarness app;
};

TEST_P(Led, DirectFollowsTheSensorInverseInverts)
{
    ASSERT_TRUE(app.loaded);
    const LedCase &c = GetParam();
    // The LED starts in the opposite state, so the test cannot pass by leaving it as it was.
    SetCtrlVal(DATAP, "CBF_LedOut", c.lit ? 0 : 1);
    SensorParams[OutMode] = c.outMode;
    SensorData[OutputState] = c.outputState;
    UpdateLiveDisplay();
    EXPECT_EQ(c.lit, GetCtrlVal(DATAP, "CBF_LedOut"));
}

// Mode 0 lights the LED when OutputState is non-zero, 7 included. Mode 1 lights it only when
// OutputState is zero. Mode 2 with OutputState 0 lights it.
INSTANTIATE_TEST_SUITE_P(Modes, Led,
                         ::testing::Values(LedCase{0, 0, 0}, LedCase{0, 1, 1}, LedCase{0, 7, 1},
                                           LedCase{1, 0, 1}, LedCase{1, 1, 0}, LedCase{1, 7, 0},
                                           LedCase{2, 0, 1}));

// The whole program: closing the window while GO runs ends the loop and the program.
TEST(LiveLoopProgram, ClosingTheWindowDuringGoEndsLoopAndProgram)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    sim::SensorSim sensor;
    sensor.setFixedData(first);
    // The port the simulator listens on is written into the configuration, so the program connects
    // to it over loopback.
    const uint16_t port = sensor.startTcp(0);
    ResetUi();
    ResetProgramState();
    SetProgramDir(d);
    CopyResources(d);
    WriteFileAtomic(JoinPath(d, "ComSettings.cfg"),
                    "1\r\n1\r\n1\r\n127.0.0.1\r\n" + std::to_string(port) + "\r\n");
    // Every popup gets a default answer, so none of them blocks the run.
    SetPopupResponder([](const PopupRequest &) { return PopupAnswer{}; });

    bool goReturned = false;
    size_t dataRequests = 0;
    // Press GO once start-up has identified the sensor and read its parameters.
    std::function<void()> pressWhenReady = [&] {
        // Polls every 50 ms until at least two requests have been made and the status no longer
        // reads TRY.
        if (sensor.requestCount() < 2 || GetCtrlText(DATAP, "CBF_DispStatus") == "TRY") {
            Later(0.05, pressWhenReady);
            return;
        }
        // The parameter reply may still be on its way: give it time.
        Later(0.3, [&] {
            const size_t before = sensor.requestCount();
            // The window close is scheduled to land 0.3 s into the GO loop.
            Later(0.3, [] { SimulatePanelEvent(MAINP, EVENT_CLOSE); });
            goReturned = SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT);
            dataRequests = sensor.requestCount() - before;
        });
    };
    Later(0.2, pressWhenReady);
    // argv needs a mutable char array, since ProgramEntry takes char *.
    char name[] = "KestraDuzuv";
    char *argv[] = {name, nullptr};
    // ProgramEntry runs the whole program and must return 0 after the window is closed.
    EXPECT_EQ(0, ProgramEntry(1, argv));
    EXPECT_TRUE(goReturned);
    EXPECT_GE(dataRequests, 2u);
    const size_t afterExit = sensor.requestCount();
    std::this_thread::sleep_for(milliseconds(100));
    // No request arrives in the 100 ms after exit, so the loop did not outlive the program.
    EXPECT_EQ(afterExit, sensor.requestCount());

    // Global UI and program state are reset so later tests start clean.
    ResetUi();
    ResetProgramState();
    SetProgramDir({});
}

} // namespace
