// The record file: its path at start-up, the choice of a file, the header and the rows, byte for
// byte; manual records.
#include "display/display.h"
#include "platform/files.h"
#include "tests/recorder/recorder_fixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// The header holds a zero byte after each tab, so its length of 25 is given explicitly. Built from
// the literal alone, the string would end at the first zero byte.
const std::string Header("DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n", 25);
// Returns a folder's file names sorted, so comparing two listings does not depend on the order in
// which directory iteration returns them.
std::vector<std::string> names(const std::string &dir)
{
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The fixed opening of the notice shown after answering yes to an existing file. Tests compare it
// byte for byte and read whatever is appended after it.
const std::string NoticeYes = " Make sure, that the file is not opened by any other program." +
                              std::string(36, ' ') + "\n Otherwise it can not be saved.";

// As started, RecordFilePath is RecordFile.dat in the harness folder and the display shows it. Yet
// no file exists until something writes one.
TEST(RecordFileStartUp, DefaultPathIsShownButNoFileIsCreated)
{
    AppHarness app(true);
    ASSERT_TRUE(app.loaded);
    EXPECT_EQ(app.path("RecordFile.dat"), RecordFilePath);
    EXPECT_EQ(RecordFilePath, GetCtrlText(RECP, "CBF_DispRecFile"));
    EXPECT_FALSE(FileExists(RecordFilePath));
}

class SelectFile : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        // Shows the current path and keeps it in before, so tests can prove that a refused or
        // cancelled choice leaves the path or the display unchanged.
        ResetTextBox(RECP, "CBF_DispRecFile", RecordFilePath);
        before = RecordFilePath;
    }
    void select() { ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonSelRecFile", EVENT_COMMIT)); }
    std::string before;
};

TEST_F(SelectFile, NewFileGetsTheHeaderAndNoNotice)
{
    const std::string chosen = app->path("new.dat");
    // Answers are consumed in the order the popups appear. Here the dialog returns a new file, so
    // no question about an existing file follows.
    app->answers.push_back({FILE_SELECT_NEW, chosen});
    select();
    ASSERT_EQ(1u, app->popups.size());
    const PopupRequest &p = app->popups[0];
    EXPECT_EQ(POPUP_FILE_SELECT, p.kind);
    EXPECT_EQ("FILENAME!", p.title);
    EXPECT_EQ(before, p.startPath);
    EXPECT_EQ("RecordFile.dat", p.defaultName);
    EXPECT_EQ("*.dat", p.filter);
    EXPECT_EQ(chosen, RecordFilePath);
    EXPECT_EQ(chosen, GetCtrlText(RECP, "CBF_DispRecFile"));
    // A newly chosen file holds the header and nothing else.
    EXPECT_EQ(Header, fileBytes(chosen));
}

