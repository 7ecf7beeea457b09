/*
 * Grades how far the RAW signal keeps from the switching lines. For each live sample,
 * TeachAssistantSample puts RAW into a ring buffer of the last 100 samples and keeps REF and the
 * threshold settings. TeachAssistantNow orders the buffer oldest first and passes it to
 * AssessTeach, which computes the mean, spread, margins and a grade. RefreshTeachWindow shows that
 * assessment in the teach tool window, and ResetTeachState empties the buffer.
 */
#include "display/teach.h"

#include "display/display.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/tool_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Ring buffer: windowNext is the slot for the next sample, and windowCount is the number of valid
// samples, at most TeachWindowSamples.
uint16_t window[TeachWindowSamples];
int windowNext = 0;
int windowCount = 0;
// Stays below zero until the first sample, so the first sample is never taken as a gap.
double lastSampleTime = -1.0;
uint16_t lastRef = 0;
uint16_t lastMode = 0, lastTolerance = 0, lastHysteresis = 0;

// By grade: none grey, excellent green, good blue, low amber, unreliable red.
const uint32_t gradeColors[] = {0x606060, 0x008000, 0x3070C0, 0xC07000, 0xD00000};
// Row names indexed by row in RefreshTeachWindow: two rows for LOW and HI, four for WIN.
const char *const lowHiRows[] = {"THRESHOLD", "HYSTERESIS"};
const char *const winRows[] = {"UPPER THRESHOLD", "LOWER THRESHOLD", "UPPER HYSTERESIS",
                               "LOWER HYSTERESIS"};

struct Band {
    double threshold, hysteresis;
};

