/*
 * Tests the parameter editor panel through the application harness. ParamsToControls and
 * ControlsToParams move the sixteen words between SensorParams and the panel's controls.
 * ParamsToWire, WireToParams and ReplyToParams move them between SensorParams and the ParamWire
 * buffer. A commit on the power mode or tracing control stores the new code and dims the controls
 * that code leaves unused. Each dimming rule is checked on commit and again through
 * ParamsToControls followed by UpdateParamDimming, always starting from the opposite state. Tests
 * that touch PARAP first need AppHarness loaded.
 */
#include "app/shell.h"
#include "display/display.h"
#include "link/codec.h"
#include "params/params.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

namespace {

// Each word and the control that shows it, as a user reads the panel.
struct WordControl {
    int word;
    const char *control;
};
// Fifteen entries: Spare has no control, which is why it is set and checked apart from this map
// below.
const WordControl panelMap[] = {
    {Power, "CBF_SlidePower"},
    {PowerMode, "CBF_EditPmode"},
    {DynWinLo, "EditDynWinLo"},
    {DynWinHi, "EditDynWinHi"},
    {Average, "CBF_EditAverage"},
    {OutMode, "CBF_EditOutmode"},
    {Hold, "CBF_EditHold"},
    {ThresholdMode, "CBF_EditThresholdMode"},
    {ThresholdTracing, "CBF_EditThresholdTracing"},
    {TtUp, "CBF_EditThresholdTracingUP"},
    {TtDown, "CBF_EditThresholdTracingDown"},
    {TeachValue, "CBF_EditTeachValue"},
    {Tolerance, "CBF_EditTolerance"},
    {Hysteresis, "CBF_EditHysteresis"},
    {TempComp, "CBF_EditTempComp"},
};

// Distinct values, several beyond the panel's own choices and limits and above 32767.
const uint16_t sample[ParamWordCount] = {1000, 1,     300,   3500,  64,   1,   250, 2,
                                         1,    60000, 65535, 40000, 4095, 123, 1,   4321};

// Each control must hold its word exactly, even 60000 in the tracing-up control and 65535 in the
// tracing-down one, and PowerValue shows the Power word as decimal text.
TEST(ParamEditor, ParamsToControlsShowsEachWordInItsControlUnclamped)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    std::copy(std::begin(sample), std::end(sample), SensorParams);
    ParamsToControls();
    for (const WordControl &m : panelMap)
        EXPECT_EQ(sample[m.word], GetCtrlVal(PARAP, m.control)) << m.control;
    EXPECT_EQ("1000", GetCtrlText(PARAP, "PowerValue"));

    // Codes the panel does not list are shown as they come, not replaced by a listed one.
    SensorParams[PowerMode] = 7;
    // 65535 is the largest uint16_t value, so any signed or clamped path to the control would show
    // something else.
    SensorParams[TempComp] = 65535;
    ParamsToControls();
    EXPECT_EQ(7u, GetCtrlVal(PARAP, "CBF_EditPmode"));
    EXPECT_EQ(65535u, GetCtrlVal(PARAP, "CBF_EditTempComp"));
}

TEST(ParamEditor, ControlsToParamsReadsEachControlAndLeavesSpare)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    for (const WordControl &m : panelMap)
        SetCtrlVal(PARAP, m.control, sample[m.word]);
    // Spare has no control, so a value placed directly in SensorParams must come through
    // ControlsToParams untouched.
    SensorParams[Spare] = 777;
    ControlsToParams();
    for (const WordControl &m : panelMap)
        EXPECT_EQ(sample[m.word], SensorParams[m.word]) << m.control;
    EXPECT_EQ(777, SensorParams[Spare]);
}

TEST(ParamEditor, WireCopiesCarryAllSixteenWordsUnsigned)
{
    std::copy(std::begin(sample), std::end(sample), SensorParams);
    // 0xEEEE fills every slot, so a word ParamsToWire skipped, or one written past the payload at
    // index 16, would show.
    std::fill(std::begin(ParamWire), std::end(ParamWire), 0xEEEE);
    ParamsToWire();
    for (int i = 0; i < ParamWordCount; ++i)
        EXPECT_EQ(sample[i], ParamWire[i]) << i;
    EXPECT_EQ(0xEEEE, ParamWire[16]); // words beyond the payload are not touched

    // Zeroing SensorParams first means WireToParams has to supply every word itself.
    std::fill(std::begin(SensorParams), std::end(SensorParams), 0);
    WireToParams();
    for (int i = 0; i < ParamWordCount; ++i)
        EXPECT_EQ(sample[i], SensorParams[i]) << i;
    // These wire tests run without an AppHarness and end with ResetParamsState, since SensorParams
    // and ParamWire are shared by all tests.
    ResetParamsState();
}

