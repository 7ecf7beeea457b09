// User-interface services: panels loaded from the resource file, controls addressed by
// (panel, control name), popups, charts and the event loop. The rest of the program sees
// no toolkit type; controls are named by their objectName in the resource file.
#pragma once

#include "platform/event_loop.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Panel handles are the panels' resource numbers.
enum PanelNumber {
    PANEL_DATAP = 1,
    PANEL_GRAPHP,
    PANEL_INTERFACEP,
    PANEL_MAINP,
    PANEL_PARAP,
    PANEL_RECP
};

enum UiEvent {
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED,
    EVENT_LEFT_CLICK,
    EVENT_LEFT_DOUBLE_CLICK,
    EVENT_RIGHT_CLICK,
    EVENT_RIGHT_DOUBLE_CLICK,
    EVENT_CLOSE,
    EVENT_PANEL_SIZE,
};

// Window zoom states as stored in the panel settings file.
enum ZoomState { ZOOM_NORMAL = 0, ZOOM_MINIMIZED = 1, ZOOM_MAXIMIZED = 2 };

constexpr uint32_t COLOR_TRANSPARENT = 0x1000000;

using CtrlCallback = int (*)(int panel, int control, int event, void *callbackData, int eventData1,
                             int eventData2);
using PanelCallback = int (*)(int panel, int event, void *callbackData, int eventData1,
                              int eventData2);

// Run time and resource file.
// Creates the application object; false when the toolkit cannot start.
bool InitRunTime(int &argc, char **argv);
// Ends the run time; the application object must not outlive main().
void CloseRunTime();
// Loads panel `number` from the resource file `uiPath` as a child of `parent` (0: top level).
// Returns the panel handle, negative when the file cannot be read or lacks the panel.
int LoadPanel(int parent, const std::string &uiPath, int number);
// Discards a panel and its children; discarding the top-level panel discards everything.
void DiscardPanel(int panel);

// Callbacks. `control` passed to a CtrlCallback is the id returned by InstallCtrlCallback.
int InstallCtrlCallback(int panel, const char *ctrl, CtrlCallback cb);
void InstallPanelCallback(int panel, PanelCallback cb);
bool CtrlExists(int panel, const char *ctrl);

// Panels.
void DisplayPanel(int panel);
void HidePanel(int panel);
bool IsPanelVisible(int panel);
void SetPanelTitle(int panel, const std::string &title);
std::string GetPanelTitle(int panel);
// Places the panel's client area, as GetPanelGeometry reports it; a window's frame lies outside.
void SetPanelPos(int panel, int top, int left);
void SetPanelSize(int panel, int height, int width);
// Geometry of the panel's client area: on screen for a top-level panel, in the parent otherwise.
void GetPanelGeometry(int panel, int &top, int &left, int &height, int &width);
void CenterPanel(int panel);
// True when a client area of that geometry has a positive size and lies wholly on the available
// area of the screens.
bool PanelFitsScreens(int top, int left, int height, int width);
// Where a window of `height` x `width` (client area) at (top, left) goes on an available screen
// area: moved onto it with `titleBar` pixels free above for the frame, and no larger than the
// area; `scroll` when the client area had to become smaller than `minHeight` x `minWidth`.
struct ScreenFit {
    int top = 0, left = 0, height = 0, width = 0;
    bool scroll = false;
};
ScreenFit FitOnScreen(int top, int left, int height, int width, int minHeight, int minWidth,
                      int areaTop, int areaLeft, int areaHeight, int areaWidth, int titleBar);
// Moves and shrinks a top-level panel onto the screen it is on (FitOnScreen); its controls
// scroll inside the window whenever it is smaller than `minHeight` x `minWidth`, at whatever size
// it is given later. `titleBar`: room kept above it.
void FitPanelToScreen(int panel, int minHeight, int minWidth, int titleBar);
void SetPanelZoom(int panel, int zoom);
int GetPanelZoom(int panel);

// Control values. Numeric controls and selectors hold unsigned 16-bit values; a selector that
// is given a value it does not list gains an entry for it, so values are shown as they come.
void SetCtrlVal(int panel, const char *ctrl, unsigned value);
unsigned GetCtrlVal(int panel, const char *ctrl);
void SetCtrlDouble(int panel, const char *ctrl, double value);
void SetCtrlText(int panel, const char *ctrl, const std::string &text);
std::string GetCtrlText(int panel, const char *ctrl);
// Signed integer displays (a count that may run below zero).
void SetCtrlInt(int panel, const char *ctrl, long long value);
// Replaces the whole contents of a text box.
void ResetTextBox(int panel, const char *ctrl, const std::string &text);

// Selector entries: (label, value) pairs replace the list.
void SetSelectorItems(int panel, const char *ctrl,
                      const std::vector<std::pair<std::string, unsigned>> &items);

// The list of an editable combo box (the server field). None of these changes the field's text
// or delivers an event.
// Inserts an entry at index (0 = top; an index past the end appends).
void InsertComboItem(int panel, const char *ctrl, int index, const std::string &text);
// Index of the first entry whose text equals `text` exactly (case counts), or -1.
int FindComboItem(int panel, const char *ctrl, const std::string &text);
// Deletes `count` entries from index on; count -1 deletes to the end.
void DeleteComboItems(int panel, const char *ctrl, int index, int count);
int ComboItemCount(int panel, const char *ctrl);
std::string ComboItemText(int panel, const char *ctrl, int index);

