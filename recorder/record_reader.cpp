#include "recorder/record_reader.h"

#include "platform/clock.h"
#include "platform/data_files.h"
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
#include <string_view>
#include <thread>

namespace {

std::string lastPath; // start of the next file popup

// A file is read, parsed and summed up on a thread of its own, so that however large it is a
// run's waits never stall behind it; what is shown comes back through the event loop.
struct ReadJob {
    std::string path;
    long long size = 0;
    bool range = false; // only the rows between from and to (seconds since the first row)
    double from = 0.0, to = 0.0;
    std::atomic<bool> cancel{false};
};
std::shared_ptr<ReadJob> job; // the read under way
std::thread reader;

// Everything the window shows of a file, made on the reading thread.
struct RecordView {
    std::vector<std::vector<ToolCell>> cells;
    std::string info, skipped;
    std::vector<ToolCurve> curves;
    double firstClock = 0.0, duration = 0.0, xFrom = 0.0, xTo = 0.0;
    long firstDays = -1;
    std::vector<RecordClockShift> shifts;
};

// The file shown: where its first row lies in the day, and how long it lasts.
std::string shownPath;
double shownClock = 0.0, shownDuration = 0.0;
long shownDays = -1;
std::vector<RecordClockShift> shownShifts;

// Dimmed while a file is read.
const char *const RangeControls[] = {"CBF_ButtonRecordOpen", "CBF_ButtonRecordRange",
                                     "CBF_ButtonRecordWhole"};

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

// The common row, new form, without a copy: false sends the line to ParseRecordRow, which
// names what is wrong.
bool quickRow(const std::string &line, double &seconds, uint16_t &raw, uint16_t &temp)
{
    const char *c = line.c_str();
    const size_t n = line.size();
    if (n < 27 || n > 40 || c[10] != '\t' || c[4] != '-' || c[7] != '-' || c[13] != ':' ||
        c[16] != ':' || c[19] != '.' || c[23] != '\t')
        return false;
    auto num = [c](size_t from, size_t count, long &v) {
        v = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (c[i] < '0' || c[i] > '9')
                return false;
            v = v * 10 + (c[i] - '0');
        }
        return true;
    };
    long y, mo, d, h, mi, sec, ms;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
        !num(17, 2, sec) || !num(20, 3, ms))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 28 || h > 23 || mi > 59 || sec > 59)
        return false; // the rest of the calendar is ParseRecordRow's
    const size_t tab = line.find('\t', 24);
    if (tab == std::string::npos || tab == 24 || tab - 24 > 5 || tab + 1 >= n || n - tab - 1 > 5)
        return false;
    long r, t;
    if (!num(24, tab - 24, r) || !num(tab + 1, n - tab - 1, t) || r > 65535 || t > 65535)
        return false;
    seconds =
        daysFromCivil(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)) * 86400.0 +
        h * 3600.0 + mi * 60.0 + sec + ms / 1000.0;
    raw = static_cast<uint16_t>(r);
    temp = static_cast<uint16_t>(t);
    return true;
}

// A row's local reading (seconds since 1970 as if it were UTC) on the time line of this
// machine's zone: after the autumn change the hour repeats, and the row that would go back
// before the row before belongs to its second pass.
double universalOf(RecordParser &p, double local, double previous)
{
    const double minute = std::floor(local / 60.0) * 60.0;
    if (minute < p.zoneMinute || minute >= p.zoneUntil) {
        p.zoneMinute = minute;
        const auto m = static_cast<int64_t>(minute);
        p.zoneOffset[0] = UtcOffsetAt(m - 43200);
        p.zoneOffset[1] = UtcOffsetAt(m + 43200);
        for (int i = 0; i < 2; ++i)
            p.zoneValid[i] = UtcOffsetAt(m - p.zoneOffset[i]) == p.zoneOffset[i];
        // The zone's look-up is slow and takes a lock the recording thread's stamps need too:
        // with one offset on both sides no change is near, so the next hours read alike.
        const bool steady = p.zoneOffset[0] == p.zoneOffset[1] && p.zoneValid[0];
        p.zoneUntil = minute + (steady ? 11 * 3600.0 : 60.0);
    }
    // The earlier reading first: the first pass of a repeated hour comes first.
    const int earlier = p.zoneOffset[0] >= p.zoneOffset[1] ? 0 : 1;
    const double first = local - p.zoneOffset[earlier];
    const double second = local - p.zoneOffset[1 - earlier];
    if (p.zoneValid[earlier] && (!p.zoneValid[1 - earlier] || first >= previous))
        return first;
    if (p.zoneValid[1 - earlier])
        return second;
    return local - p.zoneOffset[0]; // a time the clock skipped: read as before the change
}