struct ReplyCase {
    uint16_t header;
    uint16_t command;
    bool taken;
};

class ReplyToParamsTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyToParamsTest, TakesOnlyAParameterReply)
{
    const ReplyCase c = GetParam();
    const uint16_t before[ParamWordCount] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    std::copy(std::begin(before), std::end(before), SensorParams);
    // A reply carries a header in ParamWire[0], a command in [1] and the sixteen words from [2];
    // only a matching pair lets the payload in, otherwise SensorParams keeps its nines.
    ParamWire[0] = c.header;
    ParamWire[1] = c.command;
    std::copy(std::begin(sample), std::end(sample), ParamWire + 2);
    ReplyToParams();
    for (int i = 0; i < ParamWordCount; ++i)
        EXPECT_EQ(c.taken ? sample[i] : before[i], SensorParams[i]) << i;
    ResetParamsState();
}

// Only header 0x00AA with command 3 is taken; another command, or either other header with command
// 3, leaves the words.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyToParamsTest,
                         ::testing::Values(ReplyCase{0x00AA, 3, true}, ReplyCase{0x00AA, 5, false},
                                           ReplyCase{0x00AA, 0x00FC, false},
                                           ReplyCase{0x00AB, 3, false},
                                           ReplyCase{0x0055, 3, false}));

// Dimming: a state of the controls each rule sets, and what a code without a rule leaves.
struct PowerModeCase {
    unsigned mode;
    bool sliderDimmed;
    bool windowDimmed;
};

class PowerModeDimming : public ::testing::TestWithParam<PowerModeCase> {};

TEST_P(PowerModeDimming, FollowsTheModeOnCommit)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    const PowerModeCase c = GetParam();
    // Start from the opposite state, so that a rule that does nothing is caught.
    SetCtrlDimmed(PARAP, "CBF_SlidePower", !c.sliderDimmed);
    SetCtrlDimmed(PARAP, "EditDynWinLo", !c.windowDimmed);
    SetCtrlDimmed(PARAP, "EditDynWinHi", !c.windowDimmed);
    // The commit event is what runs the rule, and it must also store the code in
    // SensorParams[PowerMode].
    SetCtrlVal(PARAP, "CBF_EditPmode", c.mode);
    ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_EditPmode", EVENT_COMMIT));
    EXPECT_EQ(c.sliderDimmed, IsCtrlDimmed(PARAP, "CBF_SlidePower"));
    EXPECT_EQ(c.windowDimmed, IsCtrlDimmed(PARAP, "EditDynWinLo"));
    EXPECT_EQ(c.windowDimmed, IsCtrlDimmed(PARAP, "EditDynWinHi"));
    EXPECT_EQ(c.mode, SensorParams[PowerMode]);
}

// Mode 0 dims both dynamic window fields and keeps the power slider live; mode 1 does the reverse.
INSTANTIATE_TEST_SUITE_P(Modes, PowerModeDimming,
                         ::testing::Values(PowerModeCase{0, false, true},
                                           PowerModeCase{1, true, false}));

struct TracingCase {
    unsigned tracing;
    bool delaysDimmed;
    bool teachDimmed;
};

class TracingDimming : public ::testing::TestWithParam<TracingCase> {};

TEST_P(TracingDimming, FollowsTheTracingOnCommitAndAfterALoad)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    const TracingCase c = GetParam();
    // The two tracing delay fields form one group, and the teach value field with its button the
    // other; each group is dimmed as a whole.
    const char *const delays[] = {"CBF_EditThresholdTracingUP", "CBF_EditThresholdTracingDown"};
    const char *const teach[] = {"CBF_EditTeachValue", "CBF_ButtonTeach"};
    // Puts each group in the opposite of the expected state, so a path that skips the rule fails.
    auto setOpposite = [&] {
        for (const char *name : delays)
            SetCtrlDimmed(PARAP, name, !c.delaysDimmed);
        for (const char *name : teach)
            SetCtrlDimmed(PARAP, name, !c.teachDimmed);
    };
    auto expectRule = [&](const char *how) {
        for (const char *name : delays)
            EXPECT_EQ(c.delaysDimmed, IsCtrlDimmed(PARAP, name)) << name << ", " << how;
        for (const char *name : teach)
            EXPECT_EQ(c.teachDimmed, IsCtrlDimmed(PARAP, name)) << name << ", " << how;
    };

    setOpposite();
    SetCtrlVal(PARAP, "CBF_EditThresholdTracing", c.tracing);
    ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_EditThresholdTracing", EVENT_COMMIT));
    expectRule("on commit");
    EXPECT_EQ(c.tracing, SensorParams[ThresholdTracing]);

    // The road of GET and of a loaded file.
    setOpposite();
    // Here the code arrives through SensorParams and ParamsToControls rather than through a
    // commit, and UpdateParamDimming must then give the same dimming as the commit did.
    SensorParams[ThresholdTracing] = static_cast<uint16_t>(c.tracing);
    ParamsToControls();
    UpdateParamDimming();
    expectRule("after ParamsToControls");
}

