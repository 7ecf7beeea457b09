// Data recorder on RECP: modes and timing, the choice of the record file, the recording runs.
#pragma once

#include "recorder/record_rows.h"

#include <cstdint>
#include <string>

// Values of the mode selector on RECP.
enum RecordModeValue : uint16_t { COUNTED = 0, CONTINUOUS = 1, MANUAL = 2, TRIGGERED = 3 };

// Copies of the interval (seconds) and count controls, refreshed only by UpdateRecordDuration.
extern uint16_t RecordInterval;
extern uint16_t RecordCount;
// Rows of the current COUNTED run, or since MANUAL was chosen; wraps from 65535 to 0.
extern uint16_t RecordedCount;
extern double TurnStartTime; // Timer() at the start of the current interval turn

constexpr uint32_t ColorRecording = 0xFF0000; // a start button while its run lasts

// Modes and timing.

// The mode selector's value, read afresh on every call: the mode is never cached.
uint16_t RecordMode();

struct RecordDuration {
    uint16_t days;
    uint16_t hours;
    uint16_t minutes;
    uint16_t seconds;
};
// interval x count seconds as days, hours, minutes and seconds; the product needs 32 bits.
RecordDuration SplitRecordDuration(uint16_t interval, uint16_t count);

// Shows the controls of the selected mode and hides the others; an unknown mode changes nothing.
void ShowRecordModeControls();
// RecordInterval and RecordCount from their controls; the recorded display to 0, the remaining
// display to RecordCount, the duration displays from their product.
void UpdateRecordDuration();

// Record file.

// The warning about other programs holding the file, with `blanks` spaces before its line break.
std::string RecordNoticeText(int blanks);
// The file-selection popup and its questions; sets RecordFilePath and the path box, and starts
// a chosen file afresh with the header. A cancelled selection empties RecordFilePath.
void SelectRecordFile();
// Moves the rows an existing record file holds to a name beside it before it starts afresh;
// the line the notice adds about where they went ("" when there was nothing to keep). Where the
// fresh file cannot be made, the old one goes back to its name; where it can neither be moved
// nor written, it stays: both leave `usable` false, the file as it was, and say why.
std::string KeepFormerContents(const std::string &path, bool &usable);
// The closing message of a run: "File has been saved!" when every row was written and no frame
// was malformed; the count of malformed frames after it when some were; a warning of how many
// rows did not reach which file when some did not.
void ShowRecordingOutcome();
// The count of dropped malformed frames as the closing message says it.
std::string MalformedFramesText(uint32_t malformed);
// The warning's text.
std::string RowFailureText(uint32_t tried, uint32_t failed, const std::string &path);

// Recording runs. Each runs inside its start button's callback until RunFlag is cleared.

// Confirmation, notice, interval controls locked, the run, closing message, unlocked.
void StartIntervalRecording();
// One row per turn of RecordInterval seconds; COUNTED ends itself after RecordCount rows.
void RunIntervalRecording();
// Processes events until RecordInterval seconds have passed since TurnStartTime, or RunFlag is 0.
void WaitRecordInterval();
// One row from the current SensorData, without asking the sensor.
void RecordManualFrame();
// Confirmation, busy set, notice, the run, closing message, restored.
void StartTriggeredRecording();
// Asks the sensor to send frames by itself and records every valid one until RunFlag is 0.
void RunTriggeredRecording();

void ResetRecorderState();
