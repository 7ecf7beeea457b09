/*
 * Declares SensorValue, which sensor.cpp defines and clean.cpp prints.
 */
#pragma once

int SensorValue();