// The zone's offset changed between the row before and this one: the moment it changed, found by
// halving, so the axis changes its labels where the clock did, even across a pause between runs.
void noteClockShift(RecordParser &p, double seconds, double offset)
{
    std::vector<RecordClockShift> &shifts = p.data.clockShifts;
    // Rows that jump between seasons back and forth are told as time running backwards; their
    // labels are not worth a look-up per row.
    if (shifts.size() >= RecordClockShiftMax)
        return;
    double at = seconds;
    if (seconds > p.lastTime) {
        auto lo = static_cast<int64_t>(std::floor(p.lastTime));
        auto hi = static_cast<int64_t>(std::ceil(seconds));
        if (UtcOffsetAt(lo) == static_cast<int>(p.lastOffset)) {
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (UtcOffsetAt(mid) == static_cast<int>(p.lastOffset) ? lo : hi) = mid;
            }
            at = std::min(static_cast<double>(hi), seconds);
        }
    }
    shifts.push_back({at - p.firstTime, offset - p.firstOffset});
}

void takeLine(RecordParser &p, std::string &line)
{
    RecordData &data = p.data;
    const long number = ++data.lines;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
        line.erase(0, 3); // a byte order mark an editor left
    if (line.size() > RecordLineMax) {
        skip(data, number, "line longer than " + std::to_string(RecordLineMax) + " bytes");
        return;
    }
    double seconds = 0.0;
    uint16_t raw = 0, temp = 0;
    if (!quickRow(line, seconds, raw, temp)) {
        if (isHeader(line)) {
            if (number == 1)
                data.header = true;
            else
                skip(data, number, "a header in the middle of the file");
            return;
        }
        std::string reason = ParseRecordRow(line, seconds, raw, temp);
        if (!reason.empty() && std::any_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 && c != '\t';
            }))
            ++data.binaryLines;
        if (!reason.empty()) {
            skip(data, number, std::move(reason));
            return;
        }
    }
    const double local = seconds;
    // A row without a date has no place on the zone's time line.
    const bool dated = seconds >= 86400.0 * 2;
    if (dated)
        seconds = universalOf(p, local, data.rows == 0 ? -1e300 : p.lastTime);
    if (data.rows == 0) {
        p.firstTime = seconds;
        p.firstOffset = local - seconds;
        if (long days = 0; parseDate(line.substr(0, line.find('\t')), days))
            data.firstDays = days;
        data.firstClock = std::fmod(local, 86400.0);
        data.zone = dated ? LocalZoneName() : std::string();
        data.firstStamp = line.substr(0, line.find('\t', line.find('\t') + 1));
        std::replace(data.firstStamp.begin(), data.firstStamp.end(), '\t', ' ');
    } else if (seconds < p.lastTime) {
        if (data.backwardSteps++ == 0)
            data.firstBackwardLine = number;
    }
    if (dated) {
        const double offset = local - seconds;
        if (data.rows > 0 && offset != p.lastOffset)
            noteClockShift(p, seconds, offset);
        p.lastOffset = offset;
    }
    ++data.rows;
    p.lastTime = seconds;
    const double t = seconds - p.firstTime;
    data.duration = t;
    if (t < p.rangeFrom || t > p.rangeTo)
        return;
    data.rawStats.add(raw);
    data.tempStats.add(temp);
    AddToEnvelope(data.envelope, t, raw, temp);
    if (data.seconds.size() >= p.keepMax) {
        data.keptAll = false;
        return;
    }
    data.seconds.push_back(t);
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

std::string clockText(double secondsOfDay)
{
    const long ms = std::lround(std::fmod(std::max(secondsOfDay, 0.0), 86400.0) * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", ms / 3600000 % 24, ms / 60000 % 60,
                  ms / 1000 % 60);
    return text;
}

// The date of a day counted from 1970-01-01, "YYYY-MM-DD".
std::string dateText(long days)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", era * 400 + yoe + (m <= 2), m, d);
    return text;
}

// How far the rows' clock at `t` (seconds since the first row) reads from the first row's clock
// plus `t`.
double shiftAt(const std::vector<RecordClockShift> &shifts, double t)
{
    double by = 0.0;
    for (const RecordClockShift &s : shifts)
        if (s.at <= t)
            by = s.by;
    return by;
}

