/*
 * Runs the program's life: ProgramEntry initialises the run time, loads the panels, runs StartUp,
 * the event loop and Shutdown, then closes the run time. Defines the panel handles and settings
 * paths. The childPanels table drives loading and placement, and busySet lists what SetBusy dims.
 * ShowSidePanel switches among three side panels that share one position. The main panel's
 * callback saves the placement on close, restores the standard size on a right double click, and
 * resets trace widths on resize.
 */
#include "app/shell.h"

#include "app/brand_header.h"
#include "app/callbacks.h"
#include "app/panel_settings.h"
#include "app/tools.h"
#include "app/traceability.h"
#include "app/window_front_end.h"
#include "connection/connection.h"
#include "display/display.h"
#include "link/codec.h"
#include "link/front_end.h"
#include "link/link.h"
#include "link/transactions.h"
#include "params/params.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/tcp.h"
#include "platform/ui.h"
#include "recorder/record_reader.h"
#include "recorder/recorder.h"

int MAINP, DATAP, GRAPHP, INTERFACEP, PARAP, RECP;
std::string ServerHistoryPath;
std::string ComSettingsPath;
std::string PanelSettingsPath;

namespace {

// The handle is filled in by LoadPanels, number is the panel in the resource file, and top and
// left place it inside MAINP.
struct Placement {
    int *handle;
    int number;
    int top;
    int left;
};

// Side column at (93, 8), data column at (63, 288), in load order.
const Placement childPanels[] = {
    {&PARAP, PANEL_PARAP, 93, 8},           {&DATAP, PANEL_DATAP, 63, 288},
    {&INTERFACEP, PANEL_INTERFACEP, 93, 8}, {&RECP, PANEL_RECP, 93, 8},
    {&GRAPHP, PANEL_GRAPHP, 63, 288},
};

// Holds a pointer to the handle, because the handles get their values only when the panels load,
// after this table is built.
struct BusyControl {
    int *panel;
    const char *control;
};

const BusyControl busySet[] = {
    {&MAINP, "CBF_ButtonSend"},
    {&MAINP, "CBF_ButtonGet"},
    {&MAINP, "CBF_ButtonGo"},
    {&MAINP, "CBF_SelectRAM"},
    {&MAINP, "CBF_SelectEEPROM"},
    {&MAINP, "CBF_SelectFILE"},
    {&INTERFACEP, "CBF_ButtonTryToConnect"},
    {&INTERFACEP, "CBF_EditSelectBaudrate"},
    {&RECP, "CBF_ButtonSelRecFile"},
    {&RECP, "CBF_EditSelectDataRec"},
    {&RECP, "CBF_ButtonStartRecord"},
    {&RECP, "CBF_ButtonStartTrigRec"},
};

// In the order of side panels 1, 2 and 3.
const char *const selectors[] = {"CBF_ButtonConnect", "CBF_ButtonPara", "CBF_ButtonRecorder"};

// Only MAINP is discarded explicitly; the child panels were loaded with MAINP as their parent.
void discardAll()
{
    DiscardPanel(MAINP);
    ResetUi();
}

} // namespace

int ProgramEntry(int argc, char **argv)
{
    // When initialisation fails, CloseRunTime is not called.
    if (!InitRunTime(argc, argv))
        return -1;
    if (!LoadPanels()) {
        CloseRunTime();
        return -1;
    }
    StartUp();
    RunUserInterface();
    Shutdown();
    CloseRunTime();
    return 0;
}

// If MAINP fails, only the UI is reset. If a child fails, everything loaded so far goes. Tools,
// callbacks and the front end are set up only once every panel exists, and the children are placed
// after that.
bool LoadPanels()
{
    const std::string uiPath = JoinPath(ProgramDir(), "KestraV10.ui");
    MAINP = LoadPanel(0, uiPath, PANEL_MAINP);
    if (MAINP < 0) {
        ResetUi();
        return false;
    }
    for (const Placement &p : childPanels) {
        *p.handle = LoadPanel(MAINP, uiPath, p.number);
        if (*p.handle < 0) {
            discardAll();
            return false;
        }
    }
    CreateTools();
    WireCallbacks();
    InstallWindowFrontEnd();
    SetPanelTitle(MAINP, WindowTitle);
    for (const Placement &p : childPanels)
        SetPanelPos(*p.handle, p.top, p.left);
    return true;
}

void Shutdown()
{
    ResetRecordReaderState(); // a file still being read is given up, its thread ended
    if (TcpConnected)
        DisconnectTcpLink();
    discardAll();
}

