// The one table that binds controls to callbacks. A right click on a control with a help text
// shows that text and runs nothing else.
#include "app/callbacks.h"
#include "app/help_texts.h"
#include "app/report.h"
#include "app/tools.h"
#include "app/traceability.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"

namespace {

// One binding: the panel (for toolTable, the tool window), the control's name in the panel file,
// and the callback that receives its events.
struct Row {
    int panel;
    const char *control;
    CtrlCallback callback;
};

// Several controls share a callback (EditDynWinLo and EditDynWinHi, the four record-time displays,
// GraphRaw and GraphTemp); the callback gets the control id to tell them apart. Rows are static,
// so the pointers kept in rowsById stay valid for the program's life.
const Row table[] = {
    {PANEL_MAINP, "CBF_ButtonConnect", CBF_ButtonConnect},
    {PANEL_MAINP, "CBF_ButtonPara", CBF_ButtonPara},
    {PANEL_MAINP, "CBF_ButtonRecorder", CBF_ButtonRecorder},
    {PANEL_MAINP, "CBF_SelectRAM", CBF_SelectRAM},
    {PANEL_MAINP, "CBF_SelectEEPROM", CBF_SelectEEPROM},
    {PANEL_MAINP, "CBF_SelectFILE", CBF_SelectFILE},
    {PANEL_MAINP, "CBF_ButtonSend", CBF_ButtonSend},
    {PANEL_MAINP, "CBF_ButtonGet", CBF_ButtonGet},
    {PANEL_MAINP, "CBF_ButtonGo", CBF_ButtonGo},
    {PANEL_MAINP, "CBF_ButtonStop", CBF_ButtonStop},

    {PANEL_PARAP, "CBF_ButtonTeach", CBF_ButtonTeach},
    {PANEL_PARAP, "CBF_SlidePower", CBF_SlidePower},
    {PANEL_PARAP, "CBF_EditPmode", CBF_EditPmode},
    {PANEL_PARAP, "EditDynWinLo", CBF_EditDynWinLoHi},
    {PANEL_PARAP, "EditDynWinHi", CBF_EditDynWinLoHi},
    {PANEL_PARAP, "CBF_EditAverage", CBF_EditAverage},
    {PANEL_PARAP, "CBF_EditOutmode", CBF_EditOutmode},
    {PANEL_PARAP, "CBF_EditHold", CBF_EditHold},
    {PANEL_PARAP, "CBF_EditTempComp", CBF_EditTempComp},
    {PANEL_PARAP, "CBF_EditThresholdMode", CBF_EditThresholdMode},
    {PANEL_PARAP, "CBF_EditThresholdTracing", CBF_EditThresholdTracing},
    {PANEL_PARAP, "CBF_EditThresholdTracingUP", CBF_EditThresholdTracingUP},
    {PANEL_PARAP, "CBF_EditThresholdTracingDown", CBF_EditThresholdTracingDown},
    {PANEL_PARAP, "CBF_EditTeachValue", CBF_EditTeachValue},
    {PANEL_PARAP, "CBF_EditTolerance", CBF_EditTolerance},
    {PANEL_PARAP, "CBF_EditHysteresis", CBF_EditHysteresis},

    {PANEL_DATAP, "CBF_DispRaw", CBF_DispRaw},
    {PANEL_DATAP, "CBF_DispRef", CBF_DispRef},
    {PANEL_DATAP, "CBF_DispTemp", CBF_DispTemp},
    {PANEL_DATAP, "CBF_DispStatus", CBF_DispStatus},
    {PANEL_DATAP, "CBF_LedOut", CBF_LedOut},
    {PANEL_DATAP, "CBF_GraphANA0", CBF_GraphANA0},
    {PANEL_DATAP, "CBF_GraphData1", CBF_GraphData1},
    {PANEL_DATAP, "CBF_ButtonShowGraph", CBF_ButtonShowGraph},
    {PANEL_DATAP, "CBF_GridCtt", CBF_GridCtt},

    {PANEL_GRAPHP, "CBF_ButtonGpClose", CBF_ButtonGpClose},
    {PANEL_GRAPHP, "CBF_EditSignal", CBF_EditSignal},
    {PANEL_GRAPHP, "GraphRaw", CBF_PanelGraphGraph},
    {PANEL_GRAPHP, "GraphTemp", CBF_PanelGraphGraph},

    {PANEL_RECP, "CBF_ButtonSelRecFile", CBF_ButtonSelRecFile},
    {PANEL_RECP, "CBF_DispRecFile", CBF_DispRecFile},
    {PANEL_RECP, "CBF_EditSelectDataRec", CBF_EditSelectDataRec},
    {PANEL_RECP, "CBF_EditInterval", CBF_EditInterval},
    {PANEL_RECP, "CBF_EditRecVal", CBF_EditRecVal},
    {PANEL_RECP, "DispDays", CBF_DispRecordTime},
    {PANEL_RECP, "DispHours", CBF_DispRecordTime},
    {PANEL_RECP, "DispMinutes", CBF_DispRecordTime},
    {PANEL_RECP, "DispSeconds", CBF_DispRecordTime},
    {PANEL_RECP, "CBF_DispRecordedValues", CBF_DispRecordedValues},
    {PANEL_RECP, "CBF_DispRemaining", CBF_DispRemaining},
    {PANEL_RECP, "CBF_ButtonStartRecord", CBF_ButtonStartRecord},
    {PANEL_RECP, "CBF_ButtonStopRecord", CBF_ButtonStopRecord},
    {PANEL_RECP, "CBF_ButtonStartTrigRec", CBF_ButtonStartTrigRec},
    {PANEL_RECP, "CBF_ButtonStopTrigRec", CBF_ButtonStopTrigRec},
    {PANEL_RECP, "CBF_ButtonManualRecord", CBF_ButtonManualRecord},

    {PANEL_INTERFACEP, "CBF_EditCommunicationProtocol", CBF_EditCommunicationProtocol},
    {PANEL_INTERFACEP, "CBF_EditSelectComPort", CBF_EditSelectComPort},
    {PANEL_INTERFACEP, "CBF_EditSelectBaudrate", CBF_EditSelectBaudrate},
    {PANEL_INTERFACEP, "CBF_StringIpAdress", CBF_StringIpAdress},
    {PANEL_INTERFACEP, "CBF_StringPortNumber", CBF_StringPortNumber},
    {PANEL_INTERFACEP, "CBF_ButtonTryToConnect", CBF_ButtonTryToConnect},
    {PANEL_INTERFACEP, "CBF_ButtonAccept", CBF_ButtonAccept},
    {PANEL_INTERFACEP, "CBF_ButtonChangeBaudrate", CBF_ButtonChangeBaudrate},
    {PANEL_INTERFACEP, "CBF_EditID", CBF_EditID},
};

// The tool windows and the Tools button; `panel` is the tool.
const Row toolTable[] = {
    {TOOL_MAIN, "CBF_ButtonTools", CBF_ButtonTools},
    {TOOL_MAIN, "CBF_MenuCompare", CBF_MenuCompare},
    {TOOL_MAIN, "CBF_MenuTeach", CBF_MenuTeach},
    {TOOL_MAIN, "CBF_MenuRecordFile", CBF_MenuRecordFile},
    {TOOL_MAIN, "CBF_MenuLinkDiag", CBF_MenuLinkDiag},
    {TOOL_MAIN, "CBF_MenuChangeLog", CBF_MenuChangeLog},
    {TOOL_MAIN, "CBF_MenuReport", CBF_MenuReport},
    {TOOL_MAIN, "CBF_MenuChartPause", CBF_MenuChartPause},
    {TOOL_MAIN, "CBF_MenuChartCrosshair", CBF_MenuChartCrosshair},
    {TOOL_MAIN, "CBF_MenuChartPicture", CBF_MenuChartPicture},
    {TOOL_MAIN, "CBF_MenuChartHistory", CBF_MenuChartHistory},
    {TOOL_COMPARE, "CBF_TableCompare", CBF_TableCompare},
    {TOOL_COMPARE, "CBF_DispCompareSummary", CBF_DispCompareSummary},
    {TOOL_COMPARE, "CBF_DispCompareReadNote", CBF_DispCompareReadNote},
    {TOOL_COMPARE, "CBF_ButtonCompareRead", CBF_ButtonCompareRead},
    {TOOL_COMPARE, "CBF_ButtonCompareFile", CBF_ButtonCompareFile},
    {TOOL_COMPARE, "CBF_ButtonCompareRefresh", CBF_ButtonCompareRefresh},
    {TOOL_TEACH, "CBF_DispTeachGrade", CBF_DispTeachGrade},
    {TOOL_TEACH, "CBF_DispTeachNoise", CBF_DispTeachNoise},
    {TOOL_TEACH, "CBF_TableTeach", CBF_TableTeach},
    {TOOL_TEACH, "CBF_DispTeachWarning", CBF_DispTeachWarning},
    {TOOL_RECORD, "CBF_ButtonRecordOpen", CBF_ButtonRecordOpen},
    {TOOL_RECORD, "CBF_DispRecordInfo", CBF_DispRecordInfo},
    {TOOL_RECORD, "CBF_GraphRecord", CBF_GraphRecord},
    {TOOL_RECORD, "CBF_TableRecordStats", CBF_TableRecordStats},
    {TOOL_RECORD, "CBF_TextRecordSkipped", CBF_TextRecordSkipped},
    {TOOL_RECORD, "CBF_EditRecordFrom", CBF_EditRecordFrom},
    {TOOL_RECORD, "CBF_EditRecordTo", CBF_EditRecordTo},
    {TOOL_RECORD, "CBF_ButtonRecordRange", CBF_ButtonRecordRange},
    {TOOL_RECORD, "CBF_ButtonRecordWhole", CBF_ButtonRecordWhole},
    {TOOL_LINK, "CBF_DispLinkStats", CBF_DispLinkStats},
    {TOOL_LINK, "CBF_TextLinkFrames", CBF_TextLinkFrames},
    {TOOL_LINK, "CBF_ButtonLinkReset", CBF_ButtonLinkReset},
    {TOOL_LOG, "CBF_EditLogFilter", CBF_EditLogFilter},
    {TOOL_LOG, "CBF_ButtonLogRefresh", CBF_ButtonLogRefresh},
    {TOOL_LOG, "CBF_TableLog", CBF_TableLog},
    {TOOL_LOG, "CBF_DispLogInfo", CBF_DispLogInfo},
    {TOOL_LOG, "CBF_ButtonLogLoad", CBF_ButtonLogLoad},
    {TOOL_REPORT, "CBF_TextReportNote", CBF_TextReportNote},
    {TOOL_REPORT, "CBF_ButtonReportWrite", CBF_ButtonReportWrite},
    {TOOL_REPORT, "CBF_DispReportStatus", CBF_DispReportStatus},
};

// Control id -> row, filled by WireCallbacks; the tools number their controls on their own.
std::vector<const Row *> rowsById;
// A separate vector because InstallToolCallback numbers tool controls on its own, so the same id
// can name different rows in rowsById and toolRowsById.
std::vector<const Row *> toolRowsById;

// A right click never reaches the callback: it shows the callback's help text when HelpText has
// one and otherwise does nothing. Every other event goes to the row's callback and its result is
// returned.
int route(const Row &row, int panel, int control, int event, void *data, int e1, int e2)
{
    if (event == EVENT_RIGHT_CLICK) {
        if (const char *help = HelpText(row.callback))
            MessagePopup("INFO!", help);
        return 0;
    }
    return row.callback(panel, control, event, data, e1, e2);
}

// Every control in `table` is installed with this one function; an id out of range or left empty
// by the resize is ignored and returns 0.
int dispatch(int panel, int control, int event, void *data, int e1, int e2)
{
    if (control < 0 || control >= static_cast<int>(rowsById.size()) || !rowsById[control])
        return 0;
    return route(*rowsById[control], panel, control, event, data, e1, e2);
}

int toolDispatch(int panel, int control, int event, void *data, int e1, int e2)
{
    if (control < 0 || control >= static_cast<int>(toolRowsById.size()) || !toolRowsById[control])
        return 0;
    return route(*toolRowsById[control], panel, control, event, data, e1, e2);
}

} // namespace

