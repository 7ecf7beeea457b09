#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "platform/ui.h"

namespace {

// Previous and current value of each series; a sample draws the segment between them. The
// sample number is 32 bits: a 16-bit one would wrap after 65,536 samples and draw the rest of
// a long recording back over its start.
uint32_t sampleCount;
uint32_t graphX[2];
uint16_t graphRaw[2];
uint16_t graphTemp[2];

template <typename T> void shiftIn(T (&values)[2], T current)
{
    values[0] = values[1];
    values[1] = current;
}

} // namespace

void ResetSignalGraph()
{
    sampleCount = 0;
    DeleteGraphPlots(GRAPHP, "GraphRaw");
    DeleteGraphPlots(GRAPHP, "GraphTemp");
    graphX[0] = graphX[1] = 0;
    graphRaw[0] = graphRaw[1] = SensorData[Raw];
    graphTemp[0] = graphTemp[1] = SensorData[Temp];
}

void AddSignalGraphSample()
{
    SetCtrlVal(GRAPHP, "GraphRawDisplay", SensorData[Raw]);
    SetCtrlVal(GRAPHP, "GraphTempDisplay", SensorData[Temp]);
    shiftIn(graphX, sampleCount);
    shiftIn(graphRaw, SensorData[Raw]);
    shiftIn(graphTemp, SensorData[Temp]);
    // The first segment after a reset starts where it ends.
    if (sampleCount == 0) {
        graphRaw[0] = SensorData[Raw];
        graphTemp[0] = SensorData[Temp];
    }
    // Both graphs are fed whichever is visible, so switching shows the whole recording.
    PlotXYSegment(GRAPHP, "GraphRaw", graphX, graphRaw, SignalGraphRawColor);
    PlotXYSegment(GRAPHP, "GraphTemp", graphX, graphTemp, SignalGraphTempColor);
    ++sampleCount;
}

void SelectSignalGraph()
{
    const uint16_t signal = static_cast<uint16_t>(GetCtrlVal(GRAPHP, "CBF_EditSignal"));
    SetCtrlVisible(GRAPHP, "GraphRaw", false);
    SetCtrlVisible(GRAPHP, "GraphTemp", false);
    SetCtrlVisible(GRAPHP, signal == 1 ? "GraphTemp" : "GraphRaw", true);
}

KESTRA_CTRL_CALLBACK(CBF_EditSignal)
{
    if (event == EVENT_COMMIT)
        SelectSignalGraph();
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_PanelGraphGraph);
