// The sensor's data words of the last data reply, and the threshold and hysteresis lines they
// give.
#pragma once

#include <array>
#include <cstdint>

enum DataWord { Raw = 0, OutputState = 1, Ref = 2, Temp = 15, DataWordCount = 16 };

// Words 2..17 of the last complete data reply; zero before the first, never cleared.
extern uint16_t SensorData[DataWordCount];

constexpr double LiveLoopPause = 0.010; // seconds between two data requests
// ReplyWords 2..17 into SensorData.
void DecodeSensorData();
// The output LED: the sensor reports its state before SensorParams' output mode is applied.
bool OutputLit();

constexpr uint16_t LineClampMax = 4095;
// Lines of traces 3..6 for a threshold mode (0 LOW, 1 HI, any other WIN); every clamp is
// applied before the next line is derived from it.
std::array<int32_t, 4> ThresholdLineValues(uint16_t mode, uint16_t ref, uint16_t tolerance,
                                           uint16_t hysteresis);
