// Data recorder: modes and timing, the record file, the recording runs.
#pragma once

#include <string>

extern std::string RecordFilePath; // rows go to the file named here; empty: no rows

void ShowRecordModeControls();
void UpdateRecordDuration();
void ResetRecorderState();
