// The record file: its header, one tab-separated row per frame, and the tally of rows written.
#pragma once

#include <cstdint>
#include <string>

extern std::string RecordFilePath; // rows go to the file named here; empty: no rows

// The 25-byte header: four labels each with its tab and terminating zero byte, then CR LF.
inline constexpr char RecordHeaderBytes[] = "DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n";
inline constexpr int RecordHeaderSize = sizeof RecordHeaderBytes - 1;
// Appends the header to RecordFilePath, creating the file; a failure's reason goes to
// RowWriteError.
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
// Appends one row of SensorData's Raw and Temp stamped RowTimeNow(); true when it is
// in the file. A row is written whole or not at all. The first row that cannot be written ends
// the run (RunFlag 0) with its reason in RowWriteError; later rows of the tally are not tried,
// so the file never holds a gap, and all are counted for the closing message.
bool AppendRecordRow();
// The same, stamped `wallClockMs` (a RowTime).
bool AppendRecordRowAt(int64_t wallClockMs);
// Between these the record file stays open, so rows cost one write each; outside, every row
// opens and closes it. BeginRecordRows also anchors the run's clock.
void BeginRecordRows();
void EndRecordRows();

// A run's clock: the monotonic clock anchored to the wall clock at the run's start, so that rows
// never go back within a run whatever happens to the wall clock (an NTP step, a manual change);
// the next run anchors again. Outside a run, the wall clock itself.
// The wall-clock time of the monotonic instant `monotonicMs` (a frame's arrival).
int64_t RowTime(int64_t monotonicMs);
int64_t RowTimeNow();
// A step of the wall clock against the run's clock seen during the run, in ms (+ forward,
// - back), and the run's time when it was seen; 0 when none. Looked for with every row.
struct WallClockStep {
    int64_t stepMs = 0;
    int64_t seenAt = 0;
};
WallClockStep RunClockStep();
// Steps smaller than this are not told (the two clocks are read a moment apart).
constexpr int64_t WallClockStepToldMs = 100;
// The sentence that tells a step, for the closing message and `kestra`'s standard error.
std::string WallClockStepText(const WallClockStep &step);
// Why rows could not go to RecordFilePath: it cannot be opened for appending (or created),
// "no record file is selected"; "" when it can. A missing file is not left behind.
std::string RecordFileOpenError();
// A triggered run: BeginRecordRows, and the sensor asked to send frames by itself.
void BeginTriggeredRows();
enum TriggeredFrame { FrameArrived, NoFrameYet, RunOver };
// FrameArrived: the run's next frame in RxBuffer, its arrival in StreamFrameTime.
// NoFrameYet: a wait ended on skipped bytes alone while RunFlag is 1. RunOver: stopped, and
// the frames that had arrived are all given out.
TriggeredFrame AwaitTriggeredFrame();
// Ends the stream and the rows; `malformed` frames of the run go to FramesMalformed.
void EndTriggeredRows(uint32_t malformed);
void ResetRecordFileState();

// Rows AppendRecordRow tried and failed to write since the tally was last cleared.
extern uint32_t RowsTried;
extern uint32_t RowsFailed;
// Why the first of them could not be written ("No space left on device"); "" while none failed.
extern std::string RowWriteError;
// Frames of the run dropped as malformed: a wrong header, cut short.
extern uint32_t FramesMalformed;
// All to 0 and "", at the start of a run.
void ClearRowTally();
