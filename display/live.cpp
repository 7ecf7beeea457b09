/*
 * Runs the GO/STOP live view. GO copies the panel controls into the parameters, then requests data
 * in a loop until RunFlag leaves 1. The STOP button or a value change of CBF_GridCtt clears
 * RunFlag from within each turn's event handling. Each complete reply is decoded into SensorData
 * and shown, the strip chart gets a new sample, and the teach window is fed.
 */
#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "display/teach.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/transactions.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/ui.h"

#include <cstring>

uint16_t AutoZoom;

namespace {

// The pause waits on events rather than sleeping, so STOP and repaints are handled during it;
// the window paints at its start, while the loop would only sleep.
void pause(double seconds)
{
    const double end = Timer() + seconds;
    RepaintIfDue();
    do
        WaitForEvents(end - Timer());
    while (Timer() < end);
}

} // namespace

void UpdateLiveDisplay()
{
    SetCtrlVal(DATAP, "CBF_DispRaw", SensorData[Raw]);
    SetCtrlVal(DATAP, "CBF_DispTemp", SensorData[Temp]);
    SetCtrlVal(DATAP, "CBF_DispRef", SensorData[Ref]);
    SetCtrlVal(DATAP, "CBF_LedOut", OutputLit() ? 1 : 0);
    // ThresholdLines reads the panel's threshold settings into SensorParams, and
    // TeachAssistantSample records those values, so it must run second.
    ThresholdLines();
    TeachAssistantSample();
}

void LiveDataLoop()
{
    FlushLink();
    RunFlag = 1;
    while (RunFlag == 1) {
        BuildRequest(CmdReadData, 0);
        ReadDataFrame();
        // A nonzero RxRemaining means the reply did not fully arrive; its bytes are not decoded or
        // shown.
        if (RxRemaining != 0) {
            LinkTimeout();
        } else {
            DecodeDataReply();
            DecodeSensorData();
            UpdateLiveDisplay();
            UpdateStripChart();
        }
        ProcessSystemEvents();
        pause(LiveLoopPause);
    }
}

void ResetDisplayState()
{
    std::memset(SensorData, 0, sizeof SensorData);
    // Returns the strip chart to the fixed 0..4096 range.
    AutoZoom = 0;
    std::memset(StripHistory, 0, sizeof StripHistory);
    ResetSignalGraph();
}

KESTRA_CTRL_CALLBACK(CBF_ButtonGo)
{
    if (event == EVENT_COMMIT) {
        SetBusy(1);
        ControlsToParams();
        LiveDataLoop();
        SetBusy(0);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStop)
{
    if (event == EVENT_COMMIT)
        RunFlag = 0;
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_DispRaw);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispRef);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispTemp);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispStatus);
KESTRA_HELP_ONLY_CALLBACK(CBF_LedOut);
KESTRA_HELP_ONLY_CALLBACK(CBF_GraphData1);

KESTRA_CTRL_CALLBACK(CBF_GridCtt)
{
    if (event == EVENT_VAL_CHANGED)
        RunFlag = 0;
    return 0;
}