// Sets the file's modification time to a local time of day, to the second.
void setModified(const std::string &path, int year, int month, int day, int hour, int minute)
{
    // local{} zeroes tm_sec, so the time falls on a whole minute.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // from_sys converts the system-clock time into the file clock that last_write_time takes.
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

// The chosen file starts afresh; what it held is kept beside it, under a name with its
// modification time that takes no other file's place, and the notice says where it went.
TEST_F(SelectFile, ExistingFileAnsweredYesStartsAfreshAndKeepsTheFormerRowsBesideIt)
{
    const std::string chosen = app->path("old.dat");
    const std::string former = Header + "2026-12-17\t10:15:00.000\t100\t7\r\n";
    std::string keptEarlier;
    // Both rounds use the same modification time. The first copy is named
    // old_2026-12-17_101500.dat, and the second gets _2 before the extension because the first
    // name is taken.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again, same modification time");
        // Appending the round number makes each round's former contents differ, so the two copies
        // can be told apart.
        app->writeFile("old.dat", former + std::to_string(round));
        // Both rounds' files carry one modification time: the second name must not collide.
        setModified(chosen, 2026, 12, 17, 10, 15);
        app->popups.clear();
        app->answers.push_back({FILE_SELECT_EXISTING, chosen});
        // 1 answers yes to the question of whether to use the existing file.
        app->answers.push_back({1, {}});
        select();
        // Three popups appear: the file dialog, the question, and the notice saying where the old
        // rows went.
        ASSERT_EQ(3u, app->popups.size());
        EXPECT_EQ("ATTENTION!|File already exist! \nDo you want to select existing file?",
                  popupTexts()[1]);
        const std::string notice = app->popups[2].text;
        ASSERT_TRUE(notice.starts_with(NoticeYes)) << notice;
        const std::string lead = "\n Its former contents were kept as \n ";
        ASSERT_EQ(lead, notice.substr(NoticeYes.size(), lead.size())) << notice;
        // The notice ends with the copy's full path, which follows the fixed lead.
        const std::string kept = notice.substr(NoticeYes.size() + lead.size());
        // Beside it, in the system's own spelling of the folder.
        EXPECT_EQ(JoinPath(DirOfPath(chosen), round == 0 ? "old_2026-12-17_101500.dat"
                                                         : "old_2026-12-17_101500_2.dat"),
                  kept);
        EXPECT_EQ(former + std::to_string(round), fileBytes(kept));
        // After round two, the round-one copy must still hold its own contents and not be
        // overwritten by the second copy.
        if (round == 1) {
            EXPECT_EQ(former + "0", fileBytes(keptEarlier)) << "the first copy was replaced";
        }
        keptEarlier = kept;
        EXPECT_EQ(chosen, RecordFilePath);
        EXPECT_EQ(chosen, GetCtrlText(RECP, "CBF_DispRecFile"));
        // The chosen file itself is left holding the header alone.
        EXPECT_EQ(Header, fileBytes(chosen));
    }
}

// Nothing was recorded in an empty file or a bare header: no copy is made of it.
TEST_F(SelectFile, ExistingFileWithoutRowsStartsAfreshWithoutACopy)
{
    // An empty file and a header-only file both end up holding the header alone. The folder
    // listing stays unchanged and nothing is appended to NoticeYes.
    for (const std::string &held : {std::string(), Header}) {
        app->writeFile("old.dat", held);
        const std::vector<std::string> filesBefore = names(app->dir());
        app->popups.clear();
        app->answers.push_back({FILE_SELECT_EXISTING, app->path("old.dat")});
        app->answers.push_back({1, {}});
        select();
        ASSERT_EQ(3u, app->popups.size());
        EXPECT_EQ(NoticeYes, app->popups[2].text);
        EXPECT_EQ(Header, fileBytes(app->path("old.dat")));
        EXPECT_EQ(filesBefore, names(app->dir())) << "a copy was made";
    }
}

#ifndef _WIN32
// A file system of its own (root only; said and skipped where mounting is not allowed).
struct SmallMount {
    // Creates the folder and mounts a tmpfs with the given options on it. If mount fails, it keeps
    // strerror's text so the caller can report why.
    explicit SmallMount(const std::string &dir, const char *options) : dir(dir)
    {
        ::mkdir(dir.c_str(), 0700);
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted)
            why = std::strerror(errno);
    }
    // Unmounts only what it mounted. MNT_DETACH detaches the mount even while it is still in use.
    ~SmallMount()
    {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
    }
    std::string dir, why;
    bool mounted = false;
};

