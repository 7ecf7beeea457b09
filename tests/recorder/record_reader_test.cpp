// Reading record files back: both header forms, old and new date and time texts, torn and
// broken rows, chunked input, statistics and the plot reduction.
#include "recorder/record_reader.h"
#include "tests/support/harness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

const std::string header("DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n", 25);

TEST(RecordReader, HeaderAndNewFormsGiveSecondsFromTheFirstRow)
{
    ASSERT_EQ(25u, header.size());
    const RecordData d = ParseRecordText(header + "2025-03-01\t12:00:00.000\t2000\t1200\r\n"
                                                  "2025-03-01\t12:00:00.500\t2010\t1201\r\n"
                                                  "2025-03-01\t12:00:01.250\t1990\t1199\r\n");
    EXPECT_TRUE(d.header);
    EXPECT_EQ(0, d.skippedTotal);
    EXPECT_EQ((std::vector<double>{0.0, 0.5, 1.25}), d.seconds);
    EXPECT_EQ((std::vector<uint16_t>{2000, 2010, 1990}), d.raw);
    EXPECT_EQ((std::vector<uint16_t>{1200, 1201, 1199}), d.temp);
    EXPECT_EQ("2025-03-01 12:00:00.000", d.firstStamp);
}

TEST(RecordReader, OldFormsWithoutHeaderAcrossMidnight)
{
    const RecordData d = ParseRecordText("31-12-2024\t23:59:59\t0\t65535\r\n"
                                         "01-01-2025\t00:00:01\t4095\t0\r\n");
    EXPECT_FALSE(d.header);
    EXPECT_EQ(0, d.skippedTotal);
    EXPECT_EQ((std::vector<double>{0.0, 2.0}), d.seconds);
    EXPECT_EQ((std::vector<uint16_t>{0, 4095}), d.raw);
    EXPECT_EQ((std::vector<uint16_t>{65535, 0}), d.temp);
}

TEST(RecordReader, MixedFormsInOneFileShareOneTimeAxis)
{
    // A file the old program version started and the new one continued.
    const RecordData d = ParseRecordText("01-03-2025\t10:00:00\t1\t1\r\n"
                                         "2025-03-01\t10:00:02.500\t2\t2\r\n");
    EXPECT_EQ((std::vector<double>{0.0, 2.5}), d.seconds);
}

TEST(RecordReader, TornLastRowIsSkippedAndNamed)
{
    const RecordData d = ParseRecordText(header + "2025-03-01\t12:00:00\t2000\t1200\r\n"
                                                  "2025-03-01\t12:00:01\t20");
    EXPECT_EQ(1u, d.raw.size());
    ASSERT_EQ(1, d.skippedTotal);
    EXPECT_EQ(3, d.skipped[0].line);
    EXPECT_EQ("torn last row (no line end)", d.skipped[0].reason);

    // A file of binary data has no line end either, but nothing of it was a row being written.
    const RecordData binary = ParseRecordText(std::string("\x89PNG\0\0\0\rIHDR\0\x01", 14));
    EXPECT_EQ(0, binary.rows);
    ASSERT_EQ(2, binary.skippedTotal);
    EXPECT_EQ("binary data, not a text row", binary.skipped.back().reason);
}

struct BadRow {
    const char *name;
    std::string row;
    const char *reason; // a part of the reason given
};

