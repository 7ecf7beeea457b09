/*
 * Declares PanelValue, the integer that SensorValue in core/sensor.cpp passes on unchanged.
 */
#pragma once

int PanelValue();
