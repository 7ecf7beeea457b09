#include "recorder/recorder.h"

#include "app/callbacks.h"
#include "app/shell.h"
#include "platform/ui.h"

std::string RecordFilePath;

void ShowRecordModeControls() {}
void UpdateRecordDuration() {}

void ResetRecorderState()
{
    RecordFilePath.clear();
}

KESTRA_CTRL_CALLBACK(CBF_ButtonRecorder)
{
    if (event == EVENT_COMMIT)
        ShowSidePanel(3);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonSelRecFile)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispRecFile)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditSelectDataRec)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditInterval)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditRecVal)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispRecordTime)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispRecordedValues)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_DispRemaining)
{
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonStartRecord)
{
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStopRecord)
{
    if (event == EVENT_COMMIT)
        RunFlag = 0;
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStartTrigRec)
{
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStopTrigRec)
{
    if (event == EVENT_COMMIT)
        RunFlag = 0;
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonManualRecord)
{
    return 0;
}
