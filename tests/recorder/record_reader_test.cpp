// Reading record files back: both header forms, old and new date and time texts, torn and
// broken rows, chunked input, statistics and the plot reduction.
#include "recorder/record_reader.h"

#include <algorithm>
#include <cmath>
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

TEST(ReduceForPlot, KeepsSpikesAndOrderWithinTheBucketBudget)
{
    std::vector<double> x;
    std::vector<uint16_t> y;
    for (int i = 0; i < 100000; ++i) {
        x.push_back(i * 0.01);
        y.push_back(static_cast<uint16_t>(i == 54321 ? 4000 : i == 12345 ? 5 : 2000));
    }
    std::vector<double> ox, oy;
    ReduceForPlot(x, y, 500, ox, oy);
    EXPECT_LE(ox.size(), 1000u);
    EXPECT_EQ(ox.size(), oy.size());
    EXPECT_EQ(4000.0, *std::max_element(oy.begin(), oy.end()));
    EXPECT_EQ(5.0, *std::min_element(oy.begin(), oy.end()));
    EXPECT_TRUE(std::is_sorted(ox.begin(), ox.end()));

    ReduceForPlot({0.0, 1.0}, {7, 8}, 500, ox, oy);
    EXPECT_EQ((std::vector<double>{7.0, 8.0}), oy); // few points pass unchanged
}

} // namespace