// A file that could be moved aside, but whose fresh start cannot be made (no file can be
// created in its folder), goes back to its name: the old rows are never left under another
// name with nothing in their place. Nor is a file chosen that can neither be moved nor written.
TEST_F(SelectFile, ExistingFileThatCannotStartAfreshStaysAsItWasAndIsNotChosen)
{
    const std::string former = Header + "2026-12-17\t10:15:00.000\t100\t7\r\n";
    const struct {
        const char *name;
        const char *options;
        bool readOnly;
        std::string said;
    } cases[] = {
        // Room for the file system's root and one file: the rename works, a new file does not.
        {"no file can be created", "size=64k,nr_inodes=2", false,
         "\n It cannot be started afresh (No space left on device): it keeps its former "
         "contents. Choose another file."},
        {"read-only", "size=64k", true,
         "\n It can neither be moved aside (Cannot open destination file: Read-only file "
         "system) nor written (Read-only file system): it keeps its former contents. Choose "
         "another file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case mounts its own folder, and the mount is removed again when the loop body ends.
        SmallMount disk(app->path(std::string("disk-") + (c.readOnly ? "ro" : "full")), c.options);
        if (!disk.mounted) {
            std::fprintf(stderr, "case skipped: cannot mount a small tmpfs: %s\n",
                         disk.why.c_str());
            continue;
        }
        const std::string chosen = JoinPath(disk.dir, "old.dat");
        ASSERT_TRUE(WriteFileAtomic(chosen, former));
        // The file is written first and the mount made read-only afterwards, so the file exists
        // but can be neither renamed nor written.
        if (c.readOnly) {
            ASSERT_EQ(0,
                      ::mount(nullptr, disk.dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr))
                << std::strerror(errno);
        }
        app->popups.clear();
        app->answers.push_back({FILE_SELECT_EXISTING, chosen});
        app->answers.push_back({1, {}});
        select();
        // Three popups appear here too, and the last one says why the choice failed.
        ASSERT_EQ(3u, app->popups.size());
        EXPECT_EQ(NoticeYes + c.said, app->popups[2].text);
        // The file keeps its former bytes, no copy or other file is left in the folder, and the
        // record path stays as it was.
        EXPECT_EQ(former, fileBytes(chosen));
        EXPECT_EQ(std::vector<std::string>{"old.dat"}, names(disk.dir));
        EXPECT_EQ(before, RecordFilePath);
    }
}
#endif

// Answering no (0) brings no notice: only the dialog and the question appear. The path and the
// display stay as before, and neither file is written.
TEST_F(SelectFile, ExistingFileAnsweredNoChangesNothing)
{
    const std::string chosen = app->path("old.dat");
    app->writeFile("old.dat", "kept\r\n");
    app->writeFile("rec.dat", "also kept\r\n");
    app->answers.push_back({FILE_SELECT_EXISTING, chosen});
    app->answers.push_back({0, {}});
    select();
    EXPECT_EQ(2u, app->popups.size());
    EXPECT_EQ(before, RecordFilePath);
    EXPECT_EQ(before, GetCtrlText(RECP, "CBF_DispRecFile"));
    EXPECT_EQ("kept\r\n", fileBytes(chosen));
    EXPECT_EQ("also kept\r\n", fileBytes(before));
}

// The parameter is the file dialog's result, fed back as its answer.
class CancelledSelection : public SelectFile, public testing::WithParamInterface<int> {};

TEST_P(CancelledSelection, EmptiesThePathSoNoRowIsWritten)
{
    // The path in this answer must be ignored, because the dialog did not return a choice.
    app->answers.push_back({GetParam(), app->path("ignored.dat")});
    select();
    EXPECT_EQ(
        (std::vector<std::string>{
            "FILENAME!|", "ATTENTION!|No filename was choosen! \nRecording will not be done! "}),
        popupTexts());
    // The path is emptied while the display keeps its former text, so what is shown differs from
    // what is used.
    EXPECT_EQ("", RecordFilePath);
    EXPECT_EQ(before, GetCtrlText(RECP, "CBF_DispRecFile"));

    // A manual record afterwards must create neither the former file nor the offered one, and must
    // report this in a third popup.
    chooseMode(MANUAL);
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_FALSE(FileExists(before));
    EXPECT_FALSE(FileExists(app->path("ignored.dat")));
    ASSERT_EQ(3u, app->popups.size());
    EXPECT_EQ("ATTENTION!", app->popups[2].title);
    EXPECT_NE(std::string::npos, app->popups[2].text.find("No record file is selected"))
        << "a manual row that goes nowhere is said";
}

// 0: cancelled; negative: the popup failed.
INSTANTIATE_TEST_SUITE_P(Recorder, CancelledSelection, testing::Values(0, -1));

struct RowCase {
    uint16_t raw, temp;
    const char *numbers; // the two number fields as written
};

class Row : public RecorderTest, public testing::WithParamInterface<RowCase> {};

TEST_P(Row, HasDateTimeRawTempAndCrLfWithoutZeroBytes)
{
    // Ref is set to 999, but it must appear in no row, because the row pattern allows only raw and
    // temperature after the time.
    SensorData[Raw] = GetParam().raw;
    SensorData[Temp] = GetParam().temp;
    SensorData[Ref] = 999; // not recorded
    AppendRecordRow();
    AppendRecordRow();
    const std::string bytes = fileBytes(RecordFilePath);
    // regex_match must cover the whole file, so the file holds exactly two rows and nothing else.
    // Each row is a date, a time to the millisecond, raw, temperature and CRLF.
    const std::regex row(R"((\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.\d{3}\t)" +
                         std::string(GetParam().numbers) + "\r\n){2}");
    EXPECT_TRUE(std::regex_match(bytes, row)) << bytes;
    // Unlike the header, the rows contain no zero byte.
    EXPECT_EQ(std::string::npos, bytes.find('\0'));
}

INSTANTIATE_TEST_SUITE_P(Recorder, Row,
                         testing::Values(RowCase{0, 65535, "0\t65535"},
                                         RowCase{65535, 0, "65535\t0"},
                                         RowCase{4095, 10, "4095\t10"}, RowCase{100, 7, "100\t7"}));

TEST_F(RecorderTest, RowsFollowTheHeaderOfAChosenFile)
{
    const std::string chosen = app->path("chosen.dat");
    app->answers.push_back({FILE_SELECT_NEW, chosen});
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonSelRecFile", EVENT_COMMIT));
    SensorData[Raw] = 12;
    SensorData[Temp] = 34;
    AppendRecordRow();
    const std::string bytes = fileBytes(chosen);
    // The header starts at offset 0 and the first row follows its 25 bytes. The next 11 bytes are
    // today's date and a tab, and the last 8 bytes are "\t12\t34\r\n".
    ASSERT_EQ(0u, bytes.find(Header));
    EXPECT_EQ(DateStr() + "\t", bytes.substr(25, 11));
    EXPECT_EQ("\t12\t34\r\n", bytes.substr(bytes.size() - 8));
}

TEST_F(RecorderTest, ManualRecordWritesTheCurrentValuesWithoutAskingAnyone)
{
    chooseMode(MANUAL);
    const int plotsBefore = GraphPlotCount(GRAPHP, "GraphRaw");
    // The first record is written before any sensor data is set, so its raw and temperature fields
    // are 0.
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    SensorData[Raw] = 321;
    SensorData[Temp] = 45;
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(lines[0].ends_with("\t0\t0")) << "nothing decoded yet: " << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\t321\t45")) << lines[1];
    // Each manual record counts once and adds one plot to GraphRaw. The button stays enabled and
    // no popup appears.
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    EXPECT_EQ(2, RecordedCount);
    EXPECT_EQ(plotsBefore + 2, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_FALSE(IsCtrlDimmed(RECP, "CBF_ButtonManualRecord"));
    EXPECT_TRUE(app->popups.empty());
}

TEST_F(RecorderTest, ManualCountSurvivesSwitchingPanelsAndWraps)
{
    chooseMode(MANUAL);
    // After 65535, the next manual record shows the count wrapped to 0.
    RecordedCount = 65535;
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ("0", text("CBF_DispRecordedValues"));
    // Going to the parameter panel and back to the recorder keeps the manual count, so the next
    // record shows 1.
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonPara", EVENT_COMMIT));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonRecorder", EVENT_COMMIT));
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ("1", text("CBF_DispRecordedValues"));
}

} // namespace
