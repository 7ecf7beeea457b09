// The commissioning report against the simulated sensor: the PDF read back as text holds what
// the sensor, the editor, the teach assistant and the link diagnostics hold.
#include "app/report.h"
#include "app/shell.h"
#include "connection/connection.h"
#include "display/teach.h"
#include "link/codec.h"
#include "link/diagnostics.h"
#include "link/link.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/compare.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "tests/support/harness.h"
#include "tests/support/sim_link.h"
#include "tools/sim/sensor_sim.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

namespace sim = kestra::sim;

// Sensor RAM for the fixture. The EEPROM copy made in SetUp differs from it in two words, so the
// report has RAM/EEPROM differences to mark.
const sim::Words ram = {500, 1, 1800, 2200, 4, 1, 10, 2, 1, 60000, 1000, 2000, 300, 50, 0, 7};

// Formats the way the report is expected to, so the expected text matches. The result is cut at 63
// characters.
std::string number(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool havePdftotext()
{
    // `command -v` exits with 0 only when pdftotext is on the path.
    return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

// The line of `text` that starts (after blanks) with `name` followed by two blanks: a table row.
std::string rowOf(const std::string &text, const std::string &name)
{
    // The two blanks after the name keep a name that begins a longer name from matching the longer
    // row. An empty string comes back when no row matches.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, name.size() + 2, name + "  ") == 0)
            return line;
    }
    return {};
}

// The pieces appear in `line` in this order.
bool inOrder(const std::string &line, const std::vector<std::string> &pieces)
{
    // Each search starts after the end of the previous match, so pieces cannot overlap. For
    // example, {"ab", "b"} is not found in "ab".
    size_t at = 0;
    for (const std::string &p : pieces) {
        at = line.find(p, at);
        if (at == std::string::npos)
            return false;
        at += p.size();
    }
    return true;
}

class Report : public ::testing::Test {
protected:
    // The sensor is fully set up before the connection, so identification reads these values. A
    // failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        app = std::make_unique<AppHarness>();
        ASSERT_TRUE(app->loaded);
        sensor.setIdentText("KESTRA SIM V1.0 SN 000042");
        sensor.setRam(ram);
        sim::Words eeprom = ram;
        eeprom[Tolerance] = 280;
        eeprom[TtDown] = 1200;
        sensor.setEeprom(eeprom);
        ASSERT_TRUE(ConnectToSimOverTcp(sensor)) << LinkErrorText;
        IdentifySensor();
        ASSERT_EQ(1, LinkOk);
        ShowSidePanel(2);
    }
    void TearDown() override { app.reset(); }

    sim::SensorSim sensor;
    std::unique_ptr<AppHarness> app;
};

