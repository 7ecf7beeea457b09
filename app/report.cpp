/*
 * Builds and writes the commissioning report. CommissioningReport gathers facts, a parameter table
 * comparing the editor, RAM and EEPROM words, and teach and link-diagnostic sections into one
 * ReportDocument. ProposedReportName derives a file name from the identification and the clock.
 * WriteCommissioningReport refreshes the sensor sources when the link is idle, renders the
 * document with WriteReportPdf, and reports the outcome in the report window's status line. The
 * write button runs a file dialog, and its continuation does the writing.
 */
#include "app/report.h"

#include "app/panels.h"
#include "app/shell.h"
#include "connection/connection.h"
#include "connection/sensor_swap.h"
#include "display/teach.h"
#include "link/codec.h"
#include "link/diagnostics.h"
#include "link/link.h"
#include "link/transactions.h"
#include "params/change_log.h"
#include "params/compare.h"
#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/tool_windows.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstdio>

namespace {

// Formats one double with a printf format that must take exactly one double argument, e.g.
// number("%.2f", 1.5) gives "1.50". Output longer than 63 characters is cut by snprintf.
std::string number(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Protocol 1 gives "TCP/IP <name>". Any other value gives "RS-232 <name>, <rate> baud", with the
// rate looked up from BaudIndex.
std::string linkText()
{
    std::string text = CurrentLinkName();
    if (LinkSettings.CommunicationProtocol == 1)
        return "TCP/IP " + text;
    return "RS-232 " + text + ", " + std::to_string(BaudRate(LinkSettings.BaudIndex)) + " baud";
}

// True only when RunFlag is 0, SEND is not dimmed by the busy guard, and either the protocol is 0
// or TCP is connected. Any protocol value other than 0 needs TcpConnected.
bool linkIdle()
{
    return RunFlag == 0 && !IsCtrlDimmed(MAINP, "CBF_ButtonSend") &&
           (LinkSettings.CommunicationProtocol == 0 || TcpConnected);
}

// The grade row always comes first. Without samples, only a noise note follows. The
// switching-margin ratio divides by sigma, but by no less than TeachNoiseFloor, so a noise-free
// signal does not divide by zero. For example, a margin of 120 with sigma 10 gives "120 counts =
// 12.0 x noise".
ReportLines teachLines()
{
    const TeachAssessment a = TeachAssistantNow();
    ReportLines lines = {{"Grade", TeachGradeText(a.grade)}};
    if (a.samples == 0) {
        lines.push_back({"Noise", "no samples: GO was not running"});
        return lines;
    }
    lines.push_back({"RAW mean", number("%.1f", a.mean)});
    lines.push_back({"Noise", number("%.1f", a.sigma) + " (std dev), " +
                                  std::to_string(a.peakToPeak) + " peak to peak, over " +
                                  std::to_string(a.samples) + " samples"});
    if (a.grade != TEACH_NONE)
        lines.push_back({"Switching margin",
                         number("%.0f", a.switchMargin) + " counts = " +
                             number("%.1f", a.switchMargin / std::max(a.sigma, TeachNoiseFloor)) +
                             " x noise"});
    static const char *const lowHi[] = {"THRESHOLD", "HYSTERESIS"};
    static const char *const win[] = {"UPPER THRESHOLD", "LOWER THRESHOLD", "UPPER HYSTERESIS",
                                      "LOWER HYSTERESIS"};
    for (int r = 0; r < (a.window ? 4 : 2); ++r) {
        const int line = a.window ? r : r * 2;
        lines.push_back({std::string("Margin to ") + (a.window ? win[r] : lowHi[r]),
                         std::to_string(a.lines[line]) + ": RAW - line " +
                             number("%+.0f", a.margins[line]) + " = " +
                             number("%+.1f %% of 0..4095", TeachPercent(a.margins[line]))});
    }
    const std::string warnings = TeachWarnings(a);
    if (!warnings.empty())
        lines.push_back({"Warning", warnings});
    return lines;
}

// The round-trip figures arrive in seconds and are shown in milliseconds.
ReportLines linkLines()
{
    const LinkDiagStats s = LinkDiagnosticsNow();
    return {
        {"Frames", std::to_string(s.replies) + " replies to " + std::to_string(s.requests) +
                       " requests, " + number("%.1f", s.framesPerSecond) + " per second"},
        {"Round trip", "median " + number("%.2f", s.rttMedian * 1000.0) + " ms, worst " +
                           number("%.2f", s.rttWorst * 1000.0) + " ms (" +
                           std::to_string(s.roundTrips) + " measured)"},
        {"Time-outs", std::to_string(s.timeouts)},
        {"Malformed", std::to_string(s.malformed)},
    };
}

} // namespace

ReportDocument CommissioningReport(const std::string &note)
{
    ReportDocument doc;
    // With its offset, so a report read in another zone (or after the clocks changed) is
    // placed right: "2026-12-17 14:03:05 UTC+01:00".
    const std::string iso = IsoLocalTime(WallClockMs());
    doc.title = "Commissioning report";
    // Takes the date from characters 0 to 9 and the time from 11 to 18 of the ISO text, and
    // everything from position 23 on as the offset.
    doc.facts = {{"Date", iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC" + iso.substr(23)},
                 {"Link", linkText()},
                 {"Identification", IdentDisplayText(IdentText, sizeof IdentText)}};
    // The Sensor ID row is added only when the recorder panel's display is not empty.
    if (const std::string id = GetCtrlText(RECP, "SensorIdDisplay"); !id.empty())
        doc.facts.push_back({"Sensor ID", id});

    // The editor slot is re-read first so the table shows the current edits. The three sources are
    // copied, so the RAM fallback below never alters CompareSources.
    ReadEditorSource();
    ParamSource sources[3] = {CompareSources[SOURCE_EDITOR], CompareSources[SOURCE_RAM],
                              CompareSources[SOURCE_EEPROM]};
    // When RAM was not read for comparison, the last parameter read stands in. The "not read" note
    // is shown only if that also fails, because the note is used only while valid is false.
    if (!sources[1].valid) {
        sources[1].valid = LastParamsRead(sources[1].words);
        sources[1].note = "not read";
    }
    doc.tableTitle = "Parameters";
    doc.tableColumns = {"Word", "Editor", "RAM", "EEPROM"};
    for (int w = 0; w < ParamWordCount; ++w) {
        std::vector<ReportCell> row = {{ParamWordName(w), false}};
        for (int s = 0; s < 3; ++s) {
            // Only the RAM and EEPROM columns are compared, and only against the editor and when
            // both are valid. A differing cell gets " *" and the highlight flag.
            const bool differs = s > 0 && sources[s].valid && sources[0].valid &&
                                 sources[s].words[w] != sources[0].words[w];
            row.push_back({sources[s].valid
                               ? ParamWordText(w, sources[s].words[w]) + (differs ? " *" : "")
                               : (sources[s].note.empty() ? "not read" : sources[s].note),
                           differs});
        }
        doc.tableRows.push_back(row);
    }
    // The wording depends on whether RAM was read for this report or comes from the fallback
    // above.
    doc.tableNote =
        "* and highlighted: differs from the editor. RAM and EEPROM as read from the "
        "sensor" +
        std::string(CompareSources[SOURCE_RAM].valid ? " for this report."
                                                     : "; RAM as last read at connection or SEND: "
                                                       "the sensor was not read for this report.");
    doc.sections = {{"Teach assistant", teachLines()}, {"Link diagnostics", linkLines()}};
    doc.chartCtrl = "CBF_GraphANA0";
    doc.chartTitle = "Strip chart";
    doc.noteTitle = "Note";
    doc.note = note;
    return doc;
}

// Keeps letters, digits, '.' and '-'. Each run of other characters becomes one '_', never leading
// and with trailing ones removed, so "AB 12/x" gives "AB_12_x". An empty result becomes "KESTRA".
std::string ProposedReportName()
{
    std::string ident = IdentDisplayText(IdentText, sizeof IdentText);
    std::string name;
    for (const char c : ident) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (plain)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    if (name.empty())
        name = "KESTRA";
    const DateTimeText now = DateTimeOf(WallClockMs());
    // The first five characters of the time, e.g. "14:03", lose their colon to give "1403".
    std::string hhmm = std::string(now.time).substr(0, 5);
    hhmm.erase(2, 1);
    return name + "_" + now.date + "_" + hhmm + ".pdf";
}

bool WriteCommissioningReport(const std::string &path)
{
    // Reading only when idle avoids starting a transaction while GO or another one runs.
    if (linkIdle())
        ReadSensorSources();
    // Timing starts after the sensor read, so the figure covers building and writing the PDF only.
    const double start = Timer();
    std::string why;
    const bool ok = WriteReportPdf(
        path, CommissioningReport(GetToolText(TOOL_REPORT, "CBF_TextReportNote")), &why);
    const double seconds = Timer() - start;
    if (!ok) {
        SetToolText(TOOL_REPORT, "CBF_DispReportStatus", "Not written: " + path + ": " + why);
        MessagePopup("ATTENTION!", "The report could not be written to\n" + path + "\n" + why);
        return false;
    }
    SetToolText(TOOL_REPORT, "CBF_DispReportStatus",
                "Written to " + path + " in " + number("%.0f", seconds * 1000.0) + " ms.");
    return true;
}

KESTRA_CTRL_CALLBACK(CBF_MenuReport)
{
    if (event == EVENT_COMMIT)
        ShowToolWindow(TOOL_REPORT);
    return 0;
}

KESTRA_CTRL_CALLBACK(CBF_ButtonReportWrite)
{
    if (event != EVENT_COMMIT)
        return 0;
    // The dialog returns at once. The report is written in the continuation, and only when the
    // result is positive; a cancel writes nothing.
    FileSelectPopupThen(DataDir(), ProposedReportName(), "*.pdf", "Write commissioning report",
                        [](int result, const std::string &chosen) {
                            if (result > 0)
                                WriteCommissioningReport(chosen);
                        });
    return 0;
}

KESTRA_HELP_ONLY_CALLBACK(CBF_TextReportNote);

KESTRA_HELP_ONLY_CALLBACK(CBF_DispReportStatus);
