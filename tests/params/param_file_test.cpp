/*
 * Tests the parameter file. FormatParamFile writes the sixteen words as a column of right-aligned
 * decimal lines ended by CR LF, and ParseParamFile reads such text back: it allows looser spacing
 * and line ends, and on any other text it fails with a reason and leaves its output words
 * unchanged. The ParamFileUi fixture drives SEND and GET on the main panel with the FILE target.
 * Each press opens a file popup answered from app.answers, and app.popups records that popup along
 * with any message. ParamFilePath keeps the last chosen file and starts the next popup there.
 */
#include "app/shell.h"
#include "params/param_file.h"
#include "params/params.h"
#include "platform/files.h"
#include "tests/support/harness.h"

#include <QDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Several words are above 32767, so a save or load that treated them as signed would change them.
const uint16_t sample[ParamWordCount] = {1000, 1,     300,   3500,  64,   1,   250, 2,
                                         0,    60000, 65535, 40000, 4095, 123, 1,   4321};

// The file a save of `sample` must leave, byte for byte.
const std::string sampleFile = "      1000\r\n         1\r\n       300\r\n      3500\r\n"
                               "        64\r\n         1\r\n       250\r\n         2\r\n"
                               "         0\r\n     60000\r\n     65535\r\n     40000\r\n"
                               "      4095\r\n       123\r\n         1\r\n      4321\r\n";

// Word i holds i, so a parse that drops, shifts or reorders a line gives a visibly wrong array.
const uint16_t sequence[ParamFileWords] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Each value sits right-aligned in ten columns followed by CR LF, twelve bytes a line, which the
// offsets 15 * 12, 10 * 12 and 4 * 12 further down depend on.
TEST(ParamFileText, WritesOneRightAlignedColumnWithCrLf)
{
    EXPECT_EQ(sampleFile, FormatParamFile(sample));
}

struct TextCase {
    const char *name;
    std::string text;
};
// Lets gtest print a case by its name rather than by its text, which may be long or binary.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoodParamText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GoodParamText, YieldsTheSixteenWords)
{
    uint16_t words[ParamFileWords] = {};
    std::string reason;
    ASSERT_TRUE(ParseParamFile(GetParam().text, words, reason)) << reason;
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(sequence)));
}

// Builds sixteen lines holding 0 to 15, each number wrapped in lead and trail and ended by end.
std::string column(const std::string &lead, const std::string &trail, const std::string &end)
{
    std::string text;
    for (int i = 0; i < ParamFileWords; ++i)
        text += lead + std::to_string(i) + trail + end;
    return text;
}

// Accepted texts: the writer's own output, bare LF, spaces and tabs around the number, no end
// after the last line, blank and blank-looking lines around the column, and the case named
// byte_order_mark.
INSTANTIATE_TEST_SUITE_P(
    Variations, GoodParamText,
    ::testing::Values(TextCase{"writer", FormatParamFile(sequence)},
                      TextCase{"lf", column("", "", "\n")},
                      TextCase{"blanks", column(" \t ", "  \t", "\r\n")},
                      TextCase{"no_final_line_end",
                               column("", "", "\n").substr(0, column("", "", "\n").size() - 1)},
                      TextCase{"blank_lines", "\r\n" + column("", "", "\r\n") + "\r\n   \r\n"},
                      TextCase{"byte_order_mark", "\xEF\xBB\xBF" + column("", "", "\r\n")}),
    [](const auto &info) { return std::string(info.param.name); });

class BadParamText : public ::testing::TestWithParam<TextCase> {};

TEST_P(BadParamText, FailsWithAReasonAndLeavesTheWords)
{
    uint16_t words[ParamFileWords];
    // Every word starts at 77, so a parse that writes some words before it fails is caught.
    std::fill(std::begin(words), std::end(words), 77);
    std::string reason;
    EXPECT_FALSE(ParseParamFile(GetParam().text, words, reason));
    EXPECT_FALSE(reason.empty());
    for (uint16_t w : words)
        EXPECT_EQ(77, w);
}

std::string withLine(int index, const std::string &field)
{
    std::string text;
    for (int i = 0; i < ParamFileWords; ++i)
        text += (i == index ? field : std::to_string(i)) + "\r\n";
    return text;
}

