/*
 * Keeps the strip chart's history of 100 samples of six traces and draws it. ThresholdLines runs
 * once per live sample: it takes the threshold settings from the panel, computes the lines for the
 * current REF and shifts one sample in. UpdateStripChart then sets the Y range from AutoZoom and
 * plots the whole history. Clicks on the chart only switch AutoZoom, which the next redraw uses.
 */
#include "app/callbacks.h"
#include "app/panels.h"
#include "display/display.h"
#include "params/params.h"
#include "platform/chart_tools.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

double StripHistory[StripHistorySize];

namespace {

constexpr const char *StripChartCtrl = "CBF_GraphANA0";

} // namespace

void StripChartRange(uint16_t autoZoom, const double *values, int count, double &lower,
                     double &upper)
{
    if (autoZoom != 1) {
        lower = 0.0;
        upper = StripFixedMax;
        return;
    }
    // Values from 100 to 300 give 75..325, and a minimum of 10 gives a lower bound of 0. While the
    // history still holds zeros from a reset, the minimum is 0.
    double min = 10000.0, max = 0.0;
    for (int i = 0; i < count; ++i) {
        min = std::min(min, values[i]);
        max = std::max(max, values[i]);
    }
    lower = std::max(0.0, min - StripAutoMargin);
    upper = max + StripAutoMargin;
}

void ThresholdLines()
{
    // The lines follow the panel at once, before the settings ever reach the sensor.
    SensorParams[ThresholdMode] = static_cast<uint16_t>(GetCtrlVal(PARAP, "CBF_EditThresholdMode"));
    SensorParams[Tolerance] = static_cast<uint16_t>(GetCtrlVal(PARAP, "CBF_EditTolerance"));
    SensorParams[Hysteresis] = static_cast<uint16_t>(GetCtrlVal(PARAP, "CBF_EditHysteresis"));
    const std::array<int32_t, 4> lines =
        ThresholdLineValues(SensorParams[ThresholdMode], SensorData[Ref], SensorParams[Tolerance],
                            SensorParams[Hysteresis]);

    // Each sample is six doubles, so moving everything six places toward the start drops the
    // oldest sample and frees the last six slots for the new one.
    std::memmove(StripHistory, StripHistory + StripTraces,
                 (StripHistorySize - StripTraces) * sizeof(double));
    double *sample = StripHistory + StripHistorySize - StripTraces;
    sample[0] = SensorData[Ref];
    sample[1] = SensorData[Raw];
    for (int i = 0; i < 4; ++i)
        sample[2 + i] = lines[i];
}

void UpdateStripChart()
{
    double lower = 0.0, upper = 0.0;
    StripChartRange(AutoZoom, StripHistory, StripHistorySize, lower, upper);
    SetChartYRange(DATAP, StripChartCtrl, lower, upper);
    SetChartPointsPerScreen(DATAP, StripChartCtrl, StripPointsPerScreen);
    PlotStripChart(DATAP, StripChartCtrl, StripHistory, StripHistorySize);
}

std::string StripHistoryText()
{
    std::string text;
    for (int t = 1; t <= StripTraces; ++t)
        text += StripChartTraceName(t) + (t < StripTraces ? "\t" : "\r\n");
    char cell[32];
    // Every sixth value ends a row, so each row holds one sample's six traces in header order.
    for (int i = 0; i < StripHistorySize; ++i) {
        std::snprintf(cell, sizeof cell, "%.15g%s", StripHistory[i],
                      i % StripTraces == StripTraces - 1 ? "\r\n" : "\t");
        text += cell;
    }
    return text;
}

// A click takes effect with the next sample; nothing is redrawn here.
KESTRA_CTRL_CALLBACK(CBF_GraphANA0)
{
    if (event == EVENT_LEFT_CLICK)
        AutoZoom = 0;
    else if (event == EVENT_LEFT_DOUBLE_CLICK)
        AutoZoom = 1;
    return 0;
}
