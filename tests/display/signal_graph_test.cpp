// The signal graph: segments per sample, reset, and which graph the selector shows.
#include "app/shell.h"
#include "display/display.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// One drawn segment from (x0, y0) to (x1, y1). x is 32-bit so sample numbers past 65,535 fit. The
// defaulted == compares every field for EXPECT_EQ.
struct Segment {
    uint32_t x0;
    uint16_t y0;
    uint32_t x1;
    uint16_t y1;
    uint32_t rgb;
    bool operator==(const Segment &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Segment &s)
{
    // Used by gtest to print a segment on failure, with the colour in hex.
    return os << "(" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1 << ") #" << std::hex
              << s.rgb << std::dec;
}

class SignalGraph : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.loaded); }
    static void sample(uint16_t raw, uint16_t temp)
    {
        SensorData[Raw] = raw;
        SensorData[Temp] = temp;
        // Each call adds one point to both the raw and the temperature graph.
        AddSignalGraphSample();
    }
    static Segment segment(const char *graph, int index)
    {
        uint32_t x[2] = {};
        uint16_t y[2] = {};
        uint32_t rgb = 0;
        EXPECT_TRUE(GetGraphSegment(GRAPHP, graph, index, x, y, rgb)) << graph << " " << index;
        return {x[0], y[0], x[1], y[1], rgb};
    }
    AppHarness app;
};

