// Recording runs against the simulated sensor over loopback TCP: counted, continuous and
// triggered runs, stops, a lost link, file failures. Most run on a clock 20 times faster than
// real time; one counted run keeps real time.
#include "app/callbacks.h"
#include "display/display.h"
#include "link/codec.h"
#include "tests/recorder/recorder_fixture.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double Lapse = 20.0;
const std::string Confirm = "ATTENTION!|Are you sure, that you have selected the right file name?";
const std::string Saved = "INFO!|File has been saved!";

std::string Notice(int blanks)
{
    return "ATTENTION!| Make sure, that the file is not opened by any other program." +
           std::string(static_cast<size_t>(blanks), ' ') + "\n Otherwise it can not be saved.";
}

// What a press during a run saw of the panel.
struct RunState {
    bool seen = false;
    uint32_t startColor = 0;
    bool startIndicator = false, intervalIndicator = false, countIndicator = false;
    bool selectorDimmed = false, fileButtonDimmed = false;
};

RunState Observe(const char *startButton)
{
    RunState s;
    s.seen = true;
    s.startColor = GetButtonColor(RECP, startButton);
    s.startIndicator = IsCtrlIndicator(RECP, startButton);
    s.intervalIndicator = IsCtrlIndicator(RECP, "CBF_EditInterval");
    s.countIndicator = IsCtrlIndicator(RECP, "CBF_EditRecVal");
    s.selectorDimmed = IsCtrlDimmed(RECP, ModeSelector);
    s.fileButtonDimmed = IsCtrlDimmed(RECP, "CBF_ButtonSelRecFile");
    return s;
}

const std::string RowTail = "\t4095\t65535";