// Code 0 dims the delays and keeps teach; codes 1 and 2 keep the delays and dim teach; code 3 dims
// both groups.
INSTANTIATE_TEST_SUITE_P(Codes, TracingDimming,
                         ::testing::Values(TracingCase{0, true, false}, TracingCase{1, false, true},
                                           TracingCase{2, false, true},
                                           TracingCase{3, true, true}));

TEST(ParamDimming, CodesWithoutARuleLeaveTheDimmingAsItWas)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    const char *const watched[] = {"CBF_SlidePower",
                                   "EditDynWinLo",
                                   "EditDynWinHi",
                                   "CBF_EditThresholdTracingUP",
                                   "CBF_EditThresholdTracingDown",
                                   "CBF_EditTeachValue",
                                   "CBF_ButtonTeach"};
    // Two different earlier states, so that "unchanged" cannot pass by luck.
    for (unsigned earlier : {0u, 1u}) {
        // Codes 0 and 1 give different results under both rules, so the two rounds start from
        // different snapshots.
        SetCtrlVal(PARAP, "CBF_EditPmode", earlier);
        SetCtrlVal(PARAP, "CBF_EditThresholdTracing", earlier);
        UpdateParamDimming();
        std::vector<bool> before;
        for (const char *name : watched)
            before.push_back(IsCtrlDimmed(PARAP, name));

        // Mode 2 and tracing 9 through a load, then mode 65535 and tracing 4 through commits, are
        // all codes without a rule; each must leave every watched control as the snapshot had it.
        SensorParams[PowerMode] = 2;
        SensorParams[ThresholdTracing] = 9;
        ParamsToControls();
        UpdateParamDimming();
        SetCtrlVal(PARAP, "CBF_EditPmode", 65535);
        ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_EditPmode", EVENT_COMMIT));
        SetCtrlVal(PARAP, "CBF_EditThresholdTracing", 4);
        ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_EditThresholdTracing", EVENT_COMMIT));
        for (size_t i = 0; i < std::size(watched); ++i)
            EXPECT_EQ(before[i], IsCtrlDimmed(PARAP, watched[i]))
                << watched[i] << " after code " << earlier;
        // A code without a dimming rule still reaches SensorParams on commit.
        EXPECT_EQ(4, SensorParams[ThresholdTracing]);
    }
}

TEST(Teach, CopiesTheLastRawSignalIntoTheTeachValueOnly)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // Tracing 0 keeps the teach field and button undimmed, so the presses below are ones a user
    // could make.
    SetCtrlVal(PARAP, "CBF_EditThresholdTracing", 0);
    UpdateParamDimming();
    SetCtrlVal(PARAP, "CBF_EditTeachValue", 1234);
    SensorParams[TeachValue] = 1234;

    ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_ButtonTeach", EVENT_COMMIT));
    EXPECT_EQ(0u, GetCtrlVal(PARAP, "CBF_EditTeachValue")); // no frame yet

    // Ref gets another value, so copying the wrong data word into the teach field would fail.
    SensorData[Raw] = 4095;
    SensorData[Ref] = 17;
    ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_ButtonTeach", EVENT_COMMIT));
    EXPECT_EQ(4095u, GetCtrlVal(PARAP, "CBF_EditTeachValue"));
    // Only the control changes; SensorParams keeps the old teach value.
    EXPECT_EQ(1234, SensorParams[TeachValue]); // the next SEND carries it
}

TEST(PowerReadout, FollowsTheSliderWhenMoved)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // Committing the slider refreshes PowerValue with the slider's value as decimal text.
    SetCtrlVal(PARAP, "CBF_SlidePower", 250);
    ASSERT_TRUE(SimulateCtrlEvent(PARAP, "CBF_SlidePower", EVENT_COMMIT));
    EXPECT_EQ("250", GetCtrlText(PARAP, "PowerValue"));
}

} // namespace
