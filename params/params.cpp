/*
 * Runs the parameter editor on PARAP, whose fifteen value controls mirror SensorParams words
 * 0..14; word 15 (Spare) has none. ControlsToParams and ParamsToControls copy between the two
 * through paramControls, whose order must follow ParamWord. NoteEditorAgreesWithSensor records the
 * words last agreed with the sensor, and ParamsToEditorAfterRead compares the controls with that
 * record to decide whether a read may overwrite them or must ask the user first. The control
 * callbacks keep the power readout and the dimming of dependent controls current.
 */
#include "params/params.h"

#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "link/codec.h"
#include "params/compare.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstring>

std::string ParamFilePath;
bool EditorGetRequested;

namespace {

// The sensor's words as the editor last agreed with them; unknown until start-up or a read.
bool agreedKnown;
// Sized Spare (15): only words that have a control are tracked.
uint16_t agreedWords[Spare];
EditorAgreement agreedFrom = EditorAgreement::PanelStart;

// The value control of each word 0..14, in wire order; word 15 has no control.
const char *const paramControls[Spare] = {
    "CBF_SlidePower",
    "CBF_EditPmode",
    "EditDynWinLo",
    "EditDynWinHi",
    "CBF_EditAverage",
    "CBF_EditOutmode",
    "CBF_EditHold",
    "CBF_EditThresholdMode",
    "CBF_EditThresholdTracing",
    "CBF_EditThresholdTracingUP",
    "CBF_EditThresholdTracingDown",
    "CBF_EditTeachValue",
    "CBF_EditTolerance",
    "CBF_EditHysteresis",
    "CBF_EditTempComp",
};

void showPowerValue(unsigned value)
{
    SetCtrlVal(PARAP, "PowerValue", value);
}

// Codes the sensor may know but this panel does not leave the dimming as it was.
void powerModeDimming()
{
    // The word follows the selector at once, not only at the next ControlsToParams, since this
    // runs from the selector's own commit.
    SensorParams[PowerMode] = static_cast<uint16_t>(GetCtrlVal(PARAP, paramControls[PowerMode]));
    switch (SensorParams[PowerMode]) {
    case 0:
    case 1: {
        // STAT (0) leaves Power live and dims both dynamic window limits; DYN (1) does the
        // reverse.
        const bool dynamic = SensorParams[PowerMode] == 1;
        SetCtrlDimmed(PARAP, paramControls[Power], dynamic);
        SetCtrlDimmed(PARAP, paramControls[DynWinLo], !dynamic);
        SetCtrlDimmed(PARAP, paramControls[DynWinHi], !dynamic);
        break;
    }
    default:
        break;
    }
}

void tracingDimming()
{
    SensorParams[ThresholdTracing] =
        static_cast<uint16_t>(GetCtrlVal(PARAP, paramControls[ThresholdTracing]));
    bool delaysDimmed;
    bool teachDimmed;
    switch (SensorParams[ThresholdTracing]) {
    case 0: // OFF: the teach value is the reference
        delaysDimmed = true;
        teachDimmed = false;
        break;
    case 1: // ON TOL
    case 2: // ON
        delaysDimmed = false;
        teachDimmed = true;
        break;
    case 3: // EXT: the input edge sets the reference, no delays apply
        delaysDimmed = true;
        teachDimmed = true;
        break;
    // A code without a rule returns before any SetCtrlDimmed call.
    default:
        return;
    }
    SetCtrlDimmed(PARAP, paramControls[TtUp], delaysDimmed);
    SetCtrlDimmed(PARAP, paramControls[TtDown], delaysDimmed);
    SetCtrlDimmed(PARAP, paramControls[TeachValue], teachDimmed);
    // The teach button only fills the teach value, so it is dimmed together with it.
    SetCtrlDimmed(PARAP, "CBF_ButtonTeach", teachDimmed);
}

} // namespace

void ControlsToParams()
{
    // Spare keeps whatever it held, for example from a loaded file.
    for (int word = 0; word < Spare; ++word)
        SensorParams[word] = static_cast<uint16_t>(GetCtrlVal(PARAP, paramControls[word]));
}

void ParamsToControls()
{
    for (int word = 0; word < Spare; ++word)
        SetCtrlVal(PARAP, paramControls[word], SensorParams[word]);
    showPowerValue(SensorParams[Power]);
}

void NoteEditorAgreesWithSensor(EditorAgreement from)
{
    std::copy_n(SensorParams, static_cast<int>(Spare), agreedWords);
    agreedKnown = true;
    agreedFrom = from;
}