class IntervalRun : public RecorderRunTest {
protected:
    void start() { ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartRecord", EVENT_COMMIT)); }
    // A press of the stop button `seconds` of real time from now, noting what it saw.
    void stopLater(double seconds)
    {
        Later(seconds, [this] {
            during = Observe("CBF_ButtonStartRecord");
            SimulateCtrlEvent(RECP, "CBF_ButtonStopRecord", EVENT_COMMIT);
        });
    }
    void expectRestored()
    {
        EXPECT_EQ(0, RunFlag);
        EXPECT_EQ(ColorButtonFace, GetButtonColor(RECP, "CBF_ButtonStartRecord"));
        EXPECT_FALSE(IsCtrlIndicator(RECP, "CBF_ButtonStartRecord"));
        EXPECT_FALSE(IsCtrlIndicator(RECP, "CBF_EditInterval"));
        EXPECT_FALSE(IsCtrlIndicator(RECP, "CBF_EditRecVal"));
        EXPECT_FALSE(IsCtrlDimmed(RECP, "CBF_ButtonStartRecord"));
        EXPECT_FALSE(IsCtrlDimmed(RECP, ModeSelector));
        EXPECT_FALSE(IsCtrlDimmed(RECP, "CBF_ButtonSelRecFile"));
    }
    RunState during;
};

TEST_F(IntervalRun, CountedWritesExactlyItsCountAndEndsByItself)
{
    UseTimeLapse(Lapse);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(3);
    start();

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(3u, lines.size());
    for (const std::string &line : lines)
        EXPECT_TRUE(line.ends_with(RowTail)) << line;
    EXPECT_EQ(3u, requestsOf(sim::CmdReadData));
    EXPECT_EQ("3", text("CBF_DispRecordedValues"));
    EXPECT_EQ("0", text("CBF_DispRemaining"));
    EXPECT_EQ((std::vector<std::string>{Confirm, Notice(34), Saved}), popupTexts());
    expectRestored();
    // Each turn lasts the interval (a second of the lapsed clock, 50 ms), give or take how soon
    // the sensor saw each request: on a loaded machine (or under Wine) one seen late shortens the
    // next gap by as much, so only half the interval is required; a turn that waits not at all
    // still fails.
    const auto log = sensor.requests();
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_GE(log[i].time - log[i - 1].time, milliseconds(25));
}

// Real time: the turns keep the interval and the last interval is not waited out. (What the
// waits cost the processor is measured by bench/wait.)
TEST_F(IntervalRun, CountedKeepsTheIntervalInRealTime)
{
    chooseMode(COUNTED);
    setInterval(1);
    setCount(2);
    const auto begin = Clock::now();
    start();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    ASSERT_EQ(2u, rows(RecordFilePath).size());
    const auto log = sensor.requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_GE(log[1].time - log[0].time, milliseconds(950));
    EXPECT_LT(log[1].time - log[0].time, milliseconds(1500));
    EXPECT_LT(seconds, 1.9) << "the second interval must not be waited out";
}

TEST_F(IntervalRun, CountZeroCountsBelowZeroUntilStopped)
{
    UseTimeLapse(Lapse);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(0);
    stopLater(0.3);
    start();

    const size_t n = rows(RecordFilePath).size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(std::to_string(n), text("CBF_DispRecordedValues"));
    EXPECT_EQ("-" + std::to_string(n), text("CBF_DispRemaining"));
    expectRestored();
}

TEST_F(IntervalRun, ContinuousCountsRowsAndLocksTheControlsWhileItRuns)
{
    UseTimeLapse(Lapse);
    chooseMode(CONTINUOUS);
    setInterval(2);
    SetCtrlDouble(RECP, "DispRunCount", 99);
    stopLater(0.4);
    start();

    const size_t n = rows(RecordFilePath).size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(n, requestsOf(sim::CmdReadData));
    EXPECT_EQ(std::to_string(n), text("DispRunCount")) << "rows, not seconds";
    ASSERT_TRUE(during.seen);
    EXPECT_EQ(ColorRecording, during.startColor);
    EXPECT_TRUE(during.startIndicator);
    EXPECT_TRUE(during.intervalIndicator);
    EXPECT_TRUE(during.countIndicator);
    EXPECT_TRUE(during.selectorDimmed);
    EXPECT_TRUE(during.fileButtonDimmed);
    EXPECT_EQ((std::vector<std::string>{Confirm, Notice(34), Saved}), popupTexts());
    expectRestored();
}

// The clock stands still: once the first row is written the run can only be in its wait.
TEST_F(IntervalRun, StopDuringTheWaitWritesNoFurtherRow)
{
    SetTimerSource([] { return 100.0; });
    chooseMode(CONTINUOUS);
    setInterval(5);
    stopLater(0.3);
    start();

    EXPECT_EQ(1u, rows(RecordFilePath).size());
    EXPECT_EQ(1u, requestsOf(sim::CmdReadData));
    EXPECT_EQ("1", text("DispRunCount"));
    expectRestored();
}

// A turn that has begun finishes: the exchange under way is shown and recorded, then the run ends.
TEST_F(IntervalRun, StopDuringTheExchangeStillRecordsThatTurn)
{
    sensor.addFault(sim::Fault::delay(std::chrono::milliseconds(400)).onCommand(sim::CmdReadData));
    chooseMode(CONTINUOUS);
    setInterval(5);
    stopLater(0.15);
    start();

    EXPECT_EQ(1u, rows(RecordFilePath).size());
    EXPECT_EQ(1u, requestsOf(sim::CmdReadData));
    EXPECT_EQ("1", text("DispRunCount"));
    EXPECT_EQ(std::to_string(Sample[0]), GetCtrlText(DATAP, "CBF_DispRaw"));
    expectRestored();
}

TEST_F(IntervalRun, DeclinedConfirmationOnlyClearsTheGraph)
{
    AddSignalGraphSample();
    ASSERT_GT(GraphPlotCount(GRAPHP, "GraphRaw"), 0);
    chooseMode(COUNTED);
    AddSignalGraphSample();
    app->answers.push_back({0, {}});
    start();
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ((std::vector<std::string>{Confirm}), popupTexts());
    EXPECT_FALSE(FileExists(RecordFilePath));
    EXPECT_EQ(0u, sensor.requestCount());
    expectRestored();
}

TEST_F(IntervalRun, LostLinkEndsTheRunWithoutAFabricatedRow)
{
    UseTimeLapse(Lapse);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(5);
    sensor.setFixedData({111, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 222});
    sensor.addFault(sim::Fault::silent().onCommand(sim::CmdReadData).after(2).always());
    start();

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(2u, lines.size()) << "no row repeating the last values after the failed exchange";
    EXPECT_TRUE(lines[1].ends_with("\t111\t222")) << lines[1];
    EXPECT_EQ(3u, requestsOf(sim::CmdReadData));
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    EXPECT_EQ("3", text("CBF_DispRemaining"));
    EXPECT_EQ("TIMEOUT", GetCtrlText(DATAP, "CBF_DispStatus"));
    EXPECT_EQ("TIMEOUT", GetCtrlText(INTERFACEP, "StatusText"));
    EXPECT_TRUE(IsPanelVisible(INTERFACEP));
    EXPECT_EQ((std::vector<std::string>{Confirm, Notice(34), Saved}), popupTexts());
    expectRestored();
}

struct FailedFile {
    const char *name; // the record file in the program folder; empty: none selected
    const char *says; // part of the warning
};

class FailedRows : public IntervalRun, public testing::WithParamInterface<FailedFile> {};

// A file that cannot be opened is said, with the system's reason, before the run starts: no
// request, no row counted as recorded, nothing created.
TEST_P(FailedRows, AreSaidBeforeTheRunStarts)
{
    const std::string name = GetParam().name;
    RecordFilePath = name.empty() ? std::string() : app->path(name);
    if (name == "folder")
        fs::create_directory(RecordFilePath);
    UseTimeLapse(Lapse);
    chooseMode(COUNTED);
    setInterval(1);
    setCount(2);
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 7u);
    start();

