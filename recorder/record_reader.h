// Reading a record file back for a look: rows of date, time, raw signal and temperature, with
// or without the header, old and new date and time forms, a torn last row. Rows that do not
// parse are skipped and listed with their line number and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file is read in chunks on a thread of its own, and no further than this.
constexpr long long RecordReadChunk = 1 << 20;
constexpr long long RecordReadLimit = 64LL << 20;
// Skipped rows listed one by one; beyond this only their number is told.
constexpr int RecordSkipListMax = 200;
// Points per curve handed to the plot (minimum and maximum of each bucket).
constexpr int RecordPlotBuckets = 1000;

struct RecordSkip {
    long line;
    std::string reason;
};

struct RecordData {
    bool header = false;         // the file starts with the header
    long lines = 0;              // lines seen, the torn last one included
    std::vector<double> seconds; // of each accepted row, since the first accepted row
    std::vector<uint16_t> raw, temp;
    std::vector<RecordSkip> skipped; // the first RecordSkipListMax
    long skippedTotal = 0;
    long backwardSteps = 0; // rows whose time is earlier than the row before
    long firstBackwardLine = 0;
    std::string firstStamp; // date and time text of the first accepted row
};

// An incremental reader: feed bytes as they come, then finish.
struct RecordParser {
    RecordData data;
    std::string carry; // an unfinished line
    double firstTime = 0.0;
    double lastTime = 0.0;
};

void FeedRecordBytes(RecordParser &parser, const char *bytes, size_t n);
// The rest without a line end is a torn last row: skipped and listed.
void FinishRecord(RecordParser &parser);
RecordData ParseRecordText(const std::string &text);

// Why a row is not a record row, or "" when it is one; on success the fields are filled.
// `seconds` counts from 1970-01-01 (no time zone: only differences are used).
std::string ParseRecordRow(const std::string &line, double &seconds, uint16_t &raw, uint16_t &temp);

struct RecordStats {
    long count = 0;
    int minimum = 0, maximum = 0;
    double mean = 0.0, deviation = 0.0; // population standard deviation
};
RecordStats StatsOf(const std::vector<uint16_t> &values);

// At most 2 * buckets points of (x, y): each bucket of neighbouring samples as its minimum and
// maximum in the order they occur, so spikes survive the reduction.
void ReduceForPlot(const std::vector<double> &x, const std::vector<uint16_t> &y, int buckets,
                   std::vector<double> &outX, std::vector<double> &outY);

// The record-file window: asks for a file and shows it.
void OpenRecordFileDialog();
// Starts reading `path` and shows it in the record-file window once it is read; returns at once.
// The open button is dimmed meanwhile, and a second file is not started.
void ShowRecordFile(const std::string &path);
// A file is being read.
bool RecordFileReading();
void ResetRecordReaderState();
