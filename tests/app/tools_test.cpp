// The commissioning tools, each opened through the Tools menu and read back from its window.
#include "app/callbacks.h"
#include "app/help_texts.h"
#include "app/shell.h"
#include "app/tools.h"
#include "display/display.h"
#include "display/teach.h"
#include "link/codec.h"
#include "link/diagnostics.h"
#include "link/link.h"
#include "params/compare.h"
#include "params/param_file.h"
#include "params/params.h"
#include "platform/tool_windows.h"
#include "recorder/record_reader.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>

namespace {

// A control as the user meets it, changed with its signals, as typing or choosing does.
template <class W> W *findWidget(const char *name)
{
    // Takes the first widget with that name that casts to W; a widget of another type with the
    // same name is skipped, and nullptr is returned if none fits.
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == name)
            if (auto *found = qobject_cast<W *>(w))
                return found;
    return nullptr;
}

namespace sim = kestra::sim;

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

QWidget *mainWidget()
{
    // Only top-level widgets are searched; the main window is named MAINP.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MAINP"))
            return w;
    return nullptr;
}

void open(const char *entry)
{
    // An ASSERT in a helper ends only the helper, so the calling test runs on after a failed open.
    ASSERT_TRUE(SimulateToolEvent(TOOL_MAIN, entry, EVENT_COMMIT)) << entry;
}

// A record file is read on a thread of its own; its outcome comes through the event loop.
void awaitRecordFile()
{
    // At most 1000 pumps of 10 ms, so the reading gets 10 s; the last Pump delivers the outcome
    // queued after the thread ends.
    for (int i = 0; i < 1000 && RecordFileReading(); ++i)
        Pump(0.01);
    ASSERT_FALSE(RecordFileReading()) << "the record file was not read within 10 s";
    Pump(0.01);
}

TEST(Tools, ButtonSitsInTheHeaderBandClearOfItsLabelsAndLogo)
{
    AppHarness app(true);
    ASSERT_TRUE(app.loaded);
    QWidget *main = mainWidget();
    ASSERT_NE(nullptr, main);
    auto *button = main->findChild<QToolButton *>(QStringLiteral("CBF_ButtonTools"));
    ASSERT_NE(nullptr, button);
    const QRect r = button->geometry();
    // The header band is 58 pixels high across the standard width.
    EXPECT_TRUE(QRect(0, 0, StandardWidth, 58).contains(r)) << r.x() << "," << r.y();
    // Only visible labels count: a hidden one cannot cover the button.
    for (QLabel *label :
         button->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->isVisible()) {
            EXPECT_FALSE(r.intersects(label->geometry())) << label->objectName().toStdString();
        }
    }
    // The panels keep their places.
    int top = 0, left = 0, height = 0, width = 0;
    // The button must not push the side and data panels from their set places.
    GetPanelGeometry(PARAP, top, left, height, width);
    EXPECT_EQ(93, top);
    EXPECT_EQ(8, left);
    GetPanelGeometry(DATAP, top, left, height, width);
    EXPECT_EQ(63, top);
    EXPECT_EQ(288, left);
}

// A tool window opens no larger than its screen, and at any size the user gives it each control
// can be scrolled to at its full size, never squeezed over the next.
TEST(Tools, WindowsFitTheScreenAndScrollToEveryControlAtItsSize)
{
    AppHarness app(true);
    ASSERT_TRUE(app.loaded);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Every tool window after the main one, looked up by its top-level name ToolWindow followed by
    // its number.
    for (int tool = TOOL_COMPARE; tool < ToolCount; ++tool) {
        ShowToolWindow(tool);
        QWidget *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("ToolWindow%1").arg(tool))
                w = top;
        ASSERT_NE(nullptr, w) << tool;
        EXPECT_LE(w->width(), screen.width()) << tool;
        // The window must leave 40 pixels of the screen's height free.
        EXPECT_LE(w->height(), screen.height() - 40) << tool;
        // Checked at the opened size and again at 360 by 240, where most controls need scrolling.
        for (const QSize size : {w->size(), QSize(360, 240)}) {
            w->resize(size);
            QApplication::processEvents();
            ASSERT_EQ(size, w->size()) << tool;
            auto *area = w->findChild<QScrollArea *>(QStringLiteral("ToolScroll"));
            ASSERT_NE(nullptr, area) << tool;
            int controls = 0;
            for (QWidget *c : w->findChildren<QWidget *>()) {
                // Only named controls visible within the window count; helper widgets and hidden
                // controls are skipped.
                if (!c->objectName().startsWith(QLatin1String("CBF_")) || !c->isVisibleTo(w))
                    continue;
                ++controls;
                const std::string name = c->objectName().toStdString();
                // A control below its minimum or its size hint has been squeezed by the layout.
                EXPECT_GE(c->height(), std::max(c->minimumHeight(), c->minimumSizeHint().height()))
                    << name << " at " << size.width() << "x" << size.height();
                EXPECT_GE(c->width(), std::max(c->minimumWidth(), c->minimumSizeHint().width()))
                    << name << " at " << size.width() << "x" << size.height();
                // Line edits ask only for their cursor to be shown: scroll to the whole control.
                const QRect in(c->mapTo(area->widget(), QPoint(0, 0)), c->size());
                // The margins of half the size plus one ask for the whole rectangle around its
                // centre, not only its cursor.
                area->ensureVisible(in.center().x(), in.center().y(), in.width() / 2 + 1,
                                    in.height() / 2 + 1);
                const QRect r(c->mapTo(area->viewport(), QPoint(0, 0)), c->size());
                const QRect view = area->viewport()->rect();
                // A control that fits the viewport must be wholly inside it; a larger one must at
                // least be reached.
                if (r.width() <= view.width() && r.height() <= view.height())
                    EXPECT_TRUE(view.contains(r)) << name << " at " << size.width();
                else
                    EXPECT_TRUE(view.intersects(r)) << name << " at " << size.width();
            }
            // Guards against a window whose controls were all skipped.
            EXPECT_GT(controls, 0) << tool;
        }
        w->hide();
    }
}

