// The change log window and the sensor-swap box: the window's side of the change log.
#pragma once

#include "app/callbacks.h"
#include "params/change_log.h"

#include <string>

KESTRA_CTRL_CALLBACK(CBF_MenuChangeLog);
KESTRA_CTRL_CALLBACK(CBF_EditLogFilter);
KESTRA_CTRL_CALLBACK(CBF_ButtonLogRefresh);
KESTRA_CTRL_CALLBACK(CBF_TableLog);
KESTRA_CTRL_CALLBACK(CBF_DispLogInfo);
KESTRA_CTRL_CALLBACK(CBF_ButtonLogLoad);

// The window keeps the change log and the sensors by link in `settingsDir` and hears of swaps.
void StartTraceability(const std::string &settingsDir);
// Reads the log again and shows it, newest first, filtered by the identification field.
void RefreshChangeLogWindow();
// Puts `words` into SensorParams and the editor's controls; nothing is sent.
void LoadWordsIntoEditor(const uint16_t words[ChangeLogWords]);
void ResetTraceabilityState();
