// The signal graph: segments per sample, reset, and which graph the selector shows.
#include "app/shell.h"
#include "display/display.h"
#include "platform/ui.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

namespace {

struct Segment {
    uint16_t x0, y0, x1, y1;
    uint32_t rgb;
    bool operator==(const Segment &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Segment &s)
{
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
        AddSignalGraphSample();
    }
    static Segment segment(const char *graph, int index)
    {
        uint16_t x[2] = {}, y[2] = {};
        uint32_t rgb = 0;
        EXPECT_TRUE(GetGraphSegment(GRAPHP, graph, index, x, y, rgb)) << graph << " " << index;
        return {x[0], y[0], x[1], y[1], rgb};
    }
    AppHarness app;
};

TEST_F(SignalGraph, FirstSampleIsAPointThenSegmentsJoinTheSamples)
{
    SensorData[Raw] = 999; // what was shown before the reset does not leak into the first segment
    ResetSignalGraph();
    sample(100, 20);
    EXPECT_EQ((Segment{0, 100, 0, 100, 0x00FF00}), segment("GraphRaw", 0));
    EXPECT_EQ((Segment{0, 20, 0, 20, 0x008080}), segment("GraphTemp", 0));
    sample(200, 25);
    sample(150, 24);
    EXPECT_EQ((Segment{0, 100, 1, 200, 0x00FF00}), segment("GraphRaw", 1));
    EXPECT_EQ((Segment{1, 25, 2, 24, 0x008080}), segment("GraphTemp", 2));
    EXPECT_EQ(3, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_EQ(3, GraphPlotCount(GRAPHP, "GraphTemp"));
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
    EXPECT_EQ((Segment{3, 3, 4, 4, 0x008080}), segment("GraphTemp", 4));
}

struct SelectCase {
    unsigned signal;
    bool tempVisible;
};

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

INSTANTIATE_TEST_SUITE_P(Values, SignalSelector,
                         ::testing::Values(SelectCase{0, false}, SelectCase{1, true},
                                           SelectCase{2, false}, SelectCase{65535, false}));

} // namespace