TEST(Tools, EveryControlHasARowHelpTooltipAndAccessibleName)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    std::set<std::pair<int, std::string>> wired;
    // Each wired control needs a tooltip, an accessible name and a right-click help popup.
    for (const auto &[tool, name] : WiredToolControls()) {
        wired.insert({tool, name});
        const char *c = name.c_str();
        ASSERT_TRUE(ToolCtrlExists(tool, c)) << name;
        EXPECT_FALSE(ToolTipText(tool, c).empty()) << name;
        EXPECT_FALSE(ToolAccessibleName(tool, c).empty()) << name;

        app.popups.clear();
        // A right click must give exactly one INFO! popup with text and open no tool window.
        ASSERT_TRUE(SimulateToolEvent(tool, c, EVENT_RIGHT_CLICK)) << name;
        ASSERT_EQ(1u, app.popups.size()) << name;
        EXPECT_EQ("INFO!", app.popups[0].title);
        EXPECT_FALSE(app.popups[0].text.empty()) << name;
        for (int t = TOOL_COMPARE; t < ToolCount; ++t)
            EXPECT_FALSE(IsToolWindowVisible(t)) << name << " opened a window on a right click";
    }
    // The reverse check: every control of every tool, the main window's included, needs a table
    // row.
    for (int tool = TOOL_MAIN; tool < ToolCount; ++tool)
        for (const std::string &name : ToolControlNames(tool))
            EXPECT_TRUE(wired.count({tool, name})) << name << " has no row in the tool table";

    std::set<std::string> keys;
    for (const char *entry :
         {"CBF_MenuCompare", "CBF_MenuTeach", "CBF_MenuRecordFile", "CBF_MenuLinkDiag"}) {
        const std::string key = ToolShortcut(TOOL_MAIN, entry);
        // rfind from position 0 tests for the prefix.
        EXPECT_TRUE(key.rfind("Ctrl+Shift+", 0) == 0) << entry << " " << key;
        keys.insert(key);
    }
    // Four entries giving four keys means no two share a shortcut.
    EXPECT_EQ(4u, keys.size());
}

// Four sources, each differing from the others in one word of its own.
class CompareWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        // Each source differs from the editor's base in one word of its own: RAM in DynWinHi,
        // EEPROM in TtUp, the file in Spare.
        ram = eeprom = file = base;
        ram[DynWinHi] = 3333;
        eeprom[TtUp] = 60000;
        file[Spare] = 4321;
        sensor.setRam(ram);
        sensor.setEeprom(eeprom);
        // The program's copy of the sensor parameters starts as the base, so the test can prove
        // that reading leaves it unchanged.
        std::copy(base.begin(), base.end(), SensorParams);
        ParamsToControls();
        // With Power at 600 the editor differs from all three sources in that word.
        SetCtrlVal(PARAP, "CBF_SlidePower", 600); // edited, not sent
        uint16_t words[ParamFileWords];
        std::copy(file.begin(), file.end(), words);
        app->writeFile("Other.ini", FormatParamFile(words));
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
    }
    void TearDown() override { app.reset(); }

    std::string cell(int word, int source)
    {
        // Rows are parameter words, columns are sources; the column SourceCount lists the sources
        // that differ.
        return GetToolCell(TOOL_COMPARE, "CBF_TableCompare", word, source);
    }
    bool marked(int word, int source)
    {
        return IsToolCellMarked(TOOL_COMPARE, "CBF_TableCompare", word, source);
    }

    const sim::Words base = {500, 0, 1800, 2200, 1, 0, 10, 0, 0, 1000, 1000, 2000, 300, 50, 0, 7};
    sim::Words ram, eeprom, file;
    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

