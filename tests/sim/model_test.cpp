/*
 * Checks the sensor model's pure helpers and its time-stepped behaviour. thresholdLines turns
 * mode, reference, tolerance and hysteresis into four switching lines, and withinTolerance applies
 * them to one sample given the previous state. Parameterised tables give the expected lines and
 * switching sequences. ModelTest drives a SensorModel with a quiet scene and factory parameters,
 * advancing model time in milliseconds and reading the output state and data words such as Raw and
 * Ref.
 */
#include "tools/sim/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace kestra::sim;

namespace {

struct LinesCase {
    std::uint16_t mode;
    int ref, tol, hyst;
    ThresholdLines expected;
};

class ThresholdLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(ThresholdLinesTest, MatchTheChartLines)
{
    const auto &c = GetParam();
    const auto l = thresholdLines(c.mode, c.ref, c.tol, c.hyst);
    EXPECT_EQ(l.thresholdUpper, c.expected.thresholdUpper);
    EXPECT_EQ(l.thresholdLower, c.expected.thresholdLower);
    EXPECT_EQ(l.hysteresisUpper, c.expected.hysteresisUpper);
    EXPECT_EQ(l.hysteresisLower, c.expected.hysteresisLower);
}

// Lines clamp to 0..4095. In LOW with REF 100, 100 - 300 gives -200, so the threshold is 0 and the
// hysteresis line is 0 + 50 = 50. A mode value outside the three named ones gives window lines,
// here clamped at the top.
INSTANTIATE_TEST_SUITE_P(
    Modes, ThresholdLinesTest,
    testing::Values(LinesCase{ModeLow, 2000, 300, 50, {1700, 1700, 1750, 1750}},
                    LinesCase{ModeLow, 100, 300, 50, {0, 0, 50, 50}},
                    LinesCase{ModeLow, 4000, 10, 200, {3990, 3990, 4095, 4095}},
                    LinesCase{ModeHi, 4000, 300, 50, {4095, 4095, 4045, 4045}},
                    LinesCase{ModeHi, 100, 300, 500, {400, 400, 0, 0}},
                    LinesCase{ModeWin, 500, 300, 50, {800, 200, 750, 250}},
                    LinesCase{ModeWin, 100, 300, 50, {400, 0, 350, 50}},
                    LinesCase{3, 4000, 300, 50, {4095, 3700, 4045, 3750}}));

struct SwitchCase {
    std::uint16_t mode;
    std::vector<int> raw;
    std::vector<bool> within;
};

class SwitchingTest : public testing::TestWithParam<SwitchCase> {};

// REF 2000, TOL 300, HYST 50; the signal starts within the tolerance.
TEST_P(SwitchingTest, LeavesAtThresholdReturnsPastHysteresis)
{
    const auto &c = GetParam();
    const auto lines = thresholdLines(c.mode, 2000, 300, 50);
    // The state starts true, so each case's first sample checks that a value inside the tolerance
    // keeps it.
    bool state = true;
    std::vector<bool> seen;
    for (int raw : c.raw) {
        state = withinTolerance(state, raw, c.mode, lines);
        seen.push_back(state);
    }
    EXPECT_EQ(seen, c.within);
}

// A sample exactly on the threshold still counts as within, and one past it leaves. Returning
// needs one past the hysteresis line, so in LOW 1750 stays out and 1751 comes back in.
INSTANTIATE_TEST_SUITE_P(Modes, SwitchingTest,
                         testing::Values(
                             // LOW: T 1700, H 1750
                             SwitchCase{ModeLow,
                                        {2000, 1700, 1699, 1720, 1750, 1751, 1699},
                                        {true, true, false, false, false, true, false}},
                             // HI: T 2300, H 2250
                             SwitchCase{ModeHi,
                                        {2000, 2300, 2301, 2260, 2250, 2249, 2400},
                                        {true, true, false, false, false, true, false}},
                             // WIN: 1700..2300 to leave, 1750..2250 to return
                             SwitchCase{ModeWin,
                                        {2000, 2301, 2250, 2249, 1699, 1750, 1751, 1700},
                                        {true, false, false, true, false, false, true, true}}));

class ModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The quiet scene has no noise and no dips, so Raw equals the set signal and each test can
        // reason from exact values.
        params = factoryDefaults();
        Scene quiet;
        quiet.noise = 0.0;
        quiet.dipPeriod = 0.0;
        quiet.signal = 2000.0;
        model.setScene(quiet);
        model.reset(params);
    }
    void signal(double s)
    {
        Scene sc = model.scene();
        sc.signal = s;
        model.setScene(sc);
    }
    // Model time counts microseconds, as the tracing table's 10 us steps show, so each millisecond
    // is 1000 units.
    void runMs(int ms) { model.advanceTo(model.now() + ms * 1000, params); }

    Words params;
    SensorModel model;
};

TEST_F(ModelTest, HoldKeepsEachOutputLevelForItsMinimumLength)
{
    // With Hold 20, the low level begun in the 1 ms step must last 20 ms. 19 ms after the drop the
    // output is still low; 21 ms after it, it is high again.
    params[Hold] = 20;
    runMs(5);
    ASSERT_EQ(model.outputState(), 1);
    signal(1000.0);
    runMs(1);
    EXPECT_EQ(model.outputState(), 0) << "leaving the tolerance switches at once";
    signal(2000.0);
    runMs(18);
    EXPECT_EQ(model.outputState(), 0) << "pulse shorter than Hold";
    runMs(2);
    EXPECT_EQ(model.outputState(), 1);
}