// A moment of the file (seconds since its first row) as the range fields show it: the clock
// time as the rows hold it, and the date too where a clock time alone could name two moments of
// the file. The end of a range is rounded up to its second, so that taking the fields as they
// stand leaves no row of the last second out.
std::string rangeText(double t, const RecordView &view, bool end = false)
{
    const double firstClock = view.firstClock, duration = view.duration;
    const long firstDays = view.firstDays;
    long ms = std::lround((firstClock + t + shiftAt(view.shifts, t)) * 1000.0);
    if (end)
        ms = (ms + 999) / 1000 * 1000;
    const std::string clock = clockText(static_cast<double>(ms) / 1000.0);
    if (firstDays < 0 || duration < 86400.0)
        return clock;
    return dateText(firstDays + ms / 86400000) + " " + clock;
}

// A step between rows this much longer than the usual one is a pause between runs: not joined.
double gapAfter(const std::vector<double> &seconds)
{
    std::vector<double> steps;
    for (size_t i = 1; i < seconds.size(); ++i)
        steps.push_back(seconds[i] - seconds[i - 1]);
    double usual = 0.0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2),
                         steps.end());
        usual = steps[steps.size() / 2];
    }
    return std::max(2.0, 10.0 * usual);
}

void addBreak(ToolCurve &c)
{
    c.x.push_back(NAN);
    c.y.push_back(NAN);
}

// Every row where they fit, else the minimum and maximum of each time column.
void makeCurves(const RecordData &data, std::vector<ToolCurve> &curves)
{
    curves.resize(2);
    curves[0] = {"RAW", 0x00A000, false, {}, {}};
    curves[1] = {"TEMP", 0x008080, true, {}, {}};
    if (data.keptAll && data.seconds.size() <= 2 * static_cast<size_t>(RecordPlotColumns)) {
        const double gap = gapAfter(data.seconds);
        for (size_t i = 0; i < data.seconds.size(); ++i) {
            if (i > 0 && data.seconds[i] - data.seconds[i - 1] > gap) {
                addBreak(curves[0]);
                addBreak(curves[1]);
            }
            curves[0].x.push_back(data.seconds[i]);
            curves[0].y.push_back(data.raw[i]);
            curves[1].x.push_back(data.seconds[i]);
            curves[1].y.push_back(data.temp[i]);
        }
        return;
    }
    const RecordEnvelope &e = data.envelope;
    long empty = 0;
    bool any = false;
    for (size_t c = 0; c < e.columns.size(); ++c) {
        const RecordColumn &col = e.columns[c];
        if (col.rows == 0) {
            ++empty;
            continue;
        }
        if (any && empty >= 2 && static_cast<double>(empty) * e.width > 2.0) {
            addBreak(curves[0]);
            addBreak(curves[1]);
        }
        empty = 0;
        any = true;
        const double x = e.from + (static_cast<double>(c) + 0.5) * e.width;
        for (double y : {double(col.rawLo), double(col.rawHi)}) {
            curves[0].x.push_back(x);
            curves[0].y.push_back(y);
        }
        for (double y : {double(col.tempLo), double(col.tempHi)}) {
            curves[1].x.push_back(x);
            curves[1].y.push_back(y);
        }
    }
}