TEST_F(CompareWindow, ShowsAllFourSourcesMarksEachDifferenceAndLeavesEditorAndSensorAlone)
{
    open("CBF_MenuCompare");
    ASSERT_TRUE(IsToolWindowVisible(TOOL_COMPARE));
    EXPECT_EQ("600", cell(Power, SOURCE_EDITOR));
    EXPECT_TRUE(
        contains(GetToolColumnTitle(TOOL_COMPARE, "CBF_TableCompare", SOURCE_RAM), "not read"));
    EXPECT_TRUE(contains(GetToolText(TOOL_COMPARE, "CBF_DispCompareSummary"), "read the sensor"));

    // The next file chooser is answered with the prepared file.
    app->answers.push_back({FILE_SELECT_EXISTING, app->path("Other.ini")});
    ASSERT_TRUE(SimulateToolEvent(TOOL_COMPARE, "CBF_ButtonCompareFile", EVENT_COMMIT));
    ASSERT_TRUE(SimulateToolEvent(TOOL_COMPARE, "CBF_ButtonCompareRead", EVENT_COMMIT));

    // RAM read, EEPROM loaded into RAM and read, RAM written back.
    EXPECT_EQ((std::vector<uint16_t>{CmdReadParams, CmdLoadEeprom, CmdReadParams, CmdWriteParams}),
              RequestCommands(sensor));
    // RAM is written back after the EEPROM was loaded into it, so the sensor ends as it began.
    EXPECT_EQ(ram, sensor.ram());
    EXPECT_EQ(eeprom, sensor.eeprom());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), SensorParams));
    // The editor's unsent 600 survives the read, and the busy state is released afterwards.
    EXPECT_EQ(600u, GetCtrlVal(PARAP, "CBF_SlidePower"));
    EXPECT_FALSE(IsCtrlDimmed(MAINP, "CBF_ButtonSend"));

    ASSERT_EQ(ParamWordCount, ToolTableRows(TOOL_COMPARE, "CBF_TableCompare"));
    EXPECT_EQ("DYN WIN HI", GetToolRowTitle(TOOL_COMPARE, "CBF_TableCompare", DynWinHi));
    EXPECT_EQ("THRESHOLD TRACING",
              GetToolRowTitle(TOOL_COMPARE, "CBF_TableCompare", ThresholdTracing));
    EXPECT_EQ("3333", cell(DynWinHi, SOURCE_RAM));
    EXPECT_EQ("60000", cell(TtUp, SOURCE_EEPROM));
    EXPECT_EQ("4321", cell(Spare, SOURCE_FILE));
    EXPECT_EQ("0 (STAT)", cell(PowerMode, SOURCE_RAM));
    EXPECT_TRUE(
        contains(GetToolColumnTitle(TOOL_COMPARE, "CBF_TableCompare", SOURCE_FILE), "Other.ini"));

    // Marked: every cell that differs from the editor, and nothing else.
    for (int w = 0; w < ParamWordCount; ++w) {
        for (int s = SOURCE_RAM; s < SourceCount; ++s) {
            // Power differs in every source; each other marked cell is the one word its source was
            // given.
            const bool expected = w == Power || (w == DynWinHi && s == SOURCE_RAM) ||
                                  (w == TtUp && s == SOURCE_EEPROM) ||
                                  (w == Spare && s == SOURCE_FILE);
            EXPECT_EQ(expected, marked(w, s)) << ParamWordName(w) << " source " << s;
        }
        EXPECT_FALSE(marked(w, SOURCE_EDITOR));
    }
    // Power differs in all three sources, so all three are named.
    EXPECT_EQ("RAM EEPROM File", cell(Power, SourceCount));

    const std::string summary = GetToolText(TOOL_COMPARE, "CBF_DispCompareSummary");
    // The editor's values replace RAM's: Power 500 becomes 600 and DynWinHi 3333 becomes the
    // editor's 2200.
    EXPECT_TRUE(contains(summary, "SEND to RAM: the RAM changes 2 words: POWER 500 → 600, "
                                  "DYN WIN HI 3333 → 2200."))
        << summary;

    // The summary follows the target buttons of the main window at once.
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_SelectEEPROM", EVENT_VAL_CHANGED));
    EXPECT_TRUE(contains(GetToolText(TOOL_COMPARE, "CBF_DispCompareSummary"),
                         "The EEPROM changes 2 words: POWER 500 → 600, TT UP 60000 → 1000."));
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_SelectFILE", EVENT_VAL_CHANGED));
    EXPECT_TRUE(contains(GetToolText(TOOL_COMPARE, "CBF_DispCompareSummary"),
                         "Over Other.ini it changes 2 words: POWER 500 → 600, SPARE 4321 → 7."));
}