TEST_F(ModelTest, WithoutHoldOutputFollowsTheComparator)
{
    params[Hold] = 0;
    signal(1000.0);
    runMs(1);
    signal(2000.0);
    runMs(1);
    EXPECT_EQ(model.outputState(), 1);
    EXPECT_EQ(model.dataWords()[Raw], 2000);
}

struct TraceCase {
    std::uint16_t tracing;
    std::uint16_t ttUp, ttDown;
    double signal;
    int ms;
    int refLow, refHigh;
};

class TracingTest : public ModelTest, public testing::WithParamInterface<TraceCase> {};

TEST_P(TracingTest, RefFollowsTheSignalAsConfigured)
{
    const auto &c = GetParam();
    // TtUp 1000 gives tau 10 ms, so 50 ms is five time constants and 2000 + 500 * (1 - e^-5) is
    // about 2497. TtUp 60000 gives 0.6 s, and 500 * (1 - e^-0.083) is about 40, so Ref ends near
    // 2040. TracingOnTol follows only signals inside 2000 +- 300, so 1000 leaves Ref at 2000.
    params[ThresholdTracing] = c.tracing;
    params[TtUp] = c.ttUp;
    params[TtDown] = c.ttDown;
    signal(c.signal);
    runMs(c.ms);
    const int ref = model.dataWords()[Ref];
    EXPECT_GE(ref, c.refLow);
    EXPECT_LE(ref, c.refHigh);
}

// Teach 2000; a delay of N steps is a time constant of N * 10 us.
INSTANTIATE_TEST_SUITE_P(
    Cases, TracingTest,
    testing::Values(TraceCase{TracingOff, 0, 0, 2500, 50, 2000, 2000},
                    TraceCase{TracingOn, 1000, 60000, 2500, 50, 2495, 2500},   // tau 10 ms
                    TraceCase{TracingOn, 60000, 1000, 2500, 50, 2030, 2050},   // tau 0.6 s
                    TraceCase{TracingOn, 60000, 1000, 1800, 50, 1800, 1802},   // down uses TtDown
                    TraceCase{TracingOn, 0, 0, 2222, 1, 2222, 2222},           // no delay
                    TraceCase{TracingOnTol, 1000, 1000, 1000, 50, 2000, 2000}, // outside: holds
                    TraceCase{TracingOnTol, 1000, 1000, 1800, 50, 1799, 1802}, // inside: traces
                    TraceCase{TracingOn, 1000, 1000, 1000, 100, 1000, 1002},
                    TraceCase{TracingExt, 0, 0, 2500, 50, 2000, 2000}));

TEST_F(ModelTest, AveragingReducesTheNoise)
{
    // Resets the model for each average setting so both runs start alike. The spread is the
    // population standard deviation of 2000 Raw samples taken one millisecond apart.
    auto spread = [&](std::uint16_t average) {
        Scene sc;
        sc.noise = 20.0;
        sc.dipPeriod = 0.0;
        model.setScene(sc);
        params[Average] = average;
        model.reset(params);
        std::vector<double> v;
        for (int i = 0; i < 2000; ++i) {
            runMs(1);
            v.push_back(model.dataWords()[Raw]);
        }
        double mean = 0, sq = 0;
        for (double x : v)
            mean += x / v.size();
        for (double x : v)
            sq += (x - mean) * (x - mean) / v.size();
        return std::sqrt(sq);
    };
    const double single = spread(1);
    const double averaged = spread(16);
    EXPECT_GT(single, 10.0);
    EXPECT_LT(averaged, single / 2.0);
}

TEST_F(ModelTest, FactoryDefaultsSitNearTeachAndObjectsSwitchTheOutput)
{
    // Scene{} is the full default scene, unlike SetUp's quiet one. nth_element puts the median of
    // 10000 Raw samples in the middle, and falling counts only 1-to-0 steps of OutputState,
    // starting from high.
    model.setScene(Scene{});
    model.reset(params);
    std::vector<int> raw;
    int falling = 0;
    int previous = 1;
    for (int i = 0; i < 10000; ++i) {
        runMs(1);
        const auto w = model.dataWords();
        raw.push_back(w[Raw]);
        falling += previous == 1 && w[OutputState] == 0;
        previous = w[OutputState];
    }
    std::nth_element(raw.begin(), raw.begin() + raw.size() / 2, raw.end());
    EXPECT_NEAR(raw[raw.size() / 2], 2000, 60);
    EXPECT_GE(falling, 2) << "objects every few seconds should cross the threshold";
    EXPECT_LE(falling, 4) << "noise must not chatter around the threshold";
}

TEST_F(ModelTest, DynamicPowerBringsRawIntoTheWindow)
{
    Scene sc;
    sc.noise = 0.0;
    sc.dipPeriod = 0.0;
    model.setScene(sc);
    params[PowerMode] = 1;
    // Dynamic power mode must move Raw into DynWinLo..DynWinHi. After 100 ms Raw is still far
    // below it; after 10 s more it is inside.
    params[Power] = 200; // starts far below the window
    model.reset(params);
    runMs(100);
    EXPECT_LT(model.dataWords()[Raw], 1000);
    runMs(10000);
    EXPECT_GE(model.dataWords()[Raw], params[DynWinLo]);
    EXPECT_LE(model.dataWords()[Raw], params[DynWinHi]);
}

} // namespace
