// Teach assistant: margins and grades on scripted noise, and the sample window.
#include "display/display.h"
#include "display/teach.h"
#include "params/params.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// `count` samples alternating mean + amplitude and mean - amplitude: standard deviation exactly
// `amplitude`, peak to peak twice that.
std::vector<uint16_t> square(int mean, int amplitude, int count = TeachWindowSamples)
{
    // Even indices get mean + amplitude and odd ones mean - amplitude, so square(2000, 10, 4)
    // gives 2010, 1990, 2010, 1990; a count of 0 gives an empty vector.
    std::vector<uint16_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<uint16_t>(mean + (i % 2 ? -amplitude : amplitude)));
    return v;
}

// One row of the table: mode, ref, tol and hyst go straight to AssessTeach, and grade and
// switchMargin are the expected results.
struct GradeCase {
    const char *name;
    uint16_t mode, ref, tol, hyst;
    std::vector<uint16_t> raw;
    TeachGrade grade;
    double switchMargin;
};

class TeachGrades : public ::testing::TestWithParam<GradeCase> {};

TEST_P(TeachGrades, MarginInNoiseUnitsDecides)
{
    const GradeCase &c = GetParam();
    // The whole vector is assessed at once, with its size passed as an int.
    const TeachAssessment a =
        AssessTeach(c.raw.data(), static_cast<int>(c.raw.size()), c.mode, c.ref, c.tol, c.hyst);
    // The actual grade's text is streamed so that a failing case names the grade it got.
    EXPECT_EQ(c.grade, a.grade) << TeachGradeText(a.grade);
    EXPECT_NEAR(c.switchMargin, a.switchMargin, 0.5);
}