// The vector is cleared first so ids from an earlier wiring cannot point at the wrong row. A
// control that fails to install is recorded by name and skipped rather than stopping the wiring,
// so the caller gets every unbound control in one list.
std::vector<std::string> WireCallbacks()
{
    std::vector<std::string> missing;
    rowsById.clear();
    for (const Row &row : table) {
        const int id = InstallCtrlCallback(row.panel, row.control, dispatch);
        if (id < 0) {
            missing.emplace_back(row.control);
            continue;
        }
        // The vector grows to the highest id seen; e.g. with size 3 and id 5 it becomes size 6,
        // and slots 3 and 4 stay null until another row fills them.
        if (static_cast<int>(rowsById.size()) <= id)
            rowsById.resize(id + 1, nullptr);
        rowsById[id] = &row;
    }
    // The main panel's own callback is bound directly, not through `table` or dispatch.
    InstallPanelCallback(PANEL_MAINP, CBF_MAINP);
    // Tool wiring runs last, and its failures are appended after the main table's.
    const std::vector<std::string> toolsMissing = WireToolCallbacks();
    missing.insert(missing.end(), toolsMissing.begin(), toolsMissing.end());
    return missing;
}

std::vector<std::string> WireToolCallbacks()
{
    std::vector<std::string> missing;
    toolRowsById.clear();
    for (const Row &row : toolTable) {
        const int id = InstallToolCallback(row.panel, row.control, toolDispatch);
        if (id < 0) {
            missing.emplace_back(row.control);
            continue;
        }
        if (static_cast<int>(toolRowsById.size()) <= id)
            toolRowsById.resize(id + 1, nullptr);
        toolRowsById[id] = &row;
    }
    return missing;
}

// Built from the same table the wiring walks, so the list matches what WireToolCallbacks tries to
// bind, in table order, whether or not binding succeeded.
std::vector<std::pair<int, std::string>> WiredToolControls()
{
    std::vector<std::pair<int, std::string>> controls;
    for (const Row &row : toolTable)
        controls.emplace_back(row.panel, row.control);
    return controls;
}

// The same for the main table that WireCallbacks binds.
std::vector<std::pair<int, std::string>> WiredControls()
{
    std::vector<std::pair<int, std::string>> controls;
    for (const Row &row : table)
        controls.emplace_back(row.panel, row.control);
    return controls;
}
