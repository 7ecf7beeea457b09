#include "recorder/record_rows.h"

#include "display/sensor_data.h"
#include "link/link.h"
#include "link/run_flag.h"
#include "link/transactions.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <cstring>

std::string RecordFilePath;
uint32_t RowsTried;
uint32_t RowsFailed;
uint32_t FramesMalformed;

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

// Rows that went into a file nobody can find any more did not reach the record file.
void confirmRows()
{
    if (rowFile >= 0 && rowsUnconfirmed > 0 && !FileStillAt(rowFile, rowFilePath)) {
        RowsFailed += rowsUnconfirmed;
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

bool writeRow(const char *row, size_t size)
{
    if (rowFile < 0 || rowFilePath != RecordFilePath) {
        closeRowFile();
        if ((rowFile = OpenAppendFile(RecordFilePath)) < 0)
            return false;
        rowFilePath = RecordFilePath;
    }
    if (AppendWhole(rowFile, row, size))
        return true;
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
    AppendFileBytes(RecordFilePath, std::string(RecordHeaderBytes, RecordHeaderSize));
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

void AppendRecordRow()
{
    AppendRecordRowAt(WallClockMs());
}

void AppendRecordRowAt(int64_t wallClockMs)
{
    ++RowsTried;
    char row[RecordRowMax];
    const int size = FormatRecordRow(row, wallClockMs, SensorData[Raw], SensorData[Temp]);
    // A row that cannot be written is skipped and the run goes on; the closing message tells.
    if (!writeRow(row, static_cast<size_t>(size)))
        ++RowsFailed;
    else
        ++rowsUnconfirmed;
    if (!keepRowFileOpen)
        closeRowFile();
    else if (Timer() - lastConfirmed >= ConfirmInterval)
        confirmRows();
}

void BeginRecordRows()
{
    keepRowFileOpen = true;
    rowsUnconfirmed = 0;
    lastConfirmed = Timer();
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
}

void ResetRecordFileState()
{
    EndRecordRows();
    ClearRowTally();
    rowsUnconfirmed = 0;
    lastConfirmed = 0.0;
}