TEST_F(SignalGraph, FirstSampleIsAPointThenSegmentsJoinTheSamples)
{
    // The first segment must start at the first sample, not at the 999 that was in SensorData
    // before the reset.
    SensorData[Raw] = 999; // what was shown before the reset does not leak into the first segment
    ResetSignalGraph();
    sample(100, 20);
    // The first sample gives a zero-length segment at x 0. Raw is drawn in 0x00FF00 and
    // temperature in 0x008080.
    EXPECT_EQ((Segment{0, 100, 0, 100, 0x00FF00}), segment("GraphRaw", 0));
    EXPECT_EQ((Segment{0, 20, 0, 20, 0x008080}), segment("GraphTemp", 0));
    sample(200, 25);
    sample(150, 24);
    // Segment i joins sample i - 1 to sample i, so three samples give three segments, the first
    // being a point.
    EXPECT_EQ((Segment{0, 100, 1, 200, 0x00FF00}), segment("GraphRaw", 1));
    EXPECT_EQ((Segment{1, 25, 2, 24, 0x008080}), segment("GraphTemp", 2));
    EXPECT_EQ(3, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ(3, GraphPlotCount(GRAPHP, "GraphTemp"));
    // The value displays show the latest sample.
    EXPECT_EQ("150", GetCtrlText(GRAPHP, "GraphRawDisplay"));
    EXPECT_EQ("24", GetCtrlText(GRAPHP, "GraphTempDisplay"));
}

TEST_F(SignalGraph, ResetClearsBothAndRestartsAtZero)
{
    ResetSignalGraph();
    sample(100, 20);
    sample(200, 25);
    ResetSignalGraph();
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ(0, GraphPlotCount(GRAPHP, "GraphTemp"));
    sample(300, 30);
    EXPECT_EQ((Segment{0, 300, 0, 300, 0x00FF00}), segment("GraphRaw", 0));
    EXPECT_EQ((Segment{0, 30, 0, 30, 0x008080}), segment("GraphTemp", 0));
}

TEST_F(SignalGraph, BothGraphsAreFedWhileHidden)
{
    HidePanel(GRAPHP);
    ResetSignalGraph();
    for (uint16_t k = 0; k < 5; ++k)
        sample(k, k);
    SetCtrlVal(GRAPHP, "CBF_EditSignal", 1);
    ASSERT_TRUE(SimulateCtrlEvent(GRAPHP, "CBF_EditSignal", EVENT_COMMIT));
    EXPECT_EQ(5, GraphPlotCount(GRAPHP, "GraphTemp"));
    // Five samples made while the panel was hidden all reach the temperature graph; the last joins
    // (3,3) to (4,4).
    EXPECT_EQ((Segment{3, 3, 4, 4, 0x008080}), segment("GraphTemp", 4));
}

// A long recording stays a time series: no wrap of the sample number at 65,536, the axis runs
// past the last sample and nothing is drawn back over the start.
TEST_F(SignalGraph, PastSixtyFiveThousandSamplesTheLineRunsOn)
{
    ResetSignalGraph();
    // Samples below 65,536 are 100 and later ones 4000, so segment 65536 holds the jump from x
    // 65535 to x 65536.
    constexpr uint32_t Low = 65536, Total = 70000;
    for (uint32_t k = 0; k < Total; ++k)
        sample(k < Low ? 100 : 4000, 20);
    ASSERT_EQ(static_cast<int>(Total), GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ((Segment{65535, 100, 65536, 4000, 0x00FF00}), segment("GraphRaw", 65536));
    EXPECT_EQ((Segment{69998, 4000, 69999, 4000, 0x00FF00}), segment("GraphRaw", Total - 1));
    EXPECT_EQ((Segment{69998, 20, 69999, 20, 0x008080}), segment("GraphTemp", Total - 1));
    // Indices on both sides of the 65,536 boundary, each checked to end at its own sample number.
    for (int i : {1, 1000, 65535, 65537, 69000}) {
        const Segment s = segment("GraphRaw", i);
        EXPECT_EQ(s.x0 + 1, s.x1) << i;
        EXPECT_EQ(static_cast<uint32_t>(i), s.x1) << i;
    }
    double xEnd = 0, yLow = 0, yHigh = 0;
    GetGraphAxes(GRAPHP, "GraphRaw", xEnd, yLow, yHigh);
    // The X axis must reach the last sample without being more than twice as long.
    EXPECT_GE(xEnd, Total);
    EXPECT_LT(xEnd, 2.0 * Total);

    QWidget *graph = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("GraphRaw"))
            graph = w;
    ASSERT_NE(nullptr, graph);
    const QImage image = graph->grab().toImage();
    // The high values sit right of 65,536 / xEnd of the width; the left part holds only the
    // low line along the bottom.
    const int highStart = static_cast<int>(image.width() * (Low / xEnd));
    int leftHigh = 0, rightHigh = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() / 2; ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FF00)
                ++(x < highStart - 10 ? leftHigh : rightHigh);
    EXPECT_EQ(0, leftHigh) << "a line drawn back over the start";
    EXPECT_GT(rightHigh, 0);
}

struct SelectCase {
    unsigned signal;
    bool tempVisible;
};

// Reuses SignalGraph's harness and SetUp check, adding a parameter.
class SignalSelector : public SignalGraph, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SignalSelector, OneShowsTempAnythingElseRaw)
{
    const SelectCase &c = GetParam();
    // Start from the opposite picture so that nothing passes by staying as it was.
    SetCtrlVisible(GRAPHP, "GraphRaw", c.tempVisible);
    SetCtrlVisible(GRAPHP, "GraphTemp", !c.tempVisible);
    SetCtrlVal(GRAPHP, "CBF_EditSignal", c.signal);
    ASSERT_TRUE(SimulateCtrlEvent(GRAPHP, "CBF_EditSignal", EVENT_COMMIT));
    EXPECT_EQ(c.tempVisible, IsCtrlVisible(GRAPHP, "GraphTemp"));
    EXPECT_EQ(!c.tempVisible, IsCtrlVisible(GRAPHP, "GraphRaw"));
}

// Only 1 selects temperature; 0, 2 and 65535 all show raw.
INSTANTIATE_TEST_SUITE_P(Values, SignalSelector,
                         ::testing::Values(SelectCase{0, false}, SelectCase{1, true},
                                           SelectCase{2, false}, SelectCase{65535, false}));

} // namespace
