#include "recorder/record_reader.h"

#include "platform/file_chunks.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"
#include "recorder/recorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

std::string lastPath; // start of the next file popup

// A file is read, parsed and summed up on a thread of its own, so that however large it is a
// run's waits never stall behind it; what is shown comes back through the event loop.
struct ReadJob {
    std::string path;
    long long size = 0;
    std::atomic<bool> cancel{false};
};
std::shared_ptr<ReadJob> job; // the read under way
std::thread reader;

// Everything the window shows of a file, made on the reading thread.
struct RecordView {
    std::vector<std::vector<ToolCell>> cells;
    std::string info, skipped;
    std::vector<ToolCurve> curves;
};

const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool digits(const std::string &s, size_t from, size_t count, int &value)
{
    if (from + count > s.size())
        return false;
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// DD-MM-YYYY (older files) or YYYY-MM-DD.
bool parseDate(const std::string &s, long &days)
{
    int y = 0, m = 0, d = 0;
    if (s.size() != 10)
        return false;
    if (s[2] == '-' && s[5] == '-') {
        if (!digits(s, 0, 2, d) || !digits(s, 3, 2, m) || !digits(s, 6, 4, y))
            return false;
    } else if (s[4] == '-' && s[7] == '-') {
        if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d))
            return false;
    } else {
        return false;
    }
    if (m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] || (m == 2 && d == 29 && !leap(y)))
        return false;
    days = daysFromCivil(y, m, d);
    return true;
}

// HH:MM:SS, or HH:MM:SS.mmm with one to six decimals.
bool parseTime(const std::string &s, double &seconds)
{
    int h = 0, m = 0, sec = 0;
    if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !digits(s, 0, 2, h) || !digits(s, 3, 2, m) ||
        !digits(s, 6, 2, sec))
        return false;
    if (h > 23 || m > 59 || sec > 60) // 60: a leap second
        return false;
    double fraction = 0.0;
    if (s.size() > 8) {
        const size_t decimals = s.size() - 9;
        int value = 0;
        if (s[8] != '.' || decimals < 1 || decimals > 6 || !digits(s, 9, decimals, value))
            return false;
        fraction = value / std::pow(10.0, static_cast<double>(decimals));
    }
    seconds = h * 3600.0 + m * 60.0 + sec + fraction;
    return true;
}

