#include "app/callbacks.h"
#include "app/shell.h"
#include "display/display.h"
#include "params/params.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstring>

double StripHistory[StripHistorySize];

namespace {

constexpr const char *StripChartCtrl = "CBF_GraphANA0";

int32_t lowered(int32_t v)
{
    return std::min<int32_t>(v, LineClampMax);
}
int32_t raised(int32_t v)
{
    return std::max<int32_t>(v, 0);
}

} // namespace

std::array<int32_t, 4> ThresholdLineValues(uint16_t mode, uint16_t ref, uint16_t tolerance,
                                           uint16_t hysteresis)
{
    // Sums and differences of unsigned words need room on both sides of the 16-bit range.
    const int32_t r = ref, tol = tolerance, hyst = hysteresis;
    switch (mode) {
    case 0: {
        const int32_t t = raised(r - tol);
        const int32_t h = lowered(t + hyst);
        return {t, t, h, h};
    }
    case 1: {
        const int32_t t = lowered(r + tol);
        const int32_t h = raised(t - hyst);
        return {t, t, h, h};
    }
    default: {
        const int32_t upper = lowered(r + tol);
        const int32_t lower = raised(r - tol);
        return {upper, lower, raised(upper - hyst), lowered(lower + hyst)};
    }
    }
}

void StripChartRange(uint16_t autoZoom, const double *values, int count, double &lower,
                     double &upper)
{
    if (autoZoom != 1) {
        lower = 0.0;
        upper = StripFixedMax;
        return;
    }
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

// A click takes effect with the next sample; nothing is redrawn here.
KESTRA_CTRL_CALLBACK(CBF_GraphANA0)
{
    if (event == EVENT_LEFT_CLICK)
        AutoZoom = 0;
    else if (event == EVENT_LEFT_DOUBLE_CLICK)
        AutoZoom = 1;
    return 0;
}