// The settings paths are set before ReadPanelSettings, LoadServerHistory and ReadComSettings read
// them. ReadPanelSettings runs before MAINP is first displayed, so the window opens where it was.
// SetBusy brackets the first connection attempt so its controls cannot be pressed meanwhile.
void StartUp()
{
    RunFlag = 0;
    TransferTarget = RAM;
    TcpConnected = 0;

    const std::string settings = SettingsDir();
    const std::string data = DataDir(); // the user's files: records, parameter files, reports
    ServerHistoryPath = JoinPath(settings, "IPComboBox.cfg");
    ComSettingsPath = JoinPath(settings, "ComSettings.cfg");
    RecordFilePath = JoinPath(data, "RecordFile.dat");
    PanelSettingsPath = JoinPath(settings, "PanelSettings.cfg");
    StartTraceability(settings);
    // A directory, not a file name.
    ParamFilePath = data;
    ResetTextBox(RECP, "CBF_DispRecFile", RecordFilePath);

    ShowBrandHeader();
    ControlsToParams();
    NoteEditorAgreesWithSensor(EditorAgreement::PanelStart); // the panel's own words: anything
                                                             // typed from now on is an edit
    SetFrameColor(INTERFACEP, "CBF_StringIpAdress", ColorButtonFace);
    ReadPanelSettings();
    ShowSidePanel(2);
    DisplayPanel(DATAP);
    DisplayPanel(MAINP);

    LoadServerHistory();
    ReadComSettings();
    ShowProtocolControls();
    SetBusy(1);
    TryToConnect();
    SetBusy(0);
}

void ShowSidePanel(int number)
{
    // Every selector returns to the plain face colour first, so only the chosen one stays marked.
    // A number outside 1 to 3 leaves all three panels hidden.
    for (const char *selector : selectors)
        SetButtonColor(MAINP, selector, ColorButtonFace);
    HidePanel(INTERFACEP);
    HidePanel(PARAP);
    HidePanel(RECP);
    switch (number) {
    case 1:
        SetButtonColor(MAINP, "CBF_ButtonConnect", ColorSelectorActive);
        SetCtrlDimmed(INTERFACEP, "CBF_ButtonAccept", true);
        SetCtrlDimmed(INTERFACEP, "CBF_ButtonChangeBaudrate", true);
        DisplayPanel(INTERFACEP);
        break;
    case 2:
        SetButtonColor(MAINP, "CBF_ButtonPara", ColorSelectorActive);
        DisplayPanel(PARAP);
        break;
    case 3:
        SetButtonColor(MAINP, "CBF_ButtonRecorder", ColorSelectorActive);
        DisplayPanel(RECP);
        break;
    default:
        break;
    }
}

void SetBusy(int busy)
{
    // Any nonzero busy dims; 0 undims.
    for (const BusyControl &c : busySet)
        SetCtrlDimmed(*c.panel, c.control, busy != 0);
    ProcessSystemEvents();
}

void ResetProgramState()
{
    // Also clears the settings paths and calls every module's reset, so each test starts from
    // start-up values.
    MAINP = DATAP = GRAPHP = INTERFACEP = PARAP = RECP = 0;
    RunFlag = 0;
    ServerHistoryPath.clear();
    ComSettingsPath.clear();
    PanelSettingsPath.clear();
    ResetFrontEnd();
    ResetCodec();
    ResetLinkState();
    ResetTransactionState();
    ResetConnectionState();
    ResetParamsState();
    ResetDisplayState();
    ResetRecorderState();
    ResetSerial();
    ResetTcp();
    ResetToolsState();
    ResetTraceabilityState();
}

KESTRA_PANEL_CALLBACK(CBF_MAINP)
{
    switch (event) {
    case EVENT_CLOSE:
        // RunFlag is cleared and the placement written while the panel still exists, before the
        // event loop is asked to end.
        RunFlag = 0;
        WritePanelSettings();
        QuitUserInterface();
        break;
    case EVENT_RIGHT_DOUBLE_CLICK:
        // Standard size, centred, with no title-bar room kept.
        SetPanelSize(MAINP, StandardHeight, StandardWidth);
        CenterPanel(MAINP);
        FitPanelToScreen(MAINP, StandardHeight, StandardWidth, 0);
        break;
    case EVENT_PANEL_SIZE:
        // Sets traces 1 to 6 of the strip chart to width 1.
        for (int trace = 1; trace <= 6; ++trace)
            SetTraceLineWidth(DATAP, "CBF_GraphANA0", trace, 1);
        break;
    default:
        break;
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonConnect)
{
    if (event == EVENT_COMMIT) {
        // RunFlag is cleared before the interface panel is shown.
        RunFlag = 0;
        ShowSidePanel(1);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonPara)
{
    if (event == EVENT_COMMIT)
        ShowSidePanel(2);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonShowGraph)
{
    if (event == EVENT_COMMIT) {
        // The graph and data panels share one position, so one replaces the other.
        DisplayPanel(GRAPHP);
        HidePanel(DATAP);
    }
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonGpClose)
{
    if (event == EVENT_COMMIT) {
        DisplayPanel(DATAP);
        HidePanel(GRAPHP);
    }
    return 0;
}
