// Threshold and hysteresis lines, the chart's history and its Y range.
#include "app/shell.h"
#include "display/display.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct LineCase {
    const char *name;
    uint16_t mode, ref, tol, hyst;
    // Traces 3 to 6 are threshold 1, threshold 2, hysteresis 1 and hysteresis 2, in that order.
    std::array<int32_t, 4> lines; // traces 3..6
};

class ThresholdTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(ThresholdTable, LinesFollowModeWithClampsBeforeTheNextStep)
{
    const LineCase &c = GetParam();
    EXPECT_EQ(c.lines, ThresholdLineValues(c.mode, c.ref, c.tol, c.hyst));
}

// Low puts both thresholds at REF - tol, clamped to 0..4095, then hysteresis above them: 100 - 300
// becomes 0, then 0 + 50 gives 50. Hi uses REF + tol and hysteresis below it: 4300 becomes 4095,
// giving 4045. Win uses REF + tol and REF - tol with hysteresis inward: 8000 becomes 4095 and
// -3500 becomes 0, giving 95 and 4000. Every mode from 2 upward acts as Win.
INSTANTIATE_TEST_SUITE_P(
    Modes, ThresholdTable,
    ::testing::Values(
        LineCase{"Low", 0, 2000, 300, 50, {1700, 1700, 1750, 1750}},
        LineCase{"LowThresholdRaisedToZeroThenHysteresisAbove", 0, 100, 300, 50, {0, 0, 50, 50}},
        LineCase{"LowHysteresisLoweredTo4095", 0, 4000, 0, 200, {4000, 4000, 4095, 4095}},
        LineCase{"HiThresholdLoweredTo4095", 1, 4000, 300, 50, {4095, 4095, 4045, 4045}},
        LineCase{"HiHysteresisRaisedToZero", 1, 10, 5, 100, {15, 15, 0, 0}},
        LineCase{"Win", 2, 500, 300, 50, {800, 200, 750, 250}},
        LineCase{"WinLowerClamped", 2, 100, 300, 50, {400, 0, 350, 50}},
        LineCase{"WinBothEndsClamped", 2, 4000, 4000, 4000, {4095, 0, 95, 4000}},
        LineCase{"ModeThreeIsWin", 3, 500, 300, 50, {800, 200, 750, 250}},
        LineCase{"ModeMaxIsWin", 65535, 500, 300, 50, {800, 200, 750, 250}},
        // Words near 65535 must not wrap: they are unsigned on the wire.
        LineCase{"LowHugeTolerance", 0, 65535, 65535, 65535, {0, 0, 4095, 4095}},
        LineCase{"HiHugeReference", 1, 65535, 0, 40000, {4095, 4095, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

struct RangeCase {
    const char *name;
    uint16_t autoZoom;
    std::vector<double> filled; // the newest values; the rest of the history stays 0
    double lower, upper;
};

class RangeTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTable, ChosenOverTheWholeHistory)
{
    const RangeCase &c = GetParam();
    std::vector<double> history(StripHistorySize, 0.0);
    // The given values fill the end of the history, where the newest samples sit; the rest stays
    // 0.
    std::copy(c.filled.begin(), c.filled.end(), history.end() - c.filled.size());
    // The -1 starting values make an output that is never written fail the check.
    double lower = -1.0, upper = -1.0;
    StripChartRange(c.autoZoom, history.data(), StripHistorySize, lower, upper);
    EXPECT_DOUBLE_EQ(c.lower, lower);
    EXPECT_DOUBLE_EQ(c.upper, upper);
}

// Auto range pads the lowest and highest values by 25 and clamps only the lower end at 0. For
// example, all 500 gives 475..525, all 10 gives 0..35 and all 4095 gives 4070..4120. The zeros
// left in a partly filled history keep the lower end at 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeTable,
    ::testing::Values(
        RangeCase{"FixedIgnoresValues", 0, std::vector<double>(600, 9000.0), 0.0, 4096.0},
        RangeCase{"AutoAfterStartKeepsZero", 1, {1200, 900, 1700, 1700, 1750, 1750}, 0.0, 1775.0},
        RangeCase{"AutoAllEqual", 1, std::vector<double>(600, 500.0), 475.0, 525.0},
        RangeCase{"AutoLowerClampedAtZero", 1, std::vector<double>(600, 10.0), 0.0, 35.0},
        RangeCase{"AutoNoUpperLimit", 1, std::vector<double>(600, 4095.0), 4070.0, 4120.0},
        RangeCase{"AutoEmptyHistory", 1, {}, 0.0, 25.0}),
    [](const auto &info) { return std::string(info.param.name); });

class StripChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
    }
    void setLineControls(unsigned mode, unsigned tol, unsigned hyst)
    {
        SetCtrlVal(PARAP, "CBF_EditThresholdMode", mode);
        SetCtrlVal(PARAP, "CBF_EditTolerance", tol);
        SetCtrlVal(PARAP, "CBF_EditHysteresis", hyst);
    }
    // Records the sample into the history without redrawing the chart.
    void sample(uint16_t ref, uint16_t raw)
    {
        SensorData[Ref] = ref;
        SensorData[Raw] = raw;
        ThresholdLines();
    }
    std::vector<double> trace(int t)
    {
        // The buffer is one longer than the history and filled with -1, so a trace reported longer
        // than StripSamples would show up in the size check.
        std::vector<double> v(StripSamples + 1, -1.0);
        v.resize(GetStripChartTrace(DATAP, "CBF_GraphANA0", t, v.data(), StripSamples + 1));
        return v;
    }
    std::pair<double, double> yRange()
    {
        double lo = -1.0, hi = -1.0;
        GetChartYRange(DATAP, "CBF_GraphANA0", lo, hi);
        return {lo, hi};
    }
    std::unique_ptr<AppHarness> app;
};