// Without Refresh editor: a typed value, a chosen code and a GET show at once.
TEST_F(CompareWindow, EditorColumnFollowsTheEditorAsTheUserTypes)
{
    open("CBF_MenuCompare");
    auto *average = findWidget<QSpinBox>("CBF_EditAverage");
    auto *mode = findWidget<QComboBox>("CBF_EditThresholdMode");
    ASSERT_TRUE(average && mode);
    // Setting the value through the widget fires its signals, as typing does.
    average->setValue(9);
    EXPECT_EQ("9", cell(Average, SOURCE_EDITOR));
    mode->setCurrentIndex(2);
    EXPECT_EQ("2 (WIN)", cell(ThresholdMode, SOURCE_EDITOR));
    // GET copies the RAM into the editor, so the column shows RAM's values and the edited 600 is
    // gone.
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGet", EVENT_COMMIT));
    EXPECT_EQ(std::to_string(ram[Average]), cell(Average, SOURCE_EDITOR));
    EXPECT_EQ(std::to_string(ram[Power]), cell(Power, SOURCE_EDITOR));
}

// Keys typed into a field, which is not left: the spin boxes take their text only when it is
// left, yet the editor column shows each keystroke.
TEST_F(CompareWindow, EditorColumnFollowsEachKeystrokeBeforeTheFieldIsLeft)
{
    open("CBF_MenuCompare");
    auto *hysteresis = findWidget<QSpinBox>("CBF_EditHysteresis");
    ASSERT_TRUE(hysteresis);
    ASSERT_EQ("50", cell(Hysteresis, SOURCE_EDITOR));
    // Selecting all first makes the first key replace the shown 50.
    hysteresis->selectAll();
    QTest::keyClicks(hysteresis, "7");
    EXPECT_EQ("7", cell(Hysteresis, SOURCE_EDITOR));
    QTest::keyClicks(hysteresis, "5");
    EXPECT_EQ("75", cell(Hysteresis, SOURCE_EDITOR));
    QTest::keyClick(hysteresis, Qt::Key_Backspace);
    EXPECT_EQ("7", cell(Hysteresis, SOURCE_EDITOR));
    QTest::keyClicks(hysteresis, "3");
    EXPECT_EQ("73", cell(Hysteresis, SOURCE_EDITOR));
    // The spin box's value is still 50 while its text reads 73.
    EXPECT_EQ(50, hysteresis->value()); // the field was not left
    // SEND takes what the field shows, as the column says.
    EXPECT_EQ(73u, GetCtrlVal(PARAP, "CBF_EditHysteresis"));
}

// A table refilled with a last column wider than the window (the change log's Changed column on
// a small screen) keeps that column as wide as its text: the scroll bar reaches all of it.
TEST(ToolTable, LastColumnNeverNarrowerThanItsTextAfterARefill)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    auto *table = findWidget<QTableWidget>("CBF_TableLog");
    ASSERT_TRUE(table);
    ShowToolWindow(TOOL_LOG);
    // A 500 by 300 window is narrower than the long Changed text.
    table->window()->resize(500, 300);
    QApplication::processEvents();
    const std::vector<std::string> columns = {"Time", "Target", "Changed"};
    // A short first fill, so the refill must widen the last column from a narrow width.
    SetToolTable(TOOL_LOG, "CBF_TableLog", columns, {"1"},
                 {{{"10:00", false}, {"RAM", false}, {"-", false}}});
    const std::string changed = "EEPROM not read before: POWER 500, POWER MODE 0, DYN WIN LO "
                                "1800, DYN WIN HI 2200, AVERAGE 1, OUTPUT MODE 0, HOLD 10";
    SetToolTable(
        TOOL_LOG, "CBF_TableLog", columns, {"1", "2"},
        {{{"2026-12-18T05:18:47.715+00:00", false}, {"EEPROM", false}, {changed, false}},
         {{"2026-12-18T05:18:47.083+00:00", false}, {"RAM", false}, {"no change", false}}});
    QApplication::processEvents();
    // The last section must be at least as wide as its contents ask.
    EXPECT_GE(table->horizontalHeader()->sectionSize(2),
              static_cast<QAbstractItemView *>(table)->sizeHintForColumn(2));
    // The header longer than the viewport shows that a horizontal scroll bar is needed to reach
    // the text.
    EXPECT_GT(table->horizontalHeader()->length(), table->viewport()->width());
}

TEST_F(CompareWindow, RefusesToReadWhileARunHoldsTheLink)
{
    open("CBF_MenuCompare");
    // Busy stands for a run that holds the link.
    SetBusy(1);
    app->popups.clear();
    ASSERT_TRUE(SimulateToolEvent(TOOL_COMPARE, "CBF_ButtonCompareRead", EVENT_COMMIT));
    // Busy is cleared before the assertions, so a failing one cannot leave the program busy for
    // teardown.
    SetBusy(0);
    ASSERT_EQ(1u, app->popups.size());
    EXPECT_EQ("ATTENTION!", app->popups[0].title);
    // The refusal comes before any request reaches the sensor.
    EXPECT_EQ(0u, sensor.requestCount());
}