// fifteen keeps the writer's first 15 lines and seventeen adds one; the others put one bad field
// into an otherwise good column, among them a value beyond any 64-bit integer; binary passes its
// length 4 so the zero byte stays inside the string.
const TextCase badTexts[] = {
    {"empty", ""},
    {"blank_only", "\r\n  \r\n"},
    {"fifteen", FormatParamFile(sequence).substr(0, 15 * 12)},
    {"seventeen", FormatParamFile(sequence) + "        16\r\n"},
    {"letters", withLine(3, "abc")},
    {"number_with_text", withLine(15, "12x")},
    {"two_on_a_line", withLine(0, "1 2")},
    {"decimal_point", withLine(7, "7.5")},
    {"above_65535", withLine(9, "65536")},
    {"far_above", withLine(9, "99999999999999999999")},
    {"negative", withLine(10, "-1")},
    {"plus_sign", withLine(1, "+1")},
    {"binary", std::string("\x01\x02\x00\x7F", 4)},
};

INSTANTIATE_TEST_SUITE_P(Rejected, BadParamText, ::testing::ValuesIn(badTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// The panel, with the FILE target chosen by its button as a user would.
class ParamFileUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.loaded);
        ParamFilePath = app.dir(); // as start-up leaves it
        // The FILE button must set TransferTarget, since every test here presses SEND or GET with
        // the file as target.
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_SelectFILE", EVENT_COMMIT));
        ASSERT_EQ(FILE_TARGET, TransferTarget);
    }

    // Puts the sample into both SensorParams and the controls, because SEND on the FILE target
    // reads the controls.
    void showSample()
    {
        std::copy(std::begin(sample), std::end(sample), SensorParams);
        ParamsToControls();
    }
    // Besides the words, checks three controls holding 60000, 65535 and 1000, so a failed load
    // must also leave the panel as it was.
    void expectSample(const char *when)
    {
        for (int i = 0; i < ParamWordCount; ++i)
            EXPECT_EQ(sample[i], SensorParams[i]) << "word " << i << ", " << when;
        EXPECT_EQ(60000u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingUP")) << when;
        EXPECT_EQ(65535u, GetCtrlVal(PARAP, "CBF_EditThresholdTracingDown")) << when;
        EXPECT_EQ(1000u, GetCtrlVal(PARAP, "CBF_SlidePower")) << when;
    }
    // app.popups records the file popups too; only the POPUP_MESSAGE entries are the messages
    // these tests count.
    std::vector<PopupRequest> messages() const
    {
        std::vector<PopupRequest> out;
        for (const PopupRequest &r : app.popups)
            if (r.kind == POPUP_MESSAGE)
                out.push_back(r);
        return out;
    }
    // Queues one answer, reporting an existing file or a new name the way the file popup would; a
    // popup with nothing queued comes back without a choice.
    void choose(const std::string &path)
    {
        app.answers.push_back({FileExists(path) ? FILE_SELECT_EXISTING : FILE_SELECT_NEW, path});
    }

    AppHarness app;
};

TEST_F(ParamFileUi, SaveThenLoadBringsBackAllSixteenWords)
{
    showSample();
    const std::string file = app.path("set-up.ini");
    choose(file);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_EQ(sampleFile, app.readFile("set-up.ini"));

    // Zeroing the words and the controls leaves the load as the only way expectSample can pass.
    std::fill(std::begin(SensorParams), std::end(SensorParams), 0);
    ParamsToControls();
    choose(file);
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    expectSample("after the load");
    EXPECT_TRUE(messages().empty());

    // Two popups in all, both file selections with the same title, default name and filter, and no
    // message between them.
    ASSERT_EQ(2u, app.popups.size());
    for (const PopupRequest &r : app.popups) {
        EXPECT_EQ(POPUP_FILE_SELECT, r.kind);
        EXPECT_EQ("Parameter", r.title);
        EXPECT_EQ("Parameter.ini", r.defaultName);
        EXPECT_EQ("*.ini", r.filter);
    }
    EXPECT_EQ(app.dir(), app.popups[0].startPath);
    EXPECT_EQ(file, app.popups[1].startPath); // the save's choice starts the load
}