class BadRows : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadRows, AreSkippedWithLineNumberAndReasonWhileTheRestIsRead)
{
    const BadRow &c = GetParam();
    const RecordData d = ParseRecordText(header + "2025-03-01\t12:00:00\t1\t2\r\n" + c.row +
                                         "\r\n2025-03-01\t12:00:02\t3\t4\r\n");
    EXPECT_EQ((std::vector<uint16_t>{1, 3}), d.raw);
    ASSERT_EQ(1, d.skippedTotal);
    EXPECT_EQ(3, d.skipped[0].line);
    EXPECT_NE(std::string::npos, d.skipped[0].reason.find(c.reason)) << d.skipped[0].reason;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, BadRows,
    ::testing::Values(
        BadRow{"ThreeFields", "2025-03-01\t12:00:01\t5", "3 fields instead of 4"},
        BadRow{"FiveFields", "2025-03-01\t12:00:01\t5\t6\t7", "5 fields instead of 4"},
        BadRow{"NoSuchDay", "2025-02-29\t12:00:01\t5\t6", "date \"2025-02-29\""},
        BadRow{"SlashDate", "01/03/2025\t12:00:01\t5\t6", "is not DD-MM-YYYY or YYYY-MM-DD"},
        BadRow{"HourOutOfRange", "2025-03-01\t24:00:01\t5\t6", "time \"24:00:01\""},
        BadRow{"TimeWithComma", "2025-03-01\t12:00:01,500\t5\t6", "HH:MM:SS.mmm"},
        BadRow{"NegativeRaw", "2025-03-01\t12:00:01\t-5\t6", "raw signal \"-5\""},
        BadRow{"RawAboveAWord", "2025-03-01\t12:00:01\t65536\t6", "0 to 65535"},
        BadRow{"TemperatureText", "2025-03-01\t12:00:01\t5\tabc", "temperature \"abc\""},
        BadRow{"Empty", "", "empty line"},
        BadRow{"ZeroByte", std::string("2025-03-01\t12:00:01\t5\0\t6", 24), "zero byte"},
        BadRow{"SecondHeader", std::string("DATE\t\0TIME\t\0RAW\t\0TEMP\t\0", 23),
               "a header in the middle"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RecordReader, ChunksSplitAnywhereReadAlikeAndLfAloneEndsARow)
{
    const std::string text = header + "2025-03-01\t12:00:00\t1\t2\r\n"
                                      "2025-03-01\t12:00:00.5\t3\t4\n"
                                      "bad\r\n"
                                      "2025-03-01\t12:00:01\t5\t6\r\n";
    const RecordData whole = ParseRecordText(text);
    RecordParser parser;
    for (char c : text)
        FeedRecordBytes(parser, &c, 1);
    FinishRecord(parser);
    const RecordData &bytes = parser.data;
    EXPECT_EQ((std::vector<uint16_t>{1, 3, 5}), whole.raw);
    EXPECT_EQ(whole.raw, bytes.raw);
    EXPECT_EQ(whole.seconds, bytes.seconds);
    EXPECT_TRUE(bytes.header);
    ASSERT_EQ(1, bytes.skippedTotal);
    EXPECT_EQ(4, bytes.skipped[0].line);
}

TEST(RecordReader, SkipListIsCappedButTheCountIsNot)
{
    std::string text;
    for (int i = 0; i < RecordSkipListMax + 100; ++i)
        text += "junk\r\n";
    const RecordData d = ParseRecordText(text);
    EXPECT_EQ(RecordSkipListMax + 100, d.skippedTotal);
    EXPECT_EQ(static_cast<size_t>(RecordSkipListMax), d.skipped.size());
}

#ifndef _WIN32
// The zone cases set TZ, which Windows does not read.
// 2026-10-25 in Berlin: at 03:00 summer time the clocks go back to 02:00, so 02:00-02:59
// comes twice; 02:59:55 (first pass) to 02:00:05 (second) is ten seconds, not minus an hour.
// In spring 01:59:59 is followed by 03:00:00 one second later.
TEST(RecordReader, ClockChangesGiveAMonotonicTimeAxisInTheMachinesZone)
{
    const InZone berlin("Europe/Berlin");
    const RecordData autumn = ParseRecordText("2026-10-25\t02:59:50.000\t1\t1\r\n"
                                              "2026-10-25\t02:59:55.000\t2\t2\r\n"
                                              "2026-10-25\t02:00:05.000\t3\t3\r\n"
                                              "2026-10-25\t02:00:10.000\t4\t4\r\n"
                                              "2026-10-25\t02:59:55.000\t5\t5\r\n"
                                              "2026-10-25\t03:00:05.000\t6\t6\r\n");
    EXPECT_EQ((std::vector<double>{0, 5, 15, 20, 3605, 3615}), autumn.seconds);
    EXPECT_EQ(3615.0, autumn.duration);
    EXPECT_EQ(0, autumn.backwardSteps);
    EXPECT_EQ("Europe/Berlin", autumn.zone);

    const RecordData spring = ParseRecordText("2026-03-29\t01:59:59.000\t1\t1\r\n"
                                              "2026-03-29\t03:00:00.000\t2\t2\r\n");
    EXPECT_EQ((std::vector<double>{0, 1}), spring.seconds);

    const InZone utc("UTC");
    const RecordData plain = ParseRecordText("2026-10-25\t02:59:55.000\t1\t1\r\n"
                                             "2026-10-25\t02:00:05.000\t2\t2\r\n");
    EXPECT_EQ((std::vector<double>{0, -3590}), plain.seconds);
    EXPECT_EQ(1, plain.backwardSteps);
}

// 2025-10-26 in Berlin, the rows from 01:30 summer time: the change at 03:00 lies 1.5 hours in
// and sets the rows' clock back an hour; in spring (2025-03-30) the change at 02:00 half an hour
// in sets it forward. A typed clock time finds its row: in the repeated hour the first pass
// starts a range and the second ends one; a skipped time is where the clock skipped.
TEST(RecordReader, ClockChangesAreWhereTheRowsClockSteps)
{
    const InZone berlin("Europe/Berlin");
    const RecordData autumn = ParseRecordText("2025-10-26\t01:30:00.000\t1\t1\r\n"
                                              "2025-10-26\t02:59:50.000\t2\t2\r\n"
                                              "2025-10-26\t02:00:10.000\t3\t3\r\n"
                                              "2025-10-26\t03:10:00.000\t4\t4\r\n");
    EXPECT_EQ((std::vector<double>{0, 5390, 5410, 9600}), autumn.seconds);
    EXPECT_EQ((std::vector<RecordClockShift>{{5400, -3600}}), autumn.clockShifts);
    const RecordData spring = ParseRecordText("2025-03-30\t01:30:00.000\t1\t1\r\n"
                                              "2025-03-30\t03:30:00.000\t2\t2\r\n");
    EXPECT_EQ((std::vector<RecordClockShift>{{1800, 3600}}), spring.clockShifts);
    // A pause between runs across the change: the change still lies where the clock changed.
    const RecordData paused = ParseRecordText("2025-10-26\t01:00:00.000\t1\t1\r\n"
                                              "2025-10-26\t05:00:00.000\t2\t2\r\n");
    EXPECT_EQ((std::vector<RecordClockShift>{{7200, -3600}}), paused.clockShifts);
    // Rows jumping between seasons keep a bounded list.
    std::string seasons;
    for (int i = 0; i < 3000; ++i)
        seasons +=
            i % 2 ? "2025-07-01\t12:00:00.000\t1\t1\r\n" : "2025-01-01\t12:00:00.000\t1\t1\r\n";
    const RecordData jumping = ParseRecordText(seasons);
    EXPECT_EQ(RecordClockShiftMax, jumping.clockShifts.size());
    EXPECT_EQ(1499, jumping.backwardSteps);
    const RecordData steady = ParseRecordText("2025-07-01\t01:30:00.000\t1\t1\r\n"
                                              "2025-07-03\t01:30:00.000\t2\t2\r\n");
    EXPECT_TRUE(steady.clockShifts.empty());

    const struct {
        const char *name;
        const std::vector<RecordClockShift> &shifts;
        double clock, first, latest;
    } cases[] = {
        {"before the change", autumn.clockShifts, 900, 900, 900},
        {"repeated 02:30", autumn.clockShifts, 3600, 3600, 7200},
        {"after the change", autumn.clockShifts, 6000, 9600, 9600},
        {"skipped 02:30", spring.clockShifts, 3600, 1800, 1800},
        {"03:15 after the skip", spring.clockShifts, 6300, 2700, 2700},
        {"no change", steady.clockShifts, 3600, 3600, 3600},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.first, RecordTimeOfClock(c.clock, c.shifts, false)) << c.name;
        EXPECT_EQ(c.latest, RecordTimeOfClock(c.clock, c.shifts, true)) << c.name;
    }

    const InZone utc("UTC");
    EXPECT_TRUE(ParseRecordText("2025-10-26\t01:30:00.000\t1\t1\r\n"
                                "2025-10-26\t03:10:00.000\t4\t4\r\n")
                    .clockShifts.empty());
}
#endif

TEST(RecordReader, TimeRunningBackwardsIsCountedNotSkipped)
{
    const RecordData d = ParseRecordText("2025-03-01\t12:00:05\t1\t1\r\n"
                                         "2025-03-01\t12:00:01\t2\t2\r\n"
                                         "2025-03-01\t12:00:09\t3\t3\r\n");
    EXPECT_EQ(3u, d.raw.size());
    EXPECT_EQ(1, d.backwardSteps);
    EXPECT_EQ(2, d.firstBackwardLine);
}

TEST(RecordStatsOf, CountExtremesMeanAndPopulationDeviation)
{
    const RecordStats s = StatsOf({1, 2, 3, 4});
    EXPECT_EQ(4, s.count);
    EXPECT_EQ(1, s.minimum);
    EXPECT_EQ(4, s.maximum);
    EXPECT_DOUBLE_EQ(2.5, s.mean);
    EXPECT_DOUBLE_EQ(std::sqrt(1.25), s.deviation);
    EXPECT_EQ(0, StatsOf({}).count);
    // Large equal values: no cancellation.
    const RecordStats flat = StatsOf(std::vector<uint16_t>(100000, 65535));
    EXPECT_DOUBLE_EQ(65535.0, flat.mean);
    EXPECT_NEAR(0.0, flat.deviation, 1e-9);
}

TEST(RecordEnvelope, KeepsEveryExtremeInAFixedNumberOfColumnsAsTheTimeGrows)
{
    // A week at 320 rows/s would not fit in memory as rows; the columns stay as many.
    RecordEnvelope e;
    RunningStats raw;
    const double rate = 320.0;
    for (long i = 0; i < 2000000; ++i) {
        const double t = static_cast<double>(i) / rate * 300.0; // a week, sped up
        const uint16_t v = i == 1234567 ? 4000 : i == 7 ? 5 : static_cast<uint16_t>(2000 + i % 10);
        AddToEnvelope(e, t, v, 1200);
        raw.add(v);
    }
    ASSERT_EQ(static_cast<size_t>(RecordPlotColumns), e.columns.size());
    long rows = 0;
    int lo = 65535, hi = 0;
    for (const RecordColumn &c : e.columns) {
        rows += c.rows;
        if (c.rows > 0) {
            lo = std::min<int>(lo, c.rawLo);
            hi = std::max<int>(hi, c.rawHi);
        }
    }
    EXPECT_EQ(2000000, rows);
    EXPECT_EQ(5, lo);
    EXPECT_EQ(4000, hi);
    // The spike sits in the column of its time.
    const double spikeAt = 1234567 / rate * 300.0;
    const RecordColumn &c = e.columns[static_cast<size_t>(spikeAt / e.width)];
    EXPECT_EQ(4000, c.rawHi);
    // The last row lands in the upper half: the width doubled no more than needed.
    const double last = 1999999 / rate * 300.0;
    EXPECT_GE(last, e.width * RecordPlotColumns / 2);
    EXPECT_LT(last, e.width * RecordPlotColumns);

    const RecordStats s = raw.stats();
    EXPECT_EQ(2000000, s.count);
    EXPECT_EQ(5, s.minimum);
    EXPECT_EQ(4000, s.maximum);
}

TEST(RecordEnvelope, AFixedRangeLeavesOutTheRowsOutsideIt)
{
    RecordEnvelope e;
    e.from = 10.0;
    e.width = 10.0 / RecordPlotColumns;
    e.grows = false;
    for (int t = 0; t < 30; ++t)
        AddToEnvelope(e, t, static_cast<uint16_t>(t), 0);
    long rows = 0;
    for (const RecordColumn &c : e.columns)
        rows += c.rows;
    EXPECT_EQ(11, rows); // 10 to 20 inclusive
    EXPECT_EQ(10, e.columns.front().rawLo);
    EXPECT_EQ(20, e.columns.back().rawHi);
}

TEST(RecordReader, ByteOrderMarkCrOnlyLinesAndOverlongLines)
{
    const RecordData bom =
        ParseRecordText("\xEF\xBB\xBF" + header + "2025-03-01\t12:00:00\t1\t2\r\n");
    EXPECT_TRUE(bom.header);
    EXPECT_EQ(0, bom.skippedTotal);
    EXPECT_EQ(1, bom.rows);

    const std::string crOnly = "2025-03-01\t12:00:00\t1\t2\r2025-03-01\t12:00:01\t3\t4\r";
    const RecordData cr = ParseRecordText(crOnly);
    EXPECT_EQ((std::vector<uint16_t>{1, 3}), cr.raw);
    EXPECT_EQ(0, cr.skippedTotal);
    // A CR at the end of one chunk and the LF at the start of the next are one line end.
    RecordParser parser;
    const std::string text = "2025-03-01\t12:00:00\t1\t2\r\n2025-03-01\t12:00:01\t3\t4\r\n";
    FeedRecordBytes(parser, text.data(), 26);
    FeedRecordBytes(parser, text.data() + 26, text.size() - 26);
    FinishRecord(parser);
    EXPECT_EQ(2, parser.data.lines);
    EXPECT_EQ(0, parser.data.skippedTotal);

    // A file without line ends is refused line by line, not held whole.
    RecordParser endless;
    const std::string junk(1 << 20, 'x');
    for (int i = 0; i < 8; ++i)
        FeedRecordBytes(endless, junk.data(), junk.size());
    EXPECT_LE(endless.carry.size(), 2 * RecordLineMax + 2);
    FeedRecordBytes(endless, "\n", 1);
    ASSERT_EQ(1, endless.data.skippedTotal);
    EXPECT_NE(std::string::npos, endless.data.skipped[0].reason.find("longer than"));
}

TEST(RecordReader, ARangeSumsUpAndKeepsOnlyItsRowsButCountsTheFile)
{
    std::string text;
    for (int s = 0; s < 60; ++s)
        text += "2025-03-01\t12:00:" + std::string(s < 10 ? "0" : "") + std::to_string(s) + "\t" +
                std::to_string(100 + s) + "\t1\r\n";
    RecordParser parser;
    parser.rangeFrom = 10.0;
    parser.rangeTo = 19.0;
    FeedRecordBytes(parser, text.data(), text.size());
    FinishRecord(parser);
    EXPECT_EQ(60, parser.data.rows);
    EXPECT_DOUBLE_EQ(59.0, parser.data.duration);
    EXPECT_EQ(10, parser.data.rawStats.count);
    EXPECT_EQ(110, parser.data.rawStats.minimum);
    EXPECT_EQ(119, parser.data.rawStats.maximum);
    EXPECT_EQ(10u, parser.data.raw.size());
    EXPECT_DOUBLE_EQ(12 * 3600.0, parser.data.firstClock);
}

TEST(RecordRange, ClockTimesOnTheFilesDayOrTheNext)
{
    double s = 0.0;
    const double first = 23 * 3600.0 + 30 * 60.0; // the file starts at 23:30
    ASSERT_TRUE(ParseRangeTime("23:45", first, s));
    EXPECT_DOUBLE_EQ(15 * 60.0, s);
    ASSERT_TRUE(ParseRangeTime("00:15:30", first, s));
    EXPECT_DOUBLE_EQ(45 * 60.0 + 30.0, s);
    ASSERT_TRUE(ParseRangeTime("23:30:00.5", first, s));
    EXPECT_DOUBLE_EQ(0.5, s);
    for (const char *bad : {"", "12", "24:00", "12:60", "ab:cd", "12:00x", "1:2:3:4"})
        EXPECT_FALSE(ParseRangeTime(bad, first, s)) << bad;
}

// A file of several days: a date names the day, and a plain clock time keeps to the first one.
TEST(RecordRange, ADateNamesAnyDayOfTheFile)
{
    const long march1 = 20148; // 2025-03-01
    const double first = 23 * 3600.0 + 30 * 60.0;
    const std::pair<const char *, double> good[] = {
        {"2025-03-01 23:30", 0.0},
        {"2025-03-02 00:15:30", 45 * 60.0 + 30.0},
        {"2025-03-03 23:30:00.5", 2 * 86400.0 + 0.5},
        {"2025-03-01 12:00", 0.0}, // before the file: its start
        {"00:15", 45 * 60.0},
    };
    for (const auto &[text, seconds] : good) {
        double s = -1.0;
        ASSERT_TRUE(ParseRangeTime(text, first, s, march1)) << text;
        EXPECT_DOUBLE_EQ(seconds, s) << text;
    }
    double s = 0.0;
    for (const char *bad : {"2025-02-28 23:30", "2025-03-02 25:00", "2025-13-01 10:00",
                            "2025/03/02 10:00", "2025-03-02 "})
        EXPECT_FALSE(ParseRangeTime(bad, first, s, march1)) << bad;
    EXPECT_FALSE(ParseRangeTime("2025-03-02 10:00", first, s)) << "a file without dates";
}

} // namespace
