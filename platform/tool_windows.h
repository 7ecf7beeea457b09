// Tool windows beside the main panel: a Tools button with its menu in the free part of the
// header band, and four non-modal windows (parameter compare, teach assistant, record file, link
// diagnostics) that stay usable while a run goes on. Controls are addressed by (tool, name) as
// panel controls are; no toolkit type crosses this door.
#pragma once

#include "platform/ui.h"

#include <cstdint>
#include <string>
#include <vector>

// TOOL_MAIN addresses the Tools button and its menu entries on the main panel.
enum ToolWindowId {
    TOOL_MAIN = 0,
    TOOL_COMPARE,
    TOOL_TEACH,
    TOOL_RECORD,
    TOOL_LINK,
    TOOL_LOG,
    TOOL_REPORT,
    ToolCount
};

struct ToolCell {
    std::string text;
    bool marked = false; // drawn highlighted
};

struct ToolCurve {
    std::string name;
    uint32_t rgb = 0;
    bool rightAxis = false; // scaled on the right-hand axis
    std::vector<double> x, y;
};

// Creates the Tools button on the main panel (handle `mainPanel`) at (left, top) and the four
// windows, hidden. False when the main panel is not loaded.
bool CreateToolWindows(int mainPanel, int left, int top);
// Forgets the windows and callbacks (the windows go with the main panel).
void ResetToolWindows();

void ShowToolWindow(int tool);
bool IsToolWindowVisible(int tool);
// Runs `refresh` every `intervalMs` while the window is visible, and once when it is shown.
void SetToolRefresh(int tool, void (*refresh)(), int intervalMs);

// Callbacks get `tool` as their panel. Buttons and menu entries deliver EVENT_COMMIT; every
// control delivers EVENT_RIGHT_CLICK. Returns the control id, negative when there is no such
// control.
int InstallToolCallback(int tool, const char *ctrl, CtrlCallback cb);
bool ToolCtrlExists(int tool, const char *ctrl);
// The names of every control of a tool (TOOL_MAIN: the button and the menu entries).
std::vector<std::string> ToolControlNames(int tool);
std::string ToolTipText(int tool, const char *ctrl);
std::string ToolAccessibleName(int tool, const char *ctrl);
// A menu entry's key sequence ("Ctrl+Shift+P"), "" for other controls.
std::string ToolShortcut(int tool, const char *ctrl);

// Texts of labels, text boxes and buttons; shown as plain text.
void SetToolText(int tool, const char *ctrl, const std::string &text);
std::string GetToolText(int tool, const char *ctrl);
void SetToolTextColor(int tool, const char *ctrl, uint32_t rgb);
void SetToolDimmed(int tool, const char *ctrl, bool dimmed);
bool IsToolDimmed(int tool, const char *ctrl);

// Tables: column titles, row titles and one row of cells per row title.
void SetToolTable(int tool, const char *ctrl, const std::vector<std::string> &columns,
                  const std::vector<std::string> &rows,
                  const std::vector<std::vector<ToolCell>> &cells);
std::string GetToolCell(int tool, const char *ctrl, int row, int column);
bool IsToolCellMarked(int tool, const char *ctrl, int row, int column);
std::string GetToolColumnTitle(int tool, const char *ctrl, int column);
std::string GetToolRowTitle(int tool, const char *ctrl, int row);
int ToolTableRows(int tool, const char *ctrl);
// The row chosen in a table that lets one row be chosen (the change log), -1 for none;
// SelectToolRow chooses one as a click would.
int ToolSelectedRow(int tool, const char *ctrl);
void SelectToolRow(int tool, const char *ctrl, int row);

// Curves against a common x axis (seconds); an empty list shows "No data".
void PlotToolCurves(int tool, const char *ctrl, const std::vector<ToolCurve> &curves);
// A clock change on a time axis: from x `at` on the clock reads `by` seconds more than the
// origin plus x (a zone's change to or from summer time; the later ones count from the origin).
struct ClockShift {
    double at = 0.0, by = 0.0;
    bool operator==(const ClockShift &) const = default;
};
// The time axis shows clock time: x 0 is `origin` seconds after midnight, shifted where the clock
// was changed (shifts in order of `at`); the axis spans [from, to] when to > from, else the
// curves.
void SetToolPlotClock(int tool, const char *ctrl, double origin, double from, double to,
                      const std::vector<ClockShift> &shifts = {});
// The ticks of such an axis between x `from` and `to`: on whole steps of the clock as it read
// there, labelled with that clock time.
struct ClockTick {
    double at = 0.0;
    std::string label;
};
std::vector<ClockTick> ClockAxisTicks(double from, double to, double origin,
                                      const std::vector<ClockShift> &shifts);
// The x range last dragged out on the plot (the plot's commit event says one was); false when
// none. SetToolPlotSelection stands in for the drag in tests.
bool GetToolPlotSelection(int tool, const char *ctrl, double &from, double &to);
void SetToolPlotSelection(int tool, const char *ctrl, double from, double to);
// Points of curve `index` as last plotted (breaks included), -1 when there is no such curve.
int ToolCurvePoints(int tool, const char *ctrl, int index);

// Test helper: an event as the user would give it (a dimmed control gets none).
bool SimulateToolEvent(int tool, const char *ctrl, int event);
