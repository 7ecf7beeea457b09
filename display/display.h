// Live display: the measurement block, the live data loop, the strip chart with its threshold
// and hysteresis lines, and the signal graph.
#pragma once

#include "display/sensor_data.h"

#include <cstdint>
#include <string>

// 0: fixed Y range of the strip chart, 1: automatic.
extern uint16_t AutoZoom;

constexpr int StripTraces = 6;    // REF, RAW, two threshold and two hysteresis lines
constexpr int StripSamples = 100; // samples the chart shows
constexpr int StripHistorySize = StripTraces * StripSamples;
constexpr int StripPointsPerScreen = 101;
constexpr double StripFixedMax = 4096.0;
constexpr double StripAutoMargin = 25.0;
constexpr uint32_t SignalGraphRawColor = 0x00FF00;
constexpr uint32_t SignalGraphTempColor = 0x008080;

// The chart's history, sample after sample with the six traces interleaved, newest last.
extern double StripHistory[StripHistorySize];

// GO's loop: one CmdReadData exchange per turn while RunFlag is 1, each sample shown, then
// events and a 10 ms pause. Writes RunFlag, SensorData, StripHistory; a failed exchange ends
// in LinkTimeout.
void LiveDataLoop();
// SensorData into the RAW, TEMP and REF displays and the output LED (SensorParams[OutMode]
// decides DIRECT or INVERSE), then ThresholdLines.
void UpdateLiveDisplay();
// Reads THRESHOLD MODE, TOLERANCE and HYSTERESIS of PARAP into SensorParams and appends REF,
// RAW and the four lines to StripHistory, dropping the oldest sample.
void ThresholdLines();
// Redraws the strip chart from StripHistory with the Y range AutoZoom chooses.
void UpdateStripChart();
// StripHistory as tab-separated text: a header naming the traces, one row per sample, oldest
// first, CR LF line ends.
std::string StripHistoryText();
// Empties both signal graphs and restarts their sample count at 0.
void ResetSignalGraph();
// Shows Raw and Temp on GRAPHP and adds one segment to each graph.
void AddSignalGraphSample();
// Shows the TEMP graph for signal selector value 1, the RAW graph for any other.
void SelectSignalGraph();
void ResetDisplayState();
// Y range of the strip chart: 0..4096 unless autoZoom is 1, then the span of all `count`
// values widened by 25 each way, never below 0.
void StripChartRange(uint16_t autoZoom, const double *values, int count, double &lower,
                     double &upper);