TEST_F(StripChartTest, HistoryShiftsBySamplesWithTheNewestLast)
{
    setLineControls(0, 300, 50);
    // StripSamples + 1 samples, so exactly one drops out; sample k has REF 1000 + k and RAW k.
    for (uint16_t k = 1; k <= StripSamples + 1; ++k)
        sample(static_cast<uint16_t>(1000 + k), k);
    EXPECT_EQ(0, SensorParams[ThresholdMode]);
    EXPECT_EQ(300, SensorParams[Tolerance]);
    EXPECT_EQ(50, SensorParams[Hysteresis]);
    // Sample 1 has dropped out; sample 2 is the oldest.
    for (int s = 0; s < StripSamples; ++s) {
        const double ref = 1002 + s, raw = 2 + s;
        const double expected[StripTraces] = {ref, raw, ref - 300, ref - 300, ref - 250, ref - 250};
        for (int t = 0; t < StripTraces; ++t)
            ASSERT_DOUBLE_EQ(expected[t], StripHistory[s * StripTraces + t])
                << "sample " << s << " trace " << t;
    }
}

TEST_F(StripChartTest, LinesFollowThePanelAtTheNextSample)
{
    setLineControls(0, 300, 50);
    sample(2000, 1500);
    // Panel edits take effect at the next sample without being sent. Win then gives 2100, 1900,
    // 2090 and 1910.
    setLineControls(2, 100, 10); // edited while running, not sent
    sample(2000, 1500);
    const double *newest = StripHistory + StripHistorySize - StripTraces;
    EXPECT_EQ((std::vector<double>{2000, 1500, 2100, 1900, 2090, 1910}),
              std::vector<double>(newest, newest + StripTraces));
    // The previous sample keeps the Low-mode threshold it was recorded with: 2000 - 300.
    EXPECT_DOUBLE_EQ(1700.0, newest[-StripTraces + 2]);
}

