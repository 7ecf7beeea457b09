// Recorder modes: the duration split, which controls each mode shows, and what choosing a mode
// or showing the panel resets.
#include "display/display.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

// One expected split of the recording duration into the four display texts. The duration is
// interval times count, in seconds.
struct DurationCase {
    unsigned interval, count;
    const char *days, *hours, *minutes, *seconds;
};

class Duration : public RecorderTest, public testing::WithParamInterface<DurationCase> {};

// The recorded-values display is set to a nonzero value before interval and count are set, so
// reading "0" afterwards shows that setting them resets it. The remaining display then shows the
// count, and the globals RecordInterval and RecordCount hold the values that were set.
TEST_P(Duration, IsShownSplitFromIntervalTimesCount)
{
    const DurationCase &c = GetParam();
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 17);
    setInterval(c.interval);
    setCount(c.count);
    EXPECT_EQ(c.days, text("DispDays"));
    EXPECT_EQ(c.hours, text("DispHours"));
    EXPECT_EQ(c.minutes, text("DispMinutes"));
    EXPECT_EQ(c.seconds, text("DispSeconds"));
    EXPECT_EQ(std::to_string(c.count), text("CBF_DispRemaining"));
    EXPECT_EQ("0", text("CBF_DispRecordedValues"));
    EXPECT_EQ(c.interval, RecordInterval);
    EXPECT_EQ(c.count, RecordCount);
}

// Worked cases: 96 × 900 = 86400 s is one day. 90 × 961 = 86490 s is one day, 1 minute and 30
// seconds. 65535 × 65535 = 4294836225 s is 49708 days with 65025 s left, which is 18 h, 3 min and
// 45 s. A count of 0 gives all zeros.
INSTANTIATE_TEST_SUITE_P(Recorder, Duration,
                         testing::Values(DurationCase{96, 900, "1", "0", "0", "0"},
                                         DurationCase{3600, 1, "0", "1", "0", "0"},
                                         DurationCase{1, 59, "0", "0", "0", "59"},
                                         DurationCase{90, 961, "1", "0", "1", "30"},
                                         DurationCase{250, 0, "0", "0", "0", "0"},
                                         // needs all 32 bits of the product
                                         DurationCase{65535, 65535, "49708", "18", "3", "45"}));

// Controls of each mode: COUNTED, CONTINUOUS, MANUAL, TRIGGERED.
struct Shown {
    const char *control;
    bool inMode[4];
};

// Each entry gives one control's visibility per mode and is read as inMode[mode], so every mode
// value passed in must lie in 0 to 3.
const Shown shownTable[] = {
    {"CBF_EditInterval", {true, true, false, false}},
    {"CaptionInterval", {true, true, false, false}},
    {"CBF_EditRecVal", {true, false, false, false}},
    {"CaptionRecVal", {true, false, false, false}},
    {"DurationCaption", {true, false, false, false}},
    {"DispDays", {true, false, false, false}},
    {"DispHours", {true, false, false, false}},
    {"DispMinutes", {true, false, false, false}},
    {"DispSeconds", {true, false, false, false}},
    {"CBF_DispRemaining", {true, false, false, false}},
    {"CaptionRemaining", {true, false, false, false}},
    {"CBF_DispRecordedValues", {true, false, true, false}},
    {"CaptionRecordedValues", {true, false, true, false}},
    {"DispRunCount", {false, true, false, true}},
    {"CaptionRunCount", {false, true, false, true}},
    {"CBF_ButtonStartRecord", {true, true, false, false}},
    {"CBF_ButtonStopRecord", {true, true, false, false}},
    {"CBF_ButtonManualRecord", {false, false, true, false}},
    {"CBF_ButtonStartTrigRec", {false, false, false, true}},
    {"CBF_ButtonStopTrigRec", {false, false, false, true}},
    {ModeSelector, {true, true, true, true}},
    {"SensorIdDisplay", {true, true, true, true}},
    {"CBF_ButtonSelRecFile", {true, true, true, true}},
    {"CBF_DispRecFile", {true, true, true, true}},
};

class ModeControls : public RecorderTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(ModeControls, EachModeShowsItsControlsOnly)
{
    const uint16_t mode = GetParam();
    // From every other mode, so no control keeps a state left by the one before.
    for (uint16_t from = 0; from < 4; ++from) {
        // Going from a mode to itself would not test a change of mode, so only the three other
        // modes serve as starting points.
        if (from == mode)
            continue;
        chooseMode(from);
        chooseMode(mode);
        for (const Shown &s : shownTable)
            EXPECT_EQ(s.inMode[mode], IsCtrlVisible(RECP, s.control))
                << s.control << " in mode " << mode << " after mode " << from;
    }
}

