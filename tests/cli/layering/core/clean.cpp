/*
 * Prints the integer from SensorValue to standard output, followed by a newline.
 */
#include "core/sensor.h"

#include <cstdio>

void PrintSensor()
{
    std::printf("%d\n", SensorValue());
}