std::string number(const char *format, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

TeachAssessment AssessTeach(const uint16_t *raw, int count, uint16_t mode, uint16_t ref,
                            uint16_t tolerance, uint16_t hysteresis)
{
    TeachAssessment a;
    a.lines = ThresholdLineValues(mode, ref, tolerance, hysteresis);
    a.window = mode != 0 && mode != 1;
    a.samples = count;
    if (count <= 0)
        return a;

    double sum = 0.0;
    a.minRaw = a.maxRaw = raw[0];
    for (int i = 0; i < count; ++i) {
        sum += raw[i];
        a.minRaw = std::min<int>(a.minRaw, raw[i]);
        a.maxRaw = std::max<int>(a.maxRaw, raw[i]);
    }
    a.mean = sum / count;
    double squares = 0.0;
    for (int i = 0; i < count; ++i)
        squares += (raw[i] - a.mean) * (raw[i] - a.mean);
    // Population standard deviation: the squares are divided by count, not by count - 1.
    a.sigma = std::sqrt(squares / count);
    a.peakToPeak = a.maxRaw - a.minRaw;
    for (int i = 0; i < 4; ++i)
        a.margins[i] = a.mean - a.lines[i];

    // LOW and HI have one band (both traces carry the same lines), WIN an upper and a lower one.
    const Band bands[2] = {{double(a.lines[0]), double(a.lines[2])},
                           {double(a.lines[1]), double(a.lines[3])}};
    const int bandCount = a.window ? 2 : 1;
    // The output flips when RAW crosses the far edge of the nearest band: the threshold when
    // coming from the hysteresis side, the hysteresis line when coming back.
    double nearest = INFINITY;
    for (int b = 0; b < bandCount; ++b) {
        const double lo = std::min(bands[b].threshold, bands[b].hysteresis);
        const double hi = std::max(bands[b].threshold, bands[b].hysteresis);
        if (a.mean > lo && a.mean < hi)
            a.insideBand = true;
        if (a.maxRaw >= lo && a.minRaw <= hi)
            a.samplesInBand = true;
        if (hi - lo <= a.peakToPeak && a.peakToPeak > 0)
            a.noiseOverBand = true;
        // LOW with threshold 1000, hysteresis 1100 and mean 1500: the closer edge is 1100 and the
        // far edge 1000, so switchMargin is 500, and the window counts as switched once its
        // minimum reaches 1000. A mean inside the band takes lo as the closer edge.
        const double closer = a.mean >= hi ? hi : lo;
        const double farEdge = closer == hi ? lo : hi;
        const double distance = std::abs(a.mean - closer);
        if (distance < nearest) {
            nearest = distance;
            a.switchMargin = std::abs(a.mean - farEdge);
            a.switchedInWindow = a.mean >= hi ? a.minRaw <= farEdge : a.maxRaw >= farEdge;
        }
    }

    // Below TeachMinSamples the grade stays TEACH_NONE, though all the measurements above are
    // already filled in.
    if (count < TeachMinSamples)
        return a;
    const double noise = std::max(a.sigma, TeachNoiseFloor);
    const double sigmas = a.switchMargin / noise;
    // Continuing the example with sigma 20 gives 500 / 20 = 25 sigmas, excellent; sigma 60 gives
    // 8.3, good. A sigma below 1 counts as 1.
    if (a.insideBand || a.switchedInWindow || sigmas < TeachLowSigmas)
        a.grade = TEACH_UNRELIABLE;
    else if (sigmas < TeachGoodSigmas)
        a.grade = TEACH_LOW;
    else if (sigmas < TeachExcellentSigmas)
        a.grade = TEACH_GOOD;
    else
        a.grade = TEACH_EXCELLENT;
    return a;
}

const char *TeachGradeText(TeachGrade grade)
{
    switch (grade) {
    case TEACH_EXCELLENT:
        return "excellent";
    case TEACH_GOOD:
        return "good";
    case TEACH_LOW:
        return "low";
    case TEACH_UNRELIABLE:
        return "unreliable";
    default:
        return "no grade";
    }
}

double TeachPercent(double counts)
{
    // A margin of 409.5 counts is 10 percent.
    return counts * 100.0 / TeachFullScale;
}

std::string TeachWarnings(const TeachAssessment &a)
{
    std::string text;
    // The noise warning can appear beside one of the position warnings below. Those are checked
    // from the worst down, and only the first that applies is shown.
    if (a.samples > 0 && a.noiseOverBand)
        text += "Noise (" + std::to_string(a.peakToPeak) +
                " counts peak to peak) is wider than the hysteresis band: the output may chatter "
                "when RAW comes near it.\n";
    if (a.insideBand)
        text += "RAW sits inside the hysteresis band.\n";
    else if (a.switchedInWindow)
        text += "RAW crossed the switching line in the last samples.\n";
    else if (a.samplesInBand)
        text += "RAW reached into the hysteresis band in the last samples.\n";
    // Drops the final line feed, so the text ends without an empty line.
    if (!text.empty())
        text.pop_back();
    return text;
}

void TeachAssistantSample()
{
    const double now = Timer();
    // Samples more than TeachGapSeconds apart start a new window, so a new GO does not mix with
    // the previous run's samples.
    if (lastSampleTime >= 0.0 && now - lastSampleTime > TeachGapSeconds)
        windowNext = windowCount = 0;
    lastSampleTime = now;
    window[windowNext] = SensorData[Raw];
    windowNext = (windowNext + 1) % TeachWindowSamples;
    windowCount = std::min(windowCount + 1, TeachWindowSamples);
    // Only the latest REF and settings are kept, so the whole window is assessed against the lines
    // of the newest sample.
    lastRef = SensorData[Ref];
    lastMode = SensorParams[ThresholdMode];
    lastTolerance = SensorParams[Tolerance];
    lastHysteresis = SensorParams[Hysteresis];
}

TeachAssessment TeachAssistantNow()
{
    uint16_t ordered[TeachWindowSamples];
    // After 130 samples windowNext is 30 and windowCount is 100, so the oldest is slot 30; after
    // 30 samples it is slot 0.
    const int oldest = (windowNext - windowCount + TeachWindowSamples) % TeachWindowSamples;
    for (int i = 0; i < windowCount; ++i)
        ordered[i] = window[(oldest + i) % TeachWindowSamples];
    return AssessTeach(ordered, windowCount, lastMode, lastRef, lastTolerance, lastHysteresis);
}

void RefreshTeachWindow()
{
    const TeachAssessment a = TeachAssistantNow();
    SetToolText(TOOL_TEACH, "CBF_DispTeachGrade", std::string("Teach: ") + TeachGradeText(a.grade));
    // gradeColors is indexed by the TeachGrade value, whose five values match its five colors in
    // order.
    SetToolTextColor(TOOL_TEACH, "CBF_DispTeachGrade", gradeColors[a.grade]);

    std::string noise;
    if (a.samples == 0) {
        noise = "No samples yet: press GO.";
    } else {
        noise = "RAW mean " + number("%.1f", a.mean) + "  noise " + number("%.1f", a.sigma) +
                " (std dev), " + std::to_string(a.peakToPeak) + " peak to peak, over " +
                std::to_string(a.samples) + " samples";
        // The switching margin is shown only with a grade, which requires at least TeachMinSamples
        // samples.
        if (a.grade != TEACH_NONE)
            noise += "\nSwitching margin " + number("%.0f", a.switchMargin) + " counts = " +
                     number("%.1f", a.switchMargin / std::max(a.sigma, TeachNoiseFloor)) +
                     " x noise";
    }
    SetToolText(TOOL_TEACH, "CBF_DispTeachNoise", noise);

    std::vector<std::string> rowNames;
    std::vector<std::vector<ToolCell>> cells;
    const int rows = a.window ? 4 : 2;
    for (int r = 0; r < rows; ++r) {
        const int line = a.window ? r : r * 2; // LOW and HI: traces 3 and 5
        rowNames.emplace_back(a.window ? winRows[r] : lowHiRows[r]);
        const bool have = a.samples > 0;
        cells.push_back({{std::to_string(a.lines[line]), false},
                         {have ? number("%+.0f", a.margins[line]) : "", false},
                         {have ? number("%+.1f %%", TeachPercent(a.margins[line])) : "", false}});
    }
    SetToolTable(TOOL_TEACH, "CBF_TableTeach", {"Line", "RAW - line", "% of 0..4095"}, rowNames,
                 cells);
    SetToolText(TOOL_TEACH, "CBF_DispTeachWarning", TeachWarnings(a));
}

void ResetTeachState()
{
    // Old samples stay in the buffer, but a windowCount of 0 keeps them out of any assessment.
    windowNext = windowCount = 0;
    lastSampleTime = -1.0;
    lastRef = lastMode = lastTolerance = lastHysteresis = 0;
}
