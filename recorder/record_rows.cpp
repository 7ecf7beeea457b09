#include "recorder/record_rows.h"

#include "display/sensor_data.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/transactions.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

std::string RecordFilePath;
uint32_t RowsTried;
uint32_t RowsFailed;
uint32_t FramesMalformed;
std::string RowWriteError;

namespace {

// The record file stays open from the start of a run to its end; a manual row opens and
// closes it. A row is one write (platform/files: unbuffered, whole or not at all).
int rowFile = -1;
std::string rowFilePath;
bool keepRowFileOpen;
// Rows written into the open file since it was last found still under its name. A file deleted
// (or its folder) while held open takes every row after that with it, unseen by the writes.
uint32_t rowsUnconfirmed;
double lastConfirmed;
constexpr double ConfirmInterval = 0.25; // seconds; a stat per row would cost more than the row

// The run's clock: wall and monotonic readings taken together at its start.
bool anchored = false;
int64_t anchorWall = 0;
int64_t anchorMonotonic = 0;
WallClockStep step;
int64_t lastStepLook = 0;
constexpr int64_t StepLookMs = 100; // how often a run's rows look for a step

// The wall clock against the run's clock now; false when the readings were too far apart to
// tell (the thread was held between them).
bool wallClockOffset(int64_t *offset)
{
    const int64_t before = MonotonicMs();
    const int64_t wall = WallClockMs();
    const int64_t after = MonotonicMs();
    if (after - before > 10)
        return false;
    *offset = wall - (anchorWall + (before + after) / 2 - anchorMonotonic);
    return true;
}

void anchorRunClock()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t before = MonotonicMs();
        anchorWall = WallClockMs();
        const int64_t after = MonotonicMs();
        anchorMonotonic = (before + after) / 2;
        if (after - before <= 10)
            break;
    }
    anchored = true;
    step = {};
    lastStepLook = 0;
}

void lookForStep()
{
    int64_t offset = 0;
    if (!anchored || step.stepMs != 0)
        return;
    if (const int64_t now = MonotonicMs(); now - lastStepLook >= StepLookMs)
        lastStepLook = now;
    else
        return;
    if (!wallClockOffset(&offset))
        return;
    if (offset >= WallClockStepToldMs || offset <= -WallClockStepToldMs)
        step = {offset, RowTimeNow()};
}

void forgetRowFile()
{
    if (rowFile >= 0)
        CloseAppendFile(rowFile);
    rowFile = -1;
    rowFilePath.clear();
}

// The first row that fails ends the run: every later one would go the same way, and a
// recording that goes on unwritten looks like one that works.
void rowsFailed(uint32_t rows, const std::string &reason)
{
    RowsFailed += rows;
    if (RowWriteError.empty())
        RowWriteError = reason.empty() ? "the system gave no reason" : reason;
    if (keepRowFileOpen) // a manual row is no run: GO goes on
        RunFlag = 0;
}

// Why `path` cannot be opened or written, the `error` the system gave.
std::string failureReason(const std::string &path, int error)
{
    if (path.empty())
        return "no record file is selected";
    std::string refusal = WriteRefusal(path);
    return refusal.empty() ? std::string(std::strerror(error)) : refusal;
}

// Rows that went into a file nobody can find any more did not reach the record file.
void confirmRows()
{
    if (rowFile >= 0 && rowsUnconfirmed > 0 && !FileStillAt(rowFile, rowFilePath)) {
        rowsFailed(rowsUnconfirmed, "the file was removed or replaced while it was written "
                                    "(its folder may have been deleted)");
        forgetRowFile();
    }
    rowsUnconfirmed = 0;
    lastConfirmed = Timer();
}

void closeRowFile()
{
    confirmRows();
    forgetRowFile();
}

// Opens RecordFilePath unless it is open; false with the reason.
bool openRowFile(std::string &reason)
{
    if (rowFile >= 0 && rowFilePath == RecordFilePath)
        return true;
    closeRowFile();
    errno = 0;
    if (RecordFilePath.empty() || (rowFile = OpenAppendFile(RecordFilePath)) < 0) {
        reason = failureReason(RecordFilePath, errno);
        return false;
    }
    rowFilePath = RecordFilePath;
    return true;
}

bool writeRow(const char *row, size_t size, std::string &reason)
{
    if (!openRowFile(reason))
        return false;
    errno = 0;
    if (AppendWhole(rowFile, row, size))
        return true;
    reason = failureReason(RecordFilePath, errno);
    closeRowFile();
    return false;
}

char *putNumber(char *at, char *end, uint16_t value)
{
    return std::to_chars(at, end, value).ptr;
}

} // namespace

