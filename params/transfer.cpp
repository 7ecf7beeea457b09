#include "app/callbacks.h"
#include "app/panels.h"
#include "link/codec.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/compare.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/ui.h"

#include <string>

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

const char *targetName(uint16_t target)
{
    return target == EEPROM ? "EEPROM" : target == FILE_TARGET ? "FILE" : "RAM";
}

// Beside SEND and GET, where the user's eyes are after the press: no box to close for a
// transfer that worked, and the time tells this press from the one before.
void showTransferResult(const std::string &text)
{
    const std::string now = DateTimeOf(WallClockMs()).time;
    SetCtrlText(MAINP, "TransferResultText", now.substr(0, 8) + "  " + text);
}

std::string fileResult(const char *action, FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Done:
        return std::string(action) + " done: " + ParamFilePath;
    case FileOutcome::Cancelled:
        return std::string(action) + ": no file chosen, nothing changed.";
    case FileOutcome::Failed:
        break;
    }
    return std::string(action) + " failed: " + ParamFilePath;
}

std::string sendResult(uint16_t target)
{
    const std::string head = std::string("SEND to ") + targetName(target);
    if (SendEcho == "confirmed")
        return head + (target == EEPROM ? " done: confirmed, in RAM and saved in the EEPROM."
                                        : " done: confirmed, in RAM only.");
    if (SendEcho == "RAM only")
        return head + " not done: in RAM only, the EEPROM save was not confirmed.";
    return head + " failed: not confirmed by the sensor (TIMEOUT).";
}

std::string getResult(uint16_t target)
{
    const std::string head = std::string("GET from ") + targetName(target);
    if (!LinkOk)
        return head + " failed: no answer (TIMEOUT); the editor keeps its words.";
    return head + (target == EEPROM ? " done: loaded into RAM and read back."
                                    : " done: read back into the editor.");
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
    const uint16_t target = TransferTarget;
    if (target == FILE_TARGET) {
        showTransferResult(fileResult("SEND to FILE", SaveParamFile()));
    } else if (const std::string why = ChangeLogDir.empty() ? "" : ChangeLogAppendProblem();
               !why.empty()) {
        // A write the log cannot take is not made: the sensor stays as it is.
        showTransferResult("SEND not done: the change log cannot be appended to.");
        MessagePopup("ATTENTION!", "Nothing was sent: the change log " + ChangeLogPath() +
                                       " cannot be appended to: " + why +
                                       ".\nMake it writable (or free the disk), then SEND again.");
    } else {
        SendParams();
        if (LinkOk)
            NoteEditorAgreesWithSensor(EditorAgreement::Sent);
        showTransferResult(sendResult(target));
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
    const uint16_t target = TransferTarget;
    if (target == FILE_TARGET) {
        showTransferResult(fileResult("GET from FILE", LoadParamFile()));
    } else {
        EditorGetRequested = true;
        GetParams();
        EditorGetRequested = false;
        showTransferResult(getResult(target));
    }
    FollowEditor();
    SetBusy(0);
    return 0;
}