RecordView makeView(const ReadJob &j, const RecordData &data, bool failed)
{
    RecordView view;
    view.firstClock = data.firstClock;
    view.firstDays = data.firstDays;
    view.duration = data.duration;
    view.shifts = data.clockShifts;
    const RecordStats raw = data.rawStats.stats();
    const RecordStats temp = data.tempStats.stats();
    for (const RecordStats *s : {&raw, &temp}) {
        const bool any = s->count > 0;
        view.cells.push_back({{std::to_string(s->count), false},
                              {any ? std::to_string(s->minimum) : "", false},
                              {any ? std::to_string(s->maximum) : "", false},
                              {any ? fixed(s->mean, 2) : "", false},
                              {any ? fixed(s->deviation, 2) : "", false}});
    }

    std::string &info = view.info;
    info = j.path + "\n" + std::to_string(data.rows) + " rows";
    if (data.rows > 0)
        info += " from " + data.firstStamp + ", duration " + durationText(data.duration);
    info += data.header ? "; with header" : "; without header";
    if (!data.zone.empty())
        info += "\nTimes read as local time of " + data.zone + ".";
    if (j.range)
        info +=
            "\nShown: " + rangeText(j.from, view) + " to " +
            rangeText(std::min(j.to, data.duration), view, true) + ", " +
            std::to_string(raw.count) + " rows" +
            (data.keptAll && data.seconds.size() <= 2 * size_t(RecordPlotColumns) ? " (every row)"
                                                                                  : "");
    if (data.backwardSteps > 0)
        info += "\nThe time runs backwards " + std::to_string(data.backwardSteps) +
                " times, first at line " + std::to_string(data.firstBackwardLine) + ".";
    if (failed)
        info += "\nA read error ended it.";
    if (data.rows == 0 && data.binaryLines > 0)
        info += "\nThis is not a record file: it holds binary data.";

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

    makeCurves(data, view.curves);
    view.xFrom = j.range ? j.from : 0.0;
    view.xTo = j.range ? std::min(j.to, data.duration) : data.duration;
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
    std::vector<ClockShift> shifts;
    for (const RecordClockShift &s : view.shifts)
        shifts.push_back({s.at, s.by});
    SetToolPlotClock(TOOL_RECORD, "CBF_GraphRecord", view.firstClock, view.xFrom, view.xTo, shifts);
    PlotToolCurves(TOOL_RECORD, "CBF_GraphRecord", view.curves);
    shownClock = view.firstClock;
    shownDuration = view.duration;
    shownDays = view.firstDays;
    shownShifts = view.shifts;
    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", rangeText(view.xFrom, view));
    SetToolText(TOOL_RECORD, "CBF_EditRecordTo", rangeText(view.xTo, view, true));
}

void dimRange(bool dimmed)
{
    for (const char *ctrl : RangeControls)
        if (std::string_view(ctrl) != "CBF_ButtonRecordOpen")
            SetToolDimmed(TOOL_RECORD, ctrl, dimmed);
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
    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", "");
    SetToolText(TOOL_RECORD, "CBF_EditRecordTo", "");
}

void finishRead(const std::shared_ptr<ReadJob> &finished)
{
    if (finished != job)
        return; // a read that was given up
    if (reader.joinable())
        reader.join();
    job.reset();
    for (const char *ctrl : RangeControls)
        SetToolDimmed(TOOL_RECORD, ctrl, false);
}

// The reading thread: touches nothing but its job and what it posts back.
void readFile(std::shared_ptr<ReadJob> j)
{
    YieldToOtherThreads();
    RecordParser parser;
    parser.keepMax = 2 * RecordPlotColumns + 1;
    if (j->range) {
        parser.rangeFrom = j->from;
        parser.rangeTo = j->to;
        parser.data.envelope.from = j->from;
        parser.data.envelope.width = std::max(j->to - j->from, 0.001) / RecordPlotColumns;
        parser.data.envelope.grows = false;
    }
    std::string chunk;
    bool failed = false;
    int lastTenth = -1;
    for (long long offset = 0; offset < j->size; offset += RecordReadChunk) {
        if (j->cancel)
            return;
        if (!ReadFileRange(j->path, offset, std::min(RecordReadChunk, j->size - offset), chunk)) {
            failed = true;
            break;
        }
        FeedRecordBytes(parser, chunk.data(), chunk.size());
        const int tenth = static_cast<int>((offset + RecordReadChunk) * 100 / j->size);
        if (tenth == lastTenth)
            continue;
        lastTenth = tenth;
        const std::string progress =
            j->path + "\nReading: " + std::to_string(std::min(tenth, 100)) + " % of " +
            fixed(static_cast<double>(j->size) / 1048576.0, 1) + " MB";
        PostToProgramThread([j, progress] {
            if (j == job)
                SetToolText(TOOL_RECORD, "CBF_DispRecordInfo", progress);
        });
    }
    FinishRecord(parser);
    auto view = std::make_shared<RecordView>(makeView(*j, parser.data, failed));
    PostToProgramThread([j, view, rows = parser.data.rows] {
        if (j != job)
            return;
        showView(*view);
        finishRead(j);
        dimRange(rows == 0); // no range of a file without rows
    });
}

