/*
 * Sets up the tool windows on MAINP and registers periodic refreshes of the teach and link
 * windows. Menu callbacks show the windows, toggle the strip chart's pause and crosshair, and
 * export its picture or history through file dialogs that finish in a continuation. Buttons drive
 * the compare, record-file and link-diagnostics windows. ResetToolsState returns the chart flags
 * and each tool module to start-up state. RefreshLinkWindow writes a diagnostics snapshot and the
 * recent frames into the link window.
 */
#include "app/tools.h"

#include "app/panels.h"
#include "display/display.h"
#include "display/teach.h"
#include "link/diagnostics.h"
#include "params/compare.h"
#include "platform/chart_tools.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "recorder/record_reader.h"

#include <cstdio>
#include <string>

namespace {

// Figures change every sample; a few refreshes a second are what the eye can follow.
constexpr int TeachRefreshMs = 200;
constexpr int LinkRefreshMs = 250;
// The strip chart control that all chart menu entries act on.
constexpr const char *ChartCtrl = "CBF_GraphANA0";

} // namespace

void CreateTools()
{
    // Called from LoadPanels once all panels exist and before the callbacks are wired.
    CreateToolWindows(MAINP, ToolsButtonLeft, ToolsButtonTop);
    SetToolRefresh(TOOL_TEACH, RefreshTeachWindow, TeachRefreshMs);
    SetToolRefresh(TOOL_LINK, RefreshLinkWindow, LinkRefreshMs);
}

void ResetToolsState()
{
    SetStripChartPaused(ChartCtrl, false);
    SetStripChartCrosshair(ChartCtrl, false);
    ResetToolWindows();
    ResetCompareState();
    ResetTeachState();
    ResetRecordReaderState();
    ResetLinkDiagnostics();
}

// Returns 0 for every event.
KESTRA_CTRL_CALLBACK(CBF_ButtonTools)
{
    return 0; // the button only opens its menu
}