// Control attributes.
void SetCtrlDimmed(int panel, const char *ctrl, bool dimmed);
bool IsCtrlDimmed(int panel, const char *ctrl);
void SetCtrlVisible(int panel, const char *ctrl, bool visible);
bool IsCtrlVisible(int panel, const char *ctrl);
// Calls `onEdit` after each change of a value control of the panel (spin box, slider, selector,
// text field), typed or set; a panel is watched once, later calls change nothing.
void WatchPanelEdits(int panel, void (*onEdit)());
// The tip shown when the pointer rests on the control.
std::string GetCtrlToolTip(int panel, const char *ctrl);
// Indicator mode: visible but not operable.
void SetCtrlIndicator(int panel, const char *ctrl, bool indicator);
bool IsCtrlIndicator(int panel, const char *ctrl);
void SetButtonColor(int panel, const char *ctrl, uint32_t rgb);
uint32_t GetButtonColor(int panel, const char *ctrl);
void SetCtrlPos(int panel, const char *ctrl, int top, int left);
void GetCtrlPos(int panel, const char *ctrl, int &top, int &left);
// Frame colour of a decoration (the header band) or of the server combo box.
void SetFrameColor(int panel, const char *ctrl, uint32_t rgb);
uint32_t GetFrameColor(int panel, const char *ctrl);
// A new text label at (left, top) with the standard dialog font; returns its name.
std::string NewTextLabel(int panel, const std::string &text, int left, int top, int pointSize,
                         uint32_t background, uint32_t textColor);
// Loads a bitmap into a picture control; false when the file cannot be read (the control
// is left empty).
bool DisplayImageFile(int panel, const char *ctrl, const std::string &file);

// Strip chart: `values` are dealt to the traces in turn, newest sample at the right.
void PlotStripChart(int panel, const char *ctrl, const double *values, int count);
void SetChartYRange(int panel, const char *ctrl, double min, double max);
void GetChartYRange(int panel, const char *ctrl, double &min, double &max);
void SetChartPointsPerScreen(int panel, const char *ctrl, int points);
void SetTraceLineWidth(int panel, const char *ctrl, int trace, int width);
// Y values of trace 1..6 as last plotted, oldest first, into `values`; returns how many there
// are (at most `max` are copied).
int GetStripChartTrace(int panel, const char *ctrl, int trace, double *values, int max);

// XY graph: each call adds one two-point segment; DeleteGraphPlots empties the graph. X is a
// sample number: 32 bits, so a long recording never runs back to the start.
void PlotXYSegment(int panel, const char *ctrl, const uint32_t x[2], const uint16_t y[2],
                   uint32_t rgb);
void DeleteGraphPlots(int panel, const char *ctrl);
int GraphPlotCount(int panel, const char *ctrl);
// Segment `index` of an XY graph in plotting order; false when there is no such segment.
bool GetGraphSegment(int panel, const char *ctrl, int index, uint32_t x[2], uint16_t y[2],
                     uint32_t &rgb);
// The graph's axes: X from 0 to xEnd, Y from yLow to yHigh.
void GetGraphAxes(int panel, const char *ctrl, double &xEnd, double &yLow, double &yHigh);

// Popups. Texts are shown as plain text. A responder set for tests answers instead of a dialog.
enum PopupKind { POPUP_MESSAGE, POPUP_CONFIRM, POPUP_FILE_SELECT };
enum FileSelectResult { FILE_SELECT_CANCEL = 0, FILE_SELECT_EXISTING = 1, FILE_SELECT_NEW = 2 };
struct PopupRequest {
    PopupKind kind;
    std::string title;
    std::string text;      // message and confirmation
    std::string startPath; // file selection: start directory or file
    std::string defaultName;
    std::string filter;
};
struct PopupAnswer {
    int result = 0; // confirmation: 1 yes, 0 no; file selection: FileSelectResult or negative
    std::string path;
};
using PopupResponder = std::function<PopupAnswer(const PopupRequest &)>;
void SetPopupResponder(PopupResponder responder); // empty: real dialogs
// Waits for OK, except when a wait of the program (a run, a transaction) is underway beneath
// the caller: then the box stays open just the same and the call returns at once.
void MessagePopup(const std::string &title, const std::string &text);
int ConfirmPopup(const std::string &title, const std::string &text);
// Returns a FileSelectResult (or negative on error) and the chosen full path.
int FileSelectPopup(const std::string &startPath, const std::string &defaultName,
                    const std::string &filter, const std::string &title, std::string &path);
// The same choice without waiting for it: returns at once and calls `chosen` with the result
// and the path once the user has answered, so a run waiting underneath goes on meanwhile. A
// responder answers at once, inside the call.
using FileChosen = std::function<void(int result, const std::string &path)>;
void FileSelectPopupThen(const std::string &startPath, const std::string &defaultName,
                         const std::string &filter, const std::string &title, FileChosen chosen);

// Event loop.
void RunUserInterface();
void QuitUserInterface();
void SetWaitCursor(bool on);
// Window repaints carried out so far: at most one a screen frame (tests count them).
long long WindowRepaintCount();
// CPU time those repaints took, in seconds (the benchmark reports it per repaint).
double WindowRepaintCpuSeconds();

// Test helpers: deliver an event to a control as the user would (a dimmed or hidden control
// gets none), and tell whether a callback was delivered.
bool SimulateCtrlEvent(int panel, const char *ctrl, int event);
bool SimulatePanelEvent(int panel, int event);
// Resets the module: discards all panels, callbacks and the responder.
void ResetUi();
