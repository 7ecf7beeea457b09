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

bool AppendRecordRow()
{
    return AppendRecordRowAt(WallClockMs());
}

bool AppendRecordRowAt(int64_t wallClockMs)
{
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
    EndRecordRows();
}

void ClearRowTally()
{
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
