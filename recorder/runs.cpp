#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/stream.h"
#include "link/transactions.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "recorder/recorder.h"

#include <cctype>
#include <utility>

double TurnStartTime;

namespace {

const char *const ConfirmFileText = "Are you sure, that you have selected the right file name?";

// Interval and count stay visible during an interval run but cannot be changed.
void lockIntervalControls(bool locked)
{
    SetCtrlIndicator(RECP, "CBF_EditInterval", locked);
    SetCtrlIndicator(RECP, "CBF_EditRecVal", locked);
    SetButtonColor(RECP, "CBF_ButtonStartRecord", locked ? ColorRecording : ColorButtonFace);
    SetCtrlIndicator(RECP, "CBF_ButtonStartRecord", locked);
}

void showSample()
{
    DecodeSensorData();
    AddSignalGraphSample();
    UpdateLiveDisplay();
    UpdateStripChart();
}

} // namespace

std::string RowFailureText(uint32_t tried, uint32_t failed, const std::string &path)
{
    const std::string rows =
        std::to_string(failed) + " of " + std::to_string(tried) + (tried == 1 ? " row" : " rows");
    if (path.empty())
        return " No record file is selected: " + rows +
               " could not be written. \n Select a record file before recording. ";
    return " " + rows + " could not be written to the record file \n " + path + " \n " +
           (RowWriteError.empty() ? std::string("The system gave no reason") : RowWriteError) +
           (tried > 1 ? ". The recording stopped at the first of them. " : ". ");
}

namespace {

// Rows that would go nowhere are said before the run, not after it.
bool RecordFileUsable()
{
    const std::string why = RecordFileOpenError();
    if (why.empty())
        return true;
    if (RecordFilePath.empty())
        MessagePopup("ATTENTION!", " No record file is selected. \n Recording will not be done: "
                                   "select a record file first. ");
    else
        MessagePopup("ATTENTION!", " The record file \n " + RecordFilePath +
                                       " \n cannot be opened: " + why +
                                       ". \n Recording will not be done: select a record file "
                                       "you can write. ");
    return false;
}

} // namespace

std::string MalformedFramesText(uint32_t malformed)
{
    return " " + std::to_string(malformed) +
           (malformed == 1 ? " malformed frame was" : " malformed frames were") +
           " dropped (wrong header or cut short). ";
}

// Rows that did not reach the file and frames that were dropped are not hidden behind a
// success message.
void ShowRecordingOutcome()
{
    std::string dropped = FramesMalformed ? "\n" + MalformedFramesText(FramesMalformed) : "";
    if (const WallClockStep step = RunClockStep(); step.stepMs != 0) {
        std::string said = WallClockStepText(step);
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        dropped += "\n " + said + ". ";
    }
    if (RowsFailed == 0)
        MessagePopup("INFO!", "File has been saved!" + dropped);
    else
        MessagePopup("ATTENTION!", RowFailureText(RowsTried, RowsFailed, RecordFilePath) + dropped);
}

void StartIntervalRecording()
{
    if (!ConfirmPopup("ATTENTION!", ConfirmFileText) || !RecordFileUsable())
        return;
    MessagePopup("ATTENTION!", RecordNoticeText(34));
    lockIntervalControls(true);
    RunIntervalRecording();
    ShowRecordingOutcome();
    lockIntervalControls(false);
}

void RunIntervalRecording()
{
    RunFlag = 1;
    RecordedCount = 0;
    UpdateRecordDuration();
    double runCount = 0.0;
    ClearRowTally();
    BeginRecordRows();
    while (RunFlag == 1) {
        TurnStartTime = Timer();
        CurrentCommand = CmdReadData;
        BuildRequest(CurrentCommand, 0);
        ReadDataFrame();
        if (RxRemaining == 0)
            DecodeDataReply();
        if (RxRemaining != 0) {
            // No row after a failed exchange: it would repeat the last frame's values under the
            // current time as if they had just been measured. LinkTimeout ends the run.
            LinkTimeout();
        } else if (ReplyWords[0] != ReplyHeader) {
            // A garbage reply is no measurement: not shown, not written, counted for the end.
            ++FramesMalformed;
        } else {
            showSample();
            // Only rows in the file are counted; the first one that is not ends the run.
            switch (AppendRecordRow() ? RecordMode() : MANUAL) {
            case COUNTED:
                ++RecordedCount;
                SetCtrlVal(RECP, "CBF_DispRecordedValues", RecordedCount);
                SetCtrlInt(RECP, "CBF_DispRemaining",
                           static_cast<long long>(RecordCount) - RecordedCount);
                // Count 0 is met only when the counter wraps, after 65536 rows.
                if (RecordedCount == RecordCount)
                    RunFlag = 0;
                break;
            case CONTINUOUS:
                runCount += 1.0;
                SetCtrlDouble(RECP, "DispRunCount", runCount);
                break;
            default:
                break;
            }
        }
        WaitRecordInterval();
    }
    EndRecordRows();
}

void WaitRecordInterval()
{
    const double interval = RecordInterval;
    // The first pass always processes events, so a cleared RunFlag ends the wait at once.
    double elapsed = 0.0;
    bool first = true;
    RepaintIfDue();
    while (elapsed < interval) {
        elapsed = Timer() - TurnStartTime;
        WaitForEvents(std::exchange(first, false) ? 0.0 : interval - elapsed);
        if (RunFlag == 0)
            return;
    }
}

void RecordManualFrame()
{
    AddSignalGraphSample();
    ClearRowTally();
    AppendRecordRow();
    if (RowsFailed != 0) {
        // Said the way the runs say it, and not counted as recorded.
        ShowRecordingOutcome();
        return;
    }
    ++RecordedCount;
    SetCtrlVal(RECP, "CBF_DispRecordedValues", RecordedCount);
}

void StartTriggeredRecording()
{
    if (!ConfirmPopup("ATTENTION!", ConfirmFileText) || !RecordFileUsable())
        return;
    SetBusy(1);
    MessagePopup("ATTENTION!", RecordNoticeText(42));
    SetButtonColor(RECP, "CBF_ButtonStartTrigRec", ColorRecording);
    RunTriggeredRecording();
    ShowRecordingOutcome();
    SetButtonColor(RECP, "CBF_ButtonStartTrigRec", ColorButtonFace);
    SetBusy(0);
}

void RunTriggeredRecording()
{
    ClearRowTally();
    BeginTriggeredRows();
    double runCount = 0.0;
    RunFlag = 1;
    for (TriggeredFrame frame; (frame = AwaitTriggeredFrame()) != RunOver;) {
        if (frame != FrameArrived)
            continue;
        DecodeDataReply();
        if (ReplyWords[0] != ReplyHeader)
            continue;
        showSample();
        if (!AppendRecordRowAt(RowTime(StreamFrameTime)))
            continue;
        runCount += 1.0;
        SetCtrlDouble(RECP, "DispRunCount", runCount);
    }
    EndTriggeredRows(StreamMalformed);
}

KESTRA_CTRL_CALLBACK(CBF_ButtonStartRecord)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetBusy(1);
    ResetSignalGraph(); // cleared even when the confirmation is declined
    StartIntervalRecording();
    SetBusy(0);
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
    if (event == EVENT_COMMIT)
        StartTriggeredRecording();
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
    if (event != EVENT_COMMIT)
        return 0;
    SetCtrlDimmed(RECP, "CBF_ButtonManualRecord", true);
    RecordManualFrame();
    SetCtrlDimmed(RECP, "CBF_ButtonManualRecord", false);
    return 0;
}
