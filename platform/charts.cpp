// The strip chart and the XY graph as the program sees them: controls addressed by name.
#include "platform/strip_chart.h"
#include "platform/ui.h"
#include "platform/ui_internal.h"
#include "platform/xy_graph.h"

#include <algorithm>

using namespace ui_internal;

// Each wrapper casts the named control to StripChart and does nothing when there is no such
// control or it is another kind of widget.
void PlotStripChart(int panel, const char *name, const double *values, int count)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->plot(values, count);
}

void SetChartYRange(int panel, const char *name, double min, double max)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setYRange(min, max);
}

void GetChartYRange(int panel, const char *name, double &min, double &max)
{
    // Both bounds are zeroed first, so a missing or non-chart control reports 0..0 rather than
    // leaving the caller's old values.
    min = max = 0.0;
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->yRange(min, max);
}

void SetChartPointsPerScreen(int panel, const char *name, int points)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setPointsPerScreen(points);
}

void SetTraceLineWidth(int panel, const char *name, int trace, int width)
{
    if (auto *chart = qobject_cast<StripChart *>(ctrl(panel, name)))
        chart->setTraceLineWidth(trace, width);
}

int GetStripChartTrace(int panel, const char *name, int trace, double *values, int max)
{
    auto *chart = qobject_cast<StripChart *>(ctrl(panel, name));
    // Traces are numbered from 1 to StripChart::Traces here, while the chart indexes from 0, hence
    // trace - 1 below.
    if (!chart || trace < 1 || trace > StripChart::Traces)
        return 0;
    const int n = chart->tracePointCount();
    // At most max values are copied, but the full count n is returned, so a caller can tell its
    // buffer was short: n = 500 and max = 200 copies 200 and returns 500.
    for (int i = 0; i < std::min(max, n); ++i)
        values[i] = chart->traceValue(trace - 1, i);
    return n;
}

void PlotXYSegment(int panel, const char *name, const uint32_t x[2], const uint16_t y[2],
                   uint32_t rgb)
{
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->addSegment({x[0], y[0], x[1], y[1], fromRgb(rgb).rgb()});
}

void DeleteGraphPlots(int panel, const char *name)
{
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->clear();
}

int GraphPlotCount(int panel, const char *name)
{
    auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name));
    return graph ? graph->segmentCount() : 0;
}

bool GetGraphSegment(int panel, const char *name, int index, uint32_t x[2], uint16_t y[2],
                     uint32_t &rgb)
{
    auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name));
    // Value-initialised, so nothing unset is read; false comes back for a missing graph or an
    // index that segment() rejects.
    XYGraph::Segment s{};
    if (!graph || !graph->segment(index, s))
        return false;
    x[0] = s.x0;
    x[1] = s.x1;
    y[0] = s.y0;
    y[1] = s.y1;
    // Masking drops the alpha byte the stored colour carries, giving back the 0xRRGGBB form that
    // PlotXYSegment took.
    rgb = s.color & 0xFFFFFF;
    return true;
}

void GetGraphAxes(int panel, const char *name, double &xEnd, double &yLow, double &yHigh)
{
    // Zeroed first, like the chart range, so a missing graph reports 0 for all three.
    xEnd = yLow = yHigh = 0.0;
    if (auto *graph = qobject_cast<XYGraph *>(ctrl(panel, name)))
        graph->axes(xEnd, yLow, yHigh);
}