TEST_F(CompareWindow, ASilentSensorShowsAsUnreadAndTimesOutLikeEveryExchange)
{
    open("CBF_MenuCompare");
    // Only the parameter read is left unanswered, so the exchange stops at its first request.
    sensor.addFault(sim::Fault::silent().onCommand(CmdReadParams));
    ASSERT_TRUE(SimulateToolEvent(TOOL_COMPARE, "CBF_ButtonCompareRead", EVENT_COMMIT));
    EXPECT_TRUE(
        contains(GetToolColumnTitle(TOOL_COMPARE, "CBF_TableCompare", SOURCE_RAM), "no reply"));
    EXPECT_TRUE(
        contains(GetToolColumnTitle(TOOL_COMPARE, "CBF_TableCompare", SOURCE_EEPROM), "not read"));
    // Unread cells show a dash.
    EXPECT_EQ("—", cell(Power, SOURCE_RAM));
    EXPECT_EQ("TIMEOUT", GetCtrlText(DATAP, "CBF_DispStatus"));
    EXPECT_EQ(std::vector<uint16_t>{CmdReadParams}, RequestCommands(sensor));
    // The failed read leaves the program's copy of the parameters alone.
    EXPECT_TRUE(std::equal(base.begin(), base.end(), SensorParams));
}

TEST(TeachWindowTool, ShowsGradeMarginsAndWarningOfTheLiveSamples)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    open("CBF_MenuTeach");
    ASSERT_TRUE(IsToolWindowVisible(TOOL_TEACH));
    EXPECT_EQ("Teach: no grade", GetToolText(TOOL_TEACH, "CBF_DispTeachGrade"));

    // Threshold mode 0 with tolerance 300 and hysteresis 20 around a reference of 2000.
    SensorParams[ThresholdMode] = 0;
    SensorParams[Tolerance] = 300;
    SensorParams[Hysteresis] = 20;
    SensorData[Ref] = 2000;
    for (int i = 0; i < TeachWindowSamples; ++i) {
        // The samples alternate 15 either side of 2000: mean 2000, deviation 15, peak to peak 30.
        SensorData[Raw] = static_cast<uint16_t>(i % 2 ? 1985 : 2015); // 15 sigma, 30 p-p
        TeachAssistantSample();
    }
    // The window refreshes on its own timer, so the test waits for it.
    Pump(0.4); // the window refreshes on its own timer
    EXPECT_EQ("Teach: excellent", GetToolText(TOOL_TEACH, "CBF_DispTeachGrade"));
    EXPECT_EQ("THRESHOLD", GetToolRowTitle(TOOL_TEACH, "CBF_TableTeach", 0));
    // 2000 less the tolerance of 300 gives the threshold of 1700; the next row adds the hysteresis
    // of 20 to give 1720.
    EXPECT_EQ("1700", GetToolCell(TOOL_TEACH, "CBF_TableTeach", 0, 0));
    EXPECT_EQ("+300", GetToolCell(TOOL_TEACH, "CBF_TableTeach", 0, 1));
    EXPECT_EQ("+7.3 %", GetToolCell(TOOL_TEACH, "CBF_TableTeach", 0, 2));
    EXPECT_EQ("1720", GetToolCell(TOOL_TEACH, "CBF_TableTeach", 1, 0));
    // The peak to peak noise of 30 is wider than the hysteresis of 20.
    EXPECT_TRUE(contains(GetToolText(TOOL_TEACH, "CBF_DispTeachWarning"),
                         "is wider than the hysteresis band"));
    EXPECT_TRUE(contains(GetToolText(TOOL_TEACH, "CBF_DispTeachNoise"), "noise 15.0"));
}