// LOW 2000/300/50: threshold 1700, hysteresis 1750. HI: 2300 and 2250. WIN: 2300, 1700, 2250,
// 1750.
INSTANTIATE_TEST_SUITE_P(
    ScriptedNoise, TeachGrades,
    ::testing::Values(
        GradeCase{"LowQuietIsExcellent", 0, 2000, 300, 50, square(2000, 10), TEACH_EXCELLENT, 300},
        GradeCase{"LowAtTenSigmaIsExcellent", 0, 2000, 300, 50, square(2000, 30), TEACH_EXCELLENT,
                  300},
        GradeCase{"LowBelowTenSigmaIsGood", 0, 2000, 300, 50, square(2000, 31), TEACH_GOOD, 300},
        GradeCase{"LowSevenSigmaIsGood", 0, 2000, 300, 50, square(2000, 40), TEACH_GOOD, 300},
        GradeCase{"LowFourSigmaIsLow", 0, 2000, 300, 50, square(2000, 75), TEACH_LOW, 300},
        GradeCase{"LowTwoAndAHalfSigmaIsUnreliable", 0, 2000, 300, 50, square(2000, 120),
                  TEACH_UNRELIABLE, 300},
        // Without the floor a flat signal 4 counts from a line would be infinitely safe.
        GradeCase{"FlatSignalCountsOneCountOfNoise", 0, 2000, 300, 0, square(1704, 0, 50),
                  TEACH_LOW, 4},
        GradeCase{"InsideTheBandIsUnreliable", 0, 2000, 300, 50, square(1720, 0), TEACH_UNRELIABLE,
                  30},
        // Switched below the threshold: the way back is over the hysteresis line.
        GradeCase{"LowSwitchedStateMeasuresToHysteresis", 0, 2000, 300, 50, square(1600, 5),
                  TEACH_EXCELLENT, 150},
        GradeCase{"HiQuietIsExcellent", 1, 2000, 300, 50, square(2000, 10), TEACH_EXCELLENT, 300},
        GradeCase{"WinNearerUpperBand", 2, 2000, 300, 50, square(2100, 25), TEACH_GOOD, 200},
        GradeCase{"WinNearerLowerBand", 2, 2000, 300, 50, square(1800, 5), TEACH_EXCELLENT, 100},
        GradeCase{"TooFewSamplesNoGrade", 0, 2000, 300, 50, square(2000, 1, TeachMinSamples - 1),
                  TEACH_NONE, 300}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TeachAssess, MarginsInCountsAndPercentOfFullScale)
{
    // An amplitude of 0 gives a constant 2000, so sigma is exactly zero.
    const std::vector<uint16_t> raw = square(2000, 0);
    const TeachAssessment a = AssessTeach(raw.data(), int(raw.size()), 2, 2000, 300, 50);
    // Lines go upper threshold, lower threshold, upper hysteresis, lower hysteresis; each margin
    // is the mean minus its line, e.g. 2000 - 2300 = -300.
    EXPECT_EQ((std::array<int32_t, 4>{2300, 1700, 2250, 1750}), a.lines);
    EXPECT_EQ((std::array<double, 4>{-300, 300, -250, 250}), a.margins);
    // The 300-count margin is converted to percent of full scale by TeachPercent.
    EXPECT_NEAR(7.326, TeachPercent(a.margins[1]), 0.001);
    EXPECT_EQ(0.0, a.sigma);
    EXPECT_EQ("", TeachWarnings(a));
}

TEST(TeachAssess, CrossingTheSwitchingLineInTheWindowIsUnreliable)
{
    std::vector<uint16_t> raw = square(2000, 2);
    // Index 50 is even, so this replaces a 2002; a single sample under 1700 is enough to mark a
    // switch.
    raw[50] = 1690; // one dip below the threshold 1700
    const TeachAssessment a = AssessTeach(raw.data(), int(raw.size()), 0, 2000, 300, 50);
    EXPECT_TRUE(a.switchedInWindow);
    EXPECT_EQ(TEACH_UNRELIABLE, a.grade);
    EXPECT_NE(std::string::npos, TeachWarnings(a).find("crossed the switching line"));
}

TEST(TeachAssess, NoiseWiderThanTheHysteresisIsWarnedEvenFarFromIt)
{
    // The samples are 2970 and 3030, and the mean of 3000 is 1300 counts above the threshold.
    const std::vector<uint16_t> raw = square(3000, 30); // 60 peak to peak, band 50
    const TeachAssessment a = AssessTeach(raw.data(), int(raw.size()), 0, 2000, 300, 50);
    // The grade depends on the margin in noise units (1300 / 30, far beyond ten sigma), not on the
    // band warning.
    EXPECT_EQ(TEACH_EXCELLENT, a.grade);
    EXPECT_TRUE(a.noiseOverBand);
    // Far from the band: wider than it, never said to reach into it.
    EXPECT_EQ("Noise (60 counts peak to peak) is wider than the hysteresis band: the output may "
              "chatter when RAW comes near it.",
              TeachWarnings(a));

    // At 48 counts peak to peak the noise is just under the band of 50, so nothing is flagged.
    const std::vector<uint16_t> quiet = square(3000, 24); // 48 peak to peak
    const TeachAssessment b = AssessTeach(quiet.data(), int(quiet.size()), 0, 2000, 300, 50);
    EXPECT_FALSE(b.noiseOverBand);
    EXPECT_EQ("", TeachWarnings(b));
}

TEST(TeachAssess, SamplesReachingIntoTheBandAreWarned)
{
    std::vector<uint16_t> raw = square(1800, 2);
    // Index 10 is even, replacing a 1802.
    raw[10] = 1745; // into 1700..1750, not across the threshold
    const TeachAssessment a = AssessTeach(raw.data(), int(raw.size()), 0, 2000, 300, 50);
    EXPECT_TRUE(a.samplesInBand);
    EXPECT_FALSE(a.switchedInWindow);
    EXPECT_NE(std::string::npos, TeachWarnings(a).find("reached into the hysteresis band"));
}

class TeachWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock reads the fixture's `now`, so the test decides the gaps between samples.
        SetTimerSource([this] { return now; });
        // The teach window and SensorParams/SensorData are shared state, so each test starts from
        // a cleared window.
        ResetTeachState();
        SensorParams[ThresholdMode] = 0;
        SensorParams[Tolerance] = 300;
        SensorParams[Hysteresis] = 50;
        SensorData[Ref] = 2000;
    }
    void TearDown() override
    {
        // The timer lambda captures this, so it is dropped before the fixture goes away.
        SetTimerSource(nullptr);
        ResetTeachState();
        std::fill(std::begin(SensorParams), std::end(SensorParams), 0);
        std::fill(std::begin(SensorData), std::end(SensorData), 0);
    }
    void sample(uint16_t raw)
    {
        SensorData[Raw] = raw;
        TeachAssistantSample();
        // Steps of 20 ms keep the samples inside one window, with no gap between them.
        now += 0.02;
    }
    double now = 10.0;
};

TEST_F(TeachWindow, KeepsTheLastHundredSamplesAndStartsAfreshAfterAPause)
{
    for (int i = 0; i < 150; ++i)
        sample(i < 50 ? 1000 : 2000); // the first 50 fall out of the window
    TeachAssessment a = TeachAssistantNow();
    EXPECT_EQ(TeachWindowSamples, a.samples);
    // Only the last 100 samples (all 2000) remain, so the mean is exact.
    EXPECT_EQ(2000.0, a.mean);
    EXPECT_EQ(TEACH_EXCELLENT, a.grade);

    // Lines follow the current parameter words.
    SensorParams[ThresholdMode] = 1;
    // A new sample after the mode change makes the lines follow the new parameter words.
    sample(2000);
    EXPECT_EQ(2300, TeachAssistantNow().lines[0]);

    // A pause longer than TeachGapSeconds drops the old window, so the next sample starts a new
    // one.
    now += TeachGapSeconds + 0.5; // a new GO
    sample(1500);
    a = TeachAssistantNow();
    EXPECT_EQ(1, a.samples);
    // A single sample is too few to grade.
    EXPECT_EQ(TEACH_NONE, a.grade);
}

} // namespace