TEST_F(StripChartTest, ChartShowsTheWholeHistoryPerTraceNewestAtTheRight)
{
    setLineControls(1, 100, 20);
    for (uint16_t k = 0; k < 30; ++k)
        sample(2000, static_cast<uint16_t>(100 + k));
    UpdateStripChart();
    const std::vector<double> raw = trace(2);
    ASSERT_EQ(static_cast<size_t>(StripSamples), raw.size());
    // The oldest slot was never overwritten and still holds the starting 0.
    EXPECT_DOUBLE_EQ(0.0, raw[0]); // not yet overwritten since start
    EXPECT_DOUBLE_EQ(100.0, raw[StripSamples - 30]);
    EXPECT_DOUBLE_EQ(129.0, raw.back());
    EXPECT_DOUBLE_EQ(2000.0, trace(1).back());
    EXPECT_DOUBLE_EQ(2100.0, trace(3).back());
    EXPECT_DOUBLE_EQ(2100.0, trace(4).back());
    // Hi mode: both thresholds at 2000 + 100, hysteresis 20 below them.
    EXPECT_DOUBLE_EQ(2080.0, trace(6).back());
    EXPECT_EQ(std::make_pair(0.0, 4096.0), yRange());
}

TEST_F(StripChartTest, ClicksSwitchTheRangeWithTheNextSample)
{
    setLineControls(2, 300, 50);
    for (int k = 0; k < StripSamples; ++k)
        sample(500, 500);
    ASSERT_TRUE(SimulateCtrlEvent(DATAP, "CBF_GraphANA0", EVENT_LEFT_DOUBLE_CLICK));
    EXPECT_EQ(1, AutoZoom);
    UpdateStripChart();
    // All the thresholds and hysteresis lines lie between 200 and 800 across the full history;
    // adding the 25 margin gives 175 and 825.
    EXPECT_EQ(std::make_pair(175.0, 825.0), yRange()); // 200 .. 800 plus the margin

    ASSERT_TRUE(SimulateCtrlEvent(DATAP, "CBF_GraphANA0", EVENT_LEFT_CLICK));
    EXPECT_EQ(0, AutoZoom);
    EXPECT_EQ(std::make_pair(175.0, 825.0), yRange()) << "a click alone redraws nothing";
    UpdateStripChart();
    EXPECT_EQ(std::make_pair(0.0, 4096.0), yRange());
}

// Counts the paints one widget receives.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Samples far faster than a screen refreshes: every one reaches the displays, the history and
// the signal graph, while the window repaints at most once a screen frame.
TEST_F(StripChartTest, FastSamplesAllReachTheHistoryWhileTheWindowRepaintsAtScreenRate)
{
    DisplayPanel(MAINP);
    DisplayPanel(DATAP);
    setLineControls(0, 300, 50);
    ResetSignalGraph();
    WaitForEvents(0.05);
    QWidget *chart = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("CBF_GraphANA0"))
            chart = w;
    ASSERT_NE(nullptr, chart);
    PaintCount counter;
    chart->installEventFilter(&counter);
    const long long repaintsBefore = WindowRepaintCount();
    const double start = Timer();
    uint16_t k = 0;
    // Feeds samples as fast as the loop allows for one second, with only a brief event pass
    // between them.
    while (Timer() - start < 1.0) {
        ++k;
        SensorData[Raw] = k;
        // REF varies with k % 7 so that the threshold lines change from sample to sample.
        SensorData[Ref] = static_cast<uint16_t>(2000 + k % 7);
        UpdateLiveDisplay();
        UpdateStripChart();
        AddSignalGraphSample();
        WaitForEvents(0.0002);
    }
    const double elapsed = Timer() - start;
    chart->removeEventFilter(&counter);
    const long long repaints = WindowRepaintCount() - repaintsBefore;
    ASSERT_GT(k, 300) << "not a fast run";
    // At most 60 window repaints per second of run, plus one.
    EXPECT_LE(repaints, 60.0 * elapsed + 1.0);
    EXPECT_LE(counter.paints, repaints);
    EXPECT_GE(counter.paints, 10) << "the chart is still painted";

    EXPECT_EQ(std::to_string(k), GetCtrlText(DATAP, "CBF_DispRaw"));
    EXPECT_EQ(k, GraphPlotCount(GRAPHP, "GraphRaw"));
    const std::vector<double> raw = trace(2);
    ASSERT_EQ(static_cast<size_t>(StripSamples), raw.size());
    for (int i = 0; i < StripSamples; ++i)
        ASSERT_DOUBLE_EQ(k - StripSamples + 1 + i, raw[i]) << i;
}

} // namespace
