#include "display/display.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "recorder/recorder.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string RecordFilePath;
uint32_t RowsTried;
uint32_t RowsFailed;
uint32_t FramesMalformed;

namespace {

// The record file stays open from the start of a run to its end; a manual row opens and
// closes it. Unbuffered: every row leaves in one write, and nothing of a failed row lingers.
std::FILE *rowFile;
std::string rowFilePath;
bool keepRowFileOpen;
// Rows written into the open file since it was last found still under its name. A file deleted
// (or its folder) while held open takes every row after that with it, unseen by the writes.
uint32_t rowsUnconfirmed;
double lastConfirmed;
constexpr double ConfirmInterval = 0.25; // seconds; a stat per row would cost more than the row

bool rowFileStillThere()
{
    struct stat byName {};
    struct stat open {};
    return ::stat(rowFilePath.c_str(), &byName) == 0 && ::fstat(::fileno(rowFile), &open) == 0 &&
           byName.st_dev == open.st_dev && byName.st_ino == open.st_ino;
}

// Rows that went into a file nobody can find any more did not reach the record file.
void confirmRows()
{
    if (rowFile && rowsUnconfirmed > 0 && !rowFileStillThere()) {
        RowsFailed += rowsUnconfirmed;
        std::fclose(rowFile);
        rowFile = nullptr;
        rowFilePath.clear();
    }
    rowsUnconfirmed = 0;
    lastConfirmed = Timer();
}

void closeRowFile()
{
    confirmRows();
    if (rowFile)
        std::fclose(rowFile);
    rowFile = nullptr;
    rowFilePath.clear();
}

bool openRowFile()
{
    if (rowFile && rowFilePath == RecordFilePath)
        return true;
    closeRowFile();
    // A device or FIFO under the record file's name gets no rows: it could block or swallow them.
    if (RecordFilePath.empty() || !WritableTarget(RecordFilePath))
        return false;
    rowFile = std::fopen(RecordFilePath.c_str(), "ab");
    if (!rowFile)
        return false;
    std::setvbuf(rowFile, nullptr, _IONBF, 0);
    rowFilePath = RecordFilePath;
    return true;
}

// A row reaches the file whole or not at all: after a short write (a full disk) the bytes of
// it that got in are cut off again. One write a row: the file is opened for appending, so no
// seek is needed to find where the row goes.
bool writeRow(const char *row, size_t size)
{
    if (!openRowFile())
        return false;
    const int fd = ::fileno(rowFile);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, row + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (done == size)
        return true;
    struct stat st {};
    if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size - static_cast<off_t>(done));
    }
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

void ResetRecordFileState()
{
    EndRecordRows();
    RowsTried = 0;
    RowsFailed = 0;
    FramesMalformed = 0;
    rowsUnconfirmed = 0;
    lastConfirmed = 0.0;
}
