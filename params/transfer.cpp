#include "app/callbacks.h"
#include "app/panels.h"
#include "link/codec.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/compare.h"
#include "params/params.h"
#include "platform/ui.h"

namespace {

const char *const targetButtons[] = {"CBF_SelectRAM", "CBF_SelectEEPROM", "CBF_SelectFILE"};

// Lights the button of `target` alone, so exactly one is on.
void selectTarget(uint16_t target)
{
    TransferTarget = target;
    for (uint16_t t = RAM; t <= FILE_TARGET; ++t)
        SetCtrlVal(MAINP, targetButtons[t - RAM], t == target ? 1u : 0u);
    // The compare window's summary speaks of the selected target.
    RefreshCompareWindow();
}

// The button's new state is already in the control: on selects its target, off (the lit
// button pressed again) falls back to RAM.
void onTargetButton(uint16_t target)
{
    const bool on = GetCtrlVal(MAINP, targetButtons[target - RAM]) != 0;
    selectTarget(on ? target : static_cast<uint16_t>(RAM));
}

} // namespace

KESTRA_CTRL_CALLBACK(CBF_SelectRAM)
{
    if (event == EVENT_VAL_CHANGED)
        onTargetButton(RAM);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_SelectEEPROM)
{
    if (event == EVENT_VAL_CHANGED)
        onTargetButton(EEPROM);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_SelectFILE)
{
    if (event == EVENT_VAL_CHANGED)
        onTargetButton(FILE_TARGET);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonSend)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetBusy(1);
    if (TransferTarget == FILE_TARGET) {
        SaveParamFile();
    } else if (const std::string why = ChangeLogDir.empty() ? "" : ChangeLogAppendProblem();
               !why.empty()) {
        // A write the log cannot take is not made: the sensor stays as it is.
        MessagePopup("ATTENTION!", "Nothing was sent: the change log " + ChangeLogPath() +
                                       " cannot be appended to: " + why +
                                       ".\nMake it writable (or free the disk), then SEND again.");
    } else {
        SendParams();
        if (LinkOk)
            NoteEditorAgreesWithSensor();
        if (!ChangeLogError.empty())
            MessagePopup("ATTENTION!", "The parameters were sent, but " + ChangeLogError +
                                           ".\nThis write is not in the change log.");
    }
    SetBusy(0);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonGet)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetBusy(1);
    if (TransferTarget == FILE_TARGET)
        LoadParamFile();
    else {
        EditorGetRequested = true;
        GetParams();
        EditorGetRequested = false;
    }
    SetBusy(0);
    return 0;
}