TEST_F(Report, PdfReadBackHoldsWhatTheSensorAndTheToolsHold)
{
    // A run for the teach assistant, the chart and the link figures.
    Later(1.0, [] { SimulateCtrlEvent(MAINP, "CBF_ButtonStop", EVENT_COMMIT); });
    ASSERT_TRUE(SimulateCtrlEvent(MAINP, "CBF_ButtonGo", EVENT_COMMIT));
    ASSERT_GE(TeachAssistantNow().samples, TeachMinSamples);
    // The editor differs from the sensor in one word, not sent.
    SensorParams[Hysteresis] = 70;
    ParamsToControls();

    const std::string note = "Line 3, station 7: commissioned by the night shift";
    SetCtrlText(INTERFACEP, "CBF_EditID", "Press 4 infeed");
    ASSERT_TRUE(SimulateCtrlEvent(INTERFACEP, "CBF_EditID", EVENT_COMMIT));
    // KESTRA_REPORT_KEEP names a folder that keeps the report (for the README's picture).
    const char *keep = std::getenv("KESTRA_REPORT_KEEP");
    const std::string path = JoinPath(keep ? keep : app->dir(), "report.pdf");
    ASSERT_TRUE(SimulateToolEvent(TOOL_MAIN, "CBF_MenuReport", EVENT_COMMIT));
    EXPECT_TRUE(IsToolWindowVisible(TOOL_REPORT));
    SetToolText(TOOL_REPORT, "CBF_TextReportNote", note);
    // Queued before the write, so the file chooser answers with this path.
    app->answers.push_back(PopupAnswer{FILE_SELECT_NEW, path});
    ASSERT_TRUE(SimulateToolEvent(TOOL_REPORT, "CBF_ButtonReportWrite", EVENT_COMMIT));

    ASSERT_FALSE(app->popups.empty());
    const PopupRequest &chooser = app->popups.back();
    EXPECT_EQ(POPUP_FILE_SELECT, chooser.kind);
    // The suggested name starts with the identification text, with blanks turned into underscores.
    EXPECT_EQ(0u, chooser.defaultName.find("KESTRA_SIM_V1.0_SN_000042_")) << chooser.defaultName;
    EXPECT_EQ(".pdf", chooser.defaultName.substr(chooser.defaultName.size() - 4));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ("%PDF", bytes.substr(0, 4));
    EXPECT_NE(std::string::npos, bytes.find("/Count 2")); // two A4 pages
    EXPECT_EQ(0u, GetToolText(TOOL_REPORT, "CBF_DispReportStatus").find("Written to " + path));

    // What the report was made of; reading the sensor for it did not change the editor.
    const sim::Words eeprom = sensor.eeprom();
    EXPECT_EQ(ram, sensor.ram());
    EXPECT_EQ(70, SensorParams[Hysteresis]);
    const TeachAssessment teach = TeachAssistantNow();
    const LinkDiagStats link = LinkDiagnosticsNow();

    // The pages as pictures, drawn as printed.
    for (int page : {0, 1})
        EXPECT_TRUE(
            WriteReportPageImage(app->path("page.png"), CommissioningReport(note), page, 100));
    EXPECT_GT(FileSize(app->path("page.png")), 10000);

    if (!havePdftotext())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF was not read back";
    const std::string textPath = app->path("report.txt");
    // The paths are put in single quotes for the shell. Layout mode keeps table rows on one line
    // for rowOf.
    ASSERT_EQ(0, std::system(("pdftotext -layout '" + path + "' '" + textPath + "'").c_str()));
    std::string text;
    ASSERT_TRUE(ReadFileBytes(textPath, text));

    EXPECT_TRUE(inOrder(text, {"Identification", "KESTRA SIM V1.0 SN 000042"})) << text;
    EXPECT_TRUE(inOrder(text, {"Sensor ID", "Press 4 infeed"})) << text;
    const std::string iso = IsoLocalTime(WallClockMs());
    EXPECT_TRUE(inOrder(text, {"Date", iso.substr(0, 10), " UTC" + iso.substr(23)})) << text;
    EXPECT_TRUE(
        inOrder(text, {"Link", "TCP/IP 127.0.0.1:" + std::to_string(LinkSettings.PortNumber)}))
        << text;
    // Each parameter row holds the editor value, then RAM, then EEPROM. A " *" marks every sensor
    // cell that differs from the editor, such as the Hysteresis RAM cell against the editor's 70.
    for (int w = 0; w < ParamWordCount; ++w) {
        const uint16_t editor = w == Hysteresis ? 70 : ram[w];
        const std::string row = rowOf(text, ParamWordName(w));
        auto cell = [&](uint16_t value) {
            return ParamWordText(w, value) + (value != editor ? " *" : "");
        };
        EXPECT_TRUE(inOrder(row, {ParamWordText(w, editor), cell(ram[w]), cell(eeprom[w])}))
            << ParamWordName(w) << ": \"" << row << "\"";
    }
    EXPECT_TRUE(inOrder(text, {"Grade", TeachGradeText(teach.grade)})) << text;
    EXPECT_TRUE(inOrder(text, {"RAW mean", number("%.1f", teach.mean)})) << text;
    EXPECT_TRUE(inOrder(text, {"Noise", number("%.1f", teach.sigma) + " (std dev), " +
                                            std::to_string(teach.peakToPeak) + " peak to peak"}))
        << text;
    EXPECT_TRUE(inOrder(text, {"Frames", std::to_string(link.replies) + " replies to " +
                                             std::to_string(link.requests) + " requests"}))
        << text;
    EXPECT_TRUE(inOrder(text, {"Round trip", "median " + number("%.2f", link.rttMedian * 1000) +
                                                 " ms, worst " +
                                                 number("%.2f", link.rttWorst * 1000) + " ms"}))
        << text;
    EXPECT_TRUE(inOrder(text, {"Time-outs", std::to_string(link.timeouts)})) << text;
    EXPECT_TRUE(inOrder(text, {"Malformed", std::to_string(link.malformed)})) << text;
    EXPECT_TRUE(inOrder(text, {"REF", "RAW", "THRESHOLD 1", "HYSTERESIS 2"})) << text;
    EXPECT_TRUE(inOrder(text, {"Note", note})) << text;
}

