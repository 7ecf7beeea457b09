// The record file: its path at start-up, the choice of a file, the header and the rows, byte for
// byte; manual records.
#include "display/display.h"
#include "tests/recorder/recorder_fixture.h"

#include <regex>

namespace {

const std::string Header("DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n", 25);
const std::string NoticeYes = " Make sure, that the file is not opened by any other program." +
                              std::string(36, ' ') + "\n Otherwise it can not be saved.";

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
        ResetTextBox(RECP, "CBF_DispRecFile", RecordFilePath);
        before = RecordFilePath;
    }
    void select() { ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonSelRecFile", EVENT_COMMIT)); }
    std::string before;
};

TEST_F(SelectFile, NewFileGetsTheHeaderAndNoNotice)
{
    const std::string chosen = app->path("new.dat");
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
    EXPECT_EQ(Header, fileBytes(chosen));
}

TEST_F(SelectFile, ExistingFileAnsweredYesStartsAfreshWithTheHeader)
{
    const std::string chosen = app->path("old.dat");
    app->writeFile("old.dat", std::string(5000, 'x'));
    app->answers.push_back({FILE_SELECT_EXISTING, chosen});
    app->answers.push_back({1, {}});
    select();
    EXPECT_EQ(
        (std::vector<std::string>{
            "FILENAME!|", "ATTENTION!|File already exist! \nDo you want to select existing file?",
            "ATTENTION!|" + NoticeYes}),
        popupTexts());
    EXPECT_EQ(POPUP_CONFIRM, app->popups[1].kind);
    EXPECT_EQ(chosen, RecordFilePath);
    EXPECT_EQ(chosen, GetCtrlText(RECP, "CBF_DispRecFile"));
    EXPECT_EQ(Header, fileBytes(chosen));
}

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

class CancelledSelection : public SelectFile, public testing::WithParamInterface<int> {};

TEST_P(CancelledSelection, EmptiesThePathSoNoRowIsWritten)
{
    app->answers.push_back({GetParam(), app->path("ignored.dat")});
    select();
    EXPECT_EQ(
        (std::vector<std::string>{
            "FILENAME!|", "ATTENTION!|No filename was choosen! \nRecording will not be done! "}),
        popupTexts());
    EXPECT_EQ("", RecordFilePath);
    EXPECT_EQ(before, GetCtrlText(RECP, "CBF_DispRecFile"));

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
    SensorData[Raw] = GetParam().raw;
    SensorData[Temp] = GetParam().temp;
    SensorData[Ref] = 999; // not recorded
    AppendRecordRow();
    AppendRecordRow();
    const std::string bytes = fileBytes(RecordFilePath);
    const std::regex row(R"((\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.\d{3}\t)" +
                         std::string(GetParam().numbers) + "\r\n){2}");
    EXPECT_TRUE(std::regex_match(bytes, row)) << bytes;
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
    ASSERT_EQ(0u, bytes.find(Header));
    EXPECT_EQ(DateStr() + "\t", bytes.substr(25, 11));
    EXPECT_EQ("\t12\t34\r\n", bytes.substr(bytes.size() - 8));
}

TEST_F(RecorderTest, ManualRecordWritesTheCurrentValuesWithoutAskingAnyone)
{
    chooseMode(MANUAL);
    const int plotsBefore = GraphPlotCount(GRAPHP, "GraphRaw");
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    SensorData[Raw] = 321;
    SensorData[Temp] = 45;
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));

    const auto lines = rows(RecordFilePath);
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(lines[0].ends_with("\t0\t0")) << "nothing decoded yet: " << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\t321\t45")) << lines[1];
    EXPECT_EQ("2", text("CBF_DispRecordedValues"));
    EXPECT_EQ(2, RecordedCount);
    EXPECT_EQ(plotsBefore + 2, GraphPlotCount(GRAPHP, "GraphRaw"));
    EXPECT_FALSE(IsCtrlDimmed(RECP, "CBF_ButtonManualRecord"));
    EXPECT_TRUE(app->popups.empty());
}

TEST_F(RecorderTest, ManualCountSurvivesSwitchingPanelsAndWraps)
{
    chooseMode(MANUAL);
    RecordedCount = 65535;
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ("0", text("CBF_DispRecordedValues"));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonPara", EVENT_COMMIT));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonRecorder", EVENT_COMMIT));
    ASSERT_TRUE(SimulateCtrlEvent(RECP, "CBF_ButtonManualRecord", EVENT_COMMIT));
    EXPECT_EQ("1", text("CBF_DispRecordedValues"));
}

} // namespace
