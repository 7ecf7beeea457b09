// Reading a record file back for a look: rows of date, time, raw signal and temperature, with
// or without the header, old and new date and time forms, a torn last row. Rows that do not
// parse are skipped and listed with their line number and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file is read whole, in chunks, on a thread of its own.
constexpr long long RecordReadChunk = 1 << 20;
// A line longer than this is no record row; only its start is kept to name it.
constexpr size_t RecordLineMax = 1024;
// Skipped rows listed one by one; beyond this only their number is told.
constexpr int RecordSkipListMax = 200;
// Clock changes kept for a file's labels; a file whose rows jump between seasons more often
// than this has its time running backwards, which is told.
constexpr size_t RecordClockShiftMax = 1024;
// Time columns of the plot's envelope, whatever the number of rows; up to twice as many rows
// are drawn one by one instead.
constexpr int RecordPlotColumns = 2048;

struct RecordStats {
    long count = 0;
    int minimum = 0, maximum = 0;
    double mean = 0.0, deviation = 0.0; // population standard deviation
};

// Statistics summed up row by row, without keeping the rows (Welford: no loss of precision over
// millions of rows).
struct RunningStats {
    long count = 0;
    int minimum = 0, maximum = 0;
    double mean = 0.0, m2 = 0.0;
    void add(uint16_t v);
    RecordStats stats() const;
};

// Minimum and maximum of RAW and TEMP per time column: a fixed number of columns whatever the
// number of rows. Column c covers from + [c, c + 1) * width seconds.
struct RecordColumn {
    long rows = 0;
    uint16_t rawLo = 0, rawHi = 0, tempLo = 0, tempHi = 0;
};
struct RecordEnvelope {
    double from = 0.0, width = 0.01;
    bool grows = true; // the width doubles when a later row comes; else rows outside are left out
    std::vector<RecordColumn> columns = std::vector<RecordColumn>(RecordPlotColumns);
};
void AddToEnvelope(RecordEnvelope &e, double seconds, uint16_t raw, uint16_t temp);

struct RecordSkip {
    long line;
    std::string reason;
};

// A change of the zone's offset within a file: from `at` (seconds since the first row) on, the
// rows' own clock reads `by` seconds more than the first row's clock plus the time since it.
struct RecordClockShift {
    double at = 0.0, by = 0.0;
    bool operator==(const RecordClockShift &) const = default;
};

struct RecordData {
    bool header = false; // the file starts with the header
    long lines = 0;      // lines seen, the torn last one included
    long rows = 0;       // accepted rows in the whole file
    // Accepted rows inside the range, up to keepMax of them: seconds since the first accepted
    // row of the file.
    std::vector<double> seconds;
    std::vector<uint16_t> raw, temp;
    bool keptAll = true; // no row of the range was left out of the vectors
    // Every accepted row inside the range, summed up.
    RunningStats rawStats, tempStats;
    RecordEnvelope envelope;
    double duration = 0.0;           // of the whole file: last accepted row against the first
    double firstClock = 0.0;         // seconds after midnight of the first accepted row
    std::vector<RecordSkip> skipped; // the first RecordSkipListMax
    long skippedTotal = 0;
    long backwardSteps = 0; // rows whose time is earlier than the row before
    long firstBackwardLine = 0;
    std::string firstStamp; // date and time text of the first accepted row
    std::string zone;       // the time zone whose rules turned the rows' local times into seconds
    long firstDays = -1;    // its date as days from 1970-01-01; -1 for a form without date
    long binaryLines = 0;   // skipped lines with bytes no text row holds
    std::vector<RecordClockShift> clockShifts; // in the rows' order; none for rows without a date
};

// An incremental reader: feed bytes as they come, then finish. Rows outside [rangeFrom,
// rangeTo] (seconds since the first row) are counted but neither summed up nor kept.
struct RecordParser {
    RecordData data;
    double rangeFrom = -1e300, rangeTo = 1e300;
    size_t keepMax = static_cast<size_t>(-1);
    std::string carry; // an unfinished line
    bool afterCr = false;
    double firstTime = 0.0;
    double firstOffset = 0.0; // the zone's offset the first row was read with
    double lastTime = 0.0;
    double lastOffset = 0.0;
    // The zone's offsets around the local minute last converted (rows come in order, so one
    // minute's look-up serves all its rows): before and after a change within half a day, and
    // whether each is the offset in force at that local time.
    double zoneMinute = -1e300;
    double zoneUntil = -1e300; // the look-up holds for local minutes up to here
    int zoneOffset[2] = {0, 0};
    bool zoneValid[2] = {false, false};
};

void FeedRecordBytes(RecordParser &parser, const char *bytes, size_t n);
// The rest without a line end is a torn last row: skipped and listed.
void FinishRecord(RecordParser &parser);
RecordData ParseRecordText(const std::string &text);

// Why a row is not a record row, or "" when it is one; on success the fields are filled.
// `seconds` counts from 1970-01-01 as the row's local date and time read (no time zone).
std::string ParseRecordRow(const std::string &line, double &seconds, uint16_t &raw, uint16_t &temp);

RecordStats StatsOf(const std::vector<uint16_t> &values);

// The record-file window: asks for a file and shows it.
void OpenRecordFileDialog();
// Starts reading `path` and shows it in the record-file window once it is read; returns at once.
// The open button is dimmed meanwhile, and a second file is not started.
void ShowRecordFile(const std::string &path);
// Reads the file shown again for the rows between `from` and `to` (seconds since its first row)
// and draws them at full detail where they fit.
void ShowRecordRange(double from, double to);
// "hh:mm" or "hh:mm:ss[.f]" on the day of the file's first row (the next day when earlier than
// it), or "" for the file's start / end; seconds since the first row, false when not a time.
// With the first row's date known (`firstDays`, days from 1970-01-01), "YYYY-MM-DD hh:mm[:ss]"
// names any day of the file.
bool ParseRangeTime(const std::string &text, double firstClock, double &seconds,
                    long firstDays = -1);
// The time since the first row at which the rows' clock read `clock` (seconds since the first
// row's clock, as ParseRangeTime gives it). In an hour the clock repeated, the first pass for
// the start of a range and the second for its end (`latest`); a time the clock skipped is where
// it skipped.
double RecordTimeOfClock(double clock, const std::vector<RecordClockShift> &shifts, bool latest);
// A file is being read.
bool RecordFileReading();
// The window's range controls: the from/to fields, a drag on the plot, the whole file again.
void ShowChosenRecordRange();
void ShowDraggedRecordRange();
void ShowWholeRecordFile();
void ResetRecordReaderState();
