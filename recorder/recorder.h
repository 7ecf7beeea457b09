// Data recorder: modes and timing, the record file, the recording runs.
#pragma once

#include <cstdint>
#include <string>

// Values of the mode selector on RECP.
enum RecordModeValue : uint16_t { COUNTED = 0, CONTINUOUS = 1, MANUAL = 2, TRIGGERED = 3 };

extern std::string RecordFilePath; // rows go to the file named here; empty: no rows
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

// The 25-byte header: four labels each with its tab and terminating zero byte, then CR LF.
inline constexpr char RecordHeaderBytes[] = "DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n";
inline constexpr int RecordHeaderSize = sizeof RecordHeaderBytes - 1;

// The warning about other programs holding the file, with `blanks` spaces before its line break.
std::string RecordNoticeText(int blanks);
// The file-selection popup and its questions; sets RecordFilePath and the path box, and starts
// a chosen file afresh with the header. A cancelled selection empties RecordFilePath.
void SelectRecordFile();
// Appends the header to RecordFilePath, creating the file.
void WriteRecordHeader();
// What appending rows to a file needs: the header (missing or empty file), an end to a torn last
// row, or nothing; refused (with a reason) when it cannot be written or, unless `anyFile`, does
// not begin with the header.
struct RecordAppendPlan {
    bool refused = false;
    bool needsHeader = false;
    bool endTornRow = false;
    std::string reason;
};
RecordAppendPlan PlanRecordAppend(const std::string &path, bool anyFile);
// The longest row: date, time with milliseconds, two numbers, three tabs, CR LF.
constexpr int RecordRowMax = 48;
// One row into `row` (no terminator) with the date and time of one wall-clock reading;
// returns its length. Date "YYYY-MM-DD", time "HH:MM:SS.mmm", local time.
int FormatRecordRow(char *row, int64_t wallClockMs, uint16_t raw, uint16_t temp);
// Appends one row of SensorData's Raw and Temp with the current date and time. A row is
// written whole or not at all; one that cannot be written is counted for the closing message.
void AppendRecordRow();
// The same, stamped with the time the frame arrived.
void AppendRecordRowAt(int64_t wallClockMs);
// Between these the record file stays open, so rows cost one write each; outside, every row
// opens and closes it.
void BeginRecordRows();
void EndRecordRows();
void ResetRecordFileState();

// Rows AppendRecordRow tried and failed to write since the tally was last cleared.
extern uint32_t RowsTried;
extern uint32_t RowsFailed;
// Frames of the run dropped as malformed: a wrong header, cut short.
extern uint32_t FramesMalformed;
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