TEST(RecordWindowTool, PlotsAFileWithStatisticsAndNamesTheSkippedRows)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // The length 25 keeps the NUL bytes of the header, where a plain C string would end at the
    // first one.
    app.writeFile("Run.dat", std::string("DATE\t\0TIME\t\0RAW\t\0TEMP\t\0\r\n", 25) +
                                 "2025-03-01\t12:00:00.000\t100\t1000\r\n"
                                 "01-03-2025\t12:00:01\t300\t1002\r\n"
                                 "2025-03-01\t12:00:02.500\tx\t1\r\n"
                                 "2025-03-01\t12:01:00.000\t200\t1004\r\n"
                                 "2025-03-01\t12:01:0");
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Run.dat")});
    open("CBF_MenuRecordFile");
    awaitRecordFile();
    ASSERT_TRUE(IsToolWindowVisible(TOOL_RECORD));
    // The chooser is the only popup: skipped rows are reported in the window, not in dialogs.
    ASSERT_EQ(1u, app.popups.size());
    EXPECT_EQ(POPUP_FILE_SELECT, app.popups[0].kind);

    const char *stats = "CBF_TableRecordStats";
    EXPECT_EQ("RAW", GetToolRowTitle(TOOL_RECORD, stats, 0));
    // Three rows are kept (100, 300 and 200): mean 200, and the deviation over all three is the
    // square root of 20000 / 3, or 81.65.
    EXPECT_EQ("3", GetToolCell(TOOL_RECORD, stats, 0, 0));
    EXPECT_EQ("100", GetToolCell(TOOL_RECORD, stats, 0, 1));
    EXPECT_EQ("300", GetToolCell(TOOL_RECORD, stats, 0, 2));
    EXPECT_EQ("200.00", GetToolCell(TOOL_RECORD, stats, 0, 3));
    EXPECT_EQ("81.65", GetToolCell(TOOL_RECORD, stats, 0, 4));
    // The temperatures 1000, 1002 and 1004 average 1002.
    EXPECT_EQ("1002.00", GetToolCell(TOOL_RECORD, stats, 1, 3));

    const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
    // The kept rows run from noon to one minute past, the row with the day first included.
    EXPECT_TRUE(contains(info, "3 rows from 2025-03-01 12:00:00.000, duration 0d 00:01:00.000"))
        << info;
    EXPECT_TRUE(contains(info, "with header"));
    const std::string skipped = GetToolText(TOOL_RECORD, "CBF_TextRecordSkipped");
    EXPECT_TRUE(contains(skipped, "2 rows skipped:"));
    EXPECT_TRUE(contains(skipped, "line 4: raw signal \"x\""));
    EXPECT_TRUE(contains(skipped, "line 6: torn last row (no line end)"));
    EXPECT_EQ(3, ToolCurvePoints(TOOL_RECORD, "CBF_GraphRecord", 0));
    EXPECT_EQ(3, ToolCurvePoints(TOOL_RECORD, "CBF_GraphRecord", 1));

    // A file that does not exist, offered as if newly named.
    app.answers.push_back({FILE_SELECT_NEW, app.path("Missing.dat")});
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordOpen", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_TRUE(contains(GetToolText(TOOL_RECORD, "CBF_DispRecordInfo"), "could not be opened"));
    // A graph with no curve reports -1 points.
    EXPECT_EQ(-1, ToolCurvePoints(TOOL_RECORD, "CBF_GraphRecord", 0));
    // Nothing of the earlier file stays beside the name of one that could not be read.
    EXPECT_EQ("", GetToolCell(TOOL_RECORD, stats, 0, 0));
    EXPECT_EQ("", GetToolText(TOOL_RECORD, "CBF_TextRecordSkipped"));
    // Without rows there is nothing to range over.
    EXPECT_TRUE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordRange")) << "a range of no file";
    EXPECT_FALSE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordOpen"));
}

// What the viewer offers when it has no rows to range over: a chooser cancelled before any file,
// a file of binary data (named as such); and the fields of a real file, taken as they stand,
// leave no row of its last second out.
TEST(RecordWindowTool, OffersARangeOnlyOfRowsAndTheFieldsAsTheyStandKeepEveryRow)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // A zero answer cancels the chooser before any file is chosen.
    app.answers.push_back({0, {}});
    open("CBF_MenuRecordFile");
    EXPECT_TRUE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordRange")) << "no file yet";
    EXPECT_TRUE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordWhole"));

    std::string noise;
    // 4000 bytes across the whole byte range, which no record file holds.
    for (int i = 0; i < 4000; ++i)
        noise += static_cast<char>((i * 7919 + i / 13) % 256);
    app.writeFile("Picture.dat", noise);
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Picture.dat")});
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordOpen", EVENT_COMMIT));
    awaitRecordFile();
    const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
    EXPECT_TRUE(contains(info, "not a record file: it holds binary data")) << info;
    EXPECT_TRUE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordRange"));

    app.writeFile("Tail.dat", "2025-03-01\t12:00:00.000\t1\t1\r\n"
                              "2025-03-01\t12:00:04.250\t2\t1\r\n"
                              "2025-03-01\t12:00:04.500\t3\t1\r\n");
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Tail.dat")});
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordOpen", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_FALSE(IsToolDimmed(TOOL_RECORD, "CBF_ButtonRecordRange"));
    // The last row falls half a second before the whole second shown, so the To field is taken up
    // to the next second to keep it in.
    EXPECT_EQ("12:00:05", GetToolText(TOOL_RECORD, "CBF_EditRecordTo"));
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    awaitRecordFile();
    // The fields as they stand take all three rows.
    EXPECT_EQ("3", GetToolCell(TOOL_RECORD, "CBF_TableRecordStats", 0, 0));
}