    EXPECT_EQ(0u, requestsOf(sim::CmdReadData)) << "the run started";
    EXPECT_EQ("7", text("CBF_DispRecordedValues"));
    ASSERT_EQ(2u, app->popups.size());
    EXPECT_EQ(Confirm, popupTexts()[0]);
    const PopupRequest &last = app->popups.back();
    EXPECT_EQ("ATTENTION!", last.title);
    EXPECT_NE(std::string::npos, last.text.find(GetParam().says)) << last.text;
    EXPECT_NE(std::string::npos, last.text.find("Recording will not be done")) << last.text;
    EXPECT_FALSE(FileExists(RecordFilePath));
    expectRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, FailedRows,
    testing::Values(FailedFile{"gone/rec.dat", "cannot be opened: No such file or directory"},
                    FailedFile{"folder", "cannot be opened: it is a folder, not a regular file"},
                    FailedFile{"", "No record file is selected"}));

// GO dims the selector, so the commit is delivered as a nested callback would be.
TEST_F(IntervalRun, ChoosingAModeStopsALiveDataLoop)
{
    AddSignalGraphSample();
    Later(0.2, [] { CBF_EditSelectDataRec(RECP, 0, EVENT_COMMIT, nullptr, 0, 0); });
    Later(1.0, [] { RunFlag = 0; }); // a safety net: the test fails instead of hanging
    const auto begin = Clock::now();
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT));
    EXPECT_LT(Clock::now() - begin, milliseconds(800));
    EXPECT_GT(requestsOf(sim::CmdReadData), 0u);
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphRaw"));
    // The net must not fire in a later test; timers may fire a little late.
    Pump(1.3 - std::chrono::duration<double>(Clock::now() - begin).count());
}