bool parseWord(const std::string &s, uint16_t &value)
{
    if (s.empty() || s.size() > 5)
        return false;
    int v = 0;
    if (!digits(s, 0, s.size(), v) || v > 65535)
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool isHeader(const std::string &line)
{
    std::string text;
    for (char c : line)
        if (c != '\0')
            text += c;
    return text.rfind("DATE\tTIME\tRAW\tTEMP", 0) == 0;
}

void skip(RecordData &data, long line, std::string reason)
{
    ++data.skippedTotal;
    if (static_cast<int>(data.skipped.size()) < RecordSkipListMax)
        data.skipped.push_back({line, std::move(reason)});
}

void takeLine(RecordParser &p, std::string line)
{
    RecordData &data = p.data;
    const long number = ++data.lines;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (isHeader(line)) {
        if (number == 1)
            data.header = true;
        else
            skip(data, number, "a header in the middle of the file");
        return;
    }
    double seconds = 0.0;
    uint16_t raw = 0, temp = 0;
    const std::string reason = ParseRecordRow(line, seconds, raw, temp);
    if (!reason.empty()) {
        skip(data, number, reason);
        return;
    }
    if (data.seconds.empty()) {
        p.firstTime = seconds;
        data.firstStamp = line.substr(0, line.find('\t', line.find('\t') + 1));
        std::replace(data.firstStamp.begin(), data.firstStamp.end(), '\t', ' ');
    } else if (seconds < p.lastTime) {
        if (data.backwardSteps++ == 0)
            data.firstBackwardLine = number;
    }
    p.lastTime = seconds;
    data.seconds.push_back(seconds - p.firstTime);
    data.raw.push_back(raw);
    data.temp.push_back(temp);
}

std::string fixed(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string durationText(double seconds)
{
    const long whole = std::lround(std::floor(seconds));
    char text[64];
    std::snprintf(text, sizeof text, "%ldd %02ld:%02ld:%06.3f", whole / 86400, whole / 3600 % 24,
                  whole / 60 % 60, seconds - double(whole - whole % 60));
    return text;
}

RecordView makeView(const std::string &path, const RecordData &data, long long size, bool capped,
                    bool failed)
{
    RecordView view;
    const RecordStats raw = StatsOf(data.raw);
    const RecordStats temp = StatsOf(data.temp);
    for (const RecordStats *s : {&raw, &temp}) {
        const bool any = s->count > 0;
        view.cells.push_back({{std::to_string(s->count), false},
                              {any ? std::to_string(s->minimum) : "", false},
                              {any ? std::to_string(s->maximum) : "", false},
                              {any ? fixed(s->mean, 2) : "", false},
                              {any ? fixed(s->deviation, 2) : "", false}});
    }

    const double duration = data.seconds.empty() ? 0.0 : data.seconds.back();
    std::string &info = view.info;
    info = path + "\n" + std::to_string(data.raw.size()) + " rows";
    if (!data.seconds.empty())
        info += " from " + data.firstStamp + ", duration " + durationText(duration);
    info += data.header ? "; with header" : "; without header";
    if (capped)
        info += "\nOnly the first " + std::to_string(RecordReadLimit >> 20) + " MB of " +
                fixed(size / 1048576.0, 1) + " MB were read.";
    if (data.backwardSteps > 0)
        info += "\nThe time runs backwards " + std::to_string(data.backwardSteps) +
                " times, first at line " + std::to_string(data.firstBackwardLine) + ".";
    if (failed)
        info += "\nA read error ended it.";

    std::string &skipped = view.skipped;
    if (data.skippedTotal == 0)
        skipped = "No rows were skipped.";
    else
        skipped = std::to_string(data.skippedTotal) + " rows skipped:";
    for (const RecordSkip &s : data.skipped)
        skipped += "\nline " + std::to_string(s.line) + ": " + s.reason;
    if (data.skippedTotal > static_cast<long>(data.skipped.size()))
        skipped +=
            "\n... and " + std::to_string(data.skippedTotal - long(data.skipped.size())) + " more";

    view.curves.resize(2);
    view.curves[0] = {"RAW", 0x00A000, false, {}, {}};
    view.curves[1] = {"TEMP", 0x008080, true, {}, {}};
    ReduceForPlot(data.seconds, data.raw, RecordPlotBuckets, view.curves[0].x, view.curves[0].y);
    ReduceForPlot(data.seconds, data.temp, RecordPlotBuckets, view.curves[1].x, view.curves[1].y);
    return view;
}

const char *const StatsColumns[] = {"Count", "Minimum", "Maximum", "Mean", "Std dev"};

void showView(const RecordView &view)
{
    SetToolTable(TOOL_RECORD, "CBF_TableRecordStats",
                 std::vector<std::string>(std::begin(StatsColumns), std::end(StatsColumns)),
                 {"RAW", "TEMP"}, view.cells);
    SetToolText(TOOL_RECORD, "CBF_DispRecordInfo", view.info);
    SetToolText(TOOL_RECORD, "CBF_TextRecordSkipped", view.skipped);
    PlotToolCurves(TOOL_RECORD, "CBF_GraphRecord", view.curves);
}

// Nothing of an earlier file stays beside a new file's name.
void showNothing(const std::string &info)
{
    SetToolTable(TOOL_RECORD, "CBF_TableRecordStats",
                 std::vector<std::string>(std::begin(StatsColumns), std::end(StatsColumns)),
                 {"RAW", "TEMP"}, {});
    SetToolText(TOOL_RECORD, "CBF_DispRecordInfo", info);
    SetToolText(TOOL_RECORD, "CBF_TextRecordSkipped", "");
    PlotToolCurves(TOOL_RECORD, "CBF_GraphRecord", {});
}

void finishRead(const std::shared_ptr<ReadJob> &finished)
{
    if (finished != job)
        return; // a read that was given up
    if (reader.joinable())
        reader.join();
    job.reset();
    SetToolDimmed(TOOL_RECORD, "CBF_ButtonRecordOpen", false);
}

// The reading thread: touches nothing but its job and what it posts back.
void readFile(std::shared_ptr<ReadJob> j)
{
    const long long limit = std::min(j->size, RecordReadLimit);
    RecordParser parser;
    std::string chunk;
    bool failed = false;
    for (long long offset = 0; offset < limit; offset += RecordReadChunk) {
        if (j->cancel)
            return;
        if (!ReadFileRange(j->path, offset, std::min(RecordReadChunk, limit - offset), chunk)) {
            failed = true;
            break;
        }
        FeedRecordBytes(parser, chunk.data(), chunk.size());
        const std::string progress =
            j->path + "\nReading: " + std::to_string((offset + RecordReadChunk) >> 20) + " of " +
            fixed(limit / 1048576.0, 1) + " MB";
        PostToProgramThread([j, progress] {
            if (j == job)
                SetToolText(TOOL_RECORD, "CBF_DispRecordInfo", progress);
        });
    }
    const bool capped = j->size > RecordReadLimit;
    // A capped read stops mid-row on purpose: that row is not torn.
    if (!capped)
        FinishRecord(parser);
    auto view =
        std::make_shared<RecordView>(makeView(j->path, parser.data, j->size, capped, failed));
    PostToProgramThread([j, view] {
        if (j != job)
            return;
        showView(*view);
        finishRead(j);
    });
}

} // namespace

std::string ParseRecordRow(const std::string &line, double &seconds, uint16_t &raw, uint16_t &temp)
{
    if (line.empty())
        return "empty line";
    if (line.find('\0') != std::string::npos)
        return "zero byte in the row";
    std::string trimmed = line;
    // A blank or tab after the temperature is not worth losing the row for.
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.pop_back();
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = trimmed.find('\t', start);
        fields.push_back(trimmed.substr(start, tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 4)
        return std::to_string(fields.size()) + " fields instead of 4";
    long days = 0;
    double time = 0.0;
    if (!parseDate(fields[0], days))
        return "date \"" + fields[0] + "\" is not DD-MM-YYYY or YYYY-MM-DD";
    if (!parseTime(fields[1], time))
        return "time \"" + fields[1] + "\" is not HH:MM:SS or HH:MM:SS.mmm";
    if (!parseWord(fields[2], raw))
        return "raw signal \"" + fields[2] + "\" is not a number from 0 to 65535";
    if (!parseWord(fields[3], temp))
        return "temperature \"" + fields[3] + "\" is not a number from 0 to 65535";
    seconds = days * 86400.0 + time;
    return {};
}

void FeedRecordBytes(RecordParser &parser, const char *bytes, size_t n)
{
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n')
            continue;
        parser.carry.append(bytes + start, i - start);
        takeLine(parser, std::move(parser.carry));
        parser.carry.clear();
        start = i + 1;
    }
    parser.carry.append(bytes + start, n - start);
}

void FinishRecord(RecordParser &parser)
{
    if (parser.carry.empty())
        return;
    // Every row ends in a line end; a file that stops without one was cut while being written.
    skip(parser.data, ++parser.data.lines, "torn last row (no line end)");
    parser.carry.clear();
}

RecordData ParseRecordText(const std::string &text)
{
    RecordParser parser;
    FeedRecordBytes(parser, text.data(), text.size());
    FinishRecord(parser);
    return std::move(parser.data);
}

RecordStats StatsOf(const std::vector<uint16_t> &values)
{
    RecordStats s;
    s.count = static_cast<long>(values.size());
    if (values.empty())
        return s;
    s.minimum = *std::min_element(values.begin(), values.end());
    s.maximum = *std::max_element(values.begin(), values.end());
    // Welford: no loss of precision over millions of rows.
    double mean = 0.0, m2 = 0.0;
    long n = 0;
    for (const uint16_t v : values) {
        ++n;
        const double delta = v - mean;
        mean += delta / n;
        m2 += delta * (v - mean);
    }
    s.mean = mean;
    s.deviation = std::sqrt(m2 / n);
    return s;
}

void ReduceForPlot(const std::vector<double> &x, const std::vector<uint16_t> &y, int buckets,
                   std::vector<double> &outX, std::vector<double> &outY)
{
    outX.clear();
    outY.clear();
    const size_t n = std::min(x.size(), y.size());
    if (buckets < 1 || n <= static_cast<size_t>(2 * buckets)) {
        outX.assign(x.begin(), x.begin() + static_cast<long>(n));
        outY.assign(y.begin(), y.begin() + static_cast<long>(n));
        return;
    }
    for (int b = 0; b < buckets; ++b) {
        const size_t from = n * b / buckets;
        const size_t to = n * (b + 1) / buckets;
        size_t lo = from, hi = from;
        for (size_t i = from; i < to; ++i) {
            if (y[i] < y[lo])
                lo = i;
            if (y[i] > y[hi])
                hi = i;
        }
        const size_t first = std::min(lo, hi), second = std::max(lo, hi);
        outX.push_back(x[first]);
        outY.push_back(y[first]);
        if (second != first) {
            outX.push_back(x[second]);
            outY.push_back(y[second]);
        }
    }
}

void OpenRecordFileDialog()
{
    if (job)
        return;
    std::string start = lastPath;
    if (start.empty())
        start = RecordFilePath.empty() ? ProgramDir() : RecordFilePath;
    FileSelectPopupThen(start, "RecordFile.dat", "*.dat", "Open record file",
                        [](int result, const std::string &chosen) {
                            if (result <= 0)
                                return;
                            lastPath = chosen;
                            ShowRecordFile(chosen);
                        });
}

void ShowRecordFile(const std::string &path)
{
    if (job)
        return;
    ShowToolWindow(TOOL_RECORD);
    const long long size = FileSize(path);
    if (size < 0) {
        showNothing(path + "\nThe file could not be opened.");
        return;
    }
    showNothing(path + "\nReading: 0 of " + fixed(std::min(size, RecordReadLimit) / 1048576.0, 1) +
                " MB");
    SetToolDimmed(TOOL_RECORD, "CBF_ButtonRecordOpen", true);
    job = std::make_shared<ReadJob>();
    job->path = path;
    job->size = size;
    reader = std::thread(readFile, job);
}

bool RecordFileReading()
{
    return job != nullptr;
}

void ResetRecordReaderState()
{
    if (job)
        job->cancel = true;
    if (reader.joinable())
        reader.join();
    job.reset();
    lastPath.clear();
}