// Without GO the teach assistant has no samples and the strip chart is empty: the report fits
// on one page (the README says when a second one comes).
TEST_F(Report, WithoutARunOnePage)
{
    const std::string path = app->path("idle.pdf");
    // The fixture never presses GO, so there are no samples and no chart page.
    ASSERT_EQ(0, TeachAssistantNow().samples);
    SetToolText(TOOL_REPORT, "CBF_TextReportNote", "Line 3, station 7");
    ASSERT_TRUE(WriteCommissioningReport(path));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_NE(std::string::npos, bytes.find("/Count 1")) << "one A4 page";
}

TEST_F(Report, UnwritableFileSaysWhy)
{
    // The folder does not exist, so opening fails. The status text and the popup must both carry
    // the system's reason.
    const std::string path = JoinPath(app->path("no such folder"), "report.pdf");
    EXPECT_FALSE(WriteCommissioningReport(path));
    EXPECT_EQ("Not written: " + path + ": No such file or directory",
              GetToolText(TOOL_REPORT, "CBF_DispReportStatus"));
    ASSERT_FALSE(app->popups.empty());
    EXPECT_NE(std::string::npos, app->popups.back().text.find("No such file or directory"));
}

// Whatever pushes the later sections down the page: every line stays inside the page's width
// and a heading is never the last thing on a page.
TEST(ReportLayout, LinesWrapAndHeadingsKeepTheirFirstLine)
{
    AppHarness app;
    ASSERT_TRUE(app.loaded);
    const std::string warning =
        "noise (std dev 45.0) is wider than the hysteresis band (20 counts): the output may "
        "chatter; widen HYSTERESIS or raise AVERAGE, then teach again";
    // Filler runs 0, 3, ..., 69 fact lines and pushes the later sections to every point of the
    // page break. Odd fillers also lengthen the note by 40 phrases, so that it wraps.
    for (int filler = 0; filler < 70; filler += 3) {
        ReportDocument doc;
        doc.title = "Commissioning report";
        for (int i = 0; i < filler; ++i)
            doc.facts.push_back({"Fact " + std::to_string(i), "value"});
        doc.tableTitle = "Parameters";
        doc.tableColumns = {"Word", "Editor"};
        for (int w = 0; w < 16; ++w)
            doc.tableRows.push_back({{"WORD " + std::to_string(w), false}, {"1", false}});
        doc.sections = {{"Teach assistant", {{"Grade", "low"}, {"Warning", warning}}},
                        {"Link diagnostics", {{"Frames", "1 reply"}, {"Time-outs", "0"}}}};
        doc.noteTitle = "Note";
        doc.note = "A note";
        for (int i = 0; filler % 2 && i < 40; ++i)
            doc.note += ", aligned on the infeed belt";
        const std::vector<ReportItem> items = ReportLayout(doc);
        ASSERT_FALSE(items.empty());
        bool warned = false;
        for (size_t i = 0; i < items.size(); ++i) {
            const ReportItem &it = items[i];
            // An A4 page is 595 by 842 points. Items must stay inside a 42-point margin, with 0.5
            // points of tolerance.
            EXPECT_LE(it.right, 595.0 - 42.0 + 0.5) << filler << ": \"" << it.text << "\"";
            EXPECT_LE(it.bottom, 842.0 - 42.0 + 0.5) << filler << ": \"" << it.text << "\"";
            // A heading counts as last on its page when it is the final item or the next item is
            // on another page.
            const bool lastOnPage = i + 1 == items.size() || items[i + 1].page != it.page;
            EXPECT_FALSE(it.heading && lastOnPage) << filler << ": \"" << it.text << "\"";
            warned = warned || it.text == warning;
        }
        // The long warning must still appear as an item with its exact text.
        EXPECT_TRUE(warned) << filler;
    }
}

} // namespace
