// Tools on a strip chart (defined with the widget in strip_chart.cpp) of a loaded panel, addressed
// by its control name: pause its picture, a crosshair with the values under the mouse, and a
// picture of it as PNG.
#pragma once

#include <string>

// Trace 1..6's name as the crosshair shows it; "" for other numbers.
std::string StripChartTraceName(int trace);

// False when there is no such chart.
bool SetStripChartPaused(const char *ctrl, bool paused);
bool IsStripChartPaused(const char *ctrl);
bool SetStripChartCrosshair(const char *ctrl, bool on);
bool IsStripChartCrosshair(const char *ctrl);
// What the crosshair shows now; "" when it is off or the mouse is not over the traces.
std::string StripChartCrosshairText(const char *ctrl);
bool SaveStripChartImage(const char *ctrl, const std::string &path);
bool GetStripChartSize(const char *ctrl, int &width, int &height);

// Test helper: the mouse moves over the chart to (x, y) in its own coordinates.
bool SimulateStripChartMouseMove(const char *ctrl, int x, int y);