void startRead(const std::string &path, long long size, bool range, double from, double to)
{
    for (const char *ctrl : RangeControls)
        SetToolDimmed(TOOL_RECORD, ctrl, true);
    PrepareProgramThreadPosts();
    job = std::make_shared<ReadJob>();
    job->path = path;
    job->size = size;
    job->range = range;
    job->from = from;
    job->to = to;
    reader = std::thread(readFile, job);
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
    // CR LF, LF alone and CR alone each end a line.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        const bool secondHalf = c == '\n' && parser.afterCr && i == start;
        parser.afterCr = c == '\r';
        if (secondHalf) {
            start = i + 1;
            continue;
        }
        if (parser.carry.size() <= RecordLineMax)
            parser.carry.append(bytes + start, std::min(i - start, RecordLineMax + 1));
        takeLine(parser, parser.carry);
        parser.carry.clear();
        start = i + 1;
    }
    if (start < n) {
        parser.afterCr = false;
        // Only the start of an overlong line is kept: enough to refuse it.
        if (parser.carry.size() <= RecordLineMax)
            parser.carry.append(bytes + start, std::min(n - start, RecordLineMax + 1));
    }
}

void FinishRecord(RecordParser &parser)
{
    if (parser.carry.empty())
        return;
    // Every row ends in a line end; a file that stops without one was cut while being written.
    // Text has no NUL: a line that has one is no row at all.
    skip(parser.data, ++parser.data.lines,
         parser.carry.find('\0') != std::string::npos ? "binary data, not a text row"
                                                      : "torn last row (no line end)");
    parser.carry.clear();
}

RecordData ParseRecordText(const std::string &text)
{
    RecordParser parser;
    FeedRecordBytes(parser, text.data(), text.size());
    FinishRecord(parser);
    return std::move(parser.data);
}

void RunningStats::add(uint16_t v)
{
    if (count == 0)
        minimum = maximum = v;
    minimum = std::min<int>(minimum, v);
    maximum = std::max<int>(maximum, v);
    ++count;
    const double delta = v - mean;
    mean += delta / static_cast<double>(count);
    m2 += delta * (v - mean);
}

RecordStats RunningStats::stats() const
{
    RecordStats s;
    s.count = count;
    if (count == 0)
        return s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.mean = mean;
    s.deviation = std::sqrt(m2 / static_cast<double>(count));
    return s;
}