INSTANTIATE_TEST_SUITE_P(Recorder, ModeControls,
                         testing::Values(COUNTED, CONTINUOUS, MANUAL, TRIGGERED));

TEST_F(RecorderTest, UnknownModeValueLeavesTheControlsAsTheyAre)
{
    chooseMode(MANUAL);
    // 7 is no mode, so ShowRecordModeControls must keep the visibility that MANUAL set and neither
    // show nor hide anything.
    SetCtrlVal(RECP, ModeSelector, 7);
    ShowRecordModeControls();
    EXPECT_TRUE(IsCtrlVisible(RECP, "CBF_ButtonManualRecord"));
    EXPECT_FALSE(IsCtrlVisible(RECP, "CBF_EditInterval"));
    EXPECT_FALSE(IsCtrlVisible(RECP, "CBF_ButtonStartTrigRec"));
}

// What a mode commit leaves in the two displays and in RecordedCount, after the test has set all
// three to other values.
struct ModeChoice {
    uint16_t mode;
    const char *recorded;  // the recorded display afterwards
    const char *remaining; // the remaining display afterwards
    uint16_t recordedCount;
};

class ChoosingMode : public RecorderTest, public testing::WithParamInterface<ModeChoice> {};

// Chosen again as the same mode, too: every commit acts.
TEST_P(ChoosingMode, StopsLoopsClearsGraphAndResetsItsCounters)
{
    const ModeChoice &c = GetParam();
    // The selector already holds the target mode before chooseMode, so each case also covers
    // committing a mode that did not change.
    SetCtrlVal(RECP, ModeSelector, c.mode);
    SetCtrlVal(RECP, "CBF_EditInterval", 10);
    SetCtrlVal(RECP, "CBF_EditRecVal", 6);
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 5);
    SetCtrlInt(RECP, "CBF_DispRemaining", -3);
    RecordedCount = 5;
    AddSignalGraphSample();
    AddSignalGraphSample();
    ASSERT_GT(GraphPlotCount(GRAPHP, "GraphRaw"), 0);
    // RunFlag set to 1 stands for a running loop that the commit must stop.
    RunFlag = 1;

    chooseMode(c.mode);

    EXPECT_EQ(0, RunFlag);
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphTemp"));
    EXPECT_EQ(c.recorded, text("CBF_DispRecordedValues"));
    EXPECT_EQ(c.remaining, text("CBF_DispRemaining"));
    EXPECT_EQ(c.recordedCount, RecordedCount);
}

// COUNTED resets the recorded display to "0" and copies the count 6 from CBF_EditRecVal into
// remaining, but keeps RecordedCount at 5. MANUAL zeroes both the recorded display and
// RecordedCount and keeps remaining. CONTINUOUS and TRIGGERED leave all three as they were.
INSTANTIATE_TEST_SUITE_P(Recorder, ChoosingMode,
                         testing::Values(ModeChoice{COUNTED, "0", "6", 5},
                                         ModeChoice{CONTINUOUS, "5", "-3", 5},
                                         ModeChoice{MANUAL, "0", "-3", 0},
                                         ModeChoice{TRIGGERED, "5", "-3", 5}));

// Opening the panel from the main button recomputes the duration only while the selector reads
// COUNTED. With interval 60 and count 61 that gives 3660 s, shown as 1 hour 1 minute, with
// remaining 61.
TEST_F(RecorderTest, RecorderSelectorRefreshesTheDurationOnlyInCountedMode)
{
    chooseMode(CONTINUOUS);
    RunFlag = 1; // a live data loop running meanwhile
    SetCtrlVal(RECP, "CBF_EditInterval", 60);
    SetCtrlVal(RECP, "CBF_EditRecVal", 61);
    SetCtrlVal(RECP, "DispMinutes", 0);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonRecorder", EVENT_COMMIT));
    EXPECT_EQ("0", text("DispMinutes"));
    EXPECT_TRUE(IsPanelVisible(RECP));
    EXPECT_EQ(ColorSelectorActive, GetButtonColor(MAINP, "CBF_ButtonRecorder"));
    EXPECT_TRUE(IsCtrlVisible(RECP, "DispRunCount"));

    SetCtrlVal(RECP, ModeSelector, COUNTED); // no commit: only the button shows the mode
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonRecorder", EVENT_COMMIT));
    EXPECT_EQ("1", text("DispHours"));
    EXPECT_EQ("1", text("DispMinutes"));
    EXPECT_EQ("61", text("CBF_DispRemaining"));
    EXPECT_TRUE(IsCtrlVisible(RECP, "DispDays"));
    EXPECT_FALSE(IsCtrlVisible(RECP, "DispRunCount"));
    // Opening the panel does not stop the running loop, unlike choosing a mode.
    EXPECT_EQ(1, RunFlag);
}

} // namespace