KESTRA_CTRL_CALLBACK(CBF_MenuCompare)
{
    if (event == EVENT_COMMIT)
        OpenCompareWindow();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuTeach)
{
    if (event == EVENT_COMMIT)
        ShowToolWindow(TOOL_TEACH);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuRecordFile)
{
    if (event == EVENT_COMMIT) {
        ShowToolWindow(TOOL_RECORD);
        OpenRecordFileDialog();
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuLinkDiag)
{
    if (event == EVENT_COMMIT)
        ShowToolWindow(TOOL_LINK);
    return 0;
}

// The entries carry a check mark; the chart follows it.
KESTRA_CTRL_CALLBACK(CBF_MenuChartPause)
{
    // Toggles from the chart's current state, so repeated commits alternate.
    if (event == EVENT_COMMIT)
        SetStripChartPaused(ChartCtrl, !IsStripChartPaused(ChartCtrl));
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuChartCrosshair)
{
    if (event == EVENT_COMMIT)
        SetStripChartCrosshair(ChartCtrl, !IsStripChartCrosshair(ChartCtrl));
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuChartPicture)
{
    if (event != EVENT_COMMIT)
        return 0;
    FileSelectPopupThen(DataDir(), "StripChart.png", "*.png", "Export chart picture",
                        [](int result, const std::string &chosen) {
                            // The picture is taken when the dialog closes, not when the entry was
                            // chosen. A cancel is silent, and a failed save pops up a message.
                            if (result > 0 && !SaveStripChartImage(ChartCtrl, chosen))
                                MessagePopup("ATTENTION!",
                                             "The picture could not be written to\n" + chosen);
                        });
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_MenuChartHistory)
{
    if (event != EVENT_COMMIT)
        return 0;
    FileSelectPopupThen(DataDir(), "StripChart.txt", "*.txt", "Export chart history",
                        [](int result, const std::string &chosen) {
                            // The history text is built when the dialog closes. WriteFileAtomic
                            // failing gives the message.
                            if (result > 0 && !WriteFileAtomic(chosen, StripHistoryText()))
                                MessagePopup("ATTENTION!",
                                             "The history could not be written to\n" + chosen);
                        });
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonCompareRead)
{
    if (event == EVENT_COMMIT)
        ReadSensorSources();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonCompareFile)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Starts in ParamFilePath, which StartUp sets to the data directory, or in DataDir when it is
    // empty.
    const std::string start = ParamFilePath.empty() ? DataDir() : ParamFilePath;
    FileSelectPopupThen(start, "Parameter.ini", "*.ini", "Compare with parameter file",
                        [](int result, const std::string &chosen) {
                            if (result > 0)
                                ReadFileSource(chosen);
                        });
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonCompareRefresh)
{
    if (event == EVENT_COMMIT) {
        // The editor is re-read so the refreshed table shows the current edits.
        ReadEditorSource();
        RefreshCompareWindow();
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonRecordOpen)
{
    if (event == EVENT_COMMIT)
        OpenRecordFileDialog();
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonLinkReset)
{
    if (event == EVENT_COMMIT) {
        // Refreshes at once, so the cleared figures show without waiting for the next timer tick.
        ResetLinkDiagnostics();
        RefreshLinkWindow();
    }
    return 0;
}

// Displays: their right click shows the help text and nothing else happens.
KESTRA_HELP_ONLY_CALLBACK(CBF_TableCompare);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispCompareSummary);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispCompareReadNote);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispTeachGrade);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispTeachNoise);
KESTRA_HELP_ONLY_CALLBACK(CBF_TableTeach);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispTeachWarning);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispRecordInfo);
KESTRA_CTRL_CALLBACK(CBF_GraphRecord)
{
    // A commit on the graph shows the range dragged on it.
    if (event == EVENT_COMMIT)
        ShowDraggedRecordRange();
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditRecordFrom)
{
    // Committing either edit, or pressing the range button, shows the typed range.
    if (event == EVENT_COMMIT)
        ShowChosenRecordRange();
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_EditRecordTo)
{
    if (event == EVENT_COMMIT)
        ShowChosenRecordRange();
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonRecordRange)
{
    if (event == EVENT_COMMIT)
        ShowChosenRecordRange();
    return 0;
}
KESTRA_CTRL_CALLBACK(CBF_ButtonRecordWhole)
{
    if (event == EVENT_COMMIT)
        ShowWholeRecordFile();
    return 0;
}
KESTRA_HELP_ONLY_CALLBACK(CBF_TableRecordStats);
KESTRA_HELP_ONLY_CALLBACK(CBF_TextRecordSkipped);
KESTRA_HELP_ONLY_CALLBACK(CBF_DispLinkStats);
KESTRA_HELP_ONLY_CALLBACK(CBF_TextLinkFrames);

// Round-trip times come in seconds and are multiplied by 1000 for milliseconds. Text longer than
// the 512-byte buffer is cut by snprintf.
void RefreshLinkWindow()
{
    const LinkDiagStats s = LinkDiagnosticsNow();
    char text[512];
    std::snprintf(text, sizeof text,
                  "Frames per second: %.1f\n"
                  "Round trip: last %.2f ms, median %.2f ms, worst %.1f ms (%lu measured)\n"
                  "Requests %lu, replies %lu, time-outs %lu, malformed replies %lu",
                  s.framesPerSecond, s.rttLast * 1000.0, s.rttMedian * 1000.0, s.rttWorst * 1000.0,
                  s.roundTrips, s.requests, s.replies, s.timeouts, s.malformed);
    SetToolText(TOOL_LINK, "CBF_DispLinkStats", text);
    std::string frames;
    for (int i = 0; i < DiagFrameCount(); ++i)
        frames += (i ? "\n" : "") + DiagFrameLine(i);
    if (frames.empty())
        frames = "No frames since the last reset.";
    SetToolText(TOOL_LINK, "CBF_TextLinkFrames", frames);
}