void AddToEnvelope(RecordEnvelope &e, double seconds, uint16_t raw, uint16_t temp)
{
    const auto n = static_cast<long>(e.columns.size());
    if (n == 0 || !(e.width > 0.0))
        return;
    double at = (seconds - e.from) / e.width;
    if (e.grows) {
        // Pairs of columns merge until the row fits: the width doubles, the count stays.
        while (at >= static_cast<double>(n)) {
            for (long c = 0; c < n; ++c) {
                RecordColumn merged;
                for (long k = 2 * c; k < 2 * c + 2 && k < n && c < n / 2; ++k) {
                    const RecordColumn &src = e.columns[static_cast<size_t>(k)];
                    if (src.rows == 0)
                        continue;
                    if (merged.rows == 0) {
                        merged = src;
                        continue;
                    }
                    merged.rows += src.rows;
                    merged.rawLo = std::min(merged.rawLo, src.rawLo);
                    merged.rawHi = std::max(merged.rawHi, src.rawHi);
                    merged.tempLo = std::min(merged.tempLo, src.tempLo);
                    merged.tempHi = std::max(merged.tempHi, src.tempHi);
                }
                e.columns[static_cast<size_t>(c)] = merged;
            }
            e.width *= 2.0;
            at = (seconds - e.from) / e.width;
        }
        at = std::max(at, 0.0); // time that ran back before the first row
    } else if (at < 0.0 || at > static_cast<double>(n)) {
        return;
    }
    RecordColumn &col = e.columns[static_cast<size_t>(std::min(static_cast<long>(at), n - 1))];
    if (col.rows++ == 0) {
        col.rawLo = col.rawHi = raw;
        col.tempLo = col.tempHi = temp;
        return;
    }
    col.rawLo = std::min(col.rawLo, raw);
    col.rawHi = std::max(col.rawHi, raw);
    col.tempLo = std::min(col.tempLo, temp);
    col.tempHi = std::max(col.tempHi, temp);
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

void OpenRecordFileDialog()
{
    if (job)
        return;
    if (shownPath.empty())
        dimRange(true); // nothing shown yet: no range to take

    std::string start = lastPath;
    if (start.empty())
        start = RecordFilePath.empty() ? DataDir() : RecordFilePath;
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
    shownPath.clear();
    const long long size = FileSize(path);
    if (size < 0) {
        showNothing(path + "\nThe file could not be opened.");
        dimRange(true); // there is no file to take a range of
        return;
    }
    showNothing(path + "\nReading: 0 % of " + fixed(static_cast<double>(size) / 1048576.0, 1) +
                " MB");
    shownPath = path;
    startRead(path, size, false, 0.0, 0.0);
}

void ShowRecordRange(double from, double to)
{
    if (job || shownPath.empty())
        return;
    const long long size = FileSize(shownPath);
    if (size < 0) {
        showNothing(shownPath + "\nThe file could not be opened.");
        shownPath.clear();
        dimRange(true);
        return;
    }
    if (to < from)
        std::swap(from, to);
    SetToolText(TOOL_RECORD, "CBF_DispRecordInfo", shownPath + "\nReading the range...");
    startRead(shownPath, size, true, from, to);
}

bool ParseRangeTime(const std::string &text, double firstClock, double &seconds, long firstDays)
{
    if (text.size() > 11 && text[10] == ' ') {
        long days = 0;
        double clock = 0.0;
        if (firstDays < 0 || !parseDate(text.substr(0, 10), days) || days < firstDays ||
            !ParseRangeTime(text.substr(11), 0.0, clock))
            return false;
        seconds = std::max(double(days - firstDays) * 86400.0 + clock - firstClock, 0.0);
        return true;
    }
    int h = 0, m = 0;
    double sec = 0.0;
    const auto colon = text.find(':');
    const auto second = text.find(':', colon + 1);
    if (colon == std::string::npos || colon == 0 || colon > 2 || !digits(text, 0, colon, h))
        return false;
    const size_t mEnd = second == std::string::npos ? text.size() : second;
    if (mEnd - colon - 1 != 2 || !digits(text, colon + 1, 2, m))
        return false;
    if (second != std::string::npos) {
        double t = 0.0;
        if (!parseTime("00:00:" + text.substr(second + 1), t))
            return false;
        sec = t;
    }
    if (h > 23 || m > 59)
        return false;
    double t = h * 3600.0 + m * 60.0 + sec - firstClock;
    if (t < -0.0005)
        t += 86400.0; // past midnight: the next day
    seconds = std::max(t, 0.0);
    return true;
}

// The from and to fields, or a drag on the plot, choose the time range drawn.
void ShowChosenRecordRange()
{
    double from = 0.0, to = shownDuration;
    const std::string a = GetToolText(TOOL_RECORD, "CBF_EditRecordFrom");
    const std::string b = GetToolText(TOOL_RECORD, "CBF_EditRecordTo");
    if ((!a.empty() && !ParseRangeTime(a, shownClock, from, shownDays)) ||
        (!b.empty() && !ParseRangeTime(b, shownClock, to, shownDays))) {
        SetToolText(TOOL_RECORD, "CBF_DispRecordInfo",
                    shownPath + "\nFrom and to are clock times: hh:mm or hh:mm:ss" +
                        (shownDays >= 0 ? ", on another day YYYY-MM-DD hh:mm:ss." : "."));
        return;
    }
    if (!a.empty())
        from = std::max(RecordTimeOfClock(from, shownShifts, false), 0.0);
    if (!b.empty()) {
        const double clock = to;
        to = RecordTimeOfClock(clock, shownShifts, true);
        if (to < from && !(b.size() > 11 && b[10] == ' '))
            to = RecordTimeOfClock(clock + 86400.0, shownShifts, true); // across midnight
    }
    ShowRecordRange(from, to);
}

void ShowDraggedRecordRange()
{
    double from = 0.0, to = 0.0;
    if (GetToolPlotSelection(TOOL_RECORD, "CBF_GraphRecord", from, to))
        ShowRecordRange(from, to);
}

void ShowWholeRecordFile()
{
    if (!job && !shownPath.empty())
        ShowRecordFile(std::string(shownPath));
}

double RecordTimeOfClock(double clock, const std::vector<RecordClockShift> &shifts, bool latest)
{
    // Stretch k lies between two changes and reads the first row's clock plus shifts[k - 1].by.
    bool found = false;
    double t = clock;
    for (size_t k = 0; k <= shifts.size(); ++k) {
        const double lo = k == 0 ? -1e300 : shifts[k - 1].at;
        const double hi = k == shifts.size() ? 1e300 : shifts[k].at;
        const double at = clock - (k == 0 ? 0.0 : shifts[k - 1].by);
        if (at >= lo && at < hi) {
            if (!found || latest)
                t = at;
            found = true;
        } else if (!found && at < lo) {
            return lo; // a time the clock skipped
        }
    }
    return t;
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
    shownPath.clear();
    shownClock = shownDuration = 0.0;
    shownShifts.clear();
}