// Over several days a clock time names one moment of each day: the range fields carry the date.
TEST(RecordWindowTool, ARecordingOfDaysIsRangedByDateAndTime)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    std::string text;
    // Twelve rows over three days, four a day at 00, 06, 12 and 18 hours, each raw value ten times
    // its index; the hour gets a leading zero below 10.
    for (int i = 0; i < 12; ++i)
        text += "2025-03-0" + std::to_string(1 + i / 4) + "\t" + (i % 4 * 6 < 10 ? "0" : "") +
                std::to_string(i % 4 * 6) + ":00:00.000\t" + std::to_string(10 * i) + "\t1000\r\n";
    app.writeFile("Days.dat", text);
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Days.dat")});
    open("CBF_MenuRecordFile");
    awaitRecordFile();
    EXPECT_EQ("2025-03-01 00:00:00", GetToolText(TOOL_RECORD, "CBF_EditRecordFrom"));
    EXPECT_EQ("2025-03-03 18:00:00", GetToolText(TOOL_RECORD, "CBF_EditRecordTo"));

    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", "2025-03-02 06:00");
    SetToolText(TOOL_RECORD, "CBF_EditRecordTo", "2025-03-02 12:00");
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    awaitRecordFile();
    const char *stats = "CBF_TableRecordStats";
    // On the second day 06:00 and 12:00 are the rows 5 and 6, so two rows whose lowest raw value
    // is 50.
    EXPECT_EQ("2", GetToolCell(TOOL_RECORD, stats, 0, 0));
    EXPECT_EQ("50", GetToolCell(TOOL_RECORD, stats, 0, 1));
    const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
    EXPECT_TRUE(contains(info, "Shown: 2025-03-02 06:00:00 to 2025-03-02 12:00:00, 2 rows"))
        << info;
    EXPECT_EQ("2025-03-02 06:00:00", GetToolText(TOOL_RECORD, "CBF_EditRecordFrom"));
}

// Across the autumn change (Berlin, 2025-10-26, 02:00-02:59 twice) the fields and the time
// axis show the clock times the rows carry, and the fields as they stand take the whole file.
TEST(RecordWindowTool, AfterTheAutumnChangeFieldsAndAxisShowTheRowsOwnClock)
{
    // The zone holds for this test, where the autumn hour from 02:00 to 02:59 comes twice.
    const InZone berlin("Europe/Berlin");
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    // The third row's 02:00:10 comes after the second's 02:59:50: the clock went back an hour
    // between them.
    const std::string text = "2025-10-26\t01:30:00.000\t1\t1000\r\n"
                             "2025-10-26\t02:59:50.000\t2\t1000\r\n"
                             "2025-10-26\t02:00:10.000\t3\t1000\r\n"
                             "2025-10-26\t03:10:00.000\t4\t1000\r\n";
    app.writeFile("Autumn.dat", text);
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Autumn.dat")});
    open("CBF_MenuRecordFile");
    awaitRecordFile();
    EXPECT_EQ("01:30:00", GetToolText(TOOL_RECORD, "CBF_EditRecordFrom"));
    EXPECT_EQ("03:10:00", GetToolText(TOOL_RECORD, "CBF_EditRecordTo"));

    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    awaitRecordFile();
    // The fields as they stand take all four rows.
    EXPECT_EQ("4", GetToolCell(TOOL_RECORD, "CBF_TableRecordStats", 0, 0));
    // From the first pass of 02:59 to the second pass of 02:30: the rows either side of the change.
    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", "02:59:45");
    SetToolText(TOOL_RECORD, "CBF_EditRecordTo", "02:30");
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_EQ("2", GetToolCell(TOOL_RECORD, "CBF_TableRecordStats", 0, 0));
    EXPECT_EQ("2", GetToolCell(TOOL_RECORD, "CBF_TableRecordStats", 0, 1));
    EXPECT_TRUE(contains(GetToolText(TOOL_RECORD, "CBF_DispRecordInfo"),
                         "Shown: 02:59:45 to 02:30:00, 2 rows"))
        << GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");

    const RecordData d = ParseRecordText(text);
    std::vector<ClockShift> shifts;
    for (const RecordClockShift &s : d.clockShifts)
        shifts.push_back({s.at, s.by});
    std::vector<std::pair<double, std::string>> ticks;
    for (const ClockTick &t : ClockAxisTicks(0, d.duration, d.firstClock, shifts))
        ticks.emplace_back(t.at, t.label);
    // Ticks every 1800 s from the first row; at 5400 s the clock reads 02:00 again, one hour
    // behind the time elapsed.
    EXPECT_EQ((std::vector<std::pair<double, std::string>>{{0, "01:30"},
                                                           {1800, "02:00"},
                                                           {3600, "02:30"},
                                                           {5400, "02:00"},
                                                           {7200, "02:30"},
                                                           {9000, "03:00"}}),
              ticks);
}

