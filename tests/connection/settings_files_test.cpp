// The byte formats of the connection settings and the server history, without any panel.
#include "connection/settings_files.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

namespace {

// Pads or cuts the text to HistoryTextBytes with zero bytes, then adds CR LF. Five records are 510
// bytes, as checked below.
std::string record(const std::string &text)
{
    std::string r = text;
    r.resize(HistoryTextBytes, '\0');
    return r + "\r\n";
}

} // namespace

struct IntCase {
    std::string text;
    int32_t value;
};

class TextToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToIntTest, ConvertsLikeAtoi)
{
    EXPECT_EQ(TextToInt(GetParam().text), GetParam().value) << GetParam().text;
}

// Conversion follows atoi. Leading blanks are skipped and a sign is read. Digits stop at the first
// non-digit, so "12ab3" gives 12. A space after the sign gives 0. Overflow clamps to INT_MAX or
// INT_MIN.
INSTANTIATE_TEST_SUITE_P(Texts, TextToIntTest,
                         ::testing::Values(IntCase{"5000", 5000}, IntCase{"", 0}, IntCase{"abc", 0},
                                           IntCase{"12ab3", 12}, IntCase{" \t42", 42},
                                           IntCase{"-1", -1}, IntCase{"+7", 7}, IntCase{"- 7", 0},
                                           IntCase{"99999999999", INT_MAX},
                                           IntCase{"-99999999999", INT_MIN}));

TEST(ReadTextLine, CutsOverlongLinesAndSkipsTheirRest)
{
    // With a limit of 3, "abcdefgh" gives "abc", and the rest up to CR LF is skipped. The next
    // read gets "xy", and a third read at the end returns false.
    const std::string bytes = "abcdefgh\r\nxy\r\n";
    std::size_t pos = 0;
    std::string line;
    ASSERT_TRUE(ReadTextLine(bytes, pos, 3, true, line));
    EXPECT_EQ(line, "abc");
    ASSERT_TRUE(ReadTextLine(bytes, pos, 3, true, line));
    EXPECT_EQ(line, "xy");
    EXPECT_FALSE(ReadTextLine(bytes, pos, 3, true, line));
}

TEST(ReadTextLine, TextEndsAtZeroByteAndLoneLineFeedEndsALine)
{
    // The zero byte ends the text at "ab", but the line runs on to the line feed. A line feed
    // without a CR still ends the line.
    const std::string bytes = "ab\0cd\nef"s;
    std::size_t pos = 0;
    std::string line;
    ASSERT_TRUE(ReadTextLine(bytes, pos, 100, true, line));
    EXPECT_EQ(line, "ab");
    // A last line without a line end is a line of the whole file, but not of a file's head.
    std::size_t headPos = pos;
    EXPECT_FALSE(ReadTextLine(bytes, headPos, 100, false, line));
    EXPECT_EQ(headPos, pos);
    ASSERT_TRUE(ReadTextLine(bytes, pos, 100, true, line));
    EXPECT_EQ(line, "ef");
}

TEST(ComSettingsFile, WritesFiveCrLfLines)
{
    ComSettingsLines lines;
    lines.protocol = 0;
    lines.comPort = 3;
    lines.baudIndex = 4;
    lines.portText = "5000";
    // The empty server becomes an empty line between the baud index and the port text.
    EXPECT_EQ(FormatComSettings(lines), "0\r\n3\r\n4\r\n\r\n5000\r\n");
}

TEST(ComSettingsFile, ReadsBackWhatItWrote)
{
    ComSettingsLines written;
    written.protocol = 1;
    written.comPort = 101;
    written.baudIndex = 2;
    // Server and port text at exactly their limits must come back whole.
    written.server = std::string(ServerTextLimit, 's');
    written.portText = std::string(PortTextLimit, '7');
    ComSettingsLines read;
    ASSERT_TRUE(ParseComSettings(FormatComSettings(written), true, read));
    EXPECT_EQ(read.protocol, 1);
    EXPECT_EQ(read.comPort, 101);
    EXPECT_EQ(read.baudIndex, 2);
    EXPECT_EQ(read.server, written.server);
    EXPECT_EQ(read.portText, written.portText);
}

TEST(ComSettingsFile, LinesAreCutAndNumbersConverted)
{
    // "-1" reads as 65535 in the 16-bit field. 70000 wraps to 4464. "x" gives 0. The 300 a's are
    // cut to ServerTextLimit and the 40 nines to PortTextLimit. The sixth line is ignored.
    const std::string bytes = "-1\r\n70000\r\nx\r\n" + std::string(300, 'a') + "\r\n" +
                              std::string(40, '9') + "\r\nextra line\r\n";
    ComSettingsLines read;
    ASSERT_TRUE(ParseComSettings(bytes, true, read));
    EXPECT_EQ(read.protocol, 65535); // -1 in an unsigned 16-bit field
    EXPECT_EQ(read.comPort, static_cast<uint16_t>(70000));
    EXPECT_EQ(read.baudIndex, 0);
    EXPECT_EQ(read.server, std::string(ServerTextLimit, 'a'));
    EXPECT_EQ(read.portText, std::string(PortTextLimit, '9'));
}

struct BadFileCase {
    const char *name;
    std::string bytes;
    bool complete;
};

class ShortComSettingsTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(ShortComSettingsTest, FewerThanFiveLinesAreRejected)
{
    ComSettingsLines read;
    // 42 is preset so that any partial write by a rejected parse would show.
    read.comPort = 42;
    EXPECT_FALSE(ParseComSettings(GetParam().bytes, GetParam().complete, read));
    EXPECT_EQ(read.comPort, 42) << "nothing may be taken from a rejected file";
}

// Cases: empty; four lines; 5000 bytes with no line end; a fifth line without a line end when the
// bytes are only a head. Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, ShortComSettingsTest,
    ::testing::Values(BadFileCase{"empty", "", true},
                      BadFileCase{"fourLines", "1\r\n3\r\n4\r\n10.0.0.1\r\n", true},
                      BadFileCase{"noLineEnds", std::string(5000, '\x8f'), true},
                      BadFileCase{"fifthLineBeyondHead", "1\r\n3\r\n4\r\nhost\r\n50", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ComSettingsFile, LastLineWithoutLineEndCountsInAWholeFile)
{
    ComSettingsLines read;
    // In a whole file, the fifth line counts without its CR LF.
    ASSERT_TRUE(ParseComSettings("1\r\n3\r\n4\r\nhost\r\n5000", true, read));
    EXPECT_EQ(read.portText, "5000");
}

TEST(ServerHistoryFile, RecordsAre102BytesNewestFirst)
{
    // The 120-byte name is stored cut to 100 bytes, and every record ends in CR LF. Two records
    // give 2 × HistoryRecordBytes bytes.
    const std::string bytes = FormatServerHistory({"10.0.0.9", std::string(120, 'h')});
    ASSERT_EQ(bytes.size(), 2 * HistoryRecordBytes);
    EXPECT_EQ(bytes.substr(0, HistoryRecordBytes), record("10.0.0.9"));
    EXPECT_EQ(bytes.substr(HistoryRecordBytes, 100), std::string(100, 'h'));
    EXPECT_EQ(bytes.substr(2 * HistoryRecordBytes - 2), "\r\n");
    const auto entries = ParseServerHistory(bytes, static_cast<long long>(bytes.size()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "10.0.0.9");
    EXPECT_EQ(entries[1], std::string(100, 'h'));
}

TEST(ServerHistoryFile, FiveRecordsLoadFiveEntriesAndEmptyRecordsAreSkipped)
{
    std::string bytes;
    for (const char *text : {"a", "b", "c", "d", "e"})
        bytes += record(text);
    ASSERT_EQ(bytes.size(), 510u);
    EXPECT_EQ(ParseServerHistory(bytes, 510), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // The empty middle record is skipped, so three records (306 bytes) give two entries.
    const std::string gap = record("a") + record("") + record("c");
    EXPECT_EQ(ParseServerHistory(gap, 306), (std::vector<std::string>{"a", "c"}));
}

TEST(ServerHistoryFile, RecordCountIsSizeOver101)
{
    // 100 bytes hold no whole record by that count; a torn sixth record is not read.
    EXPECT_TRUE(ParseServerHistory(record("a").substr(0, 100), 100).empty());
    std::string bytes;
    for (const char *text : {"a", "b", "c", "d", "e"})
        bytes += record(text);
    bytes += "f\0\0"s;
    // 513 bytes give 513 / 101 = 5 records. The three bytes of the torn sixth record are not read.
    EXPECT_EQ(ParseServerHistory(bytes, 513).size(), 5u);
}

TEST(ServerHistoryFile, ForeignFilesGiveAtMostTenEntriesOfWholeLines)
{
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "host" + std::to_string(i) + std::string(150, '\0') + "\n"; // over-long records
    const auto entries = ParseServerHistory(many, static_cast<long long>(many.size()));
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front(), "host0");
    EXPECT_EQ(entries.back(), "host9");

    // One long line without a line end, of which only a head was read: nothing whole to take.
    EXPECT_TRUE(ParseServerHistory(std::string(SettingsReadLimit, 'x'), 1 << 30).empty());
}

struct LabelCase {
    int port;
    std::string device;
    bool present;
    std::string label;
};

class ComPortLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ComPortLabelTest, NamesNumberAndDevice)
{
    const LabelCase &c = GetParam();
    EXPECT_EQ(ComPortLabel(c.port, c.device, c.present), c.label);
}

// Labels: a present device gives "COMn (device)" and a missing one adds ", not found". An empty
// device gives "(no device)". A device named like the port itself gives just "COMn", plus "(not
// found)" if missing.
INSTANTIATE_TEST_SUITE_P(
    Labels, ComPortLabelTest,
    ::testing::Values(LabelCase{101, "/dev/ttyUSB0", true, "COM101 (/dev/ttyUSB0)"},
                      LabelCase{3, "/dev/ttyS2", false, "COM3 (/dev/ttyS2, not found)"},
                      LabelCase{0, "", false, "COM0 (no device)"},
                      LabelCase{4, "COM4", true, "COM4"},
                      LabelCase{5, "COM5", false, "COM5 (not found)"}));

TEST(CutText, NeverSplitsAUtf8Character)
{
    EXPECT_EQ(CutText("abc", 5), "abc");
    EXPECT_EQ(CutText("abcdef", 3), "abc");
    // A cut at 3 bytes would split the two-byte 'ä' at byte 3, so the text falls back to "ab".
    EXPECT_EQ(CutText("ab\xC3\xA4x", 3), "ab"); // "abäx": the cut falls inside 'ä'
}
