/*
 * SensorValue returns exactly what PanelValue, declared in the window panel header, returns.
 */
#include "core/sensor.h"

#include "window/panel.h"

int SensorValue()
{
    return PanelValue();
}
