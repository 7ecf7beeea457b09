/*
 * Keeps the recorder panel in step with the chosen record mode. ModeControl rows show or hide each
 * named control per mode, and UpdateRecordDuration reads interval and count into the shared
 * globals. It also shows the counted recording's total length split into days, hours, minutes and
 * seconds. The panel button, the mode selector and both edit fields all end in these two helpers.
 */
#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "link/run_flag.h"
#include "platform/ui.h"
#include "recorder/recorder.h"

// Filled from the edit fields by UpdateRecordDuration; RecordedCount is only zeroed here, when
// MANUAL is chosen.
uint16_t RecordInterval;
uint16_t RecordCount;
uint16_t RecordedCount;

namespace {

constexpr int ModeCount = 4;

struct ModeControl {
    const char *name;
    // The column order must match the numeric mode values RecordMode returns, since the value
    // indexes this array directly.
    bool visible[ModeCount]; // COUNTED, CONTINUOUS, MANUAL, TRIGGERED
};

const ModeControl modeControls[] = {
    {"CBF_EditInterval", {true, true, false, false}},
    {"CBF_EditRecVal", {true, false, false, false}},
    {"DurationCaption", {true, false, false, false}},
    {"DispDays", {true, false, false, false}},
    {"DispHours", {true, false, false, false}},
    {"DispMinutes", {true, false, false, false}},
    {"DispSeconds", {true, false, false, false}},
    {"CBF_DispRemaining", {true, false, false, false}},
    {"CBF_DispRecordedValues", {true, false, true, false}},
    {"DispRunCount", {false, true, false, true}},
    {"CBF_ButtonStartRecord", {true, true, false, false}},
    {"CBF_ButtonStopRecord", {true, true, false, false}},
    {"CBF_ButtonManualRecord", {false, false, true, false}},
    {"CBF_ButtonStartTrigRec", {false, false, false, true}},
    {"CBF_ButtonStopTrigRec", {false, false, false, true}},
};

} // namespace

uint16_t RecordMode()
{
    return static_cast<uint16_t>(GetCtrlVal(RECP, "CBF_EditSelectDataRec"));
}

RecordDuration SplitRecordDuration(uint16_t interval, uint16_t count)
{
    // 65535 s x 65535 is just below 2^32: the product must not be formed in 16 bits.
    uint32_t total = static_cast<uint32_t>(interval) * count;
    RecordDuration d{};
    d.days = static_cast<uint16_t>(total / 86400);
    // Example: interval 90 and count 1000 give 90000 s, so 1 day leaves 3600 s, which is 1 hour, 0
    // minutes and 0 seconds.
    total -= d.days * 86400u;
    d.hours = static_cast<uint16_t>(total / 3600);
    total -= d.hours * 3600u;
    d.minutes = static_cast<uint16_t>(total / 60);
    total -= d.minutes * 60u;
    d.seconds = static_cast<uint16_t>(total);
    return d;
}

void ShowRecordModeControls()
{
    const uint16_t mode = RecordMode();
    // A mode of 4 or more has no column, so every control keeps its current visibility instead of
    // being read out of range.
    if (mode >= ModeCount)
        return;
    for (const ModeControl &c : modeControls)
        SetCtrlVisible(RECP, c.name, c.visible[mode]);
}

void UpdateRecordDuration()
{
    RecordInterval = static_cast<uint16_t>(GetCtrlVal(RECP, "CBF_EditInterval"));
    RecordCount = static_cast<uint16_t>(GetCtrlVal(RECP, "CBF_EditRecVal"));
    // A changed interval or count restarts the display: nothing recorded yet, and the whole count
    // still remaining.
    SetCtrlVal(RECP, "CBF_DispRecordedValues", 0);
    SetCtrlInt(RECP, "CBF_DispRemaining", RecordCount);
    const RecordDuration d = SplitRecordDuration(RecordInterval, RecordCount);
    SetCtrlVal(RECP, "DispDays", d.days);
    SetCtrlVal(RECP, "DispHours", d.hours);
    SetCtrlVal(RECP, "DispMinutes", d.minutes);
    SetCtrlVal(RECP, "DispSeconds", d.seconds);
}

// Leaves RunFlag alone: a live data loop keeps running while the recorder panel is shown.
KESTRA_CTRL_CALLBACK(CBF_ButtonRecorder)
{
    if (event != EVENT_COMMIT)
        return 0;
    ShowRecordModeControls();
    // Only COUNTED shows the duration fields, so other modes need no recalculation.
    if (RecordMode() == COUNTED)
        UpdateRecordDuration();
    ShowSidePanel(3);
    return 0;
}

// Every commit, the same mode again included, stops a live data loop and clears the graph.
KESTRA_CTRL_CALLBACK(CBF_EditSelectDataRec)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Clearing RunFlag before the graph reset stops the live data loop before the graph is
    // cleared.
    RunFlag = 0;
    switch (RecordMode()) {
    case MANUAL:
        RecordedCount = 0;
        SetCtrlVal(RECP, "CBF_DispRecordedValues", 0);
        break;
    case COUNTED:
        UpdateRecordDuration();
        break;
    default:
        break;
    }
    ResetSignalGraph();
    ShowRecordModeControls();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditInterval)
{
    if (event == EVENT_COMMIT)
        UpdateRecordDuration();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_EditRecVal)
{
    if (event == EVENT_COMMIT)
        UpdateRecordDuration();
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_DispRecordTime);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispRecordedValues);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispRemaining);
