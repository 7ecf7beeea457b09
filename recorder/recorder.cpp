/*
 * Puts the recorder's file choice, interval settings, counts and record-file state back to empty.
 */
#include "recorder/recorder.h"

void ResetRecorderState()
{
    RecordFilePath.clear();
    RecordInterval = 0;
    RecordCount = 0;
    RecordedCount = 0;
    TurnStartTime = 0.0;
    ResetRecordFileState();
}