TEST_F(ParamFileUi, SaveTakesTheControlsAndSpare)
{
    showSample();
    // The edit lives only in the control; the save must read it into SensorParams and write 9 on
    // Average's line, while Spare, with no control, comes from SensorParams.
    SetCtrlVal(PARAP, "CBF_EditAverage", 9); // edited, not yet sent
    choose(app.path("p.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    std::string expected = sampleFile;
    // 4 * 12 is the start of the fifth twelve-byte line, the one holding Average.
    expected.replace(4 * 12, 12, "         9\r\n");
    EXPECT_EQ(expected, app.readFile("p.ini"));
    EXPECT_EQ(9, SensorParams[Average]);
}

TEST_F(ParamFileUi, SaveOverALongerFileLeavesExactlyTheSixteenLines)
{
    std::string longer;
    // Forty lines, far more than sixteen, so a save that overwrote without truncating would leave
    // old lines behind.
    for (int i = 0; i < 40; ++i)
        longer += "  99999 old line\r\n";
    app.writeFile("p.ini", longer);
    showSample();
    choose(app.path("p.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_EQ(sampleFile, app.readFile("p.ini"));
}

TEST_F(ParamFileUi, LoadThenSaveStartsFromTheLoadedFile)
{
    app.writeFile("a.ini", FormatParamFile(sample));
    choose(app.path("a.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    expectSample("after the load");
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT)); // cancelled
    ASSERT_EQ(2u, app.popups.size());
    // The save's popup, the second one, opens at the file just loaded.
    EXPECT_EQ(app.path("a.ini"), app.popups[1].startPath);
}

TEST_F(ParamFileUi, CancelChangesNothing)
{
    showSample();
    SetCtrlVal(PARAP, "CBF_EditHold", 5);
    // Nothing is queued, so both the save popup and the load popup come back without a choice.
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    EXPECT_EQ(2u, app.popups.size());
    EXPECT_TRUE(messages().empty());
    expectSample("after cancel");                     // the edit did not reach SensorParams
    EXPECT_EQ(5u, GetCtrlVal(PARAP, "CBF_EditHold")); // nor was it undone
    // ParamFilePath keeps its start value and the folder stays free of .ini files, so the
    // cancelled save wrote nothing.
    EXPECT_EQ(app.dir(), ParamFilePath);
    EXPECT_TRUE(QDir(QString::fromStdString(app.dir())).entryList({"*.ini"}).isEmpty());
}

TEST_F(ParamFileUi, PopupErrorCountsAsNoSelection)
{
    showSample();
    // An answer of -1, a popup error, must count as no selection, even though a path comes with
    // it.
    app.answers.push_back({-1, app.path("x.ini")});
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    EXPECT_FALSE(FileExists(app.path("x.ini")));
    EXPECT_EQ(app.dir(), ParamFilePath);
}

class BadParamFile : public ParamFileUi, public ::testing::WithParamInterface<TextCase> {};

// A bad file leaves words and controls as they were and shows one ATTENTION! message naming the
// file; the file still becomes ParamFilePath, and GET is undimmed again.
TEST_P(BadParamFile, ChangesNothingAndSaysSo)
{
    showSample();
    app.writeFile("bad.ini", GetParam().text);
    choose(app.path("bad.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    expectSample("after a bad file");
    const auto shown = messages();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("ATTENTION!", shown[0].title);
    EXPECT_NE(std::string::npos, shown[0].text.find("bad.ini")) << shown[0].text;
    EXPECT_EQ(app.path("bad.ini"), ParamFilePath);
    EXPECT_FALSE(IsCtrlDimmed(MAINP, "CBF_ButtonGet"));
}

// Ten lines only, a word instead of a number, one value above 65535, one negative value, and an
// empty file.
const TextCase badFiles[] = {
    {"too_few", FormatParamFile(sequence).substr(0, 10 * 12)},
    {"non_number", withLine(4, "four")},
    {"above_65535", withLine(9, "65536")},
    {"negative", withLine(10, "-1")},
    {"empty", ""},
};

INSTANTIATE_TEST_SUITE_P(Files, BadParamFile, ::testing::ValuesIn(badFiles),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParamFileUi, MissingFileChangesNothingAndSaysSo)
{
    showSample();
    // The file does not exist, so choose answers FILE_SELECT_NEW, as a typed name would; GET must
    // still refuse it with one message.
    choose(app.path("typed-name.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    expectSample("after a missing file");
    ASSERT_EQ(1u, messages().size());
    EXPECT_EQ("ATTENTION!", messages()[0].title);
}

TEST_F(ParamFileUi, FailedSaveSaysSo)
{
    showSample();
    // A folder named like a parameter file, beside a path under a folder that does not exist: each
    // save must fail, name the target in the message and leave nothing at the path.
    ASSERT_TRUE(QDir(QString::fromStdString(app.dir())).mkdir("folder.ini"));
    const std::string targets[] = {app.path("no-such-folder/p.ini"), app.path("folder.ini")};
    for (const std::string &target : targets) {
        // Popups are cleared for each target, so exactly one message is counted per save.
        app.popups.clear();
        choose(target);
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
        const auto shown = messages();
        ASSERT_EQ(1u, shown.size()) << target;
        EXPECT_EQ("ATTENTION!", shown[0].title);
        EXPECT_NE(std::string::npos, shown[0].text.find(target)) << shown[0].text;
        EXPECT_FALSE(FileExists(target));
        EXPECT_FALSE(IsCtrlDimmed(MAINP, "CBF_ButtonSend"));
    }
}

TEST_F(ParamFileUi, SendAndGetAreBusyWhileTheFileRuns)
{
    // The file popup runs inside the transfer: look at the busy set from there.
    std::vector<bool> dimmedDuring;
    // The responder answers every popup in place of the queue and, at each file selection, records
    // whether SEND, GET and the RAM button are dimmed.
    SetPopupResponder([&](const PopupRequest &r) {
        if (r.kind == POPUP_FILE_SELECT)
            for (const char *b : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_SelectRAM"})
                dimmedDuring.push_back(IsCtrlDimmed(MAINP, b));
        return r.kind == POPUP_FILE_SELECT ? PopupAnswer{FILE_SELECT_NEW, app.path("none.ini")}
                                           : PopupAnswer{};
    });
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT)); // fails: no file
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonSend", EVENT_COMMIT));
    // Two transfers times three buttons gives six records, all dimmed; afterwards every checked
    // button, GO and the FILE selector included, is live again.
    EXPECT_EQ(std::vector<bool>(6, true), dimmedDuring);
    for (const char *b : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo", "CBF_SelectFILE"})
        EXPECT_FALSE(IsCtrlDimmed(MAINP, b)) << b;
}

// A bad value is quoted, not copied whole: a one-line file of megabytes gives a short message.
TEST_F(ParamFileUi, LongBadValueIsQuotedShort)
{
    // Long digits, long letters, a long negative number, non-ASCII bytes among letters, and a 1
    // MiB line of digits.
    const std::string cases[] = {
        std::string(60000, '7'), std::string(60000, 'x'), "-" + std::string(60000, '1'),
        std::string(39, 'a') + "\xC3\xA9" + std::string(100, 'b'), std::string(1 << 20, '7')};
    for (const std::string &line : cases) {
        app.popups.clear();
        showSample();
        app.writeFile("long.ini", withLine(2, line));
        choose(app.path("long.ini"));
        ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
        expectSample("after a long bad value");
        const auto shown = messages();
        ASSERT_EQ(1u, shown.size());
        const std::string &text = shown[0].text;
        // The message stays under the path's length plus 250, whatever the line's length.
        EXPECT_LT(text.size(), app.path("long.ini").size() + 250) << text.substr(0, 300);
        if (line.size() < 64 * 1024) { // a longer line makes the file too big to be read at all
            EXPECT_NE(std::string::npos, text.find("line 3: \"" + line.substr(0, 20))) << text;
            EXPECT_NE(std::string::npos, text.find("...")) << text;
        }
        // No character is cut in two.
        EXPECT_EQ(QString::fromUtf8(text.c_str()).toUtf8().toStdString(), text);
    }
}

// A FIFO chosen as parameter file is refused before it is opened: opening it would wait for a
// writer that never comes.
TEST_F(ParamFileUi, FifoIsRefusedAtOnce)
{
    const std::string fifo = app.path("pipe.ini");
    // Mode 0600 makes the FIFO readable and writable by the test's own user only.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Should the program open the FIFO after all, a writer lets it go after 3 s, so that the
    // test fails on the time it took instead of hanging.
    std::atomic<bool> done{false};
    // The rescuer polls done up to 300 times at 10 ms, about 3 s, then opens the write end without
    // blocking, which lets a reader waiting in open go on.
    std::thread rescuer([&] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
    });
    showSample();
    app.answers.push_back({FILE_SELECT_EXISTING, fifo});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    const auto took = std::chrono::steady_clock::now() - start;
    // done is set only after GET returns, so after a prompt refusal the rescuer stops at its next
    // poll.
    done = true;
    rescuer.join();
    // One second is well short of the rescuer's 3 s, so only a refusal before opening passes.
    EXPECT_LT(took, std::chrono::seconds(1));
    expectSample("after a FIFO");
    ASSERT_EQ(1u, messages().size());
    EXPECT_EQ("ATTENTION!", messages()[0].title);
}

TEST_F(ParamFileUi, FileBeyond64KiBIsNotAParameterFile)
{
    showSample();
    // Sixteen good lines followed by 70 KiB of newlines, blank lines of the kind the blank_lines
    // case accepts, so the file's size is what GET must refuse, with a message that says 64 KiB.
    app.writeFile("big.ini", FormatParamFile(sequence) + std::string(70 * 1024, '\n'));
    choose(app.path("big.ini"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    expectSample("after a huge file");
    ASSERT_EQ(1u, messages().size());
    EXPECT_NE(std::string::npos, messages()[0].text.find("64 KiB")) << messages()[0].text;
}

} // namespace
