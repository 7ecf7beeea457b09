// Live display: the measurement block, the live data loop, the strip chart and the signal graph.
#pragma once

#include <cstdint>

enum DataWord { Raw = 0, OutputState = 1, Ref = 2, Temp = 15, DataWordCount = 16 };

// Words 2..17 of the last complete data reply; zero before the first.
extern uint16_t SensorData[DataWordCount];
extern uint16_t AutoZoom;

void LiveDataLoop();
void DecodeSensorData();
void UpdateLiveDisplay();
void UpdateStripChart();
void ResetSignalGraph();
void AddSignalGraphSample();
void ResetDisplayState();
