#include "display/display.h"

#include "app/callbacks.h"
#include "app/shell.h"
#include "platform/ui.h"

#include <cstring>

uint16_t SensorData[DataWordCount];
uint16_t AutoZoom;

void LiveDataLoop() {}
void DecodeSensorData() {}
void UpdateLiveDisplay() {}
void UpdateStripChart() {}
void ResetSignalGraph() {}
void AddSignalGraphSample() {}

void ResetDisplayState()
{
    std::memset(SensorData, 0, sizeof SensorData);
    AutoZoom = 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonGo)
{
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStop)
{
    if (event == EVENT_COMMIT)
        RunFlag = 0;
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_DispRaw)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispRef)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispTemp)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispStatus)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_LedOut)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_GraphANA0)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_GraphData1)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditSignal)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_PanelGraphGraph)
{
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_GridCtt)
{
    if (event == EVENT_VAL_CHANGED)
        RunFlag = 0;
    return 0;
}