class TriggeredRun : public RecorderRunTest {
protected:
    explicit TriggeredRun(double rateHz = 50.0) : RecorderRunTest(options(rateHz)) {}
    static sim::Options options(double rateHz)
    {
        sim::Options o;
        o.triggerRateHz = rateHz;
        return o;
    }
    void SetUp() override
    {
        RecorderRunTest::SetUp();
        chooseMode(TRIGGERED);
    }
    void stopLater(double seconds)
    {
        Later(seconds, [this] {
            during = Observe("CBF_ButtonStartTrigRec");
            SimulateCtrlEvent(RECP, "CBF_ButtonStopTrigRec", EVENT_COMMIT);
        });
    }
    void start() { ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonStartTrigRec", EVENT_COMMIT)); }
    void expectRestored()
    {
        EXPECT_EQ(0, RunFlag);
        EXPECT_EQ(ColorButtonFace, GetButtonColor(RECP, "CBF_ButtonStartTrigRec"));
        EXPECT_FALSE(IsCtrlDimmed(RECP, "CBF_ButtonStartTrigRec"));
        EXPECT_FALSE(IsCtrlDimmed(RECP, ModeSelector));
    }
    RunState during;
};

TEST_F(TriggeredRun, RecordsEveryFrameTheSensorSendsUntilStopped)
{
    AddSignalGraphSample(); // the triggered run keeps the graph
    stopLater(0.4);
    start();

    const auto lines = rows(RecordFilePath);
    ASSERT_GE(lines.size(), 3u);
    for (const std::string &line : lines)
        EXPECT_TRUE(line.ends_with(RowTail)) << line;
    EXPECT_EQ(std::to_string(lines.size()), text("DispRunCount"));
    EXPECT_EQ(static_cast<int>(lines.size()) + 1, GraphPlotCount(GRAPHP, "GraphRaw"));
    // The stop ends the sensor's stream with one data request.
    const auto log = sensor.requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(sim::CmdStartTrigger, log[0].command());
    EXPECT_EQ(sim::CmdReadData, log[1].command());
    ASSERT_TRUE(during.seen);
    EXPECT_EQ(ColorRecording, during.startColor);
    EXPECT_TRUE(during.selectorDimmed);
    EXPECT_TRUE(during.fileButtonDimmed);
    EXPECT_FALSE(during.intervalIndicator);
    EXPECT_EQ((std::vector<std::string>{Confirm, Notice(42), Saved}), popupTexts());
    expectRestored();
}

class SilentTrigger : public TriggeredRun {
protected:
    SilentTrigger() : TriggeredRun(0.0) {} // fixed data: no output edge, so no frame
};

TEST_F(SilentTrigger, WritesNothingAndWaitsForTheStop)
{
    SetCtrlDouble(RECP, "DispRunCount", 7);
    stopLater(0.3);
    const auto begin = Clock::now();
    start();
    EXPECT_GE(Clock::now() - begin, milliseconds(300));
    EXPECT_FALSE(FileExists(RecordFilePath));
    EXPECT_EQ("7", text("DispRunCount")) << "the previous run's count stays until a row";
    EXPECT_EQ((std::vector<std::string>{Confirm, Notice(42), Saved}), popupTexts());
    expectRestored();
}

TEST_F(SilentTrigger, DropsFramesWithAWrongHeader)
{
    const sim::Words values{55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 66};
    Later(0.1, [this, values] {
        const sim::Frame f = sim::makeFrame(0x00AB, sim::CmdReadData, values);
        sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
    });
    Later(0.2, [this, values] {
        const sim::Frame f = sim::makeFrame(sim::ReplyHeader, sim::CmdReadData, values);
        sensor.sendRaw(sim::Bytes(f.begin(), f.end()));
    });
    stopLater(0.4);
    start();
    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(lines[0].ends_with("\t55\t66")) << lines[0];
    EXPECT_EQ("1", text("DispRunCount"));
}

TEST_F(SilentTrigger, DeclinedConfirmationStartsNothing)
{
    app->answers.push_back({0, {}});
    start();
    EXPECT_EQ((std::vector<std::string>{Confirm}), popupTexts());
    EXPECT_EQ(0u, sensor.requestCount());
    expectRestored();
}

} // namespace