namespace {

// The words of `editor` that differ from `sensor`, for the question after a read.
std::string editorDiffersText(const uint16_t editor[], const uint16_t sensor[],
                              const uint16_t agreed[], EditorAgreement from)
{
    // Each word that differs goes to one group: typed since the last SEND or read (never sent),
    // or as it was agreed then, which the sensor no longer holds.
    ParamSource shown, held, edits, kept;
    // held is the sensor's words; edits and kept start as copies of it, so each differs from held
    // only in the words of its own group.
    std::copy_n(sensor, static_cast<int>(Spare), held.words);
    std::copy_n(sensor, static_cast<int>(Spare), edits.words);
    std::copy_n(sensor, static_cast<int>(Spare), kept.words);
    std::copy_n(editor, static_cast<int>(Spare), shown.words);
    // Example: sensor 5, editor 7, agreed 7: the user did not type it, so it goes to kept; with
    // agreed 5 (or anything but 7) it goes to edits.
    for (int w = 0; w < Spare; ++w) {
        if (editor[w] == sensor[w])
            continue;
        (editor[w] != agreed[w] ? edits : kept).words[w] = editor[w];
    }
    int all = 0, edited = 0, agreedCount = 0;
    // Only the count of all differing words is used; that list itself is dropped.
    ParamChangesText(held, shown, all);
    const std::string editList = ParamChangesText(held, edits, edited);
    const std::string keptList = ParamChangesText(held, kept, agreedCount);
    std::string text = std::to_string(all) +
                       (all == 1 ? " word of the editor differs" : " words of the editor differ") +
                       " from the sensor's (sensor → editor):";
    if (edited > 0)
        text += "\nChanged in the editor and not sent:" + editList + ".";
    if (agreedCount > 0) {
        switch (from) {
        case EditorAgreement::Sent:
            text += "\nSent with the last SEND, but the sensor no longer holds them (a sensor "
                    "that restarts loses what was sent to its RAM only):" +
                    keptList + ".";
            break;
        case EditorAgreement::SensorRead:
            text +=
                "\nAs the sensor held them when last read; it holds others now:" + keptList + ".";
            break;
        case EditorAgreement::PanelStart:
            text +=
                "\nThe panel's words at start, neither read from the sensor nor sent:" + keptList +
                ".";
            break;
        }
    }
    return text;
}

} // namespace

void ParamsToEditorAfterRead()
{
    // A GET, or no record yet to tell edits from agreement: the sensor's words go in without
    // asking, and the agreement is noted only when the link answered.
    if (EditorGetRequested || !agreedKnown) {
        ParamsToControls();
        if (LinkOk)
            NoteEditorAgreesWithSensor(EditorAgreement::SensorRead);
        return;
    }
    if (!LinkOk || ParamWire[0] != ReplyHeader || ParamWire[1] != CmdReadParams)
        return; // nothing was read: the editor keeps what it shows
    uint16_t editor[Spare];
    // SensorParams already holds the sensor's reply, so the editor's words are read from the
    // controls.
    for (int word = 0; word < Spare; ++word)
        editor[word] = static_cast<uint16_t>(GetCtrlVal(PARAP, paramControls[word]));
    // True when the user has typed something since the last agreement.
    const bool edited = !std::equal(editor, editor + Spare, agreedWords);
    ParamSource shown, sensor;
    std::copy_n(editor, static_cast<int>(Spare), shown.words);
    std::copy_n(SensorParams, static_cast<int>(Spare), sensor.words);
    int count = 0;
    ParamChangesText(sensor, shown, count);
    const std::string differences =
        count > 0 ? editorDiffersText(editor, SensorParams, agreedWords, agreedFrom) : "";
    // Noted before asking: whichever answer the user gives, the sensor's current words become the
    // baseline, so kept edits count as unsent against them afterwards.
    NoteEditorAgreesWithSensor(EditorAgreement::SensorRead);
    // No unsent edit, or nothing differs: the sensor's words go in silently.
    if (!edited || count == 0) {
        ParamsToControls();
        return;
    }
    const bool keep = ConfirmPopup(
        "ATTENTION!",
        "The sensor answered. " + differences +
            "\n\nKeep the editor's words? SEND writes them to the sensor.\n(No loads the "
            "sensor's words into the editor.)");
    // No loads the sensor's words; Yes leaves the controls as they are, for a later SEND.
    if (!keep)
        ParamsToControls();
}

void UpdateParamDimming()
{
    powerModeDimming();
    tracingDimming();
}

void ResetParamsState()
{
    // Clearing agreedKnown as well makes the next read fill the editor without asking.
    std::memset(SensorParams, 0, sizeof SensorParams);
    TransferTarget = RAM;
    ParamFilePath.clear();
    EditorGetRequested = false;
    agreedKnown = false;
    agreedFrom = EditorAgreement::PanelStart;
    std::fill_n(agreedWords, static_cast<int>(Spare), uint16_t{0});
}

KESTRA_CTRL_CALLBACK(CBF_ButtonTeach)
{
    // Only the control changes: the sensor learns the value with the next SEND.
    if (event == EVENT_COMMIT)
        SetCtrlVal(PARAP, paramControls[TeachValue], SensorData[Raw]);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_SlidePower)
{
    if (event == EVENT_COMMIT)
        showPowerValue(GetCtrlVal(PARAP, paramControls[Power]));
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditPmode)
{
    if (event == EVENT_COMMIT)
        powerModeDimming();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditThresholdTracing)
{
    if (event == EVENT_COMMIT)
        tracingDimming();
    return 0;
}

// The other value controls take effect when ControlsToParams reads them.
KESTRA_HELP_ONLY_CALLBACK(CBF_EditDynWinLoHi);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditAverage);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditOutmode);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditHold);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditTempComp);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditThresholdMode);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditThresholdTracingUP);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditThresholdTracingDown);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditTeachValue);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditTolerance);
KESTRA_HELP_ONLY_CALLBACK(CBF_EditHysteresis);