RecordAppendPlan PlanRecordAppend(const std::string &path, bool anyFile)
{
    RecordAppendPlan plan;
    if (plan.reason = WriteRefusal(path); !plan.reason.empty()) {
        plan.refused = true;
        return plan;
    }
    const long long size = FileSize(path);
    if (size <= 0) {
        plan.needsHeader = true;
        return plan;
    }
    std::string head;
    if (!ReadFileHead(path, RecordHeaderSize, head)) {
        plan.refused = true;
        plan.reason = "it cannot be read";
        return plan;
    }
    if (!anyFile && head != std::string(RecordHeaderBytes, RecordHeaderSize)) {
        plan.refused = true;
        plan.reason = "it does not begin with the record file's header";
        return plan;
    }
    std::string tail;
    plan.endTornRow = !ReadFileTail(path, 2, tail) || tail != "\r\n";
    return plan;
}

void WriteRecordHeader()
{
    errno = 0;
    if (!AppendFileBytes(RecordFilePath, std::string(RecordHeaderBytes, RecordHeaderSize)))
        RowWriteError = failureReason(RecordFilePath, errno);
}

int FormatRecordRow(char *row, int64_t wallClockMs, uint16_t raw, uint16_t temp)
{
    const DateTimeText when = DateTimeOf(wallClockMs);
    char *at = row;
    char *const end = row + RecordRowMax;
    at = std::copy_n(when.date, std::strlen(when.date), at);
    *at++ = '\t';
    at = std::copy_n(when.time, std::strlen(when.time), at);
    *at++ = '\t';
    at = putNumber(at, end, raw);
    *at++ = '\t';
    at = putNumber(at, end, temp);
    *at++ = '\r';
    *at++ = '\n';
    return static_cast<int>(at - row);
}

int64_t RowTime(int64_t monotonicMs)
{
    if (!anchored)
        return WallClockMs() - (MonotonicMs() - monotonicMs);
    return anchorWall + (monotonicMs - anchorMonotonic);
}

int64_t RowTimeNow()
{
    return anchored ? RowTime(MonotonicMs()) : WallClockMs();
}

WallClockStep RunClockStep()
{
    return step;
}

std::string WallClockStepText(const WallClockStep &s)
{
    const int64_t ms = s.stepMs < 0 ? -s.stepMs : s.stepMs;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    const DateTimeText when = DateTimeOf(s.seenAt);
    return std::string("the computer's clock was set ") + (s.stepMs < 0 ? "back" : "forward") +
           " by " + amount + " during the run (seen at " + when.time +
           "); the rows keep the run's own clock from its start, so none goes back";
}

bool AppendRecordRow()
{
    return AppendRecordRowAt(RowTimeNow());
}

bool AppendRecordRowAt(int64_t wallClockMs)
{
    lookForStep();
    ++RowsTried;
    if (!RowWriteError.empty()) {
        rowsFailed(1, RowWriteError);
        return false;
    }
    char row[RecordRowMax];
    const int size = FormatRecordRow(row, wallClockMs, SensorData[Raw], SensorData[Temp]);
    std::string reason;
    const bool written = writeRow(row, static_cast<size_t>(size), reason);
    if (written)
        ++rowsUnconfirmed;
    else
        rowsFailed(1, reason);
    const uint32_t failedBefore = RowsFailed;
    if (!keepRowFileOpen)
        closeRowFile();
    else if (Timer() - lastConfirmed >= ConfirmInterval)
        confirmRows();
    return written && RowsFailed == failedBefore;
}

void BeginRecordRows()
{
    anchorRunClock();
    keepRowFileOpen = true;
    rowsUnconfirmed = 0;
    lastConfirmed = Timer();
}

std::string RecordFileOpenError()
{
    if (RecordFilePath.empty())
        return failureReason(RecordFilePath, 0);
    // The file comes into being with its first row: one made only to try is taken away again.
    const bool existed = FileExists(RecordFilePath);
    errno = 0;
    const int file = OpenAppendFile(RecordFilePath);
    if (file < 0)
        return failureReason(RecordFilePath, errno);
    CloseAppendFile(file);
    if (!existed)
        DeleteFile(RecordFilePath);
    return {};
}

void EndRecordRows()
{
    keepRowFileOpen = false;
    anchored = false;
    closeRowFile();
}

void BeginTriggeredRows()
{
    BeginRecordRows();
    StartTriggerStream();
}

TriggeredFrame AwaitTriggeredFrame()
{
    // After a stop this still gives the frames that had arrived, then reports none.
    AwaitStreamFrame();
    if (RxRemaining != 0)
        return RunFlag != 0 ? NoFrameYet : RunOver;
    return FrameArrived;
}

void EndTriggeredRows(uint32_t malformed)
{
    FramesMalformed += malformed;
    EndStreamCapture();
    EndTriggerStream();
    EndRecordRows();
}

void ClearRowTally()
{
    step = {};
    RowsTried = 0;
    RowsFailed = 0;
    FramesMalformed = 0;
    RowWriteError.clear();
}

void ResetRecordFileState()
{
    EndRecordRows();
    ClearRowTally();
    rowsUnconfirmed = 0;
    lastConfirmed = 0.0;
}
