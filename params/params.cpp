#include "params/params.h"

#include "app/callbacks.h"

#include <cstring>

uint16_t SensorParams[ParamWordCount];
uint16_t TransferTarget = RAM;
std::string ParamFilePath;

void ControlsToParams() {}
void ParamsToControls() {}
void UpdateParamDimming() {}
void ParamsToWire() {}
void ReplyToParams() {}
void WireToParams() {}
void SaveParamFile() {}
void LoadParamFile() {}

void ResetParamsState()
{
    std::memset(SensorParams, 0, sizeof SensorParams);
    TransferTarget = RAM;
    ParamFilePath.clear();
}

KESTRA_CTRL_CALLBACK(CBF_SelectRAM)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_SelectEEPROM)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_SelectFILE)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonSend)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonGet)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonTeach)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_SlidePower)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditPmode)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditDynWinLoHi)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditAverage)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditOutmode)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditHold)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditTempComp)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditThresholdMode)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracing)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracingUP)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracingDown)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditTeachValue)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditTolerance)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditHysteresis)
{
    return 0;
}