TEST(RecordWindowTool, TwoRunsAreNotJoinedAndARangeIsDrawnAgainAtFullDetail)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    std::string text;
    // Two runs of five rows an hour apart; the second run's raw values are 50 higher.
    for (const char *hour : {"12", "13"})
        for (int s = 0; s < 5; ++s)
            text += std::string("2025-03-01\t") + hour + ":00:0" + std::to_string(s) + ".000\t" +
                    std::to_string(100 * s + (hour[1] == '3' ? 50 : 0)) + "\t1000\r\n";
    app.writeFile("Runs.dat", text);
    app.answers.push_back({FILE_SELECT_EXISTING, app.path("Runs.dat")});
    open("CBF_MenuRecordFile");
    awaitRecordFile();
    const char *stats = "CBF_TableRecordStats";
    EXPECT_EQ("10", GetToolCell(TOOL_RECORD, stats, 0, 0));
    // 11 points for 10 rows: the extra point keeps the two runs apart instead of drawing a line
    // across the pause.
    EXPECT_EQ(11, ToolCurvePoints(TOOL_RECORD, "CBF_GraphRecord", 0)) << "an hour's pause joined";
    EXPECT_EQ("12:00:00", GetToolText(TOOL_RECORD, "CBF_EditRecordFrom"));
    EXPECT_EQ("13:00:04", GetToolText(TOOL_RECORD, "CBF_EditRecordTo"));

    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", "13:00");
    // An empty To field runs the range to the end of the file.
    SetToolText(TOOL_RECORD, "CBF_EditRecordTo", "");
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_EQ("5", GetToolCell(TOOL_RECORD, stats, 0, 0));
    EXPECT_EQ("50", GetToolCell(TOOL_RECORD, stats, 0, 1));
    // A ranged view is drawn with one point per row.
    EXPECT_EQ(5, ToolCurvePoints(TOOL_RECORD, "CBF_GraphRecord", 0));
    const std::string info = GetToolText(TOOL_RECORD, "CBF_DispRecordInfo");
    EXPECT_TRUE(contains(info, "10 rows from 2025-03-01 12:00:00.000")) << info;
    EXPECT_TRUE(contains(info, "Shown: 13:00:00 to 13:00:04, 5 rows (every row)")) << info;

    // A drag over the first run's seconds 1 to 3.
    SetToolPlotSelection(TOOL_RECORD, "CBF_GraphRecord", 0.5, 3.5);
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_GraphRecord", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_EQ("3", GetToolCell(TOOL_RECORD, stats, 0, 0));
    EXPECT_EQ("100", GetToolCell(TOOL_RECORD, stats, 0, 1));

    // Hour 25 is rejected with the accepted formats named.
    SetToolText(TOOL_RECORD, "CBF_EditRecordFrom", "25:00");
    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordRange", EVENT_COMMIT));
    EXPECT_TRUE(contains(GetToolText(TOOL_RECORD, "CBF_DispRecordInfo"), "hh:mm or hh:mm:ss"));

    ASSERT_TRUE(SimulateToolEvent(TOOL_RECORD, "CBF_ButtonRecordWhole", EVENT_COMMIT));
    awaitRecordFile();
    EXPECT_EQ("10", GetToolCell(TOOL_RECORD, stats, 0, 0));
}

TEST(LinkWindowTool, ShowsFiguresAndTheLastFramesAndResets)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    open("CBF_MenuLinkDiag");
    ASSERT_TRUE(IsToolWindowVisible(TOOL_LINK));
    // Frames of 36 bytes with only the first four set; the rest are zero.
    const uint8_t request[36] = {0x00, 0x55, 0x00, 0x05};
    const uint8_t reply[36] = {0x00, 0xAA, 0x00, 0x05};
    // Two requests, one reply, one time-out and one malformed reply; only the answered request has
    // a time to measure.
    NoteRequestSent(request);
    NoteReplyReceived(reply, 36);
    NoteRequestSent(request);
    NoteTimeout();
    NoteMalformed();
    // The window refreshes on its own timer.
    Pump(0.4);
    const std::string stats = GetToolText(TOOL_LINK, "CBF_DispLinkStats");
    EXPECT_TRUE(contains(stats, "Requests 2, replies 1, time-outs 1, malformed replies 1"))
        << stats;
    EXPECT_TRUE(contains(stats, "(1 measured)"));
    const std::string frames = GetToolText(TOOL_LINK, "CBF_TextLinkFrames");
    // The sent frame is shown beyond its four set bytes, zeros included.
    EXPECT_TRUE(contains(frames, "TX  00 55 00 05 00 00"));
    EXPECT_TRUE(contains(frames, "RX  00 AA 00 05"));

    ASSERT_TRUE(SimulateToolEvent(TOOL_LINK, "CBF_ButtonLinkReset", EVENT_COMMIT));
    EXPECT_TRUE(contains(GetToolText(TOOL_LINK, "CBF_DispLinkStats"), "Requests 0, replies 0"));
    // The reset clears both the figures and the frame list.
    EXPECT_EQ("No frames since the last reset.", GetToolText(TOOL_LINK, "CBF_TextLinkFrames"));
}

} // namespace
